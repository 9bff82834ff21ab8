/*
 * Builds small vertex blocks in memory and checks two stages of their use: a validator that
 * accepts or refuses a raw block with its indices, and a geometry object that reads such a block
 * straight from a loaded container. One helper makes a well-formed block and lets a caller alter
 * its layout before it is stored, so both tests start from the same data. The first test runs a
 * table of altered blocks and matches the reason given for each refusal. The second writes an
 * asset, loads it into a container, creates a geometry from it, and then reads vertices through
 * that geometry and through a mesh instance.
 */
#include "animation/scene/FastMeshGeometry.h"
#include "animation/scene/MeshInstance.h"
#include "resources/database/KitAssetLoaders.h"

#include "ByteVectorStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace asset = amv::asset;

// A block of `count` vertices: positions (three floats) and colours (four bytes) interleaved.
std::vector<uint8_t> PackedBlock(int32_t count,
                                 const std::function<void(VertexStreamLayout&)>& edit = {}) {
    VertexStreamLayout layout;
    // Zeroing the whole layout leaves the slots that are not set below at zero, which is how a
    // stream is absent here.
    std::memset(&layout, 0, sizeof(layout));
    layout.vertexCount = count;
    layout.vertexCapacity = count;
    layout.SetSlot(VertexSlot::Position, 4, 3, 1);
    layout.SetSlot(VertexSlot::Color, 1, 4, 1);
    layout.Arrange(VertexArrangement::Interleaved, count);
    layout.dataWord = kPackedDataWord;
    // The edit runs after the arrangement and before the copy, so its changes reach the stored
    // bytes without being recomputed.
    if (edit) {
        edit(layout);
    }
    // The size follows `count` and not the edited layout, so an edit can make the layout claim
    // more than the data holds. A vertex takes 16 bytes, 12 of position and 4 of colour, so four
    // vertices give 64 bytes after the header. `count` must not be negative; the case with -1 sets
    // it through the edit.
    std::vector<uint8_t> block(kPackedBlockHeader + static_cast<size_t>(count) * 16, 0);
    std::memcpy(block.data() + 4, &layout, sizeof(layout));
    for (int32_t v = 0; v < count; ++v) {
        // Vertex 3 becomes (3, 6, -1), values the geometry test reads back. The colour bytes stay
        // zero.
        const float position[3] = {float(v), float(v) * 2.0f, -1.0f};
        std::memcpy(block.data() + kPackedBlockHeader + v * 16, position, sizeof(position));
    }
    return block;
}

// Receives what ReadPosition writes. Reserve hands out zeroed memory owned by `room`, and that
// pointer holds only until the next Reserve or the buffer's end.
class PositionBuffer final : public IVertexReadBuffer {
public:
    void* Reserve(uint32_t bytes) override {
        room.assign(bytes, 0);
        return room.data();
    }
    void Commit() override { committed = true; }
    std::vector<uint8_t> room;
    bool committed = false;
};

