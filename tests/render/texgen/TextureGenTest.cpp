/*
 * Tests for painting textures from property maps and for animated textures. Helper functions build
 * the maps, a reader and its registry turn them into ops and op lists, and the ops write into
 * MemoryTexture, whose bytes and lock counts are then inspected. The fixture's database loads
 * small text "images" as such textures, so a layer can be painted by name before an op uses it.
 * Further tests run the whole path through TextureGenDescSet, once on a real device, and drive
 * animations with a clock set by hand.
 */
#include "../../resources/database/DatabaseTestSupport.h"
#include "../ral/RalDeviceSupport.h"
#include "../ral/TextureDescs.h"

#include "core/math/Vector3.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "render/ral/IRALTexture.h"
#include "render/scene/ProceduralTexture.h"
#include "render/scene/TextureLoader.h"
#include "render/texgen/TextureAnimation.h"
#include "render/texgen/TextureGenDescSet.h"
#include "render/texgen/TextureGenOp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using amv_test::W;

// Texels in memory with padded rows (so that a fill that ignores the pitch shows), counting
// its locks.
class MemoryTexture final : public IRALTexture {
public:
    // Extra bytes at the end of each row, so the pitch differs from the row's byte length. A
    // 19-texel row at 4 bytes takes 76 bytes and has a pitch of 84.
    static constexpr int32_t kPadding = 8;

    explicit MemoryTexture(const RALTextureDesc& desc) : m_desc(desc) {
        // L8 takes one byte per texel and every other format is laid out with four, whatever its
        // name suggests.
        const uint32_t texel = desc.format == RALFormat::L8 ? 1 : 4;
        pitch = static_cast<int32_t>(desc.width * texel) + kPadding;
        // 0xEE marks bytes nobody has written; the tests look for it in padding and in texels an
        // op should have left alone.
        bytes.assign(static_cast<size_t>(pitch) * desc.height, 0xEE);
    }
    bool Create(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override { return true; }
    bool Recreate(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override { return true; }
    bool ConvertFormat(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override {
        return false;
    }
    void* Lock(int32_t* outPitch, uint32_t level, uint32_t /*mode*/) override {
        // A refused lock returns before the counter and the pitch are touched. locks thus counts
        // successes only, and comparing it with unlocks shows whether each successful lock was
        // released.
        if (failLock || level != 0) {
            return nullptr;
        }
        ++locks;
        *outPitch = pitch;
        return bytes.data();
    }
    void Unlock() override { ++unlocks; }
    bool Save(const char* /*path*/) override { return false; }
    const RALTextureDesc& GetDesc() const override { return m_desc; }

    // Steps by pitch between rows. There is no range check, and x equal to the width gives the
    // first padding byte of the row, which the fill test uses on purpose.
    uint8_t* Texel(uint32_t x, uint32_t y) {
        const uint32_t texel = m_desc.format == RALFormat::L8 ? 1 : 4;
        return bytes.data() + static_cast<size_t>(y) * static_cast<size_t>(pitch) + x * texel;
    }

    std::vector<uint8_t> bytes;
    int32_t pitch = 0;
    int locks = 0;
    int unlocks = 0;
    bool failLock = false;

private:
    RALTextureDesc m_desc;
};

// Wraps a new MemoryTexture in a ProceduralTexture. The optional memory argument receives a bare
// pointer to the inner texture, good only as long as the returned wrapper is kept.
KRIntrusivePointer<ProceduralTexture> Texture(uint32_t width, uint32_t height, RALFormat format,
                                              MemoryTexture** memory = nullptr) {
    auto* texture = new MemoryTexture(Desc(width, height, format));
    if (memory != nullptr) {
        *memory = texture;
    }
    return KRIntrusivePointer<ProceduralTexture>(new ProceduralTexture(
        UnicodeStringToken(u"_proceduraltexture_"), nullptr, texture, texture->GetDesc()));
}

// The cast is unchecked, so pass only textures made by Texture() or loaded through
// SizedImageLoader, not one that came from a device.
MemoryTexture& Memory(ProceduralTexture& texture) {
    return *static_cast<MemoryTexture*>(texture.GetTexture());
}

// Image files "W H F": a texture of that size and format code.
class SizedImageLoader final : public IRALTextureLoader {
public:
    IRALTexture* Load(const RALTextureData& data, RALTextureDesc& desc) override {
        // The data comes with a length and need not end in a zero byte, so it is copied into a
        // string before sscanf reads it.
        const std::string text(static_cast<const char*>(data.bytes), data.size);
        unsigned width = 0;
        unsigned height = 0;
        unsigned format = 0;
        // All three numbers must parse; anything less gives null, which is how a malformed image
        // fails to load. "4 2 10" gives a texture 4 wide and 2 high with format code 10, cast
        // without a check.
        if (std::sscanf(text.c_str(), "%u %u %u", &width, &height, &format) != 3) {
            return nullptr;
        }
        desc = Desc(width, height, static_cast<RALFormat>(format));
        return new MemoryTexture(desc);
    }
};

// Describes a ColorFill op. A null color leaves the property out altogether, which is how the
// tests get a map that the registry refuses; a null name just leaves the op unnamed.
KRIntrusivePointer<KRPropertyMap> FillMap(const Vector3* color, const char* name = nullptr) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, "TextureGenOpName", StringToken("ColorFill"));
    if (color != nullptr) {
        KRPropertyMap::SetVector3(*map, "ColorFill", *color);
    }
    if (name != nullptr) {
        KRPropertyMap::SetStringToken(*map, "Name", StringToken(name));
    }
    return map;
}

// Describes a LayerBlender op. A null texture or color leaves that property out so that its
// absence can be tested, while alpha is written each time.
KRIntrusivePointer<KRPropertyMap> LayerMap(const char16_t* texture, const Vector3* color,
                                           float alpha) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, "TextureGenOpName", StringToken("LayerBlender"));
    if (texture != nullptr) {
        map->Set("LayerBlenderTexture", MakeHeldObjectValue(UnicodeStringToken(texture)));
    }
    if (color != nullptr) {
        KRPropertyMap::SetVector3(*map, "LayerBlenderColor", *color);
    }
    KRPropertyMap::SetFloat(*map, "LayerBlenderAlpha", alpha);
    return map;
}

