#pragma once

#include "render/system/IndexedObjectTable.h"

#include <cstdint>

class IRALDevice;
class IRALIndexBuffer;
class IRALVertexBuffer;
class MeshBufferRegistry;
class VertexFormat;

// A range of vertices in a buffer of the render system's registry. A handle without a
// registry, or whose buffer was released, locks and binds nothing.
class VertexBufferHandle {
public:
    VertexBufferHandle(VertexFormat* format, uint32_t vertexCount, int32_t bufferId,
                       uint32_t byteOffset = 0, MeshBufferRegistry* registry = nullptr)
        : m_vertexCount(vertexCount), m_format(format), m_bufferId(bufferId),
          m_byteOffset(byteOffset), m_registry(registry) {}

    uint32_t GetVertexCount() const { return m_vertexCount; }
    VertexFormat* GetFormat() const { return m_format; }
    int32_t GetBufferId() const { return m_bufferId; }
    uint32_t GetByteOffset() const { return m_byteOffset; }

    // Hands the buffer back to the registry; the handle then refers to nothing.
    void Release();
    // count x stride bytes from vertex first; null for a zero count or a buffer that is gone.
    void* Lock(uint32_t first, uint32_t count, int32_t flags);
    void Unlock();
    // Stream 0 with the format's stride, then the format itself.
    bool Bind();

private:
    IRALVertexBuffer* GetBuffer() const;

    uint32_t m_vertexCount;
    VertexFormat* m_format;
    int32_t m_bufferId;
    uint32_t m_byteOffset;
    MeshBufferRegistry* m_registry;
};

// A range of 16-bit indices in a buffer of the registry.
class IndexBufferHandle {
public:
    IndexBufferHandle(uint32_t indexCount, int32_t bufferId, uint32_t byteOffset = 0,
                      MeshBufferRegistry* registry = nullptr)
        : m_indexCount(indexCount), m_bufferId(bufferId), m_byteOffset(byteOffset),
          m_registry(registry) {}

    uint32_t GetIndexCount() const { return m_indexCount; }
    int32_t GetBufferId() const { return m_bufferId; }
    uint32_t GetByteOffset() const { return m_byteOffset; }

    void Release();
    // count x 2 bytes from index first; null for a zero count or a buffer that is gone.
    void* Lock(uint32_t first, uint32_t count, int32_t flags);
    void Unlock();
    // Sets the buffer as the device's indices.
    bool Bind();

private:
    IRALIndexBuffer* GetBuffer() const;

    uint32_t m_indexCount;
    int32_t m_bufferId;
    uint32_t m_byteOffset;
    MeshBufferRegistry* m_registry;
};

// The device buffers of static meshes, by small id; the mesh drawing code finds them through
// the render system. The registry owns the buffers.
class MeshBufferRegistry {
public:
    explicit MeshBufferRegistry(IRALDevice* device);
    ~MeshBufferRegistry();
    MeshBufferRegistry(const MeshBufferRegistry&) = delete;
    MeshBufferRegistry& operator=(const MeshBufferRegistry&) = delete;

    // A write-only buffer of count x the format's stride bytes, managed when asked; a new
    // handle owned by the caller, or null for a zero count, no format or a buffer the device
    // could not make.
    VertexBufferHandle* CreateVertexBuffer(VertexFormat* format, uint32_t vertexCount,
                                           bool managed);
    IndexBufferHandle* CreateIndexBuffer(uint32_t indexCount, bool managed);
    void ReleaseVertexBuffer(int32_t id);
    void ReleaseIndexBuffer(int32_t id);
    IRALVertexBuffer* GetVertexBuffer(int32_t id) const { return m_vertexBuffers.Get(id); }
    IRALIndexBuffer* GetIndexBuffer(int32_t id) const { return m_indexBuffers.Get(id); }

    void OnDeviceLost();
    void OnDeviceReset();

    uint32_t GetVertexBufferCount() const { return m_vertexBuffers.GetCount(); }
    uint32_t GetIndexBufferCount() const { return m_indexBuffers.GetCount(); }
    IRALDevice* GetDevice() const { return m_device; }

private:
    IndexedObjectTable<IRALVertexBuffer> m_vertexBuffers{true};
    IndexedObjectTable<IRALIndexBuffer> m_indexBuffers{true};
    IRALDevice* m_device;
};