TEST(PackedBlockTest, BlocksThatLeaveTheirDataAreRefused) {
    const std::vector<uint16_t> quad = {0, 1, 2, 2, 1, 3};
    std::string reason;
    // The unedited block has to pass first; otherwise the refusals below could come from the
    // helper and not from the edits.
    ASSERT_TRUE(CheckPackedBlock(PackedBlock(4), quad, reason)) << reason;

    std::vector<uint8_t> shortData = PackedBlock(4);
    // Drops byte 63 of the data, the last byte of vertex 3's colour.
    shortData.pop_back();
    std::vector<uint8_t> header = PackedBlock(4);
    header.resize(kPackedBlockHeader - 1);
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        std::vector<uint16_t> indices;
        const char* reason;
    };
    // Most cases change one thing in the 64-byte block. With a position stride of 18, for example,
    // the last position ends at 3 * 18 + 12 = 66, two bytes too far; a capacity of 5 needs 5 * 16
    // = 80.
    const std::vector<Case> cases = {
        {"header cut", header, {}, "shorter than its header"},
        {"already fixed up", PackedBlock(4, [](VertexStreamLayout& l) { l.dataWord = 0x1000; }),
         quad, "data word is not 44"},
        {"last vertex's colour cut", shortData, quad, "leaves the vertex data"},
        {"stream offset past the data",
         PackedBlock(4, [](VertexStreamLayout& l) { l.slots[VertexSlot::Color].offset = 64; }),
         quad, "stream 7 leaves"},
        {"stride past the data",
         PackedBlock(4, [](VertexStreamLayout& l) { l.slots[VertexSlot::Position].stride = 18; }),
         quad, "stream 0 leaves"},
        {"capacity past the data",
         PackedBlock(4, [](VertexStreamLayout& l) { l.vertexCapacity = 5; }), quad, "leaves"},
        {"negative count",
         PackedBlock(4, [](VertexStreamLayout& l) { l.vertexCount = -1; }),
         {},
         "count out of range"},
        {"huge stream",
         PackedBlock(4,
                     [](VertexStreamLayout& l) {
                         // The product of these two sizes wraps to 1 in 32 bits, so the size has
                         // to be refused before it is multiplied that way.
                         l.slots[VertexSlot::Normal] = {0, 0, 0xffffffffu, 0xffffffffu, 1, 0};
                     }),
         quad, "unknown size"},
        {"encoded stream read as words",
         PackedBlock(4,
                     [](VertexStreamLayout& l) {
                         // As plain bytes the last colour ends at 12 + 3 * 16 + 4 = 64, exactly
                         // the end of the data. The offset is unchanged, so only the storage kind
                         // makes the stream reach further.
                         l.slots[VertexSlot::Color].storageKind = 4;
                         l.slots[VertexSlot::Color].offset = 12;
                     }),
         quad, "stream 7 leaves"},
        {"index at the count", PackedBlock(4), {0, 1, 4}, "index 4 reaches the vertex count"},
        // Strides shorter than a vertex let any count pass the streams' own extents, while the
        // device copies every whole vertex.
        {"stride 0 under 20,000,000 vertices",
         PackedBlock(4,
                     [](VertexStreamLayout& l) {
                         // With a stride of 0 the positions end at byte 12 whatever the count, so
                         // an extent check alone would pass.
                         l.vertexCount = l.vertexCapacity = 20'000'000;
                         l.slots[VertexSlot::Position].stride = 0;
                         l.slots[VertexSlot::Color].stride = 0;
                     }),
         quad, "stream 0 has a stride of 0"},
        {"300 vertices over data for 150",
         PackedBlock(150,
                     [](VertexStreamLayout& l) {
                         // The data is 2400 bytes. At stride 4 the positions end at 299 * 4 + 12 =
                         // 1208 and the colours at 1212, both inside, yet 300 whole vertices need
                         // 4800.
                         l.vertexCount = l.vertexCapacity = 300;
                         l.slots[VertexSlot::Position].stride = 4;
                         l.slots[VertexSlot::Color].stride = 4;
                     }),
         quad, "shorter than its 12 bytes"},
        {"streams sharing their bytes, 200 whole vertices over data for 150",
         PackedBlock(150,
                     [](VertexStreamLayout& l) {
                         // Both streams start at 0 with stride 12, and the positions end at
                         // exactly 200 * 12 = 2400. Each stream fits and no stride is too short,
                         // so only the whole-vertex total, 200 * 16 = 3200, gives the block away.
                         l.vertexCount = l.vertexCapacity = 200;
                         l.slots[VertexSlot::Position].stride = 12;
                         l.slots[VertexSlot::Color] = {0, 12, 4, 1, 1, 0};
                     }),
         quad, "200 vertices of 16 bytes leaves"},
        {"skin streams of stride 0 under 2^31-1 vertices",
         PackedBlock(4,
                     [](VertexStreamLayout& l) {
                         // The four streams add up to 36 bytes a vertex, so the total for this
                         // count does not fit in 32 bits. Several streams have stride 0, and the
                         // expected text names none of them.
                         l.vertexCount = l.vertexCapacity = 0x7fffffff;
                         l.slots[VertexSlot::Position].stride = 0;
                         l.slots[VertexSlot::Color].stride = 0;
                         l.slots[4] = {12, 0, 4, 1, 1, 0};
                         l.slots[5] = {0, 0, 4, 4, 1, 0};
                     }),
         quad, "has a stride of 0"},
        {"positions a long stride apart, the last one ending the data",
         PackedBlock(4,
                     [](VertexStreamLayout& l) {
                         // The last position ends at 52 + 12 = 64, right at the end of the data,
                         // but two full strides would run to 104. The indices stay below 2 so that
                         // they cannot be the cause.
                         l.vertexCount = l.vertexCapacity = 2;
                         l.slots[VertexSlot::Position].stride = 52;
                     }),
         {0, 1, 0},
         "stream 0 leaves"},
        {"skin weights of one byte, read as four",
         PackedBlock(4,
                     [](VertexStreamLayout& l) {
                         // One byte for the last vertex ends at 15 + 3 * 16 + 1 = 64 and fits;
                         // four bytes end at 67.
                         l.slots[VertexSlot::Color] = {};
                         l.slots[4] = {15, 16, 1, 1, 1, 0};
                     }),
         quad, "stream 4 leaves"},
    };
    for (const Case& c : cases) {
        // Cleared so that text left by the previous case cannot satisfy the search below.
        reason.clear();
        EXPECT_FALSE(CheckPackedBlock(c.block, c.indices, reason)) << c.what;
        // Matching the text shows that the intended check refused the block, not another one that
        // happened to fail.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.what << ": " << reason;
    }
    EXPECT_TRUE(CheckPackedBlock(PackedBlock(0), {}, reason)) << "no vertices, no triangles";
}

