/*
 * Tests a screen-space grid of textured cells, from its vertices and indices to the draws it
 * issues. The fixture builds a real RenderSystem on a BatchDevice, so a grid's buffers go through
 * the mesh buffer registry and their bytes can be read back by buffer id. Recording materials and
 * effects write to a shared log, which shows the order of commits and passes.
 */
#include "render/scene/ScreenGrid.h"
#include "core/util/FrameClock.h"
#include "render/system/MeshBufferRegistry.h"
#include "render/system/ParamBlock.h"
#include "render/system/RenderSystem.h"
#include "render/util/VertexFormat.h"
#include "tests/render/particles_batches/BatchTestDevice.h"
#include "tests/render/scene/SceneDoubles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using scene_test::Log;
using scene_test::RecordingEffect;
using scene_test::RecordingMaterial;

class ScreenGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Built here rather than in a constructor because it takes the addresses of the other
        // members. It is declared after them, so it is destroyed while the manager, ids and clock
        // still exist.
        renderSystem = std::make_unique<RenderSystem>(&manager, &device, &ids, &clock);
    }

    std::vector<float> Vertices(const ScreenGrid& grid) {
        // The cast holds because BatchDevice creates its vertex buffers as MemoryVertexBuffer. The
        // grid must be set up first, or there is no buffer to look up.
        auto* buffer = static_cast<MemoryVertexBuffer*>(
            registry()->GetVertexBuffer(grid.GetVertices()->GetBufferId()));
        std::vector<float> values(buffer->bytes.size() / 4);
        std::memcpy(values.data(), buffer->bytes.data(), buffer->bytes.size());
        return values;
    }
    std::vector<uint16_t> Indices(const ScreenGrid& grid) {
        auto* buffer = static_cast<MemoryIndexBuffer*>(
            registry()->GetIndexBuffer(grid.GetIndices()->GetBufferId()));
        std::vector<uint16_t> values(buffer->bytes.size() / 2);
        std::memcpy(values.data(), buffer->bytes.data(), buffer->bytes.size());
        return values;
    }
    MeshBufferRegistry* registry() { return renderSystem->GetMeshBufferRegistry(); }

    // The render system owns its device.
    BatchDevice& device = *new BatchDevice();
    KRMessageManager manager;
    ParamBlockIdAllocator ids;
    FrameClock clock{nullptr, 0};
    std::unique_ptr<RenderSystem> renderSystem;
    Log log;
};

TEST_F(ScreenGridTest, OneCellCoversTheRectangle) {
    RecordingMaterial material(&log, "overlay");
    ScreenGrid grid(renderSystem.get());
    ASSERT_TRUE(grid.SetUp(0.0f, 0.0f, 640.0f, 480.0f, 1, 1, &material));
    // One reference is the test's own and the other is the grid's.
    EXPECT_EQ(material.GetRefCount(), 2);
    // Each vertex is x, y, 0, 1, u, v. The corners go row by row: top left, top right, bottom
    // left, bottom right.
    EXPECT_EQ(Vertices(grid), (std::vector<float>{0, 0,   0, 1, 0, 0, 640, 0,   0, 1, 1, 0,
                                                  0, 480, 0, 1, 0, 1, 640, 480, 0, 1, 1, 1}));
    // With the corners numbered 0 to 3 in that order, the triangles are (1, 0, 2) and (3, 1, 2),
    // sharing the diagonal from top right to bottom left.
    EXPECT_EQ(Indices(grid), (std::vector<uint16_t>{1, 0, 2, 3, 1, 2}));
}

