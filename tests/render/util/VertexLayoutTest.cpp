/*
 * Checks the shared vertex formats and the arithmetic that places vertex data in memory. The
 * format tests install a recording owner, ask for formats and compare the owner's list with the
 * pointers returned. The layout tests reset a VertexStreamLayout, describe its slots and arrange
 * it, then check the offsets, strides, element descriptions or addresses that follow. Arranging
 * comes after the slots are set, because offsets and strides are worked out from the slot sizes.
 */
#include "render/ral/IRALVertexDescription.h"
#include "render/util/VertexElement.h"
#include "render/util/VertexFormat.h"
#include "render/util/VertexStreamLayout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

// The elements a description was given, as "stream:offset:type:semantic" lines.
class RecordingDescription final : public IRALVertexDescription {
public:
    void Clear() override { elements.clear(); }
    void AddElement(uint32_t stream, uint32_t offset, uint32_t type, uint8_t extra,
                    uint32_t semantic) override {
        // Extra is appended only when it is not zero, as in "0:24:5:3+1". An expected line without
        // the suffix therefore also checks that extra was zero.
        elements.push_back(std::to_string(stream) + ":" + std::to_string(offset) + ":" +
                           std::to_string(type) + ":" + std::to_string(semantic) +
                           (extra != 0 ? "+" + std::to_string(extra) : ""));
    }
    // Ignores the device, which lets a test build a description with a null one.
    bool Create(IRALDevice* /*device*/) override { return true; }
    bool Apply(IRALDevice* /*device*/) override { return true; }
    std::vector<std::string> elements;
};

class SharedFormatsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_owner = new RecordingVertexFormatOwner();
        SetVertexFormatOwner(m_owner);
    }
    // Deletes whichever owner m_owner holds at the end, which may be a second one that the test
    // put in place of the first.
    void TearDown() override {
        delete m_owner;
        SetVertexFormatOwner(nullptr);
    }
    RecordingVertexFormatOwner* m_owner = nullptr;
};

TEST_F(SharedFormatsTest, AllTwentyNineAreBuiltOnceWithTheirStrides) {
    std::vector<VertexFormat*> all;
// Each table entry expands to a call of the accessor with that name and a check of its stride. The
// stride must be a bare number in the table, since the u suffix is pasted onto it: 12 becomes 12u.
// The macro has to be defined before the table is included.
#define AMV_VERTEX_FORMAT(name, stride, ...)                                                       \
    all.push_back(VertexFormats::name());                                                          \
    EXPECT_EQ(all.back()->GetStride(), stride##u) << #name;
#include "render/util/VertexFormatTable.inc"
#undef AMV_VERTEX_FORMAT
    ASSERT_EQ(all.size(), VertexFormats::kSharedCount);
    // Equal in order too: the owner was given the formats in the order in which they were first
    // asked for.
    EXPECT_EQ(m_owner->GetFormats(), all);
    // Asked again: the same objects, elements appended once.
    EXPECT_EQ(VertexFormats::PosTangentFrameColorUV3(), all.back());
    EXPECT_EQ(all.back()->GetElements().size(), 8u);
    // The repeated request above added nothing to the owner's list.
    EXPECT_EQ(m_owner->GetFormats().size(), VertexFormats::kSharedCount);

    const VertexFormat::ElementList& uv = VertexFormats::Pos2DColorUV()->GetElements();
    ASSERT_EQ(uv.size(), 3u);
    EXPECT_STREQ(uv[0]->GetName().CStr(), "2D position");
    EXPECT_STREQ(uv[2]->GetName().CStr(), "2D texture coords set 0");
    EXPECT_EQ(VertexFormats::PosShortColor2()->GetStride(), 12u);
    EXPECT_EQ(VertexElements::Normal()->GetTransformRole(), VertexTransformRole::Direction);
    EXPECT_EQ(VertexElements::Position3D()->GetTransformRole(), VertexTransformRole::Point);
}

TEST_F(SharedFormatsTest, TheOwnersTeardownLetsALaterOneBuildThemAgain) {
    VertexFormats::PosColor();
    ASSERT_EQ(m_owner->GetFormats().size(), 1u);
    delete m_owner;
    m_owner = new RecordingVertexFormatOwner();
    SetVertexFormatOwner(m_owner);
    // The new pointer is not compared with the old one, since the allocator may reuse the address.
    // What counts is that the new owner received exactly this format.
    VertexFormat* again = VertexFormats::PosColor();
    EXPECT_EQ(m_owner->GetFormats(), std::vector<VertexFormat*>{again});
    EXPECT_EQ(again->GetStride(), 16u);
}

TEST_F(SharedFormatsTest, MeshContentPicksAGridFormat) {
    EXPECT_EQ(VertexFormats::ForMesh(0, false, false, false), VertexFormats::Pos());
    // With two coordinate sets and all three flags on, the richest two-set format is chosen.
    EXPECT_EQ(VertexFormats::ForMesh(2, true, true, true),
              VertexFormats::PosTangentFrameColorUV2());
    EXPECT_EQ(VertexFormats::ForMesh(3, false, true, false), VertexFormats::PosNormalUV3());
    // No normal, no tangent frame; unknown set counts fall back.
    EXPECT_EQ(VertexFormats::ForMesh(1, false, false, true), VertexFormats::PosUV());
    // Seven sets match no format, so the choice falls back to the one with a single set.
    EXPECT_EQ(VertexFormats::ForMesh(7, true, false, false), VertexFormats::PosNormalUV());
}

// Slots 0 to 3 of four 4-byte components and slot 6 of one 8-byte component.
VertexStreamLayout ModelLayout() {
    VertexStreamLayout layout;
    layout.Reset();
    for (uint32_t slot = 0; slot < 4; ++slot) {
        // The arguments are slot, bytes per component, components and sets, so each of these slots
        // takes 4 * 4 * 1 = 16 bytes a vertex.
        layout.SetSlot(slot, 4, 4, 1);
    }
    layout.SetSlot(6, 8, 1, 1);
    return layout;
}

TEST(VertexStreamLayoutTest, ArrangesPlanarAndInterleaved) {
    VertexStreamLayout layout = ModelLayout();
    // Planar gives each slot a block of its own for all 2000 vertices. A 16-byte slot fills 32000
    // bytes, so the fifth block starts at 4 * 32000 = 128000, and each stride is the slot's own
    // size.
    layout.Arrange(VertexArrangement::Planar, 2000);
    const uint32_t slots[] = {0, 1, 2, 3, 6};
    const uint32_t planarOffsets[] = {0, 32000, 64000, 96000, 128000};
    const uint32_t planarStrides[] = {16, 16, 16, 16, 8};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(layout.slots[slots[i]].offset, planarOffsets[i]) << slots[i];
        EXPECT_EQ(layout.slots[slots[i]].stride, planarStrides[i]) << slots[i];
    }
    // Interleaved puts the slots side by side within one vertex, so they share the stride 4 * 16 +
    // 8 = 72 and the last one starts at 64. The capacity does not affect these numbers.
    layout.Arrange(VertexArrangement::Interleaved, 2000);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(layout.slots[slots[i]].offset, 16 * i) << slots[i];
        EXPECT_EQ(layout.slots[slots[i]].stride, 72u) << slots[i];
    }
    const VertexStreamLayout before = layout;
    // 7 is not a known arrangement, and such a call must leave the layout as it was, capacity
    // included.
    layout.Arrange(7, 10);
    EXPECT_EQ(std::memcmp(&before, &layout, sizeof(layout)), 0);
    layout.vertexCapacity = 10;
    EXPECT_EQ(layout.PerVertexSize(), 72u);
    // The total goes by capacity: 72 bytes times 10 vertices.
    EXPECT_EQ(layout.TotalSize(), 720u);
    EXPECT_FALSE(layout.HasEncodedSlots());
}

