/*
 * Tests the path from a .krmat file to a drawn item: parsing parameters, finding textures and
 * effects, cloning, scrolling, binding parameter blocks and drawing passes. The fixture registers
 * the real effect, translation, material and texture loaders on an in-memory package, with small
 * fakes for images, time, render modes and update lists. A test typically adds file text, loads a
 * material over it and reads the values back through the material's own parameters. Materials are
 * kept in m_held, so the raw pointers the helpers return stay good for the test.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "../ral/RalDeviceSupport.h"
#include "FakeEffect.h"

#include "app/IKRUpdatable.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessageManager.h"
#include "render/lighting/FogParamBlock.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/scene/EffectInstance.h"
#include "render/scene/IUpdatableList.h"
#include "render/scene/MaterialLoader.h"
#include "render/scene/ParamTranslation.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/RenderMaterial.h"
#include "render/scene/Renderable.h"
#include "render/scene/TextureLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Time moves only when a test writes to now, so each frame's step is exact.
class SetTimeSource final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return now; }
    uint32_t now = 0;
};

using amv_test::W;

// Any image file becomes a 2 x 2 texture; the names asked for are noted.
class NamingImageLoader final : public IRALTextureLoader {
public:
    explicit NamingImageLoader(IRALDevice* device) : m_device(device) {}
    // The file's content is ignored, so a word such as "grass" can serve as an image. The caller
    // owns the returned texture; when creation fails it is deleted here and null is returned.
    IRALTexture* Load(const RALTextureData& /*data*/, RALTextureDesc& desc) override {
        desc.width = 2;
        desc.height = 2;
        desc.levels = 1;
        desc.format = RALFormat::A8R8G8B8;
        desc.managed = true;
        IRALTexture* texture = m_device->CreateTexture();
        if (!texture->Create(m_device, desc)) {
            delete texture;
            return nullptr;
        }
        return texture;
    }

private:
    IRALDevice* m_device;
};

// Lets a test see who has registered for updates. The pointers are not owned, so an updatable must
// remove itself before it dies; removing one that is not listed changes nothing.
class ListUpdaters final : public IUpdatableList {
public:
    void Add(IKRUpdatable* updatable) override { items.push_back(updatable); }
    void Remove(IKRUpdatable* updatable) override {
        items.erase(std::remove(items.begin(), items.end(), updatable), items.end());
    }
    std::vector<IKRUpdatable*> items;
};

class Modes final : public IRenderModeTable {
public:
    // Knows one mode, "shadow" with id 3. For other names modeId keeps its old value, so callers
    // must look at the result first.
    bool FindMode(const StringToken& name, uint32_t& modeId) const override {
        if (name == StringToken("shadow")) {
            modeId = 3;
            return true;
        }
        return false;
    }
};

// Counts its draws; refuses when told.
class CountingRenderable final : public Renderable {
public:
    // The pass is noted even when drawing is refused, so passes counts the attempts and draws the
    // successes.
    bool Prepare(IRALDevice* /*device*/, uint32_t pass) override {
        passes.push_back(pass);
        return prepare;
    }
    void Draw(IRALDevice* /*device*/) override { ++draws; }
    bool prepare = true;
    int draws = 0;
    std::vector<uint32_t> passes;
};

// Writes fixed values into the parameters it names and its texture into its texture slot.
class ValuesBlock final : public ParamBlock {
public:
    ValuesBlock(ParamBlockIdAllocator* allocator, ITextureResource* texture)
        : ParamBlock(allocator), m_texture(texture) {
        // The order of these calls fixes the indices used in Update: 0 is Tint, 1 is NotThere and
        // 2 is SortPriority.
        AddParamName("Tint");
        AddParamName("NotThere");
        AddParamName("SortPriority");
        AddTextureName(MakeParamName("DetailMap"));
    }
    void Update(const ParamBlockContext& context) override {
        ++updates;
        const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        WriteParam(context, 0, tint, sizeof(tint));
        // The effects in these tests declare no such parameter, so this write has to be passed
        // over without disturbing the two around it.
        WriteParam(context, 1, tint, sizeof(tint));
        const float priority = 9.0f;
        WriteParam(context, 2, &priority, sizeof(priority));
        // The context describes the block's textures as matched against the effect. When bound is
        // set, parameterIndex is the slot to fill in the material.
        if (context.textureCount == 1 && context.textures[0].bound) {
            dynamic_cast<IRenderMaterial*>(context.material)
                ->SetTexture(static_cast<int32_t>(context.textures[0].parameterIndex), m_texture);
        }
        world = context.world;
    }
    int updates = 0;
    const Matrix44* world = nullptr;

private:
    ITextureResource* m_texture;
};

// Names a parameter the effect lacks, so nothing can be bound and a non-zero count would show a
// needless Update.
class NothingBlock final : public ParamBlock {
public:
    explicit NothingBlock(ParamBlockIdAllocator* allocator) : ParamBlock(allocator) {
        AddParamName("Elsewhere");
    }
    void Update(const ParamBlockContext& /*context*/) override { ++updates; }
    int updates = 0;
};

// Materials look parameters up by the semantic after the colon, not by the variable name. The
// three textures cover a default that exists, a default that is missing from the package and no
// default at all. Both passes are empty, so Begin reports 2 while no shader reads any parameter.
const char* const kBasicEffect = R"(
    float4 Tint : TINT = {1, 1, 1, 1};
    float SortPriority : SORTPRIORITY = 0;
    int AlphaBlendEnable : ALPHABLENDENABLE = 0;
    int Blend : SRCBLEND = 0;
    float3 Normal : NORMALAXIS = {0, 1, 0};
    float ScrollU : SCROLLSPEEDU0 = 0;
    float ScrollV : SCROLLSPEEDV1 = 0;
    float4x4 Transform0 : TEXTURETRANSFORM0;
    float4x4 WorldMatrix : WORLD;
    float4x4 WorldViewMatrix : WORLDVIEW;
    float4 Eye : CAMPOS;
    int Mode : MODEVALUE = 0;
    texture Diffuse : DiffuseMap < string DefaultTexture = "Textures/grass.dds"; >;
    texture Detail : DetailMap < string DefaultTexture = "Textures/none.dds"; >;
    texture Spare : SpareMap;
    technique T < float Quality = 1; > { pass { } pass { } }
)";

// Setting Look to 1 writes 11 into ModeValue instead of storing the 1 anywhere. PackedTint is
// mapped to a parameter that the effect does not have.
const char* const kTranslations = R"(<ParamTrans>
    <T paramType="DwordSet" MetaSemantic="Look">
        <G val="1"><P name="ModeValue" type="dword">11</P></G>
    </T>
    <T paramType="Color" MetaSemantic="PackedTint" PlatformSemantic="NoSuchParam"/>
</ParamTrans>)";

