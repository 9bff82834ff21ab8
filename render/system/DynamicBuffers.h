#pragma once

#include <cstdint>

class IRALDevice;
class IRALIndexBuffer;
class IRALVertexBuffer;

// One shared vertex buffer that transient geometry (interface, particles, debug shapes) is
// appended to with no-overwrite locks; it is discarded when full and at the start of every
// frame, so the device never waits for a draw still reading it.
class DynamicVertexBuffer {
public:
    static constexpr uint32_t kInitialCapacity = 0x80000;

    explicit DynamicVertexBuffer(IRALDevice* device) : m_device(device) {}
    ~DynamicVertexBuffer();
    DynamicVertexBuffer(const DynamicVertexBuffer&) = delete;
    DynamicVertexBuffer& operator=(const DynamicVertexBuffer&) = delete;

    // Room for count vertices of the stride; answers the index of the first one (the write
    // offset is rounded up to the stride), or -1 for no room, no buffer or a failed lock.
    int32_t Lock(uint32_t count, uint32_t stride, void** out);
    void Unlock();
    // Stream 0 with the stride.
    void Bind(uint32_t stride);
    // A new capacity in bytes: the buffer is made again.
    void Resize(uint32_t bytes);
    // Device loss drops the buffer; the reset makes it again.
    void Release();
    void Restore();
    void ResetOffset() { m_offset = 0; }

    uint32_t GetOffset() const { return m_offset; }
    uint32_t GetCapacity() const { return m_capacity; }
    IRALVertexBuffer* GetBuffer() const { return m_buffer; }

private:
    bool Reserve(uint32_t bytes);
    bool CreateBuffer();
    void DeleteBuffer();

    IRALVertexBuffer* m_buffer = nullptr;
    uint32_t m_offset = 0;
    uint32_t m_capacity = kInitialCapacity;
    IRALDevice* m_device;
};

// The same for 16-bit indices; offsets and capacity count indices.
class DynamicIndexBuffer {
public:
    static constexpr uint32_t kInitialCapacity = 0xFFFF;

    explicit DynamicIndexBuffer(IRALDevice* device) : m_device(device) {}
    ~DynamicIndexBuffer();
    DynamicIndexBuffer(const DynamicIndexBuffer&) = delete;
    DynamicIndexBuffer& operator=(const DynamicIndexBuffer&) = delete;

    // The first index of count; -1 for a zero count or no room; 0 with a null pointer when
    // the device lock fails.
    int32_t Lock(uint32_t count, void** out);
    void Unlock();
    void Bind();
    // Copies from the buffer's start, making the buffer first when needed.
    void Fill(const void* data, uint32_t bytes);
    void Resize(uint32_t count);
    void Release();
    void Restore();
    void ResetOffset() { m_offset = 0; }

    uint32_t GetOffset() const { return m_offset; }
    uint32_t GetCapacity() const { return m_capacity; }
    IRALIndexBuffer* GetBuffer() const { return m_buffer; }

private:
    bool Reserve(uint32_t count);
    bool CreateBuffer();
    void DeleteBuffer();

    IRALDevice* m_device;
    IRALIndexBuffer* m_buffer = nullptr;
    uint32_t m_offset = 0;
    uint32_t m_capacity = kInitialCapacity;
};

// The render system's shared buffers; null while no render system exists.
DynamicVertexBuffer* GetSharedDynamicVertexBuffer();
DynamicIndexBuffer* GetSharedDynamicIndexBuffer();