// Wraps op maps into the description a reader takes: a named map whose "TextureGenOps" vector
// keeps the order given, which becomes the order of painting.
KRIntrusivePointer<KRPropertyMap>
Description(const std::vector<KRIntrusivePointer<KRPropertyMap>>& ops, const char* name) {
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const auto& op : ops) {
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(op.Get()));
    }
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    map->Set("TextureGenOps", MakeRefCountedValue(list.Get()));
    KRPropertyMap::SetStringToken(*map, "Name", StringToken(name));
    return map;
}

class TextureGenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The number 15 is the resource type these tests use throughout; the loader, its factory
        // and each Request must agree on it. No animation factory is passed, as these tests load
        // still images only.
        m_db.database->RegisterLoader(15,
                                      new TextureLoader(new SizedImageLoader(), nullptr, nullptr),
                                      new amv_test::TextResourceFactory(15));
        m_db.package->Add("mask.dds", "4 2 10");
        m_db.package->Add("rgb.dds", "4 2 2");
        m_db.package->Add("argb.dds", "4 2 0");
        m_db.package->Add("big.dds", "8 2 10");
    }
    // The layer the database hands out for a name, to paint before applying.
    MemoryTexture& Layer(const char* name) {
        // The handle is stored so that the painted texture stays held until the test ends. The
        // returned reference is to the texture object itself and so survives growth of m_layers.
        m_layers.push_back(m_db.Request(W(name).c_str(), true, 15));
        return Memory(*static_cast<ProceduralTexture*>(m_layers.back().AsResource()));
    }

    amv_test::DatabaseFixture m_db;
    // Built from the database, so it must be declared after m_db; members are constructed in
    // declaration order and destroyed in reverse.
    TextureGenOpsReader m_reader{m_db.database.get()};
    std::vector<ResourceHandle> m_layers;
};