class MaterialTest : public RalDeviceTest {
protected:
    // The device has to be open first, since the placeholder, the image loader and the enum
    // converter all come from it or work on it.
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
        KRMessageManager::SetInstance(&m_bus);
        m_placeholder = std::make_unique<PlaceholderTextureRef>(m_device.get(), &m_bus);
        ResourceDatabase& db = *m_db.database;
        // The numbers are resource types: 6 for effects, 9 for translation tables, 8 for materials
        // and 15 for textures. Loading a material pulls in the other three, so they must be
        // registered as well.
        db.RegisterLoader(6, new EffectLoader(m_device.get(), 2),
                          new EffectInstanceFactory(&m_bus));
        db.RegisterLoader(9, new ParamTranslationLoader(m_device->GetStringToEnumConverter()),
                          new KRUTemplatedResourceFactory<ParamTranslationTable>());
        db.RegisterLoader(
            8,
            new MaterialLoader(&m_modes, m_device->GetStringToEnumConverter(), m_placeholder.get()),
            new RenderMaterialFactory(&m_clock, &m_updaters));
        db.RegisterLoader(
            15, new TextureLoader(new NamingImageLoader(m_device.get()), &m_bus, &m_animations),
            new amv_test::TextResourceFactory(15));
        Add("effects/basic.fx", kBasicEffect);
        Add("effects/paramtrans.trn", kTranslations);
        Add("textures/grass.dds", "grass");
    }
    void TearDown() override {
        // Frees what no handle refers to while the loaders and the device still exist. Materials
        // in m_held outlast this and go with the fixture's members.
        m_db.database->ReleaseUnreferenced();
        m_db.database.reset();
        m_placeholder.reset();
        KRMessageManager::SetInstance(nullptr);
        RalDeviceTest::TearDown();
    }
    void Add(const std::string& name, const std::string& text) { m_db.package->Add(name, text); }
    ResourceHandle Load(const std::string& name) { return m_db.Request(W(name).c_str(), true, 8); }
    RenderMaterial* Material(const ResourceHandle& handle) {
        return dynamic_cast<RenderMaterial*>(handle.AsResource());
    }
    // A single material over basic.fx with the given children.
    RenderMaterial* LoadWith(const std::string& name, const std::string& children) {
        // The effect is named without its folder; the loader finds it under effects/. Holding the
        // handle keeps the returned pointer valid until m_held is cleared.
        Add(name, "<material fx=\"basic.fx\" name=\"Rock\">" + children + "</material>");
        m_held.push_back(Load(name));
        return Material(m_held.back());
    }
    // The size of T goes along as the byte count, so T has to match the parameter's stored type.
    // An unknown name fails the test and returns a zero value.
    template <typename T>
    T Value(RenderMaterial* material, const char* name) {
        T value{};
        MaterialParam* param = material->FindParam(name);
        EXPECT_NE(param, nullptr) << name;
        if (param != nullptr) {
            ParamValueRef ref{&value, sizeof value};
            param->Read(ref);
        }
        return value;
    }
    // Unlike Value, this does not check the name, so it must be one the effect declares.
    std::vector<float> Floats(RenderMaterial* material, const char* name, size_t count) {
        std::vector<float> values(count);
        ParamValueRef ref{values.data(), static_cast<uint32_t>(count * 4)};
        material->FindParam(name)->Read(ref);
        return values;
    }

    KRMessageManager m_bus;
    amv_test::DatabaseFixture m_db;
    amv_test::FakeClock m_time;
    FrameClock m_clock{&m_time, 0};
    // Declared before m_held and therefore destroyed after it: scrollers of held materials take
    // themselves off this list when they go.
    ListUpdaters m_updaters;
    Modes m_modes;
    NullTextureAnimationFactory m_animations;
    std::unique_ptr<PlaceholderTextureRef> m_placeholder;
    // Before the held materials: their alpha blocks hand their ids back when they go.
    ParamBlockIdAllocator m_blockIds;
    std::vector<ResourceHandle> m_held;
};

TEST_F(MaterialTest, ParamElementsAreParsedCheckedAndStored) {
    // The rejected elements come after the good one on purpose: were "colour" or the capitalised
    // "Vector4" accepted as a type, it would overwrite Tint. The fifth field of the first vector
    // is dropped, and names match in either case. A param without a name and the unknown element
    // are skipped, and the material still loads.
    RenderMaterial* material = LoadWith("materials/rock.krmat", R"(
        <param name="tint" type="vector4">0.5,0.25,0,1,9</param>
        <param name="NormalAxis" type="vector3">1,0</param>
        <param name="SortPriority" type="float">2.5</param>
        <param name="SrcBlend" type="enum">D3DBLEND_SRCALPHA</param>
        <param name="ModeValue" type="dword">-3</param>
        <param name="Look" type="dword">1</param>
        <param name="Unknown" type="float">1</param>
        <param name="Tint" type="colour">1,1,1,1</param>
        <param name="Tint" type="Vector4">0,0,0,0</param>
        <param type="float">3</param>
        <mode name="shadow" material="materials/shadow.krmat"/>
        <mode name="nothing" material="materials/rock.krmat"/>
        <other/>)");
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetMaterialName(), StringToken("Rock"));
    EXPECT_EQ(Floats(material, "TINT", 4), (std::vector<float>{0.5f, 0.25f, 0, 1}));
    EXPECT_EQ(Floats(material, "NormalAxis", 3), (std::vector<float>{0, 1, 0}))
        << "a vector3 of two fields keeps the default";
    EXPECT_EQ(material->GetSortPriority(), 2.5f);
    // The enum text is turned into its number; source alpha is 5 among Direct3D's blend factors.
    EXPECT_EQ(Value<uint32_t>(material, "SrcBlend"), 5u);
    // The element for ModeValue writes first and Look follows, so the 11 from the translation
    // group replaces it.
    EXPECT_EQ(Value<uint32_t>(material, "ModeValue"), 11u) << "the value set writes its group";
    // The shadow mode is known, but materials/shadow.krmat is not in the package, so the entry
    // stays empty and the material loads without it.
    EXPECT_EQ(material->GetModeMaterial(3), nullptr) << "the alternative does not exist";
    EXPECT_EQ(material->GetModeMaterial(0), nullptr);
}

TEST_F(MaterialTest, KrmatValueTable) {
    struct Case {
        const char* type;
        const char* text;
        uint32_t expected;
    };
    // A negative dword becomes 0, 2.9 is cut to 2 and reading stops at the first non-digit, so
    // "7abc" gives 7. For bools only the lower-case word or the number counts: "TRUE" is false.
    const std::vector<Case> cases = {{"dword", "-3", 0},  {"dword", "2.9", 2},
                                     {"bool", "TRUE", 0}, {"bool", "true", 1},
                                     {"bool", "1", 1},    {"dword", "7abc", 7}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.text);
        // Each case gets a file name of its own, m0, m1 and so on, so a material loaded earlier is
        // not handed back for it.
        RenderMaterial* material = LoadWith("m" + std::to_string(n++) + ".krmat",
                                            std::string("<param name=\"SrcBlend\" type=\"") +
                                                c.type + "\">" + c.text + "</param>");
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(Value<uint32_t>(material, "SRCBLEND"), c.expected);
    }
}

