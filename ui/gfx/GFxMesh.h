#pragma once

#include "platform/flash/Renderer.h"
#include "render/scene/Renderable.h"

#include <cstdint>

class DynamicIndexBuffer;
class DynamicVertexBuffer;

// How the movies' geometry reaches the device: the kit's vertex and index arrays are copied
// into the render system's shared dynamic buffers on demand and drawn from there.
class GFxMesh final : public Renderable {
public:
    enum class Kind : uint8_t { None, IndexedTriangles, LineStrip, Triangles, TriangleStrip };

    GFxMesh() = default;
    // Null buffers take the render system's shared ones at each use.
    GFxMesh(DynamicVertexBuffer* vertices, DynamicIndexBuffer* indices)
        : m_vertexBuffer(vertices), m_indexBuffer(indices) {}

    void SetVertexData(const void* vertices, uint32_t count, amv::flash::VertexFormat format);
    void SetIndexData(const void* indices, uint32_t count, amv::flash::IndexFormat format);
    // Room for count vertices of the stride in the shared buffer; null when it cannot be had.
    void* Lock(uint32_t count, uint32_t stride);
    // Unlocks and binds the buffer as stream 0.
    void Unlock();
    // Uploads what is not yet uploaded and records the draw; false (nothing to draw) when the
    // buffers cannot be had or the indices reach past the vertices.
    bool PrepareTriangleList(int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                             uint32_t startIndex, uint32_t triangleCount);
    bool PrepareLineStrip(int32_t baseVertex, uint32_t vertexCount);
    // A non-indexed list or strip of what the last lock wrote.
    void PrepareLocked(Kind kind, uint32_t primitiveCount);

    void Draw(IRALDevice* device) override;
    bool IsWorldSpace() const override { return true; }

    amv::flash::VertexFormat GetVertexFormat() const { return m_vertexFormat; }
    uint32_t GetStride() const { return m_stride; }
    uint32_t GetVertexCount() const { return m_vertexCount; }
    bool HasVertices() const { return m_vertices != nullptr && m_vertexCount > 0; }
    bool HasIndices() const { return m_indices != nullptr && m_indexCount > 0; }
    Kind GetKind() const { return m_kind; }
    uint32_t GetPrimitiveCount() const { return m_primitives; }

    static uint32_t StrideOf(amv::flash::VertexFormat format);

private:
    DynamicVertexBuffer* Vertices() const;
    DynamicIndexBuffer* Indices() const;
    bool UploadVertices();
    bool UploadIndices();

    DynamicVertexBuffer* m_vertexBuffer = nullptr;
    DynamicIndexBuffer* m_indexBuffer = nullptr;
    const void* m_vertices = nullptr;
    const void* m_indices = nullptr;
    amv::flash::VertexFormat m_vertexFormat = amv::flash::VertexFormat::None;
    amv::flash::IndexFormat m_indexFormat = amv::flash::IndexFormat::None;
    uint32_t m_stride = 0;
    uint32_t m_vertexCount = 0;
    uint32_t m_indexCount = 0;
    bool m_verticesUploaded = false;
    bool m_indicesUploaded = false;
    uint32_t m_vertexOffset = 0;
    uint32_t m_indexOffset = 0;
    uint32_t m_boundStride = 0;
    int32_t m_baseVertex = 0;
    uint32_t m_minIndex = 0;
    uint32_t m_drawVertices = 0;
    uint32_t m_startIndex = 0;
    uint32_t m_primitives = 0;
    Kind m_kind = Kind::None;
};
