/*
 * Copies vertex and index arrays given by pointer into dynamic buffers and issues the draw calls
 * from there. The setters only record pointers, counts and formats; a Prepare call checks the
 * range, uploads and records the draw, and Draw replays that record. Callers that write their own
 * vertices go through Lock, Unlock, PrepareLocked and Draw instead. Both routes share one vertex
 * offset, so a new lock displaces the vertices uploaded before it.
 */
#include "ui/gfx/GFxMesh.h"

#include "render/ral/IRALDevice.h"
#include "render/system/DynamicBuffers.h"

#include <cstring>

namespace {

constexpr uint32_t kLineStrip = 3;
constexpr uint32_t kTriangleList = 4;
constexpr uint32_t kTriangleStrip = 5;

} // namespace

uint32_t GFxMesh::StrideOf(amv::flash::VertexFormat format) {
    switch (format) {
    case amv::flash::VertexFormat::None:
        // A stride of 0 makes PrepareTriangleList and PrepareLineStrip refuse the data.
        return 0;
    case amv::flash::VertexFormat::XY16Color:
        return 8;
    case amv::flash::VertexFormat::XY16ColorFactor:
        return 12;
    default:
        return 4;
    }
}

DynamicVertexBuffer* GFxMesh::Vertices() const {
    return m_vertexBuffer != nullptr ? m_vertexBuffer : GetSharedDynamicVertexBuffer();
}

DynamicIndexBuffer* GFxMesh::Indices() const {
    return m_indexBuffer != nullptr ? m_indexBuffer : GetSharedDynamicIndexBuffer();
}

void GFxMesh::SetVertexData(const void* vertices, uint32_t count, amv::flash::VertexFormat format) {
    // Only the pointer is kept, so the array must stay readable through every later Prepare call
    // that uses it.
    m_vertices = vertices;
    m_vertexCount = vertices != nullptr ? count : 0;
    m_vertexFormat = format;
    m_stride = StrideOf(format);
    // Cleared even when the same pointer comes again, since its contents may have changed.
    m_verticesUploaded = false;
}

void GFxMesh::SetIndexData(const void* indices, uint32_t count, amv::flash::IndexFormat format) {
    m_indices = indices;
    m_indexCount = indices != nullptr ? count : 0;
    m_indexFormat = format;
    m_indicesUploaded = false;
}

void* GFxMesh::Lock(uint32_t count, uint32_t stride) {
    // m_vertexOffset is about to move to the new region, so an earlier array upload can no longer
    // be drawn and must be repeated by the next indexed draw.
    m_verticesUploaded = false;
    DynamicVertexBuffer* buffer = Vertices();
    void* out = nullptr;
    const int32_t first =
        buffer != nullptr && count > 0 && stride > 0 ? buffer->Lock(count, stride, &out) : -1;
    if (first < 0 || out == nullptr) {
        return nullptr;
    }
    m_vertexOffset = static_cast<uint32_t>(first);
    m_boundStride = stride;
    return out;
}

void GFxMesh::Unlock() {
    if (DynamicVertexBuffer* buffer = Vertices()) {
        buffer->Unlock();
        buffer->Bind(m_boundStride);
    }
}

bool GFxMesh::UploadVertices() {
    if (m_verticesUploaded) {
        return true;
    }
    void* out = Lock(m_vertexCount, m_stride);
    if (out == nullptr) {
        return false;
    }
    std::memcpy(out, m_vertices, size_t{m_vertexCount} * m_stride);
    Unlock();
    m_verticesUploaded = true;
    return true;
}

bool GFxMesh::UploadIndices() {
    if (m_indicesUploaded) {
        return true;
    }
    // The shared index buffer holds 16-bit indices only.
    DynamicIndexBuffer* buffer = Indices();
    if (buffer == nullptr || m_indexFormat != amv::flash::IndexFormat::Index16) {
        return false;
    }
    void* out = nullptr;
    const int32_t first = buffer->Lock(m_indexCount, &out);
    if (first < 0 || out == nullptr) {
        return false;
    }
    std::memcpy(out, m_indices, size_t{m_indexCount} * sizeof(uint16_t));
    buffer->Unlock();
    buffer->Bind();
    m_indexOffset = static_cast<uint32_t>(first);
    m_indicesUploaded = true;
    return true;
}