TEST_F(MaterialTest, AlphaFlagsFollowTheParameterOrTheAnnotation) {
    // With no elements AlphaBlendEnable keeps the effect's default of 0, so both flags are off.
    RenderMaterial* plain = LoadWith("plain.krmat", "");
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->IsAlphaSorted());
    EXPECT_FALSE(plain->UsesAlpha());
    RenderMaterial* blended =
        LoadWith("blend.krmat", R"(<param name="AlphaBlendEnable" type="bool">true</param>)");
    EXPECT_TRUE(blended->IsAlphaSorted());
    EXPECT_TRUE(blended->UsesAlpha());

    // The two sort flags are global bools placed in front of the effect text. They decide sorting
    // only: UsesAlpha still follows the parameter, which is 0 here.
    Add("effects/sorted.fx",
        std::string("bool AlphaSort = true; bool PolygonAlphaSort = true;\n") + kBasicEffect);
    Add("sorted.krmat", R"(<material fx="sorted.fx">
        <param name="AlphaBlendEnable" type="dword">0</param></material>)");
    ResourceHandle sorted = Load("sorted.krmat");
    ASSERT_NE(Material(sorted), nullptr);
    EXPECT_TRUE(Material(sorted)->IsAlphaSorted()) << "the annotation wins over a 0";
    EXPECT_TRUE(Material(sorted)->IsPolygonAlphaSorted());
    EXPECT_FALSE(Material(sorted)->UsesAlpha());
}

TEST_F(MaterialTest, TexturesComeFromTheMaterialFolderTheDefaultOrThePlaceholder) {
    // The texture sits beside the materials folder, not in it: for stuff/materials/rock.krmat the
    // search starts in stuff/.
    Add("stuff/rock.dds", "r");
    RenderMaterial* material = LoadWith("stuff/materials/rock.krmat", R"(
        <param name="DetailMap" type="texture">rock.dds</param>
        <param name="SpareMap" type="texture">missing.dds</param>)");
    ASSERT_NE(material, nullptr);
    const int32_t diffuse = material->FindTextureSlot("diffusemap");
    const int32_t detail = material->FindTextureSlot("DetailMap");
    const int32_t spare = material->FindTextureSlot("SpareMap");
    ASSERT_GE(diffuse, 0);
    ASSERT_NE(material->GetTexture(detail), nullptr);
    EXPECT_EQ(material->GetTexture(detail)->GetName(), UnicodeStringToken(u"stuff/rock.dds"));
    EXPECT_EQ(material->GetTexture(diffuse)->GetName(), UnicodeStringToken(u"textures/grass.dds"))
        << "the effect's default";
    EXPECT_EQ(material->GetTexture(spare), m_placeholder->GetTexture()) << "no default, no file";
    // -1 is what a failed slot lookup returns, and 3 is the first index past the effect's three
    // textures; both must give null.
    EXPECT_EQ(material->GetTexture(-1), nullptr);
    EXPECT_EQ(material->GetTexture(3), nullptr);

    // Committing hands the textures to the effect.
    material->Commit();
}