TEST_F(ScreenGridTest, ThreeByTwoDrawsTwelveTriangles) {
    RecordingMaterial material(&log, "overlay");
    ScreenGrid grid(renderSystem.get());
    ASSERT_TRUE(grid.SetUp(10.0f, 20.0f, 40.0f, 60.0f, 3, 2, &material));
    const std::vector<float> vertices = Vertices(grid);
    // 3 x 2 cells need 4 x 3 corner points, since neighbouring cells share their vertices.
    ASSERT_EQ(vertices.size(), 12u * 6u);
    // The last vertex is the bottom-right corner with UV (1, 1).
    EXPECT_FLOAT_EQ(vertices[11 * 6 + 0], 40.0f);
    EXPECT_FLOAT_EQ(vertices[11 * 6 + 1], 60.0f);
    EXPECT_FLOAT_EQ(vertices[11 * 6 + 4], 1.0f);
    EXPECT_FLOAT_EQ(vertices[11 * 6 + 5], 1.0f);
    // Second row, second column: x 20, y 40.
    EXPECT_FLOAT_EQ(vertices[5 * 6 + 0], 20.0f);
    // Vertex 1 x 4 + 1 = 5. A cell is (40 - 10) / 3 = 10 wide and (60 - 20) / 2 = 20 high, because
    // the arguments are edges and not a size.
    EXPECT_FLOAT_EQ(vertices[5 * 6 + 1], 40.0f);
    const std::vector<uint16_t> indices = Indices(grid);
    // Six cells with six indices each.
    ASSERT_EQ(indices.size(), 36u);
    // Last cell: TL = 1 x 4 + 2 = 6.
    EXPECT_EQ(std::vector<uint16_t>(indices.end() - 6, indices.end()),
              (std::vector<uint16_t>{7, 6, 10, 11, 7, 10}));

    device.calls.clear();
    grid.Draw(&device);
    EXPECT_EQ(device.calls, (std::vector<std::string>{"DrawIndexed 4 0 0 12 0 12"}));
}

TEST_F(ScreenGridTest, RefusesGridsThatCannotBeIndexed) {
    RecordingMaterial material(&log, "overlay");
    ScreenGrid grid(renderSystem.get());
    EXPECT_FALSE(grid.SetUp(0, 0, 1, 1, 0, 4, &material));
    EXPECT_FALSE(grid.SetUp(0, 0, 1, 1, 4, 0, &material));
    // 256 x 256 cells have 257 x 257 vertices, past 16-bit indices.
    EXPECT_FALSE(grid.SetUp(0, 0, 1, 1, 256, 256, &material));
    // The refusals above must come before any buffer is made, so nothing is left registered.
    EXPECT_EQ(grid.GetVertices(), nullptr);
    EXPECT_EQ(registry()->GetVertexBufferCount(), 0u);
    // The largest square grid that fits: 256 x 256 = 65536 vertices, numbered 0 to 65535.
    EXPECT_TRUE(grid.SetUp(0, 0, 1, 1, 255, 255, &material));
    // Set up again rebuilds and hands the old buffers back.
    EXPECT_TRUE(grid.SetUp(0, 0, 1, 1, 2, 2, &material));
    EXPECT_EQ(registry()->GetVertexBufferCount(), 1u);
    EXPECT_EQ(registry()->GetIndexBufferCount(), 1u);
    // Still 2 after two successful set-ups, so the grid gave back its earlier reference to the
    // material.
    EXPECT_EQ(material.GetRefCount(), 2);
}

TEST_F(ScreenGridTest, DrawsEveryPassInPixelsAndRestoresTheMatrices) {
    RecordingEffect effect(&log, "blur", 2);
    RecordingMaterial material(&log, "overlay", &effect);
    RALViewport viewport;
    viewport.width = 200;
    viewport.height = 100;
    device.SetViewport(viewport);
    Matrix44 projection;
    // One unusual element in each matrix is enough to tell whether the caller's transforms come
    // back after the draw.
    projection.At(0, 0) = 3.0f;
    Matrix44 view;
    view.At(3, 2) = 7.0f;
    renderSystem->SetProjectionTransform(projection);
    renderSystem->SetViewTransform(view, Vector3(1.0f, 2.0f, 3.0f));

    ScreenGridQuad quad(renderSystem.get());
    quad.SetRectangle(0, 0, 200, 100, 1, 1, &material);
    device.calls.clear();
    ASSERT_TRUE(quad.Draw(&device));
    // The material is committed once, before the effect begins, and the geometry is drawn again
    // for each of the two passes.
    EXPECT_EQ(log, (Log{"commit overlay", "begin blur", "pass 0", "end pass", "pass 1", "end pass",
                        "end blur"}));
    // A single cell is 4 vertices and 2 triangles, drawn once per pass.
    EXPECT_EQ(std::count(device.calls.begin(), device.calls.end(), "DrawIndexed 4 0 0 4 0 2"), 2);
    EXPECT_EQ(renderSystem->GetProjectionTransform().At(0, 0), 3.0f);
    EXPECT_EQ(renderSystem->GetViewTransform().At(3, 2), 7.0f);
    // The eye position is passed along with the view matrix, so it has to be restored as well.
    EXPECT_EQ(renderSystem->GetTransformState().EyePosition()[2], 3.0f);
}

} // namespace