TEST_F(TextureGenTest, ColorFillTruncatesEveryChannelThroughThePitch) {
    struct Case {
        Vector3 color;
        uint8_t bgra[4];
    };
    // Expected bytes are in blue, green, red, alpha order. Each channel is scaled by 255 and cut
    // off, not rounded: 0.5 gives 127.5 and so 127, 0.999 gives 254.7 and so 254, 0.004 gives 1.02
    // and so 1. Values outside 0 to 1 are clamped, 1.5 to 255 and -1 to 0, and alpha comes out as
    // 255.
    const Case cases[] = {{{0.5f, 1.0f, 0.2f}, {51, 255, 127, 255}},
                          {{0.999f, 0.0f, 0.004f}, {1, 0, 254, 255}},
                          {{1.5f, -1.0f, 0.0f}, {0, 0, 255, 255}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.color.x);
        std::unique_ptr<TextureGenOp> op = m_reader.GetRegistry().Create(*FillMap(&c.color));
        ASSERT_NE(op, nullptr);
        // 19 texels: one whole 64-byte block of the fill and a tail.
        auto target = Texture(19, 2, RALFormat::A8R8G8B8);
        MemoryTexture& memory = Memory(*target);
        int32_t pitch = 0;
        auto* data = static_cast<uint8_t*>(target->Lock(0, &pitch));
        ASSERT_TRUE(op->Apply(data, pitch, *target));
        target->Unlock();
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 19; ++x) {
                EXPECT_EQ(std::vector<uint8_t>(memory.Texel(x, y), memory.Texel(x, y) + 4),
                          std::vector<uint8_t>(c.bgra, c.bgra + 4));
            }
            // x = 19 is one past the last texel, so this reads the first of the eight padding
            // bytes.
            EXPECT_EQ(*memory.Texel(19, y), 0xEE) << "the row's padding is left alone";
        }
    }
    const Vector3 grey(0.5f, 0.5f, 0.5f);
    std::unique_ptr<TextureGenOp> op = m_reader.GetRegistry().Create(*FillMap(&grey));
    auto luminance = Texture(2, 2, RALFormat::L8);
    int32_t pitch = 0;
    auto* data = static_cast<uint8_t*>(luminance->Lock(0, &pitch));
    EXPECT_FALSE(op->Apply(data, pitch, *luminance)) << "fills go into A8R8G8B8 only";
    EXPECT_EQ(Memory(*luminance).bytes[0], 0xEE);
    // Starting from 1 shows that GetSize really writes zeros: a fill has no size of its own and
    // leaves the choice to other ops or to the caller.
    uint32_t width = 1;
    uint32_t height = 1;
    op->GetSize(width, height);
    EXPECT_EQ(width + height, 0u);
}

