#pragma once

#include "render/system/IndexedObjectTable.h"

#include <cstdint>

class IRALDevice;
class IRALIndexBuffer;
class IRALVertexBuffer;
class VertexFormat;

// A range of vertices in a buffer of the render system's registry.
class VertexBufferHandle {
public:
    VertexBufferHandle(VertexFormat* format, uint32_t vertexCount, int32_t bufferId,
                       uint32_t byteOffset = 0)
        : m_vertexCount(vertexCount), m_format(format), m_bufferId(bufferId),
          m_byteOffset(byteOffset) {}

    uint32_t GetVertexCount() const { return m_vertexCount; }
    VertexFormat* GetFormat() const { return m_format; }
    int32_t GetBufferId() const { return m_bufferId; }
    uint32_t GetByteOffset() const { return m_byteOffset; }

private:
    uint32_t m_vertexCount;
    VertexFormat* m_format;
    int32_t m_bufferId;
    uint32_t m_byteOffset;
};

// A range of 16-bit indices in a buffer of the registry.
class IndexBufferHandle {
public:
    IndexBufferHandle(uint32_t indexCount, int32_t bufferId, uint32_t byteOffset = 0)
        : m_indexCount(indexCount), m_bufferId(bufferId), m_byteOffset(byteOffset) {}

    uint32_t GetIndexCount() const { return m_indexCount; }
    int32_t GetBufferId() const { return m_bufferId; }
    uint32_t GetByteOffset() const { return m_byteOffset; }

private:
    uint32_t m_indexCount;
    int32_t m_bufferId;
    uint32_t m_byteOffset;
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

private:
    IndexedObjectTable<IRALVertexBuffer> m_vertexBuffers{true};
    IndexedObjectTable<IRALIndexBuffer> m_indexBuffers{true};
    IRALDevice* m_device;
};
