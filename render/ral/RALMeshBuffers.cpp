/*
 * Ties a vertex buffer and an index buffer together so that they are bound, drawn, locked and
 * released as one mesh. Bind has to come before Draw, because Draw hands the device only counts
 * and no buffers.
 */
#include "render/ral/RALMeshBuffers.h"

#include "render/ral/IRALBuffers.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALVertexDescription.h"

RALMeshBuffers::RALMeshBuffers(IRALVertexBuffer* vertices, IRALIndexBuffer* indices,
                               IRALVertexDescription* description, uint32_t vertexCount,
                               uint32_t indexCount, uint32_t vertexStride)
    : m_vertices(vertices), m_indices(indices), m_description(description),
      m_vertexCount(vertexCount), m_indexCount(indexCount),
      m_vertexStride(static_cast<uint16_t>(vertexStride)) {}

RALMeshBuffers::~RALMeshBuffers() {
    // The description is left alone because it is not owned and may outlive the mesh.
    delete m_vertices;
    delete m_indices;
}

void RALMeshBuffers::Bind(IRALDevice* device) {
    m_indices->SetIndices();
    m_vertices->SetStreamSource(0, m_vertexStride);
    if (m_description != nullptr) {
        m_description->Apply(device);
    }
}

void RALMeshBuffers::Draw(IRALDevice* device) {
    // Three indices make one triangle and the division drops a remainder: 10 indices draw 3
    // triangles.
    device->DrawIndexedPrimitive(RALPrimitive::TriangleList, 0, 0, m_vertexCount, 0,
                                 m_indexCount / 3);
}

bool RALMeshBuffers::Lock(void** vertices, void** indices) {
    *vertices = m_vertices->Lock(0, m_vertexStride * m_vertexCount, RALLockMode::None);
    *indices = m_indices->Lock(0, m_indexCount * 2, RALLockMode::None);
    // One failed lock fails the pair, so a caller never holds a pointer to only one buffer.
    if (*vertices == nullptr || *indices == nullptr) {
        // Unlocking what is not locked is harmless here; the device refuses it.
        m_vertices->Unlock();
        m_indices->Unlock();
        *vertices = nullptr;
        *indices = nullptr;
        return false;
    }
    return true;
}

bool RALMeshBuffers::Unlock() {
    m_vertices->Unlock();
    m_indices->Unlock();
    return true;
}
