#pragma once

#include <cstdint>

class IRALDevice;
class IRALIndexBuffer;
class IRALVertexBuffer;
class IRALVertexDescription;

// A vertex buffer and a 16-bit index buffer that bind and draw themselves as one indexed
// triangle list. Owns both buffers, not the description.
class RALMeshBuffers {
public:
    RALMeshBuffers(IRALVertexBuffer* vertices, IRALIndexBuffer* indices,
                   IRALVertexDescription* description, uint32_t vertexCount, uint32_t indexCount,
                   uint32_t vertexStride);
    virtual ~RALMeshBuffers();
    RALMeshBuffers(const RALMeshBuffers&) = delete;
    RALMeshBuffers& operator=(const RALMeshBuffers&) = delete;

    virtual void Bind(IRALDevice* device);
    virtual void Draw(IRALDevice* device);
    // Both or neither: a failed lock unlocks both.
    virtual bool Lock(void** vertices, void** indices);
    virtual bool Unlock();
    virtual void SetReservedValue(int32_t /*value*/) {}

    IRALVertexBuffer* GetVertexBuffer() const { return m_vertices; }
    IRALIndexBuffer* GetIndexBuffer() const { return m_indices; }

private:
    IRALVertexBuffer* m_vertices;
    IRALIndexBuffer* m_indices;
    IRALVertexDescription* m_description;
    uint32_t m_vertexCount;
    uint32_t m_indexCount;
    uint16_t m_vertexStride;
};
