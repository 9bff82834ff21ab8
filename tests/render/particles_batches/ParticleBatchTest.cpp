/*
 * Tests how particle quads reach the dynamic buffers and how particles are ordered by distance.
 * The batch tests let a ParticleRenderBatch call a small renderer that numbers its vertices, then
 * compare the renderer's calls, the recorded draws and the bytes left in the index buffer. The
 * sorter tests fill a ParticleDataBlock with known distances, bind a ParticleDistanceSorter to it
 * and read the records back from the same block, since sorting moves the data itself.
 */
#include "core/math/Matrix44.h"
#include "render/particles/ParticleDataBlock.h"
#include "render/particles/ParticleDistanceSorter.h"
#include "render/particles/ParticleRenderBatch.h"
#include "render/particles/ParticleRenderer.h"
#include "render/system/DynamicBuffers.h"
#include "tests/render/particles_batches/BatchTestDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Writes each particle's number into its vertices and the usual quad indices.
class NumberingRenderer final : public ParticleRenderer {
public:
    int32_t GetTypeId() const override { return 999; }
    bool IsA(int32_t typeId) const override { return typeId == 999; }
    void FillVertices(uint32_t first, uint32_t count, void* vertices,
                      const Matrix44* transform) override {
        calls.push_back("vertices " + std::to_string(first) + " " + std::to_string(count) +
                        (transform != nullptr ? " transformed" : ""));
        auto* out = static_cast<float*>(vertices);
        // Four vertices of six floats per particle: with first = 100, i = 5 is the second vertex
        // of particle 101 and its number goes to out[30].
        for (uint32_t i = 0; i < count * 4; ++i) {
            out[i * 6] = static_cast<float>(first + i / 4);
        }
    }
    void FillIndices(uint32_t first, uint32_t count, uint32_t firstVertex, void* indices) override {
        calls.push_back("indices " + std::to_string(first) + " " + std::to_string(count) + " " +
                        std::to_string(firstVertex));
        auto* out = static_cast<uint16_t*>(indices);
        for (uint32_t i = 0; i < count; ++i) {
            // Particle i owns the vertices a to a + 3, and the triangles (a+1, a+2, a) and (a,
            // a+2, a+3) share the diagonal from a to a+2.
            const auto a = static_cast<uint16_t>(firstVertex + i * 4);
            const uint16_t quad[6] = {
                static_cast<uint16_t>(a + 1), static_cast<uint16_t>(a + 2), a, a,
                static_cast<uint16_t>(a + 2), static_cast<uint16_t>(a + 3)};
            std::memcpy(out + i * 6, quad, sizeof(quad));
        }
    }
    std::vector<std::string> calls;
};

class ParticleBatchTest : public ::testing::Test {
protected:
    BatchDevice device;
    DynamicVertexBuffer vertices{&device};
    DynamicIndexBuffer indices{&device};
    NumberingRenderer renderer;
};

TEST_F(ParticleBatchTest, ABatchOf2000WritesItsQuadsAndDrawsOnce) {
    ParticleRenderBatch batch;
    Matrix44 transform;
    // Four vertices, six indices and two triangles per particle turn 2000 particles into the 8000,
    // 12000 and 4000 below.
    batch.Set(&renderer, 100, 2000, &transform, &vertices, &indices);
    EXPECT_EQ(batch.GetVertexCount(), 8000u);
    EXPECT_EQ(batch.GetIndexCount(), 12000u);
    EXPECT_EQ(batch.GetPrimitiveCount(), 4000u);
    EXPECT_EQ(batch.GetCategory(), 2);
    EXPECT_FALSE(batch.CanBatchWith(&batch));

    batch.BeginBatch();
    // Cleared after BeginBatch, so the comparison below covers Draw alone.
    device.calls.clear();
    batch.Draw(&device);
    // The particle range starts at 100 but the first vertex is 0: indices count from the batch's
    // own first vertex, not from the particle number.
    EXPECT_EQ(renderer.calls,
              (std::vector<std::string>{"indices 100 2000 0", "vertices 100 2000 transformed"}));
    EXPECT_EQ(device.calls, (std::vector<std::string>{"DrawIndexed 4 0 0 8000 0 4000"}));
    // The second batch of the frame goes after the first in both buffers.
    ParticleRenderBatch second;
    second.Set(&renderer, 0, 1, nullptr, &vertices, &indices);
    device.calls.clear();
    second.Draw(&device);
    // The offsets are what the first batch used up: 8000 vertices and 12000 indices. The base
    // vertex shifts the indices at draw time, so they can start from 0 again and stay within 16
    // bits.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"DrawIndexed 4 8000 0 4 12000 2"}));
    // The second Draw locked the index buffer last, so this is the buffer behind the fixture's
    // indices. Its six indices start 12000 x 2 bytes in.
    const auto* last = MemoryIndexBuffer::last;
    uint16_t written[6];
    std::memcpy(written, last->bytes.data() + 12000 * 2, sizeof(written));
    EXPECT_EQ(std::vector<uint16_t>(written, written + 6),
              (std::vector<uint16_t>{1, 2, 0, 0, 2, 3}));
}