TEST(VertexStreamLayoutTest, DescriptionNamesEverySetAndLeavesOutSlotsFourToSix) {
    VertexStreamLayout layout;
    layout.Reset();
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    // Slots 4 and 5 take 8 and 4 bytes after the 12 of the position, so colour starts at 24
    // although neither slot yields an element. The two colour sets are 4 bytes apart and the three
    // coordinate sets 8, which gives 24, 28, 32, 40 and 48.
    layout.SetSlot(4, 4, 2, 1);
    layout.SetSlot(5, 4, 1, 1);
    layout.SetSlot(VertexSlot::Color, 1, 4, 2);
    layout.SetSlot(VertexSlot::TexCoord, 4, 2, 3);
    layout.Arrange(VertexArrangement::Interleaved, 1);
    RecordingDescription description;
    ASSERT_TRUE(layout.BuildDescription(nullptr, &description));
    using namespace VertexElementType;
    using namespace VertexSemantic;
    const auto line = [](uint32_t offset, uint32_t type, uint32_t semantic) {
        return "0:" + std::to_string(offset) + ":" + std::to_string(type) + ":" +
               std::to_string(semantic);
    };
    EXPECT_THAT(description.elements,
                ElementsAre(line(0, Float3, Position), line(24, ByteColor, Color0),
                            line(28, ByteColor, Color1), line(32, Float2, TexCoord0),
                            line(40, Float2, TexCoord0 + 1), line(48, Float2, TexCoord0 + 2)));
}