TEST(MaterialTexturePathTest, FolderPrefixesFromTheMaterialName) {
    // A file name that contains a textures/ folder, in either case, is used as it stands.
    // Otherwise it is put into the material's folder after a closing Materials folder is taken
    // off: data/Park/Materials/ground.krmat with grass.dds gives data/Park/grass.dds. When no
    // folder remains, the result begins with a slash.
    const std::vector<std::pair<std::pair<const char16_t*, const char*>, std::string>> cases = {
        {{u"Stuff/Materials/rock.krmat", "rock.dds"}, "Stuff/rock.dds"},
        {{u"stuff/materials/rock.krmat", "rock.dds"}, "stuff/rock.dds"},
        {{u"data/Park/Materials/ground.krmat", "grass.dds"}, "data/Park/grass.dds"},
        {{u"Materials/rock.krmat", "rock.dds"}, "/rock.dds"},
        {{u"materials/rock.krmat", "rock.dds"}, "/rock.dds"},
        {{u"Stuff/rock.krmat", "rock.dds"}, "Stuff/rock.dds"},
        {{u"rock.krmat", "rock.dds"}, "/rock.dds"},
        {{u"Stuff/Materials/rock.krmat", "Textures/rock.dds"}, "Textures/rock.dds"},
        {{u"Stuff/Materials/rock.krmat", "a/textures/rock.dds"}, "a/textures/rock.dds"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(amv_test::N(ResolveMaterialTexturePath(input.first, input.second).CStr()),
                  expected);
    }
}

TEST_F(MaterialTest, MultiMaterialsListTheirSubmaterialsFromTheirFolder) {
    Add("park/first.krmat", R"(<material fx="basic.fx">
        <param name="SortPriority" type="float">4</param></material>)");
    Add("park/second.krmat", R"(<material fx="basic.fx"/>)");
    // The type is matched without regard to case. The first entry has no index and gets key 1; the
    // empty entry 2 and the missing file 3 are left out.
    Add("park/both.krmat", R"(<material type="MULTI">
        <submaterial>first.krmat</submaterial>
        <submaterial index="2"></submaterial>
        <submaterial index="3">gone.krmat</submaterial>
        <submaterial index="4">second.krmat</submaterial></material>)");
    ResourceHandle both = Load("park/both.krmat");
    auto* multi = dynamic_cast<MultiMaterial*>(both.AsResource());
    ASSERT_NE(multi, nullptr);
    ASSERT_EQ(multi->GetSubmaterialCount(), 2u);
    // Keys come from the file and are not positions: after two entries drop out, position 1 holds
    // key 4.
    EXPECT_EQ(multi->GetSubmaterialKey(0), 1u);
    EXPECT_EQ(multi->GetSubmaterialKey(1), 4u);
    EXPECT_EQ(multi->GetSortPriority(), 4.0f) << "forwarded to the first submaterial";
    EXPECT_EQ(multi->GetEffect(), multi->GetSubmaterial(0)->GetEffect());

    struct Case {
        const char* text;
        bool loads;
    };
    // A multi-material needs at least one submaterial that loads and tolerates no foreign element.
    // "multi2" is not recognised as multi, so it is read as a plain material and then needs an fx.
    // The root element must be exactly "material", and the effect it names must load.
    const std::vector<Case> cases = {
        {R"(<material type="multi"><submaterial>gone.krmat</submaterial></material>)", false},
        {R"(<material type="multi"/>)", false},
        {R"(<material type="multi"><submaterial>first.krmat</submaterial><x/></material>)", false},
        {R"(<material type="multi2"><submaterial>first.krmat</submaterial></material>)", false},
        {R"(<material type="multi2" fx="basic.fx"/>)", true},
        {R"(<materials fx="basic.fx"/>)", false},
        {R"(<material fx="missing.fx"/>)", false},
        {R"(<material/>)", false},
        {"not xml <", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string name = "park/case" + std::to_string(n++) + ".krmat";
        Add(name, c.text);
        // The handle converts to false when the load has failed.
        EXPECT_EQ(static_cast<bool>(Load(name)), c.loads);
    }
}

TEST_F(MaterialTest, ScrollingStagesAdvanceWithTheClock) {
    RenderMaterial* material =
        LoadWith("scroll.krmat", R"(<param name="ScrollSpeedU0" type="float">0.5</param>)");
    ASSERT_NE(material, nullptr);
    TextureScroller* scroller = material->GetScroller();
    ASSERT_NE(scroller, nullptr);
    // The scroller registers itself while the material loads; the test then drives it as the
    // game's update list would.
    ASSERT_EQ(m_updaters.items.size(), 1u);
    m_time.now = 100;
    m_clock.Update();
    m_updaters.items[0]->Update();
    // Speed times step: 0.5 a second over 100 ms moves the offset by 0.05.
    EXPECT_FLOAT_EQ(scroller->GetStages()[0].offsetU, 0.05f);
    // Nine more steps complete one second, so the offset reaches 0.5, give or take rounding.
    for (int i = 0; i < 9; ++i) {
        m_time.now += 100;
        m_clock.Update();
        scroller->Update();
    }
    EXPECT_NEAR(scroller->GetStages()[0].offsetU, 0.5f, 1e-5f);
    material->Commit();
    const std::vector<float> transform = Floats(material, "TextureTransform0", 16);
    // Commit writes the offset into the stage's matrix. Element 12 starts the fourth row, where
    // the U translation sits; the rest begins as identity.
    EXPECT_NEAR(transform[12], 0.5f, 1e-5f);
    EXPECT_EQ(transform[0], 1.0f);

    // A scale of zero takes effect without another clock update, so the step that was just taken
    // is not added a second time.
    m_clock.SetScale(0.0f);
    scroller->Update();
    EXPECT_NEAR(scroller->GetStages()[0].offsetU, 0.5f, 1e-5f) << "a stopped clock";

    // Speeds this close to zero count as standing still, whatever their sign, so no scroller is
    // made.
    RenderMaterial* slow = LoadWith("slow.krmat", R"(
        <param name="ScrollSpeedU0" type="float">0.004</param>
        <param name="ScrollSpeedV1" type="float">-0.004</param>)");
    EXPECT_EQ(slow->GetScroller(), nullptr);
    // Clearing the handles makes the materials unreferenced, and the release then destroys them.
    // The pointers taken above are dead from here on.
    m_held.clear();
    m_db.database->ReleaseUnreferenced();
    EXPECT_TRUE(m_updaters.items.empty()) << "destroyed materials leave the list";
}

TEST(TextureScrollerTest, WrappingIsConstantTimeAndSafe) {
    // Positive values wrap into the range above 0 up to and including 1, so 1.0 and 2.0 both give
    // 1.0. Negative ones are raised by whole steps, -0.25 to 0.75 and -2.5 to 0.5, and whole
    // negatives land on 0. At 1e30 neighbouring floats lie far more than 1 apart, so the expected
    // value is computed, not written out.
    const std::vector<std::pair<float, float>> cases = {
        {0.5f, 0.5f},  {1.0f, 1.0f},    {1.5f, 0.5f},
        {2.0f, 1.0f},  {-0.25f, 0.75f}, {-1.0f, 0.0f},
        {-2.5f, 0.5f}, {0.0f, 0.0f},    {1e30f, 1e30f - std::ceil(1e30f - 1.0f)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_FLOAT_EQ(TextureScroller::Wrap(in), out) << in;
    }
    // Infinity and NaN have no fraction to keep and would spoil each later offset, so they become
    // 0.
    EXPECT_EQ(TextureScroller::Wrap(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(TextureScroller::Wrap(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    // Lies beyond the range of a 32-bit integer, so wrapping must not go through one. Only the
    // range is checked, because floats of this size have no fractional part.
    const float huge = TextureScroller::Wrap(-3e9f);
    EXPECT_TRUE(huge >= 0.0f && huge <= 1.0f);
}

TEST_F(MaterialTest, ClonesShareEffectAndTexturesButNotValues) {
    RenderMaterial* source = LoadWith("source.krmat", R"(
        <param name="SortPriority" type="float">1.5</param>
        <param name="AlphaBlendEnable" type="bool">1</param>
        <param name="ScrollSpeedU0" type="float">1</param>)");
    ASSERT_NE(source, nullptr);
    // The source names itself as its shadow alternative, a simple way to see that the clone takes
    // the pointer over unchanged. It is cleared at the end so the material no longer refers to
    // itself.
    source->SetModeMaterial(3, source);
    KRIntrusivePointer<RenderMaterial> copy(source->Clone());
    EXPECT_EQ(copy->GetEffect(), source->GetEffect());
    EXPECT_EQ(copy->GetTexture(0), source->GetTexture(0));
    EXPECT_EQ(copy->GetSortPriority(), 1.5f);
    EXPECT_TRUE(copy->IsAlphaSorted());
    EXPECT_EQ(copy->GetModeMaterial(3), source);
    EXPECT_EQ(copy->GetModeMaterial(1), nullptr);
    EXPECT_NE(copy->GetScroller(), nullptr);
    // The clone registers a scroller of its own beside the source's, so each advances
    // independently.
    EXPECT_EQ(m_updaters.items.size(), 2u);
    const float tint[4] = {0, 0, 1, 1};
    // Written through the clone only; the source must still show the effect's default of ones,
    // which proves that the value blocks are separate.
    ASSERT_TRUE(copy->SetParameterValue(copy->FindParameter("Tint"), tint, 16));
    EXPECT_EQ(Floats(copy.Get(), "Tint", 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(Floats(source, "Tint", 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_FALSE(copy->SetParameterValue(-1, tint, 16));

    PreparedParamRecord record;
    record.index = copy->FindParameter("tint");
    record.size = 16;
    // Index and size are right already, but a record is refused until its valid flag is set, and a
    // new record starts without it.
    EXPECT_FALSE(copy->SetParameterFromRecord(record, tint)) << "not valid";
    record.valid = true;
    EXPECT_TRUE(copy->SetParameterFromRecord(record, tint));
    source->SetModeMaterial(3, nullptr);
}

TEST_F(MaterialTest, EffectsDrawWithTheirSemanticsAndSurviveAReset) {
    RenderMaterial* material = LoadWith("draw.krmat", "");
    ASSERT_NE(material, nullptr);
    EffectInstance* effect = material->GetEffect();
    EXPECT_EQ(effect->GetSemanticIndex(EffectInstance::kWorld),
              effect->FindParameterBySemantic("world"));
    EXPECT_GE(effect->GetSemanticIndex(EffectInstance::kCameraPosition), 0);
    // The effect declares no projection parameter, so the index is -1 and must not be used for a
    // lookup.
    EXPECT_EQ(effect->GetSemanticIndex(EffectInstance::kProjection), -1);
    EXPECT_GT(effect->ReportSize(), 2 * effect->GetDefaults().size());

    // No shader reads them here, so the test says they are read.
    for (auto semantic :
         {EffectInstance::kWorld, EffectInstance::kWorldView, EffectInstance::kCameraPosition}) {
        effect->GetParamInfo(static_cast<uint32_t>(effect->GetSemanticIndex(semantic)))->used =
            true;
    }
    Matrix44 view;
    view.Translation(0, 0, 5);
    const float eye[4] = {1, 2, 3, 1};
    // Supplies the view matrix and eye position that DrawItem falls back on when no block provides
    // them.
    effect->GetFallbackTransforms().SetView(view, eye);
    CountingRenderable item;
    ASSERT_EQ(effect->Begin(), 2u);
    effect->BeginPass(1);
    material->Commit();
    Matrix44 world;
    world.Translation(7, 0, 0);
    // Of the three calls only this one draws. The second is refused by Prepare and the third has
    // no item, so there is one draw but two noted attempts, both for pass 1.
    effect->DrawItem(m_device.get(), &item, &world);
    item.prepare = false;
    effect->DrawItem(m_device.get(), &item, &world);
    effect->DrawItem(m_device.get(), nullptr, &world);
    effect->EndPass();
    effect->End();
    EXPECT_EQ(item.draws, 1);
    EXPECT_EQ(item.passes, (std::vector<uint32_t>{1, 1}));

    // The effect holds what the semantics wrote.
    auto read = [effect](EffectInstance::Semantic semantic, uint32_t floats) {
        // ReadToBlock writes at the parameter's own offset, so the buffer must reach offset + size
        // even though one value is wanted. The parameter has to hold at least the number of floats
        // asked for.
        RALEffectParamInfo* info =
            effect->GetParamInfo(static_cast<uint32_t>(effect->GetSemanticIndex(semantic)));
        std::vector<uint8_t> block(info->offset + info->size);
        info->ReadToBlock(effect->GetEffect(), block.data());
        std::vector<float> out(floats);
        std::memcpy(out.data(), block.data() + info->offset, floats * 4);
        return out;
    };
    // Elements 12 to 14 hold the translation. World moves by 7 in x and view by 5 in z, so the
    // product carries both and its element 14 is 5.
    EXPECT_EQ(read(EffectInstance::kWorld, 16)[12], 7.0f);
    EXPECT_EQ(read(EffectInstance::kWorldView, 16)[14], 5.0f);
    EXPECT_EQ(read(EffectInstance::kCameraPosition, 4), (std::vector<float>{1, 2, 3, 1}));

    // Lost and reset: the effect is made again from what it holds, not from the file.
    const int opens = m_db.package->opens;
    // Only the messages are sent and the device itself keeps working, so this tests the effect's
    // own reaction to them.
    RALDeviceLostOrResetMessage lost(false, m_device.get());
    m_bus.Send(&lost);
    EXPECT_FALSE(effect->ApplyTechnique(2)) << "no technique while the device is lost";
    RALDeviceLostOrResetMessage reset(true, m_device.get());
    m_bus.Send(&reset);
    EXPECT_TRUE(effect->ApplyTechnique(2));
    EXPECT_EQ(effect->Begin(), 2u);
    effect->End();
    EXPECT_EQ(m_db.package->opens, opens);
}

// Notes the device's states each time it is drawn.
class StateRecordingRenderable final : public Renderable {
public:
    // Reads the native device, not the state cache, so it sees what has really been sent by the
    // time of the draw.
    explicit StateRecordingRenderable(amv::gpu::Device* device) : m_device(device) {}
    bool Prepare(IRALDevice* /*device*/, uint32_t /*pass*/) override { return true; }
    void Draw(IRALDevice* /*device*/) override {
        seen.push_back({m_device->GetRenderState(amv::gpu::RenderState::Lighting),
                        m_device->GetRenderState(amv::gpu::RenderState::AlphaBlendEnable),
                        m_device->GetTextureStageState(0, amv::gpu::StageState::ColorOp)});
    }
    std::vector<std::vector<uint32_t>> seen;

private:
    amv::gpu::Device* m_device;
};

TEST_F(MaterialTest, EveryItemOfAPassDrawsUnderItsStates) {
    // Fixed-function passes that read no parameter, like the particles' own: nothing the items
    // bind makes the effect apply its pass again, so only the pass's first states cover them.
    Add("effects/fixed.fx", R"(
        float4x4 WorldMatrix : WORLD;
        technique T < float Quality = 1; > {
            pass P0 { Lighting = false; ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse;
                      VertexShader = NULL; PixelShader = NULL; }
            pass P1 { AlphaBlendEnable = true; VertexShader = NULL; PixelShader = NULL; }
        })");
    Add("fixed.krmat", R"(<material fx="fixed.fx" name="Fixed"/>)");
    m_held.push_back(Load("fixed.krmat"));
    RenderMaterial* material = Material(m_held.back());
    ASSERT_NE(material, nullptr);
    EffectInstance* effect = material->GetEffect();
    StateRecordingRenderable item(Native());
    ASSERT_EQ(effect->Begin(), 2u);
    for (uint32_t pass = 0; pass < 2; ++pass) {
        effect->BeginPass(pass);
        material->Commit();
        // The first item of a pass is the easy one. The second and third show whether the states
        // last after another world matrix has been written.
        for (int k = 0; k < 3; ++k) {
            Matrix44 world;
            world.Translation(static_cast<float>(k), 0, 0);
            effect->DrawItem(m_device.get(), &item, &world);
        }
        effect->EndPass();
    }
    effect->End();
    // Lighting, alpha blending, stage 0's colour operation (1 off, 2 first argument).
    const std::vector<uint32_t> first{0, 0, 2};
    // The second pass sets blending alone, so lighting is back at 1 and the colour operation at 1:
    // what the first pass set does not leak into it.
    const std::vector<uint32_t> second{1, 1, 1};
    EXPECT_EQ(item.seen,
              (std::vector<std::vector<uint32_t>>{first, first, first, second, second, second}));
    // The passes leave nothing behind for whatever draws next.
    m_device->CommitStates();
    // Called directly, outside any pass, to record the states left on the device: lighting on,
    // blending off, stage 0 off.
    item.Draw(m_device.get());
    EXPECT_EQ(item.seen.back(), (std::vector<uint32_t>{1, 0, 1}));
}

TEST_F(MaterialTest, EffectsThatDoNotCompileOrDrawGiveNoPasses) {
    EffectInstance broken(UnicodeStringToken(u"effects/broken.fx"), &m_bus);
    // The state has no value, so the text cannot compile.
    const std::string source = "technique T { pass { ZEnable = ; } }";
    EXPECT_FALSE(broken.Load(m_device.get(), source.data(), static_cast<uint32_t>(source.size()), 2,
                             m_db.database.get()));
    EXPECT_TRUE(broken.IsNoRender());
    EXPECT_EQ(broken.Begin(), 0u);
    // Ending after a Begin that returned 0 has to be harmless, because callers may pair the two
    // regardless.
    broken.End();

    // This effect compiles but asks not to be rendered. The material therefore loads and reports
    // its effect as missing, whereas an effect that fails to compile stops the material from
    // loading at all.
    Add("effects/hidden.fx", "technique T < bool NoRender = true; > { pass { } }");
    Add("hidden.krmat", R"(<material fx="hidden.fx"/>)");
    ResourceHandle hidden = Load("hidden.krmat");
    ASSERT_NE(Material(hidden), nullptr);
    EXPECT_TRUE(Material(hidden)->IsEffectMissing());
    EXPECT_EQ(Material(hidden)->GetEffect()->Begin(), 0u);

    Add("effects/broken.fx", source);
    Add("broken.krmat", R"(<material fx="broken.fx"/>)");
    EXPECT_FALSE(Load("broken.krmat")) << "a material needs an effect that loads";
}

TEST_F(MaterialTest, BlocksWriteIntoMaterialsThroughBindingsKeptPerEffect) {
    RenderMaterial* material = LoadWith("blocks.krmat", "");
    RenderMaterial* other = LoadWith("blocks2.krmat", "");
    ASSERT_NE(material, nullptr);
    // The empty passes read no parameter, so the used flags are set by hand to let the blocks bind
    // to them.
    for (uint32_t i = 0; i < material->GetEffect()->GetParamCount(); ++i) {
        material->GetEffect()->GetParamInfo(i)->used = true;
    }
    ParamBlockIdAllocator ids;
    ValuesBlock values(&ids, m_placeholder->GetTexture());
    NothingBlock nothing(&ids);
    ParamBlockSet set;
    set.Add(&values);
    set.Add(&nothing);
    Matrix44 world;
    // The first call matches each block's names against the effect and keeps the result there;
    // later calls reuse it.
    ASSERT_TRUE(material->BindBlocks(set, &world));
    EXPECT_EQ(values.updates, 1);
    EXPECT_EQ(nothing.updates, 0) << "a block that binds nothing is not asked";
    EXPECT_EQ(values.world, &world);
    EXPECT_EQ(Floats(material, "Tint", 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(Value<float>(material, "SortPriority"), 9.0f);
    EXPECT_EQ(material->GetTexture(material->FindTextureSlot("DetailMap")),
              m_placeholder->GetTexture());
    EffectInstance* effect = material->GetEffect();
    // Two, although one of the blocks matched nothing: that answer is remembered as well, which
    // saves repeating the search at each draw.
    EXPECT_EQ(effect->GetBindingCount(), 2u);
    // A null world matrix is allowed; the blocks' values are written all the same.
    ASSERT_TRUE(other->BindBlocks(set, nullptr));
    EXPECT_EQ(effect->GetBindingCount(), 2u) << "materials of one effect share the bindings";
    EXPECT_EQ(Floats(other, "Tint", 4)[0], 0.25f);

    // An effect learns from this message that a block is gone and drops its binding.
    ParamBlockRemovedMessage removed(&nothing);
    m_bus.Send(&removed);
    EXPECT_EQ(effect->GetBindingCount(), 1u);
    ParamBlockSet empty;
    // With no blocks nothing gets written, which the result reports as false.
    EXPECT_FALSE(material->BindBlocks(empty, nullptr));
}

TEST_F(MaterialTest, TheAlphaBlockCarriesValuesAndTexturesIntoAnotherMaterial) {
    RenderMaterial* opaque = LoadWith("opaque.krmat", "");
    // The block lives inside its material, which m_held keeps beyond this function, so its id has
    // to come from the fixture's allocator and not from a local one.
    ParamBlockIdAllocator& ids = m_blockIds;
    // A material that does not blend offers no block.
    EXPECT_EQ(opaque->GetParamBlock(&ids), nullptr);
    RenderMaterial* source = LoadWith("glass.krmat", R"(
        <param name="AlphaBlendEnable" type="bool">true</param>
        <param name="Tint" type="vector4">0.1,0.2,0.3,0.4</param>
        <param name="DetailMap" type="texture">Textures/grass.dds</param>)");
    ParamBlock* block = source->GetParamBlock(&ids);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(source->GetParamBlock(&ids), block) << "decided once";
    // The block names the effect's full set of parameters and textures, not just those the file
    // sets.
    EXPECT_EQ(block->GetParamNames().size(), source->GetParameterCount());
    EXPECT_EQ(block->GetTextureNames().size(), 3u);

    RenderMaterial* target = LoadWith("target.krmat", "");
    for (uint32_t i = 0; i < target->GetEffect()->GetParamCount(); ++i) {
        target->GetEffect()->GetParamInfo(i)->used = true;
    }
    ParamBlockSet set;
    set.Add(block);
    ASSERT_TRUE(target->BindBlocks(set, nullptr));
    EXPECT_EQ(Floats(target, "Tint", 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    const int32_t detail = target->FindTextureSlot("DetailMap");
    // Both materials share one effect, so a slot number found in the target is also right for the
    // source.
    EXPECT_EQ(target->GetTexture(detail), source->GetTexture(detail));
}

// The fog and the frame time reach effects that declare them, whatever size the effect gives
// them: the block's value first, then zeros, never what lies beyond the value. An effect that
// declares neither is left alone.
// The game's running time starts at the machine's uptime; on a machine up for a month the frame
// time still moves by each frame's step, not in quarter seconds.
TEST_F(MaterialTest, FrameTimeKeepsFrameStepsAfterAMonthOfUptime) {
    Add("effects/timed.fx", R"(
        float4 Time : FRAMETIME = {7, 7, 7, 7};
        technique T { pass { } }
    )");
    Add("blocks/timed.krmat", "<material fx=\"timed.fx\"/>");
    m_held.push_back(Load("blocks/timed.krmat"));
    RenderMaterial* material = Material(m_held.back());
    ASSERT_NE(material, nullptr);
    for (uint32_t i = 0; i < material->GetEffect()->GetParamCount(); ++i) {
        material->GetEffect()->GetParamInfo(i)->used = true;
    }
    ParamBlockIdAllocator ids;
    // Thirty days are 2,592,000 seconds, where neighbouring floats lie 0.25 apart, so a 16 ms step
    // would vanish if uptime were converted directly. The second value is 256 ms short of the
    // 32-bit limit: the sixteenth step wraps the counter to 0, and the remaining frames run past
    // it.
    for (const uint32_t uptime : {30u * 24 * 3600 * 1000, 0xFFFFFF00u}) {
        SCOPED_TRACE(uptime);
        SetTimeSource source;
        source.now = uptime;
        // Given the uptime as its start, the clock counts from zero, which is why last begins at 0
        // as well.
        FrameClock clock(&source, uptime);
        FrameTimeBlock time(&ids, &clock);
        ParamBlockSet set;
        set.Add(&time);
        float last = 0.0f;
        for (int frame = 0; frame < 40; ++frame) {
            source.now += 16;
            clock.Update();
            ASSERT_TRUE(material->BindBlocks(set, nullptr));
            const float seconds = Floats(material, "FrameTime", 4)[0];
            // Looks at the difference between frames, because steps lost to rounding would show up
            // as runs of zero and then a jump.
            EXPECT_NEAR(seconds - last, 0.016f, 0.001f) << frame;
            last = seconds;
        }
    }
}

TEST_F(MaterialTest, SceneBlocksWriteTheirValueAndZerosIntoParametersOfAnySize) {
    // The defaults are neither zero nor an expected result, so a float the block failed to write
    // would stand out.
    Add("effects/fogged.fx", R"(
        float4 Fog : FOGPARAMS = {5, 5, 5, 5};
        float4 Time : FRAMETIME = {7, 7, 7, 7};
        technique T { pass { } }
    )");
    Add("effects/fogmatrix.fx", R"(
        float4x4 Fog : FOGPARAMS = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        float4x4 Time : FRAMETIME = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        technique T { pass { } }
    )");
    ParamBlockIdAllocator ids;
    FogParamBlock fog(nullptr, &ids, nullptr);
    fog.Init();
    SetTimeSource source;
    source.now = 7000;
    FrameClock clock(&source, 7000);
    // Twenty-five steps of 100 ms from a start of 7000 make 2.5 seconds; the starting value must
    // not appear in the result.
    for (int i = 0; i < 25; ++i) {
        source.now += 100;
        clock.Update();
    }
    FrameTimeBlock time(&ids, &clock);
    ParamBlockSet set;
    set.Add(&fog);
    set.Add(&time);
    struct Case {
        const char* effect;
        size_t floats;
    };
    for (const Case& c : {Case{"fogged.fx", 4}, Case{"fogmatrix.fx", 16}}) {
        SCOPED_TRACE(c.effect);
        const std::string name = std::string("blocks/") + c.effect + ".krmat";
        Add(name, std::string("<material fx=\"") + c.effect + "\"/>");
        m_held.push_back(Load(name));
        RenderMaterial* material = Material(m_held.back());
        ASSERT_NE(material, nullptr);
        for (uint32_t i = 0; i < material->GetEffect()->GetParamCount(); ++i) {
            material->GetEffect()->GetParamInfo(i)->used = true;
        }
        ASSERT_TRUE(material->BindBlocks(set, nullptr));
        // After Init the fog block holds four ones. In the 16-float parameter they fill the first
        // four places and the other twelve must be zero, not the default 9.
        std::vector<float> fogged(c.floats, 0.0f);
        std::fill(fogged.begin(), fogged.begin() + 4, 1.0f);
        EXPECT_EQ(Floats(material, "FogParams", c.floats), fogged);
        std::vector<float> seconds(c.floats, 0.0f);
        seconds[0] = 2.5f;
        EXPECT_EQ(Floats(material, "FrameTime", c.floats), seconds);
    }

    RenderMaterial* plain = LoadWith("blocks/plain.krmat", "");
    ASSERT_NE(plain, nullptr);
    for (uint32_t i = 0; i < plain->GetEffect()->GetParamCount(); ++i) {
        plain->GetEffect()->GetParamInfo(i)->used = true;
    }
    // A copy of the bytes, so the comparison below shows that no part of the block was touched.
    const std::vector<uint8_t> before = plain->GetBlock();
    EXPECT_FALSE(plain->BindBlocks(set, nullptr));
    EXPECT_EQ(plain->GetBlock(), before);
}

// The alpha block carries a value of the source's size: a target that declares the parameter
// larger gets the value and zeros, also for values longer than the block's usual buffer.
TEST_F(MaterialTest, TheAlphaBlockFillsLargerTargetParametersWithZeros) {
    // Builds an initialiser list such as {3.000000, 3.000000} with count entries.
    auto nines = [](size_t count, float value) {
        std::string list;
        for (size_t i = 0; i < count; ++i) {
            list += (i != 0 ? ", " : "") + std::to_string(value);
        }
        return "{" + list + "}";
    };
    Add("effects/bones.fx", "int AlphaBlendEnable : ALPHABLENDENABLE = 0;\n"
                            "float4 Tint : TINT = {1, 1, 1, 1};\n"
                            "float4x4 Bones[9] : BONES = " +
                                nines(144, 3.0f) + ";\ntechnique T { pass { } }\n");
    // Both parameters are declared larger than in the source: Tint grows from 4 to 16 floats, and
    // Bones from 9 matrices (144 floats) to 12 (192). The 9s would reveal places left unwritten.
    Add("effects/morebones.fx", "float4x4 Tint : TINT = " + nines(16, 9.0f) +
                                    ";\nfloat4x4 Bones[12] : BONES = " + nines(192, 9.0f) +
                                    ";\ntechnique T { pass { } }\n");
    Add("bones/source.krmat", R"(<material fx="bones.fx">
        <param name="AlphaBlendEnable" type="bool">true</param>
        <param name="Tint" type="vector4">0.1,0.2,0.3,0.4</param></material>)");
    Add("bones/target.krmat", R"(<material fx="morebones.fx"/>)");
    m_held.push_back(Load("bones/source.krmat"));
    RenderMaterial* source = Material(m_held.back());
    m_held.push_back(Load("bones/target.krmat"));
    RenderMaterial* target = Material(m_held.back());
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    ParamBlock* block = source->GetParamBlock(&m_blockIds);
    ASSERT_NE(block, nullptr);
    for (uint32_t i = 0; i < target->GetEffect()->GetParamCount(); ++i) {
        target->GetEffect()->GetParamInfo(i)->used = true;
    }
    ParamBlockSet set;
    set.Add(block);
    ASSERT_TRUE(target->BindBlocks(set, nullptr));
    std::vector<float> tint(16, 0.0f);
    tint[0] = 0.1f;
    tint[1] = 0.2f;
    tint[2] = 0.3f;
    tint[3] = 0.4f;
    EXPECT_EQ(Floats(target, "Tint", 16), tint);
    // The source's 144 floats come first and the remaining 48 must be zero.
    std::vector<float> bones(192, 0.0f);
    std::fill(bones.begin(), bones.begin() + 144, 3.0f);
    EXPECT_EQ(Floats(target, "Bones", 192), bones);
}

// Loading an effect again recompiles it: the bindings made for the old parameters go, and the
// translation table the materials' parameters write through stays alive while they hold it.
TEST_F(MaterialTest, ReloadingAnEffectDropsItsBindingsAndKeepsItsMaterialsTranslations) {
    RenderMaterial* material = LoadWith("reload.krmat", "");
    ASSERT_NE(material, nullptr);
    EffectInstance* effect = material->GetEffect();
    ParamBlockIdAllocator ids;
    ValuesBlock values(&ids, m_placeholder->GetTexture());
    ParamBlockSet set;
    set.Add(&values);
    material->BindBlocks(set, nullptr);
    ASSERT_EQ(effect->GetBindingCount(), 1u);
    // Kept for comparison with the new table, not to be read through.
    const ParamTranslationTable* before = effect->GetTranslations();

    // The same source text is compiled again into the same instance, which the material goes on
    // using.
    ASSERT_TRUE(effect->Load(m_device.get(), kBasicEffect,
                             static_cast<uint32_t>(std::strlen(kBasicEffect)), 2,
                             m_db.database.get()));
    EXPECT_EQ(effect->GetBindingCount(), 0u);
    EXPECT_NE(effect->GetTranslations(), before);
    // The material's parameters still hold the old table: it lives on and writes nothing into
    // the material's block, laid out for the old compile (a freed table or target would fail
    // under the address checks).
    const std::vector<uint8_t> block = material->GetBlock();
    const uint32_t look = 1;
    // Look is a translated value set, so on a live table this write would end up in ModeValue. The
    // const_cast is needed because ParamValueRef serves reading too and holds a mutable pointer.
    material->FindParam("Look")->Write({const_cast<uint32_t*>(&look), 4});
    material->FindParam("Tint")->Write({const_cast<uint32_t*>(&look), 4});
    EXPECT_EQ(material->GetBlock(), block);
    effect->ApplyMaterial(material->GetBlock(), material->GetTextures());
    // A new binding is made at the next draw.
    EXPECT_TRUE(material->BindBlocks(set, nullptr));
    // The count goes from 0 back to 1, so the dropped binding was made afresh against the new
    // parameters.
    EXPECT_EQ(effect->GetBindingCount(), 1u);
}

// Data that names itself, or an effect outside the data, once ended the game or failed without a
// word: each now has its report, and what can load still does.
TEST_F(MaterialTest, MaterialsAndEffectsThatNameThemselvesOrAreMissingAreReported) {
    m_device->SetResourceDatabase(m_db.database.get());
    Add("loop/first.krmat", R"(<material fx="basic.fx"/>)");
    // The entry that names the file itself is left out and the other stays, so the material loads
    // with key 2 alone.
    Add("loop/self.krmat", R"(<material type="multi">
        <submaterial>self.krmat</submaterial><submaterial index="2">first.krmat</submaterial>
        </material>)");
    Add("loop/a.krmat", R"(<material type="multi"><submaterial>b.krmat</submaterial></material>)");
    // Loading a starts b, which asks for a again. That inner request is refused, b still has
    // first.krmat, and a can therefore finish with b as its submaterial.
    Add("loop/b.krmat", R"(<material type="multi">
        <submaterial>a.krmat</submaterial><submaterial>first.krmat</submaterial></material>)");
    Add("loop/mode.krmat", R"(<material fx="basic.fx">
        <mode name="shadow" material="loop/mode.krmat"/></material>)");
    // A submaterial can be left out, but an include cannot, so this loop makes the effect fail and
    // the material with it.
    Add("effects/self.fx", std::string("#include \"self.fx\"\n") + kBasicEffect);
    Add("loop/selfish.krmat", R"(<material fx="self.fx"/>)");
    Add("loop/escape.krmat", R"(<material fx="../../secret.fx"/>)");
    // Each string in reports has to appear somewhere in the log. For the include loop the
    // compiler's wording is matched in pieces.
    const struct {
        const char* name;
        bool loads;
        std::vector<const char*> reports;
    } cases[] = {
        {"loop/self.krmat", true, {"Resource loads itself: loop/self.krmat -> loop/self.krmat\n"}},
        {"loop/a.krmat",
         true,
         {"Resource loads itself: loop/a.krmat -> loop/b.krmat -> loop/a.krmat\n"}},
        {"loop/mode.krmat", true, {"Resource loads itself: loop/mode.krmat -> loop/mode.krmat\n"}},
        {"loop/selfish.krmat",
         false,
         {"Effect \"effects/self.fx\" could not be loaded: ", "recursive include",
          "Material \"loop/selfish.krmat\" has no effect: \"effects/self.fx\" could not be "
          "loaded\n"}},
        {"loop/escape.krmat",
         false,
         {"Resource cannot contain \"..\": effects/../../secret.fx\n",
          "Material \"loop/escape.krmat\" has no effect: \"effects/../../secret.fx\" could not "
          "be loaded\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so a report cannot be credited to the wrong file.
        m_db.logSink.text_.clear();
        ResourceHandle material = Load(c.name);
        EXPECT_EQ(static_cast<bool>(material), c.loads);
        for (const char* report : c.reports) {
            EXPECT_NE(m_db.logSink.text_.find(report), std::string::npos)
                << report << " in " << m_db.logSink.text_;
        }
        // Failed loads are stored too. That gives one entry per case, so counting back five from
        // the end reaches loop/self.krmat.
        m_held.push_back(material);
    }
    auto* self = dynamic_cast<MultiMaterial*>(m_held[m_held.size() - 5].AsResource());
    ASSERT_NE(self, nullptr);
    ASSERT_EQ(self->GetSubmaterialCount(), 1u);
    EXPECT_EQ(self->GetSubmaterialKey(0), 2u);
    // The handles are dropped and the materials released while the device still has its database;
    // the device must then forget it before TearDown destroys it.
    m_held.clear();
    m_db.database->ReleaseUnreferenced();
    m_device->SetResourceDatabase(nullptr);
}

TEST(EffectInstanceTest, WithoutATranslationFileNamesPassThrough) {
    // Never loaded and without a message bus, the instance must still answer: no translations, no
    // textures, -1 for a semantic and no passes.
    EffectInstance effect(UnicodeStringToken(u"effects/plain.fx"), nullptr);
    EXPECT_EQ(effect.GetTranslations(), nullptr);
    EXPECT_EQ(effect.GetTextureCount(), 0u);
    EXPECT_EQ(effect.FindParameterBySemantic("WORLD"), -1);
    EXPECT_EQ(effect.Begin(), 0u);
}

} // namespace
