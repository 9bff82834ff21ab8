/*
 * Checks that buffer handles turn element counts into byte ranges and pass locks and binds on to
 * the buffer held by a MeshBufferRegistry. The first test follows a handle from creation through
 * locking and binding to release, and the second uses handles that no registry made.
 */
#include "render/system/MeshBufferRegistry.h"
#include "render/util/VertexElement.h"
#include "render/util/VertexFormat.h"
#include "tests/render/particles_batches/BatchTestDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(BufferHandleTest, LocksBindsAndReleasesThroughTheRegistry) {
    BatchDevice device;
    MeshBufferRegistry registry(&device);
    VertexFormat format;
    format.AddElement(VertexElements::Position3D());
    // One three-float position makes a 12-byte vertex, so this buffer has 120 bytes; 30 indices of
    // 16 bits take 60.
    std::unique_ptr<VertexBufferHandle> vertices(registry.CreateVertexBuffer(&format, 10, true));
    std::unique_ptr<IndexBufferHandle> indices(registry.CreateIndexBuffer(30, true));
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);

    EXPECT_NE(vertices->Lock(2, 3, RALLockMode::NoOverwrite), nullptr);
    EXPECT_EQ(vertices->Lock(2, 0, RALLockMode::None), nullptr) << "nothing to lock";
    EXPECT_NE(indices->Lock(4, 6, RALLockMode::None), nullptr);
    EXPECT_EQ(indices->Lock(0, 0, RALLockMode::None), nullptr);
    vertices->Unlock();
    EXPECT_TRUE(indices->Bind());
    vertices->Bind();
    // Vertices 2 to 4 lock 3 x 12 bytes from 2 x 12, and indices 4 to 9 lock 6 x 2 bytes from 4 x
    // 2. The zero-count locks leave no entry, so they stop before reaching the buffer.
    EXPECT_EQ(device.memory.calls,
              (std::vector<std::string>{"vb.Lock 24 36 2", "ib.Lock 8 12 0", "vb.Unlock",
                                        "ib.SetIndices", "vb.Stream 0 12"}));

    vertices->Release();
    indices->Release();
    EXPECT_EQ(registry.GetVertexBufferCount(), 0u);
    EXPECT_EQ(registry.GetIndexBufferCount(), 0u);
    EXPECT_EQ(vertices->Lock(0, 1, RALLockMode::None), nullptr) << "the buffer is gone";
    EXPECT_FALSE(indices->Bind());
    vertices->Release(); // twice is harmless
}

TEST(BufferHandleTest, AHandleWithoutARegistryLocksNothing) {
    VertexFormat format;
    format.AddElement(VertexElements::Position3D());
    VertexBufferHandle vertices(&format, 4, 0, 16);
    IndexBufferHandle indices(6, 0, 0);
    EXPECT_EQ(vertices.Lock(0, 4, RALLockMode::None), nullptr);
    EXPECT_EQ(indices.Lock(0, 6, RALLockMode::None), nullptr);
    EXPECT_FALSE(vertices.Bind());
}

} // namespace
