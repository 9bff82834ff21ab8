#include "render/system/MeshBufferRegistry.h"

#include "render/ral/IRALBuffers.h"
#include "render/ral/IRALDevice.h"
#include "render/util/VertexFormat.h"

#include <new>

MeshBufferRegistry::MeshBufferRegistry(IRALDevice* device) : m_device(device) {}

MeshBufferRegistry::~MeshBufferRegistry() {
    // The tables delete the objects; the device memory goes first.
    m_vertexBuffers.ForEach([](IRALVertexBuffer* buffer) { buffer->Release(); });
    m_indexBuffers.ForEach([](IRALIndexBuffer* buffer) { buffer->Release(); });
}

VertexBufferHandle* MeshBufferRegistry::CreateVertexBuffer(VertexFormat* format,
                                                           uint32_t vertexCount, bool managed) {
    if (vertexCount == 0 || format == nullptr || m_device == nullptr) {
        return nullptr;
    }
    const uint64_t bytes = static_cast<uint64_t>(vertexCount) * format->GetStride();
    if (bytes == 0 || bytes > 0xFFFFFFFFu) {
        return nullptr;
    }
    IRALVertexBuffer* buffer = m_device->CreateVertexBuffer();
    if (buffer == nullptr) {
        return nullptr;
    }
    // A handle to a buffer without storage would fail at every lock far from the cause.
    if (!buffer->Create(static_cast<uint32_t>(bytes), true, managed)) {
        delete buffer;
        return nullptr;
    }
    const int32_t id = m_vertexBuffers.Add(buffer);
    auto* handle = new (std::nothrow) VertexBufferHandle(format, vertexCount, id);
    if (handle == nullptr) {
        ReleaseVertexBuffer(id);
    }
    return handle;
}

IndexBufferHandle* MeshBufferRegistry::CreateIndexBuffer(uint32_t indexCount, bool managed) {
    if (indexCount == 0 || indexCount > 0x7FFFFFFFu || m_device == nullptr) {
        return nullptr;
    }
    IRALIndexBuffer* buffer = m_device->CreateIndexBuffer();
    if (buffer == nullptr) {
        return nullptr;
    }
    if (!buffer->Create(indexCount * 2u, true, managed)) {
        delete buffer;
        return nullptr;
    }
    const int32_t id = m_indexBuffers.Add(buffer);
    auto* handle = new (std::nothrow) IndexBufferHandle(indexCount, id);
    if (handle == nullptr) {
        ReleaseIndexBuffer(id);
    }
    return handle;
}

void MeshBufferRegistry::ReleaseVertexBuffer(int32_t id) {
    if (IRALVertexBuffer* buffer = m_vertexBuffers.Get(id)) {
        buffer->Release();
    }
    m_vertexBuffers.Remove(id);
}

void MeshBufferRegistry::ReleaseIndexBuffer(int32_t id) {
    if (IRALIndexBuffer* buffer = m_indexBuffers.Get(id)) {
        buffer->Release();
    }
    m_indexBuffers.Remove(id);
}

void MeshBufferRegistry::OnDeviceLost() {
    m_vertexBuffers.ForEach([](IRALVertexBuffer* buffer) { buffer->OnDeviceLost(); });
    m_indexBuffers.ForEach([](IRALIndexBuffer* buffer) { buffer->OnDeviceLost(); });
}

void MeshBufferRegistry::OnDeviceReset() {
    m_vertexBuffers.ForEach([](IRALVertexBuffer* buffer) { buffer->OnDeviceReset(); });
    m_indexBuffers.ForEach([](IRALIndexBuffer* buffer) { buffer->OnDeviceReset(); });
}
