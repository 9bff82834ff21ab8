#pragma once

#include "render/ral/IRALBuffers.h"

class RALDeviceD3D;

namespace amv::gpu {
class Buffer;
class IndexBuffer;
class VertexBuffer;
} // namespace amv::gpu

class RALVertexBufferD3D final : public IRALVertexBuffer {
public:
    explicit RALVertexBufferD3D(RALDeviceD3D* device) : m_device(device) {}
    ~RALVertexBufferD3D() override;
    RALVertexBufferD3D(const RALVertexBufferD3D&) = delete;
    RALVertexBufferD3D& operator=(const RALVertexBufferD3D&) = delete;

    bool CreateDynamic(uint32_t size) override;
    bool Create(uint32_t size, bool writeOnly, bool managed) override;
    bool Release() override;
    bool NeedsRecreate() const override { return m_needsRecreate; }
    void SetNeedsRecreate(bool needs) override { m_needsRecreate = needs; }
    void SetStreamSource(uint32_t stream, uint32_t stride) override;
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override;
    void Unlock() override;
    void OnDeviceLost() override;
    void OnDeviceReset() override {}
    void Fill(const void* data, uint32_t vertexCount, uint32_t stride) override;
    bool IsValid() const override { return m_buffer != nullptr && m_size != 0; }
    bool IsDynamic() const override { return m_dynamic; }
    uint32_t GetSize() const override { return m_size; }

    bool IsWriteOnly() const { return m_writeOnly; }
    bool IsManaged() const { return m_managed; }
    amv::gpu::VertexBuffer* GetNative() const { return m_buffer; }

private:
    bool Make(uint32_t size, uint32_t usage, bool managed, bool dynamic, bool writeOnly);

    amv::gpu::VertexBuffer* m_buffer = nullptr;
    uint32_t m_size = 0;
    bool m_writeOnly = true;
    bool m_dynamic = false;
    bool m_managed = true;
    bool m_needsRecreate = false;
    RALDeviceD3D* m_device;
};

class RALIndexBufferD3D final : public IRALIndexBuffer {
public:
    explicit RALIndexBufferD3D(RALDeviceD3D* device) : m_device(device) {}
    ~RALIndexBufferD3D() override;
    RALIndexBufferD3D(const RALIndexBufferD3D&) = delete;
    RALIndexBufferD3D& operator=(const RALIndexBufferD3D&) = delete;

    bool CreateDynamic(uint32_t size) override;
    bool Create(uint32_t size, bool writeOnly, bool managed) override;
    bool Release() override;
    bool NeedsRecreate() const override { return m_needsRecreate; }
    void SetNeedsRecreate(bool needs) override { m_needsRecreate = needs; }
    uint32_t GetSize() const override { return m_size; }
    void SetIndices() override;
    void* Lock(uint32_t offset, uint32_t size, int32_t mode) override;
    void Unlock() override;
    void OnDeviceLost() override;
    void OnDeviceReset() override {}
    void Fill(const void* data, uint32_t byteCount) override;

    bool IsDynamic() const { return m_dynamic; }
    bool IsManaged() const { return m_managed; }
    amv::gpu::IndexBuffer* GetNative() const { return m_buffer; }

private:
    bool Make(uint32_t size, uint32_t usage, bool managed, bool dynamic, bool writeOnly);

    RALDeviceD3D* m_device;
    amv::gpu::IndexBuffer* m_buffer = nullptr;
    uint32_t m_size = 0;
    bool m_writeOnly = true;
    bool m_dynamic = false;
    bool m_managed = true;
    bool m_needsRecreate = false;
};
