/*
 * Declares the two device buffers and the base that does their work. The base owns the native
 * buffer and knows how it was placed, while the derived classes supply the engine's interface and
 * the native type. A buffer object starts empty, gets storage from Create or CreateDynamic, and
 * can be given new storage later by calling either again. The needs-recreate flag links a device
 * loss to the owner that must refill the buffer.
 */
#pragma once

#include "render/ral/IRALBuffers.h"

#include <cstdint>

class RALDeviceD3D;

namespace amv::gpu {
class Buffer;
class Device;
class IndexBuffer;
class VertexBuffer;
} // namespace amv::gpu

// What vertex and index buffers share: the device buffer, its size and how it was placed.
// A new one has no storage, is write-only and managed.
class RALNativeBufferD3D {
public:
    // Copying is barred because two objects would release the same native buffer.
    RALNativeBufferD3D(const RALNativeBufferD3D&) = delete;
    RALNativeBufferD3D& operator=(const RALNativeBufferD3D&) = delete;

    bool IsWriteOnly() const { return m_writeOnly; }
    bool IsManaged() const { return m_managed; }

protected:
    // Makes a buffer of the size, usage and pool; null on failure.
    using Maker = amv::gpu::Buffer* (*)(amv::gpu::Device* device, uint32_t size, uint32_t usage,
                                        bool managed);

    explicit RALNativeBufferD3D(RALDeviceD3D* device) : m_device(device) {}
    // Protected and not virtual: a buffer cannot be deleted through this base, only through its
    // own class or interface.
    ~RALNativeBufferD3D();

    // Size 0 fails and keeps what is there; an existing buffer is given up first.
    bool Make(uint32_t size, bool dynamic, bool writeOnly, bool managed, Maker maker);
    void ReleaseNative();
    void* LockNative(uint32_t offset, uint32_t size, int32_t mode);
    void UnlockNative();
    void MarkLost();

    // Not owned. It is used by every creation and bind, so the device object must outlive those
    // calls.
    RALDeviceD3D* m_device;
    // Owned from a successful Make until ReleaseNative, which the destructor also calls.
    amv::gpu::Buffer* m_buffer = nullptr;
    uint32_t m_size = 0;
    bool m_writeOnly = true;
    bool m_dynamic = false;
    bool m_managed = true;
    // Set by MarkLost for unmanaged buffers only, and still set after a new Make until
    // SetNeedsRecreate(false).
    bool m_needsRecreate = false;
};

class RALVertexBufferD3D final : public IRALVertexBuffer, public RALNativeBufferD3D {
public:
    explicit RALVertexBufferD3D(RALDeviceD3D* device) : RALNativeBufferD3D(device) {}

    bool CreateDynamic(uint32_t size) override;
    bool Create(uint32_t size, bool writeOnly, bool managed) override;
    bool Release() override;
    bool NeedsRecreate() const override { return m_needsRecreate; }
    void SetNeedsRecreate(bool needs) override { m_needsRecreate = needs; }
    void SetStreamSource(uint32_t stream, uint32_t stride) override;
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override;
    void Unlock() override { UnlockNative(); }
    void OnDeviceLost() override { MarkLost(); }
    // Nothing is rebuilt here; that is left to whoever reads NeedsRecreate, since the contents are
    // not kept in this object.
    void OnDeviceReset() override {}
    void Fill(const void* data, uint32_t vertexCount, uint32_t stride) override;
    bool IsValid() const override { return m_buffer != nullptr && m_size != 0; }
    bool IsDynamic() const override { return m_dynamic; }
    uint32_t GetSize() const override { return m_size; }

    amv::gpu::VertexBuffer* GetNative() const;
};

class RALIndexBufferD3D final : public IRALIndexBuffer, public RALNativeBufferD3D {
public:
    explicit RALIndexBufferD3D(RALDeviceD3D* device) : RALNativeBufferD3D(device) {}

    bool CreateDynamic(uint32_t size) override;
    bool Create(uint32_t size, bool writeOnly, bool managed) override;
    bool Release() override;
    bool NeedsRecreate() const override { return m_needsRecreate; }
    void SetNeedsRecreate(bool needs) override { m_needsRecreate = needs; }
    uint32_t GetSize() const override { return m_size; }
    void SetIndices() override;
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override;
    void Unlock() override { UnlockNative(); }
    void OnDeviceLost() override { MarkLost(); }
    void OnDeviceReset() override {}
    void Fill(const void* data, uint32_t byteCount) override;

    bool IsDynamic() const { return m_dynamic; }
    amv::gpu::IndexBuffer* GetNative() const;
};
