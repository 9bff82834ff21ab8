/*
 * Gives the engine's vertex and index buffers their storage on the graphics device. Both classes
 * create through the shared Make, which differs only in the maker function it is handed, and both
 * lock, unlock and release through the same base. Data goes in by Lock, a copy and Unlock; Fill
 * does all three and then binds the buffer for drawing. The native device is asked for at each
 * use, so without one a creation fails and a bind does nothing. After a device loss an unmanaged
 * buffer is only marked, and its owner has to create it again.
 */
#include "render/ral/d3d/RALBuffersD3D.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/Device.h"
#include "render/ral/d3d/RALDeviceD3D.h"

#include <cstring>

using amv::gpu::Pool;
using amv::gpu::Result;

namespace {

uint32_t LockFlags(int32_t mode) {
    switch (mode) {
    case RALLockMode::Discard:
        return amv::gpu::LockFlag::Discard;
    case RALLockMode::NoOverwrite:
        return amv::gpu::LockFlag::NoOverwrite;
    case RALLockMode::ReadOnly:
        return amv::gpu::LockFlag::ReadOnly;
    // RALLockMode::None and any mode not listed lock without flags.
    default:
        return 0;
    }
}

uint32_t Usage(bool dynamic, bool writeOnly) {
    return (dynamic ? amv::gpu::Usage::Dynamic : 0) | (writeOnly ? amv::gpu::Usage::WriteOnly : 0);
}

// Returns the buffer as its base type so that Make can treat both kinds alike. GetNative casts it
// back, which holds only because each class passes its own maker to Make.
amv::gpu::Buffer* MakeVertexBuffer(amv::gpu::Device* device, uint32_t size, uint32_t usage,
                                   bool managed) {
    amv::gpu::VertexBuffer* buffer = nullptr;
    return device->CreateVertexBuffer(size, usage, managed ? Pool::Managed : Pool::Default,
                                      &buffer) == Result::Ok
               ? buffer
               : nullptr;
}

amv::gpu::Buffer* MakeIndexBuffer(amv::gpu::Device* device, uint32_t size, uint32_t usage,
                                  bool managed) {
    amv::gpu::IndexBuffer* buffer = nullptr;
    return device->CreateIndexBuffer(size, usage, amv::gpu::Format::Index16,
                                     managed ? Pool::Managed : Pool::Default, &buffer) == Result::Ok
               ? buffer
               : nullptr;
}

} // namespace

// --- Shared

RALNativeBufferD3D::~RALNativeBufferD3D() {
    ReleaseNative();
}

bool RALNativeBufferD3D::Make(uint32_t size, bool dynamic, bool writeOnly, bool managed,
                              Maker maker) {
    if (size == 0) {
        return false;
    }
    // The old buffer goes before the new one is made, so the two never take up memory together.
    if (m_buffer != nullptr && m_size != 0) {
        ReleaseNative();
    }
    amv::gpu::Device* device = m_device->GetNativeDevice();
    m_buffer =
        device != nullptr ? maker(device, size, Usage(dynamic, writeOnly), managed) : nullptr;
    // By now the old buffer is gone, so a failed Make leaves no storage and the placement flags of
    // a new object.
    if (m_buffer == nullptr) {
        ReleaseNative();
        return false;
    }
    m_managed = managed;
    m_dynamic = dynamic;
    m_writeOnly = writeOnly;
    m_size = size;
    return true;
}

// Puts size and flags back to their starting values, so a second call changes nothing.
// m_needsRecreate is left alone; SetNeedsRecreate clears it.
void RALNativeBufferD3D::ReleaseNative() {
    if (m_buffer != nullptr) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    m_size = 0;
    m_dynamic = false;
    m_writeOnly = true;
    m_managed = true;
}

void* RALNativeBufferD3D::LockNative(uint32_t offset, uint32_t size, int32_t mode) {
    void* bits = nullptr;
    if (m_buffer == nullptr || m_buffer->Lock(offset, size, &bits, LockFlags(mode)) != Result::Ok) {
        // Null covers both a missing buffer and a refused lock, so callers test the pointer before
        // writing and unlock only after a success.
        return nullptr;
    }
    return bits;
}

void RALNativeBufferD3D::UnlockNative() {
    if (m_buffer != nullptr) {
        m_buffer->Unlock();
    }
}

void RALNativeBufferD3D::MarkLost() {
    // Managed buffers come back by themselves.
    if (!m_managed) {
        m_needsRecreate = true;
    }
}

// --- Vertex buffer

bool RALVertexBufferD3D::CreateDynamic(uint32_t size) {
    return Make(size, true, true, false, MakeVertexBuffer);
}

bool RALVertexBufferD3D::Create(uint32_t size, bool writeOnly, bool managed) {
    return Make(size, false, writeOnly, managed, MakeVertexBuffer);
}

bool RALVertexBufferD3D::Release() {
    ReleaseNative();
    return true;
}

amv::gpu::VertexBuffer* RALVertexBufferD3D::GetNative() const {
    return static_cast<amv::gpu::VertexBuffer*>(m_buffer);
}

void RALVertexBufferD3D::SetStreamSource(uint32_t stream, uint32_t stride) {
    if (amv::gpu::Device* device = m_device->GetNativeDevice()) {
        device->SetStreamSource(stream, GetNative(), 0, stride);
    }
}

void* RALVertexBufferD3D::Lock(uint32_t offset, uint32_t size, int32_t mode) {
    return LockNative(offset, size, mode);
}

// Writes from the start of the buffer and binds it to stream 0. Four vertices of 24 bytes copy 96
// bytes. If the lock fails, the earlier binding stays.
void RALVertexBufferD3D::Fill(const void* data, uint32_t vertexCount, uint32_t stride) {
    const uint32_t bytes = vertexCount * stride;
    void* bits = Lock(0, bytes, RALLockMode::Discard);
    if (bits == nullptr) {
        return;
    }
    std::memcpy(bits, data, bytes);
    Unlock();
    SetStreamSource(0, stride);
}

// --- Index buffer

bool RALIndexBufferD3D::CreateDynamic(uint32_t size) {
    return Make(size, true, true, false, MakeIndexBuffer);
}

bool RALIndexBufferD3D::Create(uint32_t size, bool writeOnly, bool managed) {
    return Make(size, false, writeOnly, managed, MakeIndexBuffer);
}

bool RALIndexBufferD3D::Release() {
    ReleaseNative();
    return true;
}

amv::gpu::IndexBuffer* RALIndexBufferD3D::GetNative() const {
    return static_cast<amv::gpu::IndexBuffer*>(m_buffer);
}

void RALIndexBufferD3D::SetIndices() {
    if (amv::gpu::Device* device = m_device->GetNativeDevice()) {
        device->SetIndices(GetNative());
    }
}

void* RALIndexBufferD3D::Lock(uint32_t offset, uint32_t size, int32_t mode) {
    return LockNative(offset, size, mode);
}

// Takes a byte count, not an index count: six 16-bit indices are 12 bytes.
void RALIndexBufferD3D::Fill(const void* data, uint32_t byteCount) {
    void* bits = Lock(0, byteCount, RALLockMode::None);
    if (bits == nullptr) {
        return;
    }
    std::memcpy(bits, data, byteCount);
    Unlock();
    SetIndices();
}
