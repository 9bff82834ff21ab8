/*
 * Creates vertex and index buffers on the device, keeps them in two id tables and gives callers
 * small handles that name a buffer by its id. A handle holds no buffer pointer: every lock, unlock
 * and bind looks the buffer up again through the registry. That makes the registry a shared
 * dependency which has to outlive the handles still in use. Locks turn vertex or index numbers
 * into byte ranges, and loss or reset of the device is passed on to the live buffers without
 * changing their ids.
 */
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
    // Multiplied in 64 bits so that an oversized request is refused instead of wrapping to a small
    // buffer: 134217728 vertices of 32 bytes make 4294967296, one more than the limit below.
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
    auto* handle = new (std::nothrow) VertexBufferHandle(format, vertexCount, id, 0, this);
    // Without a handle nobody would know the id, so the buffer just added is released again and
    // the caller gets null.
    if (handle == nullptr) {
        ReleaseVertexBuffer(id);
    }
    return handle;
}

IndexBufferHandle* MeshBufferRegistry::CreateIndexBuffer(uint32_t indexCount, bool managed) {
    // Indices take two bytes each, so 0x7FFFFFFF is the largest count whose byte size, 0xFFFFFFFE,
    // still fits in 32 bits.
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
    auto* handle = new (std::nothrow) IndexBufferHandle(indexCount, id, 0, this);
    if (handle == nullptr) {
        ReleaseIndexBuffer(id);
    }
    return handle;
}

// The device memory goes before Remove deletes the object. An unknown or already freed id does
// nothing. The freed id goes to the next buffer created, so it must not be used after this call.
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

// The objects stay in their tables while the device is lost, so existing handles find the same
// buffers after the reset.
void MeshBufferRegistry::OnDeviceLost() {
    m_vertexBuffers.ForEach([](IRALVertexBuffer* buffer) { buffer->OnDeviceLost(); });
    m_indexBuffers.ForEach([](IRALIndexBuffer* buffer) { buffer->OnDeviceLost(); });
}

void MeshBufferRegistry::OnDeviceReset() {
    m_vertexBuffers.ForEach([](IRALVertexBuffer* buffer) { buffer->OnDeviceReset(); });
    m_indexBuffers.ForEach([](IRALIndexBuffer* buffer) { buffer->OnDeviceReset(); });
}

IRALVertexBuffer* VertexBufferHandle::GetBuffer() const {
    return m_registry != nullptr ? m_registry->GetVertexBuffer(m_bufferId) : nullptr;
}

void VertexBufferHandle::Release() {
    if (m_registry != nullptr && m_bufferId >= 0) {
        m_registry->ReleaseVertexBuffer(m_bufferId);
    }
    // With -1 a second Release does nothing and GetBuffer finds no buffer.
    m_bufferId = -1;
}

void* VertexBufferHandle::Lock(uint32_t first, uint32_t count, int32_t flags) {
    IRALVertexBuffer* buffer = GetBuffer();
    if (count == 0 || buffer == nullptr || m_format == nullptr) {
        return nullptr;
    }
    // The 64-bit stride widens both products below. With a stride of 32, a byte offset of 64,
    // first 10 and count 4, the lock starts at byte 384 and covers 128 bytes.
    const uint64_t stride = m_format->GetStride();
    const uint64_t offset = first * stride + m_byteOffset;
    const uint64_t size = count * stride;
    if (size == 0 || offset + size > 0xFFFFFFFFu) {
        return nullptr;
    }
    return buffer->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), flags);
}

void VertexBufferHandle::Unlock() {
    if (IRALVertexBuffer* buffer = GetBuffer()) {
        buffer->Unlock();
    }
}

bool VertexBufferHandle::Bind() {
    IRALVertexBuffer* buffer = GetBuffer();
    if (buffer == nullptr || m_format == nullptr) {
        return false;
    }
    buffer->SetStreamSource(0, m_format->GetStride());
    // The registry needs no null test here, because GetBuffer returns a buffer only when there is
    // one.
    return m_format->Apply(m_registry->GetDevice());
}

IRALIndexBuffer* IndexBufferHandle::GetBuffer() const {
    return m_registry != nullptr ? m_registry->GetIndexBuffer(m_bufferId) : nullptr;
}

void IndexBufferHandle::Release() {
    if (m_registry != nullptr && m_bufferId >= 0) {
        m_registry->ReleaseIndexBuffer(m_bufferId);
    }
    m_bufferId = -1;
}

void* IndexBufferHandle::Lock(uint32_t first, uint32_t count, int32_t flags) {
    IRALIndexBuffer* buffer = GetBuffer();
    if (count == 0 || buffer == nullptr) {
        return nullptr;
    }
    // The same arithmetic as for vertices with a fixed stride of two: first 6 and count 3 with no
    // byte offset lock bytes 12 to 17.
    const uint64_t offset = static_cast<uint64_t>(first) * 2u + m_byteOffset;
    const uint64_t size = static_cast<uint64_t>(count) * 2u;
    if (offset + size > 0xFFFFFFFFu) {
        return nullptr;
    }
    return buffer->Lock(static_cast<uint32_t>(offset), static_cast<uint32_t>(size), flags);
}

void IndexBufferHandle::Unlock() {
    if (IRALIndexBuffer* buffer = GetBuffer()) {
        buffer->Unlock();
    }
}

bool IndexBufferHandle::Bind() {
    IRALIndexBuffer* buffer = GetBuffer();
    if (buffer == nullptr) {
        return false;
    }
    buffer->SetIndices();
    return true;
}