TEST_F(TextureGenTest, TheRegistryMakesConfiguredOpsOrNone) {
    const Vector3 red(1, 0, 0);
    EXPECT_EQ(m_reader.GetRegistry().GetKindCount(), 2u);
    KRIntrusivePointer<KRPropertyMap> named = FillMap(&red, "Base");
    // Ops are active unless the map says otherwise; the layer further down has no "Active"
    // property and reports true.
    KRPropertyMap::SetBool(*named, "Active", false);
    std::unique_ptr<TextureGenOp> fill = m_reader.GetRegistry().Create(*named);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->GetKindName(), StringToken("ColorFill"));
    EXPECT_EQ(fill->GetName(), StringToken("Base"));
    EXPECT_FALSE(fill->IsActive());
    EXPECT_EQ(static_cast<ColorFillOp*>(fill.get())->GetColor().a, 1.0f);

    KRIntrusivePointer<KRPropertyMap> unknown = FillMap(&red);
    KRPropertyMap::SetStringToken(*unknown, "TextureGenOpName", StringToken("Smudge"));
    // An unknown kind name makes no op, and it cannot reconfigure an existing one either.
    EXPECT_EQ(m_reader.GetRegistry().Create(*unknown), nullptr);
    EXPECT_FALSE(m_reader.GetRegistry().Configure(*fill, *unknown));
    // Four ways to get no op: a fill without a colour, a layer without a texture, a layer without
    // a colour, and a layer whose texture the database cannot find.
    EXPECT_EQ(m_reader.GetRegistry().Create(*FillMap(nullptr)), nullptr);
    EXPECT_EQ(m_reader.GetRegistry().Create(*LayerMap(nullptr, &red, 0)), nullptr);
    EXPECT_EQ(m_reader.GetRegistry().Create(*LayerMap(u"mask.dds", nullptr, 0)), nullptr);
    EXPECT_EQ(m_reader.GetRegistry().Create(*LayerMap(u"missing.dds", &red, 0)), nullptr);
    EXPECT_FALSE(m_reader.GetRegistry().Configure(*fill, *LayerMap(u"mask.dds", &red, 0)))
        << "a map of another kind does not configure a fill";

    std::unique_ptr<TextureGenOp> layer =
        m_reader.GetRegistry().Create(*LayerMap(u"big.dds", &red, 0.25f));
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->IsActive());
    uint32_t width = 0;
    uint32_t height = 0;
    layer->GetSize(width, height);
    EXPECT_EQ(width, 8u);
    EXPECT_EQ(height, 2u);
    EXPECT_EQ(static_cast<LayerBlenderOp*>(layer.get())->GetAlpha(), 0.25f);

    const Vector3 blue(0, 0, 1);
    // The map carries a new colour and alpha along with a texture that cannot be loaded. Red still
    // being 1 and alpha still 0.25 afterwards shows that nothing is stored until the whole map has
    // been accepted.
    EXPECT_FALSE(m_reader.GetRegistry().Configure(*layer, *LayerMap(u"missing.dds", &blue, 1)));
    auto* blender = static_cast<LayerBlenderOp*>(layer.get());
    EXPECT_EQ(blender->GetColor().r, 1.0f) << "a failed configuration changes nothing";
    EXPECT_EQ(blender->GetAlpha(), 0.25f);
    // With a texture that loads, the same op takes over everything at once: the size goes from 8
    // to 4 and the colour from red to blue.
    EXPECT_TRUE(m_reader.GetRegistry().Configure(*layer, *LayerMap(u"mask.dds", &blue, 1)));
    layer->GetSize(width, height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(blender->GetColor().b, 1.0f);
}

