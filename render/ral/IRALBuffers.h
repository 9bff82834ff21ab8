#pragma once

#include <cstdint>

// Lock modes of every buffer lock.
namespace RALLockMode {
inline constexpr int32_t None = 0;
inline constexpr int32_t Discard = 1;
inline constexpr int32_t NoOverwrite = 2;
inline constexpr int32_t ReadOnly = 3;
} // namespace RALLockMode

class IRALVertexBuffer {
public:
    virtual ~IRALVertexBuffer() = default;
    // Write-only in the default pool, for per-frame refills.
    virtual bool CreateDynamic(uint32_t size) = 0;
    virtual bool Create(uint32_t size, bool writeOnly, bool managed) = 0;
    virtual bool Release() = 0;
    virtual bool NeedsRecreate() const = 0;
    virtual void SetNeedsRecreate(bool needs) = 0;
    virtual void SetStreamSource(uint32_t stream, uint32_t stride) = 0;
    void* LockAll(int32_t mode) { return Lock(0, 0, mode); }
    // Size 0 locks to the end; null without a buffer or when the lock fails.
    virtual void* Lock(uint32_t offset, uint32_t size, int32_t mode) = 0;
    virtual void Unlock() = 0;
    // Default-pool buffers must be made again after the reset.
    virtual void OnDeviceLost() = 0;
    // Called by the owners after a reset; nothing to do here.
    virtual void OnDeviceReset() = 0;
    // Discards the old contents, copies and binds as stream 0.
    virtual void Fill(const void* data, uint32_t vertexCount, uint32_t stride) = 0;
    virtual bool IsValid() const = 0;
    virtual bool IsDynamic() const = 0;
    virtual uint32_t GetSize() const = 0;
};

// 16-bit indices.
class IRALIndexBuffer {
public:
    virtual ~IRALIndexBuffer() = default;
    virtual bool CreateDynamic(uint32_t size) = 0;
    virtual bool Create(uint32_t size, bool writeOnly, bool managed) = 0;
    virtual bool Release() = 0;
    virtual bool NeedsRecreate() const = 0;
    virtual void SetNeedsRecreate(bool needs) = 0;
    virtual uint32_t GetSize() const = 0;
    virtual void SetIndices() = 0;
    void* LockAll(int32_t mode) { return Lock(0, 0, mode); }
    virtual void* Lock(uint32_t offset, uint32_t size, int32_t mode) = 0;
    virtual void Unlock() = 0;
    virtual void OnDeviceLost() = 0;
    virtual void OnDeviceReset() = 0;
    // Copies from the start and binds as the device's indices.
    virtual void Fill(const void* data, uint32_t byteCount) = 0;
};
