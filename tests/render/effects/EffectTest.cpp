/*
 * Compiles small effects from source text on a test device and checks what the wrapper makes of
 * them: which technique it picks, how parameters are laid out in a block, which states reach the
 * device, and where includes are read. EffectTest opens the device and Compile gives back a
 * created effect, or null when creation fails. An effect has to be created before a technique is
 * selected or the parameter tables are built, and the tests release it before its pointer deletes
 * it. EffectIncludeTest adds a resource database that must be detached again before it is
 * destroyed.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "../ral/RalDeviceSupport.h"

#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/effects/Effect.h"
#include "render/ral/d3d/RALEffectD3D.h"
#include "render/ral/d3d/RALStateCache.h"
#include "resources/database/RALEffectIncludeD3D.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using ::testing::Contains;
using ::testing::Not;
namespace RS = amv::gpu::RenderState;

// Counts validations; a technique whose name is listed fails them.
class CountingEffect final : public RALEffectD3D {
public:
    using RALEffectD3D::RALEffectD3D;
    // The count goes up before the refusal check, so refused techniques are counted as well. A
    // listed name fails without reaching the base class, which lets a test fail a technique that
    // the device would accept.
    bool ValidateTechnique(amv::gpu::EffectHandle technique) override {
        ++validations;
        amv::gpu::TechniqueDesc desc;
        GetNative()->GetTechniqueDesc(technique, desc);
        if (std::find(refused.begin(), refused.end(), desc.name) != refused.end()) {
            return false;
        }
        return RALEffectD3D::ValidateTechnique(technique);
    }
    int validations = 0;
    std::vector<std::string> refused;
};

std::string TechniqueName(RALEffectD3D& effect) {
    amv::gpu::TechniqueDesc desc;
    effect.GetNative()->GetTechniqueDesc(effect.GetCurrentTechnique(), desc);
    return desc.name != nullptr ? desc.name : "";
}

class EffectTest : public RalDeviceTest {
protected:
    // The device comes from the base fixture, so its SetUp has to run before Open. If opening
    // fails, the fatal assertion keeps the test body from running.
    void SetUp() override {
        RalDeviceTest::SetUp();
        ASSERT_EQ(Open(), RALStatus::Ok);
    }

    std::unique_ptr<CountingEffect> Compile(const std::string& source) {
        auto effect = std::make_unique<CountingEffect>(m_device.get());
        RALEffectSource block;
        // The size leaves out the terminating zero, and bytes points straight into the caller's
        // string, which must stay alive through Create.
        block.size = static_cast<uint32_t>(source.size());
        block.bytes = source.data();
        // A failed Create destroys the object and shows up as null, which is what the tests with
        // bad source look for.
        if (!effect->Create(block)) {
            return nullptr;
        }
        return effect;
    }
};

// The techniques are deliberately out of quality order, so taking the first or the last one would
// not satisfy the table below. Zero carries no Quality and is the one marked NoRender.
const char* const kQualities = R"(
    technique Zero < bool NoRender = true; > { pass { } }
    technique One < float Quality = 1; > { pass { } }
    technique Two < float Quality = 2; > { pass { } }
    technique Half < float Quality = 0.5; > { pass { } }
)";

TEST_F(EffectTest, PicksTheBestValidTechniqueBelowTheLevel) {
    struct Case {
        int32_t level;
        std::vector<std::string> refused;
        bool selected;
        std::string technique;
        bool noRender;
    };
    // At level 1 the choice is One; with One refused it falls to Half, and with Half refused too
    // it falls to Zero, whose NoRender is reported. Level 5 has no exact match and takes Two, the
    // highest there is. At level 0 Half wins over Zero. Where nothing is selected, at level -1 or
    // with all four refused, noRender is still expected to be true.
    const std::vector<Case> cases = {
        {1, {}, true, "One", false},
        {1, {"One"}, true, "Half", false},
        {1, {"One", "Half"}, true, "Zero", true},
        {0, {}, true, "Half", false},
        {5, {}, true, "Two", false},
        {-1, {}, false, "", true},
        {2, {"Two", "One", "Half", "Zero"}, false, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // A new effect for each case, because the effect remembers its answer for a level; a
        // shared one could return a choice made under an earlier refusal list.
        auto effect = Compile(kQualities);
        ASSERT_NE(effect, nullptr);
        // Has to be set before the first selection, which is when the techniques are validated.
        effect->refused = c.refused;
        bool noRender = false;
        EXPECT_EQ(effect->SelectTechnique(c.level, &noRender), c.selected);
        EXPECT_EQ(noRender, c.noRender);
        // The current technique is checked only after a successful selection; the empty names in
        // the table are placeholders.
        if (c.selected) {
            EXPECT_EQ(TechniqueName(*effect), c.technique);
        }
        // Asking again validates nothing more.
        const int validations = effect->validations;
        // This covers the failed cases too: a level with no usable technique is remembered just
        // like one with a choice.
        effect->SelectTechnique(c.level, &noRender);
        EXPECT_EQ(effect->validations, validations);
        effect->Release();
    }
}

// Broken has the highest quality within level 3, but its vertex program fails validation, so the
// choice falls to the two techniques of quality 1. Of those the one declared later, Second, is
// taken.
TEST_F(EffectTest, EqualQualitiesKeepTheLaterTechniqueAndUnknownProgramsFailValidation) {
    auto effect = Compile(R"(
        float4 Missing() : POSITION { return 0; }
        technique First < float Quality = 1; > { pass { } }
        technique Second < float Quality = 1; > { pass { } }
        technique Broken < float Quality = 2; > {
            pass { VertexShader = compile vs_2_0 Missing(); }
        }
    )");
    ASSERT_NE(effect, nullptr);
    bool noRender = true;
    ASSERT_TRUE(effect->SelectTechnique(3, &noRender));
    EXPECT_EQ(TechniqueName(*effect), "Second");
    // Broken and Second account for the two validations, which leaves none for First: the search
    // stops at the first technique that holds.
    EXPECT_EQ(effect->validations, 2);
    effect->Release();

    // A state assignment without a value is a syntax error, so creation fails and no effect comes
    // back.
    EXPECT_EQ(Compile("technique T { pass { ZEnable = ; } }"), nullptr);
}

TEST_F(EffectTest, ValidationStartsFromAResetCache) {
    auto effect = Compile(kQualities);
    ASSERT_NE(effect, nullptr);
    RALStateCache* cache = m_device->GetStateCache();
    // Zero is not this state's default, so the comparison after the selection can only hold if the
    // cache was reset in between.
    cache->SetRenderState(RS::ZEnable, 0);
    bool noRender = false;
    ASSERT_TRUE(effect->SelectTechnique(1, &noRender));
    EXPECT_EQ(cache->GetRenderState(RS::ZEnable), cache->GetRenderStateDefault(RS::ZEnable));
    // A cached answer still resets.
    cache->SetRenderState(RS::ZEnable, 0);
    ASSERT_TRUE(effect->SelectTechnique(1, &noRender));
    EXPECT_EQ(cache->GetRenderState(RS::ZEnable), cache->GetRenderStateDefault(RS::ZEnable));
    effect->Release();
}

// Declares one variable of each interesting kind, in mixed case, and checks which table it lands
// in. Hidden and Flag have no semantic and get no parameter entry, the textures get a table of
// their own, and the sampler is in neither. That leaves World, Tint, Sun, Power, Count and
// Translator as the six parameters.
TEST_F(EffectTest, ParameterTablesByUpperCasedSemantic) {
    auto effect = Compile(R"(
        float4x4 World : WorldViewProj;
        float3 Tint : tint;
        float3 Sun : SunDir;
        float Power : POWER;
        float Hidden;
        int Count : COUNT;
        bool Flag = true;
        texture Diffuse : DiffuseMap < string DefaultTexture = "Textures/Grass"; >;
        texture Normal : NORMALMAP;
        sampler Samp : SAMPLER = sampler_state { Texture = <Diffuse>; };
        string Translator : TranslatorIdentifier < string filename = "Effects/Other.trn"; >;
        technique T { pass { } }
    )");
    ASSERT_NE(effect, nullptr);
    // The translation file comes from the string's filename annotation and is known before the
    // parameter tables are built.
    EXPECT_EQ(effect->GetTranslationFileName(), UnicodeStringToken(u"Effects/Other.trn"));
    effect->BuildParameterInfos();
    // World 64 bytes, Tint 12, Sun 12, Power 4, Count 4, the translator string.
    ASSERT_EQ(effect->GetParamCount(), 6u);
    // Each offset is the sum of the sizes before it: 64 for World, then 64 + 12 = 76, 76 + 12 = 88
    // and 88 + 4 = 92. The translator string is the sixth parameter and is not checked here.
    const std::vector<std::pair<const char*, uint32_t>> offsets = {
        {"WORLDVIEWPROJ", 0}, {"TINT", 64}, {"SUNDIR", 76}, {"POWER", 88}, {"COUNT", 92}};
    for (const auto& [name, offset] : offsets) {
        // 99 lies outside the table, so the GetParam check below fails if FindParam leaves the
        // index unwritten.
        uint32_t index = 99;
        RALEffectParamInfo* info = effect->FindParam(MakeParamName(name), &index);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_EQ(info->offset, offset) << name;
        EXPECT_FALSE(info->used);
        EXPECT_EQ(effect->GetParam(index), info);
    }
    // The lower-case spelling finds the same entry, and the index pointer may be null when the
    // caller doesn't need it.
    EXPECT_EQ(effect->FindParam(MakeParamName("worldviewproj"), nullptr), effect->GetParam(0));
    EXPECT_EQ(effect->FindParam(MakeParamName("HIDDEN"), nullptr), nullptr);
    EXPECT_EQ(effect->GetParam(0)->size, 64u);

    ASSERT_EQ(effect->GetTextureCount(), 2u);
    uint32_t index = 9;
    RALEffectTextureInfo* normal = effect->FindTexture(MakeParamName("normalmap"), &index);
    ASSERT_NE(normal, nullptr);
    // Textures are numbered on their own: Diffuse is 0 and Normal is 1, whatever parameters stand
    // between or before them.
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(normal->index, 1);
    // Unlike parameters, which start out unused, a texture entry counts as used straight after the
    // build.
    EXPECT_TRUE(normal->used);
    EXPECT_EQ(effect->GetTexture(0)->defaultTexture, UnicodeStringToken(u"Textures/Grass"));
    EXPECT_TRUE(effect->GetTexture(0)->SetTexture(nullptr));

    // A declared bool beats the fallback, so Flag gives true although false is passed. For an
    // unknown name both fallbacks are tried, since a fixed answer would pass one of them.
    EXPECT_TRUE(effect->GetGlobalBool("Flag", false));
    EXPECT_TRUE(effect->GetGlobalBool("Nothing", true));
    EXPECT_FALSE(effect->GetGlobalBool("Nothing", false));

    // Values from a block reach the effect only for used parameters.
    bool noRender = false;
    ASSERT_TRUE(effect->SelectTechnique(0, &noRender));
    RALEffectParamInfo* power = effect->FindParam(MakeParamName("power"), nullptr);
    power->used = true;
    // The numeric parameters end at 92 + 4 = 96, so 128 bytes hold them all. The value 2.5 is
    // placed at Power's offset 88, applied, and read into a second zeroed block, so it can only
    // have arrived there by way of the effect.
    std::vector<uint8_t> block(128, 0);
    const float value = 2.5f;
    std::memcpy(block.data() + power->offset, &value, 4);
    effect->ApplyParameterBlock(block.data());
    std::vector<uint8_t> back(128, 0);
    power->ReadToBlock(effect.get(), back.data());
    float read = 0;
    std::memcpy(&read, back.data() + power->offset, 4);
    EXPECT_EQ(read, 2.5f);
    effect->Release();
    // Release empties the parameter table but leaves both texture entries in place.
    EXPECT_EQ(effect->GetParamCount(), 0u);
    EXPECT_EQ(effect->GetTextureCount(), 2u);
}

// A is 12 bytes, so B starts at 12 and C at 16. D starts at 16 plus C's size rounded up to a
// multiple of four: a size of 1 gives (1 + 3) & ~3 = 4, and a size of 4 gives 4 as well, so either
// way D lands at 20.
TEST_F(EffectTest, SmallValuesPackOnFourByteBoundaries) {
    auto effect = Compile(R"(
        float3 A : A;
        float B : B;
        bool C : C;
        float2 D : D;
        technique T { pass { } }
    )");
    ASSERT_NE(effect, nullptr);
    effect->BuildParameterInfos();
    ASSERT_EQ(effect->GetParamCount(), 4u);
    EXPECT_EQ(effect->GetParam(1)->offset, 12u);
    EXPECT_EQ(effect->GetParam(2)->offset, 16u);
    EXPECT_EQ(effect->GetParam(3)->offset, 16u + ((effect->GetParam(2)->size + 3u) & ~3u));
    // With no translator string in the source, the name falls back to this default file.
    EXPECT_EQ(effect->GetTranslationFileName(), UnicodeStringToken(u"Effects/ParamTrans.trn"));
    effect->Release();
}

TEST_F(EffectTest, PassStatesGoThroughTheCache) {
    auto effect = Compile(R"(
        technique T < float Quality = 0; > { pass { ZEnable = false; CullMode = None; } }
    )");
    ASSERT_NE(effect, nullptr);
    bool noRender = false;
    ASSERT_TRUE(effect->SelectTechnique(0, &noRender));
    Log().Enable(true);
    // Committing and then emptying the log clears out whatever was pending, so the lines taken in
    // the loop come from the effect's own pass.
    m_device->CommitStates();
    TakeLog();
    for (int draw = 0; draw < 2; ++draw) {
        // Begin answers the number of passes, one here. BeginPass, EndPass and End have to follow
        // in this order, and the log is taken after End.
        ASSERT_EQ(effect->Begin(), 1u);
        ASSERT_TRUE(effect->BeginPass(0));
        EXPECT_TRUE(effect->EndPass());
        EXPECT_TRUE(effect->End());
        const std::vector<std::string> lines = TakeLog();
        if (draw == 0) {
            EXPECT_THAT(lines, Contains("SetRenderState(7, 0x0)"));
            EXPECT_THAT(lines, Contains("SetRenderState(22, 0x1)"));
        } else {
            // The device already holds this value from the first draw, so the cache drops the
            // second write.
            EXPECT_THAT(lines, Not(Contains("SetRenderState(7, 0x0)"))) << "repeated state";
        }
        // Ends the draw's batch. The pass set both states in that batch, so they stay on the
        // device and the next draw finds them there.
        m_device->CommitStates();
    }
    // A batch that does not set them gets the defaults back at its commit.
    TakeLog();
    // No pass ran since the last commit, so this batch set neither state and the cache writes both
    // defaults back: 1 for state 7 and 2 for state 22.
    m_device->CommitStates();
    const std::vector<std::string> lines = TakeLog();
    EXPECT_THAT(lines, Contains("SetRenderState(7, 0x1)"));
    EXPECT_THAT(lines, Contains("SetRenderState(22, 0x2)"));
    effect->Release();
}

// Effects whose includes come from a resource database in memory.
class EffectIncludeTest : public EffectTest {
protected:
    // The base SetUp creates and opens the device that the database is attached to, so it has to
    // come first.
    void SetUp() override {
        EffectTest::SetUp();
        // Loose files live in the folders of a SKU pair.
        m_database = std::make_unique<amv_test::DatabaseFixture>();
        m_device->SetResourceDatabase(m_database->database.get());
    }
    // The fixture's database is destroyed before the device, which belongs to a base class.
    // Detaching it here keeps the device from holding a pointer to a dead database while it shuts
    // down.
    void TearDown() override {
        m_device->SetResourceDatabase(nullptr);
        EffectTest::TearDown();
    }
    std::unique_ptr<amv_test::DatabaseFixture> m_database;
};

TEST_F(EffectIncludeTest, NestedIncludesComeFromTheEffectsFolder) {
    // The includes name bare files, while the entries sit under the effects folder, so finding
    // them shows that the handler supplies the folder. INNER is reached through outer.fxh and so
    // tests an include inside an include.
    m_database->folder->Add("a/effects/a/outer.fxh", "#include \"inner.fxh\"\nfloat A : OUTER;\n");
    m_database->folder->Add("a/effects/a/inner.fxh", "float B : INNER;\n");
    // The third parameter exists only if KRR is defined as non-zero for the compile, so finding it
    // below proves the define.
    auto effect = Compile("#include \"outer.fxh\"\n#if KRR\nfloat C : FORRENDERER;\n#endif\n"
                          "technique T { pass { } }");
    ASSERT_NE(effect, nullptr);
    effect->BuildParameterInfos();
    EXPECT_NE(effect->FindParam(MakeParamName("INNER"), nullptr), nullptr);
    EXPECT_NE(effect->FindParam(MakeParamName("OUTER"), nullptr), nullptr);
    EXPECT_NE(effect->FindParam(MakeParamName("ForRenderer"), nullptr), nullptr);
    // Zero open includes after the compile means that the nested opens were both matched by a
    // close.
    EXPECT_EQ(m_device->GetEffectIncludeHandler()->GetOpenCount(), 0u);
    effect->Release();

    // An include that can't be found makes the whole compile fail.
    EXPECT_EQ(Compile("#include \"missing.fxh\"\ntechnique T { pass { } }"), nullptr);
}

TEST_F(EffectIncludeTest, IncludeBytesOutliveAPurgeUntilClosed) {
    m_database->folder->Add("a/effects/a/common.fxh", "float4 Colour : COLOUR;");
    RALEffectIncMgrD3D* includes = m_device->GetEffectIncludeHandler();
    const void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(includes->Open(amv::gpu::IncludeKind::Local, "common.fxh", nullptr, &data, &bytes),
              amv::gpu::Result::Ok);
    // The text has 23 characters and no terminating zero is counted, so the string further down is
    // built from pointer and length.
    ASSERT_EQ(bytes, 23u);
    // The purge happens while the include is still open. The bytes must survive it, because the
    // compiler may read them until it calls Close.
    m_database->database->ReleaseUnreferenced();
    m_database->database->OnApplicationFinished();
    EXPECT_EQ(std::string(static_cast<const char*>(data), bytes), "float4 Colour : COLOUR;");
    // Close finds the include by the data pointer that Open gave out, so the caller has to keep
    // that pointer unchanged.
    EXPECT_EQ(includes->Close(data), amv::gpu::Result::Ok);
    EXPECT_EQ(includes->GetOpenCount(), 0u);
    EXPECT_EQ(includes->Open(amv::gpu::IncludeKind::Local, "none.fxh", nullptr, &data, &bytes),
              amv::gpu::Result::NotFound);
}

} // namespace
