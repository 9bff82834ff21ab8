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
    default:
        return 0;
    }
}

void* LockBuffer(amv::gpu::Buffer* buffer, uint32_t offset, uint32_t size, int32_t mode) {
    void* bits = nullptr;
    if (buffer == nullptr || buffer->Lock(offset, size, &bits, LockFlags(mode)) != Result::Ok) {
        return nullptr;
    }
    return bits;
}

constexpr uint32_t kDynamicUsage = amv::gpu::Usage::Dynamic | amv::gpu::Usage::WriteOnly;

} // namespace

// --- Vertex buffer

RALVertexBufferD3D::~RALVertexBufferD3D() {
    Release();
}

bool RALVertexBufferD3D::Make(uint32_t size, uint32_t usage, bool managed, bool dynamic,
                              bool writeOnly) {
    if (size == 0) {
        return false;
    }
    if (IsValid()) {
        Release();
    }
    amv::gpu::Device* device = m_device->GetNativeDevice();
    if (device == nullptr ||
        device->CreateVertexBuffer(size, usage, managed ? Pool::Managed : Pool::Default,
                                   &m_buffer) != Result::Ok) {
        m_buffer = nullptr;
        Release();
        return false;
    }
    m_managed = managed;
    m_dynamic = dynamic;
    m_writeOnly = writeOnly;
    m_size = size;
    return true;
}

bool RALVertexBufferD3D::CreateDynamic(uint32_t size) {
    return Make(size, kDynamicUsage, false, true, true);
}

bool RALVertexBufferD3D::Create(uint32_t size, bool writeOnly, bool managed) {
    return Make(size, writeOnly ? amv::gpu::Usage::WriteOnly : 0, managed, false, writeOnly);
}

bool RALVertexBufferD3D::Release() {
    if (m_buffer != nullptr) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    m_size = 0;
    m_dynamic = false;
    m_writeOnly = true;
    m_managed = true;
    return true;
}

void RALVertexBufferD3D::SetStreamSource(uint32_t stream, uint32_t stride) {
    if (amv::gpu::Device* device = m_device->GetNativeDevice()) {
        device->SetStreamSource(stream, m_buffer, 0, stride);
    }
}

void* RALVertexBufferD3D::Lock(uint32_t offset, uint32_t size, int32_t mode) {
    return LockBuffer(m_buffer, offset, size, mode);
}

void RALVertexBufferD3D::Unlock() {
    if (m_buffer != nullptr) {
        m_buffer->Unlock();
    }
}

void RALVertexBufferD3D::OnDeviceLost() {
    if (!m_managed) {
        m_needsRecreate = true;
    }
}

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

RALIndexBufferD3D::~RALIndexBufferD3D() {
    Release();
}

bool RALIndexBufferD3D::Make(uint32_t size, uint32_t usage, bool managed, bool dynamic,
                             bool writeOnly) {
    if (size == 0) {
        return false;
    }
    if (m_buffer != nullptr && m_size != 0) {
        Release();
    }
    amv::gpu::Device* device = m_device->GetNativeDevice();
    if (device == nullptr || device->CreateIndexBuffer(size, usage, amv::gpu::Format::Index16,
                                                       managed ? Pool::Managed : Pool::Default,
                                                       &m_buffer) != Result::Ok) {
        m_buffer = nullptr;
        Release();
        return false;
    }
    m_managed = managed;
    m_dynamic = dynamic;
    m_writeOnly = writeOnly;
    m_size = size;
    return true;
}

bool RALIndexBufferD3D::CreateDynamic(uint32_t size) {
    return Make(size, kDynamicUsage, false, true, true);
}

bool RALIndexBufferD3D::Create(uint32_t size, bool writeOnly, bool managed) {
    return Make(size, writeOnly ? amv::gpu::Usage::WriteOnly : 0, managed, false, writeOnly);
}

bool RALIndexBufferD3D::Release() {
    if (m_buffer != nullptr) {
        m_buffer->Release();
        m_buffer = nullptr;
    }
    m_size = 0;
    m_dynamic = false;
    m_writeOnly = true;
    m_managed = true;
    return true;
}

void RALIndexBufferD3D::SetIndices() {
    if (amv::gpu::Device* device = m_device->GetNativeDevice()) {
        device->SetIndices(m_buffer);
    }
}

void* RALIndexBufferD3D::Lock(uint32_t offset, uint32_t size, int32_t mode) {
    return LockBuffer(m_buffer, offset, size, mode);
}

void RALIndexBufferD3D::Unlock() {
    if (m_buffer != nullptr) {
        m_buffer->Unlock();
    }
}

void RALIndexBufferD3D::OnDeviceLost() {
    if (!m_managed) {
        m_needsRecreate = true;
    }
}

void RALIndexBufferD3D::Fill(const void* data, uint32_t byteCount) {
    void* bits = Lock(0, byteCount, RALLockMode::None);
    if (bits == nullptr) {
        return;
    }
    std::memcpy(bits, data, byteCount);
    Unlock();
    SetIndices();
}