TEST(FastMeshGeometryTest, ReadsTheBlockInPlaceAndKeepsItsContainer) {
    const asset::KindRegistry& kinds = asset::KindRegistry::Shared();
    asset::AssetFile file;
    asset::Object good = asset::MakeObject(kinds, "section");
    good.payload.Set("vertices", PackedBlock(4));
    good.payload.Set("indices", std::vector<uint16_t>{0, 1, 2, 2, 1, 3});
    // Shares the good section's vertices; only index 9, beyond the four vertices, differs.
    asset::Object bad = good;
    bad.payload.Set("indices", std::vector<uint16_t>{0, 1, 9});
    // The order matters: Create below picks objects by position, 0 for the good section, 1 for the
    // bad one and 2 for an object of another kind.
    file.objects = {good, bad, asset::MakeObject(kinds, "mesh")};
    ByteVectorStream stream(asset::WriteAsset(kinds, file));
    auto* container = new HkxContainerResource(UnicodeStringToken(u"models/crate"));
    KRIntrusivePointer<HkxContainerResource> hold(container);
    ASSERT_TRUE(container->Load(stream));

    std::string reason;
    KRIntrusivePointer<FastMeshGeometry> geometry =
        FastMeshGeometry::Create(*container, 0, "lid", 3, reason);
    ASSERT_TRUE(geometry) << reason;
    hold = nullptr; // the geometry keeps the container
    EXPECT_EQ(geometry->GetVertexCount(), 4);
    EXPECT_EQ(geometry->GetIndexCount(), 6);
    EXPECT_EQ(geometry->GetIndexData()[5], 3);
    EXPECT_EQ(geometry->GetMorphKey(), StringToken("lid"));
    EXPECT_EQ(geometry->GetMorphSection(), 3);
    EXPECT_TRUE(geometry->IsBaked());
    EXPECT_FALSE(geometry->MakeVertexData(64));
    // Resolved addresses come beside the layout, which lets the layout itself stay as it was
    // stored.
    const MeshStreamView view = geometry->GetStreamLayout();
    ASSERT_NE(view.addresses->slots[VertexSlot::Position], nullptr);
    EXPECT_EQ(view.addresses->slots[VertexSlot::Color],
              view.addresses->slots[VertexSlot::Position] + 12);
    EXPECT_EQ(view.addresses->slots[VertexSlot::Normal], nullptr) << "absent stream";

    PositionBuffer position;
    ASSERT_TRUE(geometry->ReadPosition(3, VertexSlot::Position, position));
    float xyz[3];
    std::memcpy(xyz, position.room.data(), sizeof(xyz));
    EXPECT_EQ(xyz[0], 3.0f);
    EXPECT_EQ(xyz[1], 6.0f);
    // Vertex 4 is the first one past the end.
    EXPECT_FALSE(geometry->ReadPosition(4, VertexSlot::Position, position));
    // A position is three floats: the last vertex's four bytes of colour have none.
    KRIntrusivePointer<RigidMeshInstance> instance(new RigidMeshInstance(
        nullptr, KRIntrusivePointer<MeshGeometry>(geometry.Get()), nullptr, nullptr, nullptr));
    Vector3 at;
    ASSERT_TRUE(instance->GetVertexPosition(3, VertexSlot::Position, at));
    EXPECT_EQ(at.y, 6.0f);
    EXPECT_FALSE(instance->GetVertexPosition(3, VertexSlot::Color, at));
    EXPECT_EQ(geometry->GetStreamLayout().layout->dataWord, kPackedDataWord)
        << "the stored block is not fixed up";

    // `container` is a raw pointer whose `hold` was dropped above, so these calls rely on
    // `geometry` still being alive.
    EXPECT_FALSE(FastMeshGeometry::Create(*container, 1, "lid", 0, reason));
    EXPECT_NE(reason.find("reaches the vertex count"), std::string::npos) << reason;
    EXPECT_FALSE(FastMeshGeometry::Create(*container, 2, "lid", 0, reason)) << "a mesh";
    // The file has three objects, so 7 names none and must fail without a read past the list.
    EXPECT_FALSE(FastMeshGeometry::Create(*container, 7, "lid", 0, reason));
}

} // namespace
