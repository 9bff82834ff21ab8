/*
 * Draws runs of particles as indexed quads from shared dynamic buffers. Set records a run and its
 * renderer, and Begin makes the batch the only entry of its own item list. Draw then locks room
 * for the totals of the whole list, lets each item write its part through the renderer, and issues
 * a single draw call. The totals must therefore equal the sums over the listed items, or the
 * writes would not fit the locked space.
 */
#include "render/particles/ParticleRenderBatch.h"

#include "render/particles/ParticleRenderer.h"
#include "render/ral/IRALDevice.h"
#include "render/system/DynamicBuffers.h"
#include "render/util/VertexFormat.h"

ParticleRenderBatch::ParticleRenderBatch(const ParticleRenderBatch& other)
    : Renderable(other), m_totalVertices(other.m_totalVertices),
      m_totalIndices(other.m_totalIndices), m_firstParticle(other.m_firstParticle),
      m_particleCount(other.m_particleCount), m_indexCount(other.m_indexCount),
      m_primitiveCount(other.m_primitiveCount), m_vertexCount(other.m_vertexCount),
      m_renderer(other.m_renderer), m_transform(other.m_transform), m_vertices(other.m_vertices),
      m_indices(other.m_indices) {}

// The item list points at the item itself, so a copy starts without one.
ParticleRenderBatch& ParticleRenderBatch::operator=(const ParticleRenderBatch& other) {
    if (this != &other) {
        Renderable::operator=(other);
        // Leaves the list empty on purpose: Draw notices that and calls Begin, which points the
        // list at this object.
        m_items.clear();
        m_totalVertices = other.m_totalVertices;
        m_totalIndices = other.m_totalIndices;
        m_firstParticle = other.m_firstParticle;
        m_particleCount = other.m_particleCount;
        m_indexCount = other.m_indexCount;
        m_primitiveCount = other.m_primitiveCount;
        m_vertexCount = other.m_vertexCount;
        m_renderer = other.m_renderer;
        m_transform = other.m_transform;
        m_vertices = other.m_vertices;
        m_indices = other.m_indices;
        m_centre = other.m_centre;
    }
    return *this;
}

void ParticleRenderBatch::Set(ParticleRenderer* renderer, uint32_t firstParticle,
                              uint32_t particleCount, const Matrix44* transform,
                              DynamicVertexBuffer* vertices, DynamicIndexBuffer* indices) {
    m_renderer = renderer;
    m_firstParticle = firstParticle;
    m_particleCount = particleCount;
    // Each particle is a quad of four vertices and two triangles, so 10 particles take 60 indices,
    // 20 primitives and 40 vertices.
    m_indexCount = particleCount * 6u;
    m_primitiveCount = particleCount * 2u;
    m_vertexCount = particleCount * 4u;
    m_transform = transform;
    m_vertices = vertices;
    m_indices = indices;
    // Must follow the counts above, because Begin copies them into the totals.
    Begin();
}

void ParticleRenderBatch::Begin() {
    m_items.assign(1, this);
    m_totalVertices = m_vertexCount;
    m_totalIndices = m_indexCount;
}

VertexFormat* ParticleRenderBatch::GetVertexFormat() const {
    return VertexFormats::PosColorUV();
}

void ParticleRenderBatch::FillVertices(void* vertices) {
    if (m_renderer != nullptr) {
        m_renderer->FillVertices(m_firstParticle, m_particleCount, vertices, m_transform);
    }
}

void ParticleRenderBatch::FillIndices(void* indices, uint32_t firstVertex) {
    if (m_renderer != nullptr) {
        m_renderer->FillIndices(m_firstParticle, m_particleCount, firstVertex, indices);
    }
}

void ParticleRenderBatch::Draw(IRALDevice* device) {
    if (m_totalIndices == 0 || m_totalVertices == 0 || device == nullptr || m_vertices == nullptr ||
        m_indices == nullptr) {
        return;
    }
    // Copied totals may cover several items of the source; Begin cuts them back to this batch's
    // own before the buffers are locked.
    if (m_items.empty()) {
        Begin();
    }
    VertexFormat* format = GetVertexFormat();
    const uint32_t stride = format->GetStride();
    void* vertexMemory = nullptr;
    void* indexMemory = nullptr;
    const int32_t vertexStart = m_vertices->Lock(m_totalVertices, stride, &vertexMemory);
    const int32_t indexStart = m_indices->Lock(m_totalIndices, &indexMemory);
    uint32_t vertexNumber = 0;
    uint32_t primitives = 0;
    auto* vertexCursor = static_cast<uint8_t*>(vertexMemory);
    auto* indexCursor = static_cast<uint8_t*>(indexMemory);
    if (vertexStart >= 0 && indexStart >= 0 && vertexCursor != nullptr && indexCursor != nullptr) {
        for (ParticleRenderBatch* item : m_items) {
            // Needs vertexNumber before it advances: after a first item of 40 vertices, the second
            // item's indices start at 40.
            item->FillIndices(indexCursor, vertexNumber);
            item->FillVertices(vertexCursor);
            vertexNumber += item->GetVertexCount();
            vertexCursor += static_cast<size_t>(item->GetVertexCount()) * stride;
            // Indices take two bytes each, so 60 of them move the cursor by 120 bytes.
            indexCursor += static_cast<size_t>(item->GetIndexCount()) * 2u;
            primitives += item->GetPrimitiveCount();
        }
    }
    m_vertices->Unlock();
    m_indices->Unlock();
    m_vertices->Bind(stride);
    format->Apply(device);
    m_indices->Bind();
    // Stays 0 when either lock failed, which keeps a negative start out of the draw call.
    if (primitives > 0) {
        // Indices count from 0 within this batch, and vertexStart is passed as the base that
        // shifts them to the locked place in the buffer.
        device->DrawIndexedPrimitive(GetPrimitiveType(), vertexStart, 0, vertexNumber,
                                     static_cast<uint32_t>(indexStart), primitives);
    }
}