TEST_F(ParticleBatchTest, NothingIsDrawnWithoutParticlesOrWhenALockFails) {
    ParticleRenderBatch empty;
    empty.Set(&renderer, 0, 0, nullptr, &vertices, &indices);
    empty.Draw(&device);
    EXPECT_TRUE(renderer.calls.empty());

    ParticleRenderBatch batch;
    batch.Set(&renderer, 0, 10, nullptr, &vertices, &indices);
    // The failure must stop the batch before the renderer is asked to write through a null
    // pointer, and no draw may follow with unwritten data.
    device.memory.failLock = true;
    device.calls.clear();
    batch.Draw(&device);
    EXPECT_TRUE(renderer.calls.empty());
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(ParticleBatchTest, CopiesOfABatchDrawThemselves) {
    std::vector<ParticleRenderBatch> batches(1);
    batches[0].Set(&renderer, 5, 3, nullptr, &vertices, &indices);
    // Growing from 1 to 40 elements reallocates the vector. A batch that kept a pointer to its old
    // self would now point into freed memory, so drawing must still find the renderer and the
    // range 5, 3.
    batches.resize(40); // moves the first batch
    batches[0].Draw(&device);
    EXPECT_EQ(renderer.calls, (std::vector<std::string>{"indices 5 3 0", "vertices 5 3"}));
}

// A block whose particles lie on the x axis at the given distances. The tag is ten times the
// distance, which shows whether the other attributes moved along with the position. Attributes are
// requested before Layout and written after it.
struct SortedBlock {
    SortedBlock(std::initializer_list<float> distances) {
        position = block.RequestVector(StringToken("position"));
        tag = block.RequestFloat(StringToken("tag"));
        EXPECT_TRUE(block.Layout(static_cast<uint32_t>(distances.size())));
        uint32_t i = 0;
        for (float d : distances) {
            position->Floats(i)[0] = d;
            tag->Float(i) = d * 10.0f;
            ++i;
        }
    }
    ParticleDataBlock block;
    ParticleAttribute* position = nullptr;
    ParticleAttribute* tag = nullptr;
};

TEST(ParticleDistanceSorterTest, FarthestFirstWithEveryAttributeMoved) {
    SortedBlock data{1.0f, 3.0f, 2.0f};
    ParticleDistanceSorter sorter;
    ASSERT_TRUE(sorter.Bind(&data.block));
    ASSERT_TRUE(sorter.SortByDistance(3, Vector3(0, 0, 0)));
    for (uint32_t i = 0; i < 3; ++i) {
        // Seen from the origin the distances 1, 3, 2 must become 3, 2, 1, and the tags 30, 20, 10.
        EXPECT_FLOAT_EQ(data.position->Floats(i)[0], 3.0f - static_cast<float>(i));
        EXPECT_FLOAT_EQ(data.tag->Float(i), 30.0f - 10.0f * static_cast<float>(i));
    }
}

TEST(ParticleDistanceSorterTest, ManyParticlesEndInOrder) {
    ParticleDataBlock block;
    ParticleAttribute* position = block.RequestVector(StringToken("position"));
    ASSERT_TRUE(block.Layout(1000));
    for (uint32_t i = 0; i < 1000; ++i) {
        // 7919 shares no factor with 1000, so the remainders run through 0 to 999 once each in a
        // scattered order and there are no ties.
        position->Floats(i)[2] = static_cast<float>((i * 7919u) % 1000u);
    }
    ParticleDistanceSorter sorter;
    ASSERT_TRUE(sorter.Bind(&block));
    // From z = -1 the distance is z + 1, so a larger z is farther away and record i must end with
    // 999 - i.
    ASSERT_TRUE(sorter.SortByDistance(1000, Vector3(0, 0, -1)));
    for (uint32_t i = 0; i < 1000; ++i) {
        EXPECT_FLOAT_EQ(position->Floats(i)[2], static_cast<float>(999 - i));
    }
}

// A particle whose position went bad (a NaN velocity from a file) must not scramble the others.
TEST(ParticleDistanceSorterTest, ParticleAtNoNumberSortsFarthestAndLeavesOthersInOrder) {
    // The bad particle is tried at both ends and at two places between, as a comparison with NaN
    // is false both ways and its effect on a sort can depend on where it starts.
    for (uint32_t nanAt : {0u, 3u, 12u, 39u}) {
        ParticleDataBlock block;
        ParticleAttribute* position = block.RequestVector(StringToken("position"));
        ASSERT_TRUE(block.Layout(40));
        for (uint32_t i = 0; i < 40; ++i) {
            position->Floats(i)[2] = static_cast<float>((i * 7919u) % 40u);
        }
        position->Floats(nanAt)[2] = std::numeric_limits<float>::quiet_NaN();
        ParticleDistanceSorter sorter;
        ASSERT_TRUE(sorter.Bind(&block));
        ASSERT_TRUE(sorter.SortByDistance(40, Vector3(0, 0, -1)));
        EXPECT_TRUE(std::isnan(position->Floats(0)[2])) << "NaN at " << nanAt;
        // Starts at 2 because record 0 holds the NaN, and a comparison with it would fail. The
        // other 39 values are distinct, so they must fall strictly.
        for (uint32_t i = 2; i < 40; ++i) {
            EXPECT_GT(position->Floats(i - 1)[2], position->Floats(i)[2])
                << "NaN at " << nanAt << ", record " << i;
        }
    }
}

TEST(ParticleDistanceSorterTest, OneOrNoParticleAndNoPositions) {
    SortedBlock data{4.0f};
    ParticleDistanceSorter sorter;
    // Sorting before Bind fails, while zero or one particle on a bound sorter counts as success
    // and leaves the data as it was.
    EXPECT_FALSE(sorter.SortByDistance(1, Vector3(0, 0, 0))) << "not bound";
    ASSERT_TRUE(sorter.Bind(&data.block));
    EXPECT_TRUE(sorter.SortByDistance(0, Vector3(0, 0, 0)));
    EXPECT_TRUE(sorter.SortByDistance(1, Vector3(0, 0, 0)));
    EXPECT_FLOAT_EQ(data.tag->Float(0), 40.0f);
}

} // namespace