TEST_F(TextureGenTest, LayersBlendOnlyBetweenMatchingSizesAndFormats) {
    const Vector3 green(0, 1, 0);
    MemoryTexture& mask = Layer("mask.dds");
    // Clears the padding too, then marks one texel in each row, so just two texels of the mask lie
    // above the 0.5 threshold used below.
    std::fill(mask.bytes.begin(), mask.bytes.end(), 0);
    *mask.Texel(1, 0) = 255;
    *mask.Texel(2, 1) = 255;
    // Fetched only so that its lock count can be checked at the end, to show that a layer of the
    // wrong format is refused before it is locked.
    MemoryTexture& argb = Layer("argb.dds");
    struct Case {
        const char16_t* layer;
        RALFormat target;
        uint32_t width;
        bool ok;
    };
    // Only the first two may succeed. The others each break one condition: big.dds is 8 wide
    // against 4, the target is 3 wide against 4, argb.dds has the right size but a format not
    // accepted as a layer, and the last target is not A8R8G8B8.
    const Case cases[] = {
        {u"mask.dds", RALFormat::A8R8G8B8, 4, true},  {u"rgb.dds", RALFormat::A8R8G8B8, 4, true},
        {u"big.dds", RALFormat::A8R8G8B8, 4, false},  {u"mask.dds", RALFormat::A8R8G8B8, 3, false},
        {u"argb.dds", RALFormat::A8R8G8B8, 4, false}, {u"mask.dds", RALFormat::L8, 4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(amv_test::N(c.layer) + " " + std::to_string(c.width));
        std::unique_ptr<TextureGenOp> op =
            m_reader.GetRegistry().Create(*LayerMap(c.layer, &green, 0.5f));
        ASSERT_NE(op, nullptr);
        auto target = Texture(c.width, 2, c.target);
        int32_t pitch = 0;
        auto* data = static_cast<uint8_t*>(target->Lock(0, &pitch));
        EXPECT_EQ(op->Apply(data, pitch, *target), c.ok);
        // Comparing with a u16string compares the characters and not the pointers. Pixels are
        // checked for the mask alone, since it is the successful layer whose contents the test
        // painted.
        if (c.ok && c.layer == std::u16string(u"mask.dds")) {
            // Full green with alpha 255, even though the op's alpha is 0.5: that alpha is a
            // threshold for the mask and not a mixing weight, since a half mix with the 0xEE
            // background would give other bytes.
            const uint8_t painted[4] = {0, 255, 0, 255};
            EXPECT_EQ(
                std::vector<uint8_t>(Memory(*target).Texel(1, 0), Memory(*target).Texel(1, 0) + 4),
                std::vector<uint8_t>(painted, painted + 4));
            EXPECT_EQ(*Memory(*target).Texel(0, 0), 0xEE) << "below the threshold stays";
        }
    }
    EXPECT_EQ(mask.locks, mask.unlocks);
    // Three of the cases use the mask, but the 3-wide and the L8 targets are refused before the
    // layer is locked, which leaves a single lock.
    EXPECT_EQ(mask.locks, 1) << "only a layer that fits is locked";
    EXPECT_EQ(argb.locks, 0);
}

TEST_F(TextureGenTest, AListStopsAtTheFirstFailureAndAlwaysUnlocks) {
    const Vector3 white(1, 1, 1);
    const Vector3 black(0, 0, 0);
    TextureGenOpList list;
    auto empty = Texture(4, 2, RALFormat::A8R8G8B8);
    EXPECT_FALSE(list.Apply(*empty, nullptr)) << "an empty list fails";
    // The list notices that it has nothing to do before it touches the texture.
    EXPECT_EQ(Memory(*empty).locks, 0);

    // This layer is 8 wide and the target 4, so it fails each time it runs, and as the first op it
    // stands in the way of the fill behind it.
    list.Append(m_reader.GetRegistry().Create(*LayerMap(u"big.dds", &white, 0)));
    list.Append(m_reader.GetRegistry().Create(*FillMap(&white)));
    MemoryTexture* memory = nullptr;
    auto target = Texture(4, 2, RALFormat::A8R8G8B8, &memory);
    EXPECT_FALSE(list.Apply(*target, nullptr));
    EXPECT_EQ(memory->bytes[0], 0xEE) << "the fill after the failing layer never ran";
    // The target is locked once for the whole list, not once per op, and is unlocked even though
    // an op failed.
    EXPECT_EQ(memory->locks, 1);
    EXPECT_EQ(memory->unlocks, 1);

    // With the failing layer switched off only the white fill runs, so the same list now succeeds.
    list.GetOp(0)->SetActive(false);
    EXPECT_TRUE(list.Apply(*target, nullptr)) << "inactive ops are passed over";
    EXPECT_EQ(memory->bytes[0], 255);
    EXPECT_EQ(memory->unlocks, 2);

    // A second fill, in black, makes the order visible: the first byte is 255 if white ran last
    // and 0 if black did.
    list.Append(m_reader.GetRegistry().Create(*FillMap(&black)));
    memory->failLock = true;
    EXPECT_FALSE(list.Apply(*target, nullptr)) << "a failed lock fails";
    // No op ran without a lock, so the white from the earlier pass is still there.
    EXPECT_EQ(memory->bytes[0], 255);
    memory->failLock = false;
    EXPECT_TRUE(list.Apply(*target, nullptr));
    EXPECT_EQ(memory->bytes[0], 0) << "ops run in list order";
}

TEST_F(TextureGenTest, TheReaderMakesListsAndUpdatesThemOnlyOpForOp) {
    const Vector3 red(1, 0, 0);
    const Vector3 blue(0, 0, 1);
    // A description with an empty op list and one with no list at all both give null instead of an
    // empty list, which would fail when applied.
    EXPECT_EQ(m_reader.MakeList(*Description({}, "empty")), nullptr);
    KRIntrusivePointer<KRPropertyMap> noList(new KRPropertyMap());
    EXPECT_EQ(m_reader.MakeList(*noList), nullptr);

    // The middle fill has no colour, so no op is made for it, and the layer moves up to index 1.
    std::unique_ptr<TextureGenOpList> list = m_reader.MakeList(
        *Description({FillMap(&red), FillMap(nullptr), LayerMap(u"mask.dds", &red, 0)}, "Coat"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetName(), StringToken("Coat"));
    ASSERT_EQ(list->GetOpCount(), 2u) << "the element that made no op is left out";
    uint32_t width = 0;
    uint32_t height = 0;
    // The fill reports 0 by 0, so the list's size comes from the 4 by 2 mask.
    list->GetSize(width, height);
    EXPECT_EQ(width, 4u);
    EXPECT_EQ(height, 2u);

    // One op against two, then three against two. Both descriptions begin with a blue fill, so if
    // ops were updated before the counts were compared, the red checked below would already be
    // gone.
    EXPECT_FALSE(m_reader.UpdateList(*list, *Description({FillMap(&blue)}, "Coat")));
    EXPECT_FALSE(m_reader.UpdateList(
        *list,
        *Description({FillMap(&blue), LayerMap(u"mask.dds", &blue, 0), FillMap(&blue)}, "Coat")));
    EXPECT_EQ(static_cast<ColorFillOp*>(list->GetOp(0))->GetColor().r, 1.0f)
        << "another op count changes nothing";
    // Same count and same kinds in the same places, so each op is reconfigured where it stands,
    // taking its new name, colour and texture; the list's width follows the new layer to 8.
    EXPECT_TRUE(m_reader.UpdateList(
        *list, *Description({FillMap(&blue, "Base"), LayerMap(u"big.dds", &blue, 0)}, "Coat")));
    EXPECT_EQ(static_cast<ColorFillOp*>(list->GetOp(0))->GetColor().b, 1.0f);
    EXPECT_EQ(list->GetOp(0)->GetName(), StringToken("Base"));
    list->GetSize(width, height);
    EXPECT_EQ(width, 8u);
}

// Hands out memory textures and notes the sizes asked for.
class RecordingMaker final : public IProceduralTextureMaker {
public:
    KRIntrusivePointer<ProceduralTexture> Make(uint32_t width, uint32_t height) override {
        // Noted before fail is looked at, so refused requests are counted in sizes as well.
        sizes.emplace_back(width, height);
        return fail ? KRIntrusivePointer<ProceduralTexture>()
                    : Texture(width, height, RALFormat::A8R8G8B8);
    }
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    bool fail = false;
};

TEST_F(TextureGenTest, GenerateMakesTexturesOfTheListSizeOrTwoHundredFiftySix) {
    const Vector3 red(1, 0, 0);
    RecordingMaker maker;
    TextureGenDescSet set(&maker, nullptr);
    // AddDescription returns the new description's list of destination names, which the caller
    // fills in; a description whose list is left alone, like the second, reports an empty one.
    set.AddDescription(m_reader.MakeList(*Description({FillMap(&red)}, "Plain")))
        .push_back(StringToken("Fur"));
    set.AddDescription(
        m_reader.MakeList(*Description({FillMap(&red), LayerMap(u"big.dds", &red, 0)}, "Spots")));
    ASSERT_EQ(set.GetCount(), 2u);
    EXPECT_EQ(*set.GetDestinationNames(0), std::vector<StringToken>{StringToken("Fur")});
    EXPECT_TRUE(set.GetDestinationNames(1)->empty());
    // An index past the end gives null, which differs from the empty list of a description without
    // names.
    EXPECT_EQ(set.GetDestinationNames(2), nullptr);

    KRIntrusivePointer<ProceduralTexture> plain;
    // The pointer goes in null, so Generate asks the maker for a texture. A lone fill has no size,
    // hence 256 by 256.
    ASSERT_TRUE(set.Generate(0, plain));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetDesc().width, 256u);
    // Byte 2 of a texel is red, because texels are stored as blue, green, red, alpha.
    EXPECT_EQ(Memory(*plain).bytes[2], 255) << "red reached the new texture";
    KRIntrusivePointer<ProceduralTexture> spots;
    // Here the layer supplies a size, so the maker is asked for 8 by 2 and not the default.
    ASSERT_TRUE(set.Generate(1, spots));
    EXPECT_EQ(maker.sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{256, 256}, {8, 2}}));

    ProceduralTexture* kept = plain.Get();
    EXPECT_TRUE(set.Generate(0, plain));
    EXPECT_EQ(plain.Get(), kept) << "a texture given is painted again, not replaced";
    EXPECT_EQ(maker.sizes.size(), 2u);

    maker.fail = true;
    KRIntrusivePointer<ProceduralTexture> none;
    // With a null pointer and a maker that yields nothing there is no texture to paint, so
    // Generate fails. The next call fails because of its index, even though plain is a usable
    // texture.
    EXPECT_FALSE(set.Generate(0, none));
    EXPECT_FALSE(set.Generate(5, plain));
}