bool GFxMesh::PrepareTriangleList(int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                  uint32_t startIndex, uint32_t triangleCount) {
    // Cleared first, so that after a refusal Draw does nothing instead of repeating the previous
    // draw.
    m_kind = Kind::None;
    if (!HasVertices() || !HasIndices() || triangleCount == 0 || m_stride == 0 ||
        m_indexFormat != amv::flash::IndexFormat::Index16) {
        return false;
    }
    // Summed in 64 bits so that large arguments cannot wrap past the check; start index 6 with two
    // triangles gives end 12 and needs at least 12 indices.
    const uint64_t end = uint64_t{startIndex} + uint64_t{triangleCount} * 3;
    if (end > m_indexCount) {
        return false;
    }
    // An index past the vertices would read outside the kit's array on the device.
    const auto* indices = static_cast<const uint16_t*>(m_indices);
    for (uint64_t i = startIndex; i < end; ++i) {
        const int64_t vertex = int64_t{baseVertex} + indices[i];
        if (vertex < 0 || vertex >= m_vertexCount) {
            return false;
        }
    }
    if (!UploadVertices()) {
        return false;
    }
    if (!UploadIndices()) {
        return false;
    }
    // Stream 0 may have been bound for other geometry since the upload.
    if (DynamicVertexBuffer* buffer = Vertices()) {
        buffer->Bind(m_stride);
    }
    m_baseVertex = baseVertex;
    m_minIndex = minIndex;
    m_drawVertices = vertexCount;
    m_startIndex = startIndex;
    m_primitives = triangleCount;
    m_kind = Kind::IndexedTriangles;
    return true;
}

bool GFxMesh::PrepareLineStrip(int32_t baseVertex, uint32_t vertexCount) {
    m_kind = Kind::None;
    if (!HasVertices() || vertexCount < 2 || baseVertex < 0 || m_stride == 0 ||
        uint64_t{static_cast<uint32_t>(baseVertex)} + vertexCount > m_vertexCount) {
        return false;
    }
    void* out = Lock(vertexCount, m_stride);
    if (out == nullptr) {
        return false;
    }
    // Copies just the strip, whatever has been uploaded: base vertex 10 and 5 vertices copy
    // vertices 10 to 14 to the start of the locked region and draw 4 lines. Draw therefore needs
    // no base vertex here.
    std::memcpy(out,
                static_cast<const uint8_t*>(m_vertices) +
                    size_t{static_cast<uint32_t>(baseVertex)} * m_stride,
                size_t{vertexCount} * m_stride);
    Unlock();
    m_drawVertices = vertexCount;
    m_primitives = vertexCount - 1;
    m_kind = Kind::LineStrip;
    return true;
}

void GFxMesh::PrepareLocked(Kind kind, uint32_t primitiveCount) {
    // The vertex offset comes from the last Lock, so nothing may lock this mesh between the
    // writing and the Draw.
    m_kind = kind;
    m_primitives = primitiveCount;
}

void GFxMesh::Draw(IRALDevice* device) {
    if (device == nullptr || m_primitives == 0) {
        return;
    }
    switch (m_kind) {
    case Kind::IndexedTriangles:
        // Uploads start at an offset within the dynamic buffers, so both offsets are added: base
        // vertex 20 in an array placed at vertex 100 becomes 120, and the indices themselves stay
        // as the kit wrote them.
        device->DrawIndexedPrimitive(
            kTriangleList, m_baseVertex + static_cast<int32_t>(m_vertexOffset), m_minIndex,
            m_drawVertices, m_startIndex + m_indexOffset, m_primitives);
        break;
    case Kind::LineStrip:
        device->DrawPrimitive(kLineStrip, m_vertexOffset, m_primitives);
        break;
    case Kind::Triangles:
        device->DrawPrimitive(kTriangleList, m_vertexOffset, m_primitives);
        break;
    case Kind::TriangleStrip:
        device->DrawPrimitive(kTriangleStrip, m_vertexOffset, m_primitives);
        break;
    case Kind::None:
        break;
    }
}