TEST(VertexStreamLayoutTest, ElementTypesFollowSizesAndStorage) {
    using namespace VertexElementType;
    struct Case {
        uint32_t components;
        uint32_t bytes;
        uint32_t storage;
        uint32_t type;
    };
    // In these cases the Alt types come with storage 4, 5 and 0x0104, which all have the bit of
    // value 4 set. One 4-byte component and four single bytes both count as ByteColor, and a type
    // of 0 means that no element type fits.
    const Case cases[] = {
        {2, 2, 5, Short2Alt}, {2, 2, 0, Short2}, {2, 2, 0x0104, Short2Alt},
        {3, 1, 4, Byte3Alt},  {3, 2, 0, Short3}, {1, 4, 0, ByteColor},
        {4, 1, 0, ByteColor}, {4, 2, 0, Short4}, {2, 4, 0, Float2},
        {2, 1, 0, Byte2},     {5, 4, 0, 0},      {1, 2, 0, 0},
    };
    for (const Case& c : cases) {
        VertexStreamLayout layout;
        layout.Reset();
        // SetSlot takes bytes before components, the reverse of the order in Case.
        layout.SetSlot(0, c.bytes, c.components, 1);
        // SetSlot has no parameter for the storage kind, so it is written into the slot directly.
        layout.slots[0].storageKind = c.storage;
        EXPECT_EQ(layout.SlotElementType(0), c.type)
            << c.components << "x" << c.bytes << " kind " << c.storage;
    }
    // Slot numbers do not follow channel numbers: channels 12 and 15 go to slots 7 and 6, while
    // the lower channel 4 goes to slot 8.
    EXPECT_EQ(VertexSlot::FromChannel(4), 8u);
    EXPECT_EQ(VertexSlot::FromChannel(12), 7u);
    EXPECT_EQ(VertexSlot::FromChannel(15), 6u);
    EXPECT_EQ(VertexSlot::FromChannel(16), 9u);
}

// A layout blob as loaded: a 4-byte word, the layout, padding to the alignment, the data.
struct LoadedBlob {
    // Aligned to 16 so that an offset such as 272, which is 17 * 16, is also an aligned address.
    alignas(16) uint8_t bytes[4 + sizeof(VertexStreamLayout) + 64] = {};
    VertexStreamLayout& Layout() { return *reinterpret_cast<VertexStreamLayout*>(bytes + 4); }
};

TEST(VertexStreamLayoutTest, ResolvingTurnsTheStoredDistanceIntoAddresses) {
    LoadedBlob blob;
    blob.Layout() = ModelLayout();
    blob.Layout().Arrange(VertexArrangement::Interleaved, 1);
    blob.Layout().vertexCount = 1;
    const uint32_t alignment = 16;
    // 268 % 16 is 12, so the word is 16 + 40 - 12 = 44, which is 40 more than the 4 bytes of
    // padding. The data then starts at 268 + 4 = 272.
    blob.Layout().dataWord = alignment + 40 - 268 % alignment;
    VertexStreamAddresses addresses;
    const VertexStreamLayout* layout =
        VertexStreamLayout::ResolveInPlace(blob.bytes, alignment, addresses);
    // The layout is used where it lies in the blob, so the blob must outlive the returned pointer.
    EXPECT_EQ(layout, &blob.Layout());
    EXPECT_EQ(addresses.data, blob.bytes + 272);
    EXPECT_EQ(addresses.slots[1], blob.bytes + 272 + 16);
    // ModelLayout leaves slot 4 unset, and an unused slot gets no address.
    EXPECT_EQ(addresses.slots[4], nullptr);

    // Anything else in the word is left alone.
    blob.Layout().dataWord = 0x12345678;
    VertexStreamAddresses untouched;
    VertexStreamLayout::ResolveInPlace(blob.bytes, alignment, untouched);
    EXPECT_EQ(untouched.data, nullptr);
}

// Hands out exactly what is asked, so a longer copy shows under the address sanitizer.
class ExactBuffer final : public IVertexReadBuffer {
public:
    void* Reserve(uint32_t bytes) override {
        // Sizes the buffer exactly and zeroes it, so bytes the reader does not write stay 0. A
        // pointer from an earlier Reserve must not be used after this.
        data.assign(bytes, 0);
        return data.data();
    }
    void Commit() override { ++commits; }
    std::vector<uint8_t> data;
    int commits = 0;
};

TEST(VertexStreamLayoutTest, ReadPositionCopiesNoMoreThanItAskedFor) {
    VertexStreamLayout layout;
    layout.Reset();
    layout.SetSlot(0, 2, 2, 1); // 4 bytes a vertex
    layout.Arrange(VertexArrangement::Planar, 3);
    layout.vertexCount = 3;
    uint8_t data[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    VertexStreamAddresses addresses;
    // Set before Recompute, which derives the slot addresses from it.
    addresses.data = data;
    addresses.Recompute(layout);
    ExactBuffer out;
    // With a planar stride of 4, vertex 1 starts at byte 4, which holds the values 5 to 8.
    ASSERT_TRUE(addresses.ReadPosition(layout, 1, 0, out));
    EXPECT_THAT(out.data, ElementsAre(5, 6, 7, 8));
    EXPECT_EQ(out.commits, 1);
    // Valid indices run from 0 to vertexCount - 1, so 3 is just past the end.
    EXPECT_FALSE(addresses.ReadPosition(layout, 3, 0, out));
    EXPECT_FALSE(addresses.ReadPosition(layout, -1, 0, out));

    layout.SetSlot(0, 4, 4, 1);
    layout.Arrange(VertexArrangement::Interleaved, 1);
    layout.vertexCount = 1;
    // The addresses need no new Recompute, because slot 0 starts at offset 0 in both arrangements.
    // The slot is 16 bytes wide, yet only 12 are copied; the last four keep the zeros from
    // Reserve.
    ASSERT_TRUE(addresses.ReadPosition(layout, 0, 0, out));
    EXPECT_THAT(out.data, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0));
}

} // namespace