// The coat painted on the CPU device, through its own locks and pitch.
class DeviceGenerateTest : public RalDeviceTest {};

TEST_F(DeviceGenerateTest, ACoatIsPaintedIntoADeviceTexture) {
    // Nothing below works without an open device, so a failed Open ends the test here.
    ASSERT_EQ(Open(), RALStatus::Ok);
    amv_test::DatabaseFixture db;
    TextureGenOpsReader reader(db.database.get());
    const Vector3 color(0.5f, 1.0f, 0.2f);
    // Borrows the fixture's device. The coat is a local and is released when the test body ends,
    // while the fixture still exists.
    DeviceProceduralTextureMaker maker(m_device.get(), nullptr);
    TextureGenDescSet set(&maker, nullptr);
    set.AddDescription(reader.MakeList(*Description({FillMap(&color)}, "Coat")));
    KRIntrusivePointer<ProceduralTexture> coat;
    ASSERT_TRUE(set.Generate(0, coat));
    ASSERT_NE(coat, nullptr);
    EXPECT_EQ(coat->GetDesc().width, 256u);
    EXPECT_EQ(coat->GetDesc().height, 256u);
    EXPECT_EQ(coat->GetDesc().format, RALFormat::A8R8G8B8);
    int32_t pitch = 0;
    auto* texels = static_cast<const uint8_t*>(coat->Lock(0, &pitch));
    ASSERT_NE(texels, nullptr);
    // Looks at the last texel of the first and last rows, 1020 bytes into each. Reaching row 255
    // by the pitch shows that the fill used the device's row length over the full height. The
    // expected bytes are the truncated ones from the memory test: 0.2 gives 51 and 0.5 gives 127.
    for (int y : {0, 255}) {
        const uint8_t* p = texels + y * pitch + 255 * 4;
        EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{51, 255, 127, 255}));
    }
    coat->Unlock();
}

