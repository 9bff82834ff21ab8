#pragma once

#include "platform/gpu/Resource.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amv::gpu {

// Bytes of vertex or index data with locks. Locks nest, as on the real platform.
class Buffer : public Resource {
public:
    uint32_t GetLength() const { return static_cast<uint32_t>(m_bytes.size()); }

    // Size 0 locks from offset to the end. Ranges past the end are refused, and read-only
    // excludes discard. Discard and no-overwrite are hints: memory is never renamed here, so
    // every lock keeps the contents, and a static buffer locked with them is simply locked.
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags);
    Result Unlock();
    bool IsLocked() const { return m_lockCount != 0; }
    // The flags of the last successful lock, as passed (hints ignored or not).
    uint32_t GetLastLockFlags() const { return m_lastLockFlags; }

    const uint8_t* Bytes() const { return m_bytes.data(); }

protected:
    Buffer(Device* device, ResourceKind kind, uint32_t length, uint32_t usage, Pool pool);

private:
    void DropContents() override;

    std::vector<uint8_t> m_bytes;
    uint32_t m_lockCount = 0;
    uint32_t m_lastLockFlags = 0;
};

class VertexBuffer final : public Buffer {
public:
    // Null for length 0.
    static VertexBuffer* Create(Device* device, uint32_t length, uint32_t usage, Pool pool);

private:
    VertexBuffer(Device* device, uint32_t length, uint32_t usage, Pool pool)
        : Buffer(device, ResourceKind::VertexBuffer, length, usage, pool) {}
};

// 16-bit indices only: every mesh of the game fits them.
class IndexBuffer final : public Buffer {
public:
    Format GetFormat() const { return Format::Index16; }
    // Null for length 0 or any index format but 16 bits.
    static IndexBuffer* Create(Device* device, uint32_t length, uint32_t usage, Format format,
                               Pool pool);

private:
    IndexBuffer(Device* device, uint32_t length, uint32_t usage, Pool pool)
        : Buffer(device, ResourceKind::IndexBuffer, length, usage, pool) {}
};

} // namespace amv::gpu