// --- Texture animations

KRIntrusivePointer<ProceduralTexture> Frame(uint32_t width) {
    return Texture(width, 1, RALFormat::A8R8G8B8);
}

TEST(TextureAnimationTest, FramesSwitchByWholeFrameTimesSinceTheLastSwitch) {
    amv_test::FakeClock clock;
    clock.now = 1000;
    TextureAnimation animation(UnicodeStringToken(u"water.krat"), 1000, &clock);
    std::vector<KRIntrusivePointer<ProceduralTexture>> frames;
    // Each frame gets its own width, 1 to 4, and they are added while the clock stands at 1000.
    for (uint32_t i = 0; i < 4; ++i) {
        frames.push_back(Frame(i + 1));
        animation.AddFrame(*frames.back());
    }
    // The duration covers the whole animation: 1000 ms over 4 frames is 250 ms each.
    EXPECT_EQ(animation.GetFrameTime(), 250u);
    EXPECT_EQ(animation.GetTexture(), frames[0]->GetTexture());
    clock.now = 1600;
    // 600 / 250 is 2 whole frames, and the switch time becomes 1600 itself, not 1500.
    EXPECT_EQ(animation.GetCurrentFrame().Get(), frames[2].Get()) << "600 ms: two frames on";
    clock.now = 1849;
    // GetCurrentIndex only reads the index; GetCurrentFrame and GetTexture are what advance it. At
    // 1849 just 249 ms have passed since 1600, so the call below does not switch either. Had the
    // remainder been carried over, 349 ms would have moved it to frame 3.
    EXPECT_EQ(animation.GetCurrentIndex(), 2u);
    animation.GetCurrentFrame();
    EXPECT_EQ(animation.GetCurrentIndex(), 2u) << "the 100 ms left over were dropped";
    clock.now = 1850;
    EXPECT_EQ(animation.GetTexture(), frames[3]->GetTexture());
    // Five frame times on from index 3 is 8, which modulo 4 frames is 0.
    clock.now = 1850 + 250 * 5;
    animation.GetCurrentFrame();
    EXPECT_EQ(animation.GetCurrentIndex(), 0u) << "frames wrap around";
    // 4,000,001 frame times: the first four million are whole rounds of the animation, and the one
    // left over moves index 0 to 1.
    clock.now = 1850 + 250 * 5 + 250u * 4 * 1000000u + 250;
    animation.GetCurrentFrame();
    EXPECT_EQ(animation.GetCurrentIndex(), 1u) << "a long pause is one step, not a loop";
}

TEST(TextureAnimationTest, NoFramesGiveNoTextureAndFramesLastAMillisecond) {
    amv_test::FakeClock clock;
    TextureAnimation empty(UnicodeStringToken(u"empty.krat"), 1000, &clock);
    clock.now = 5000;
    // With no frames there is nothing to divide the duration by, so the frame time reads 0 and
    // both getters return null, however much time has passed.
    EXPECT_EQ(empty.GetTexture(), nullptr);
    EXPECT_EQ(empty.GetCurrentFrame(), nullptr);
    EXPECT_EQ(empty.GetFrameTime(), 0u);

    TextureAnimation fast(UnicodeStringToken(u"fast.krat"), 2, &clock);
    auto a = Frame(1);
    auto b = Frame(2);
    auto c = Frame(3);
    fast.AddFrame(*a);
    fast.AddFrame(*b);
    fast.AddFrame(*c);
    // 2 ms over 3 frames is 0 in whole milliseconds, so the frame time is raised to its minimum of
    // 1.
    EXPECT_EQ(fast.GetFrameTime(), 1u);
    clock.now = 5002;
    // The clock has moved 2 ms, but the index stays 0 until GetCurrentFrame is called, which then
    // advances two frames of 1 ms.
    EXPECT_EQ(fast.GetCurrentIndex(), 0u);
    fast.GetCurrentFrame();
    EXPECT_EQ(fast.GetCurrentIndex(), 2u);
    TextureAnimation zero(UnicodeStringToken(u"zero.krat"), 0, &clock);
    zero.AddFrame(*a);
    // The same minimum applies to a duration of 0. With a single frame, each step wraps back to
    // that frame.
    EXPECT_EQ(zero.GetFrameTime(), 1u);
    clock.now = 9000;
    EXPECT_EQ(zero.GetTexture(), a->GetTexture());
}

TEST(TextureAnimationTest, KratFilesBecomeAnimationsThroughTheLoader) {
    amv_test::DatabaseFixture db;
    amv_test::FakeClock clock;
    clock.now = 10;
    TextureAnimationFactory animations(&clock);
    // This loader gets an animation factory as its third argument, which the fixture above leaves
    // null; through it a .krat file becomes an animation. The factory passes on the hand-set
    // clock, so playback can be stepped.
    db.database->RegisterLoader(15, new TextureLoader(new SizedImageLoader(), nullptr, &animations),
                                new amv_test::TextResourceFactory(15));
    db.package->Add("one.dds", "2 2 0");
    db.package->Add("two.dds", "4 4 0");
    db.package->Add("water.krat",
                    R"(<anim time="500"><frames><f>one.dds</f><f>two.dds</f></frames></anim>)");
    ResourceHandle handle = db.Request(u"water.krat", true, 15);
    // The cast is checked, so the test also fails if the loader returned an ordinary texture for
    // the .krat name.
    auto* animation = dynamic_cast<TextureAnimation*>(handle.AsResource());
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->GetDuration(), 500u);
    EXPECT_EQ(animation->GetFrameCount(), 2u);
    EXPECT_EQ(animation->GetFrameTime(), 250u) << "the file's time is the whole animation's";
    // The clock still stands at 10, as it did at loading, so this is the first frame, one.dds, 2
    // wide.
    EXPECT_EQ(animation->GetTexture()->GetDesc().width, 2u);
    // 260 - 10 is exactly one frame time of 250 ms, so the second frame, 4 wide, is due.
    clock.now = 260;
    EXPECT_EQ(animation->GetTexture()->GetDesc().width, 4u);
}

} // namespace
