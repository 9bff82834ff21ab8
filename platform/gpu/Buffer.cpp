/*
 * Keeps vertex and index data in plain memory and lends out pointers into it. Lock checks the
 * range and counts, Unlock counts down, and the contents-lost mark is set by DropContents and
 * cleared by the next writable lock.
 */
#include "platform/gpu/Buffer.h"

#include <cstring>

namespace amv::gpu {

Buffer::Buffer(Device* device, ResourceKind kind, uint32_t length, uint32_t usage, Pool pool)
    : Resource(device, kind, pool, usage), m_bytes(length) {}

Result Buffer::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    if (out == nullptr) {
        return Result::InvalidCall;
    }
    *out = nullptr;
    const uint64_t length = m_bytes.size();
    // The sum is taken in 64 bits: in 32, offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 and
    // pass.
    if (offset > length || (size != 0 && uint64_t{offset} + size > length)) {
        return Result::InvalidCall;
    }
    if (size == 0 && offset == length) {
        return Result::InvalidCall;
    }
    // Read-only and discard contradict each other whatever the buffer; that is a caller's fault.
    if ((flags & LockFlag::ReadOnly) != 0 && (flags & LockFlag::Discard) != 0) {
        return Result::InvalidCall;
    }
    ++m_lockCount;
    // What the caller asked for, honoured or not: tests of the renderer check its hints.
    m_lastLockFlags = flags;
    // A writable lock counts as refilling the buffer, even if the caller writes just part of it.
    if ((flags & LockFlag::ReadOnly) == 0) {
        SetContentsLost(false);
    }
    *out = m_bytes.data() + offset;
    return Result::Ok;
}

Result Buffer::Unlock() {
    if (m_lockCount == 0) {
        return Result::InvalidCall;
    }
    --m_lockCount;
    return Result::Ok;
}

void Buffer::DropContents() {
    // Zeroed in place, so the length, lock count and earlier pointers stay as they were.
    std::memset(m_bytes.data(), 0, m_bytes.size());
    SetContentsLost(true);
}

VertexBuffer* VertexBuffer::Create(Device* device, uint32_t length, uint32_t usage, Pool pool) {
    if (length == 0) {
        return nullptr;
    }
    return new VertexBuffer(device, length, usage, pool);
}

IndexBuffer* IndexBuffer::Create(Device* device, uint32_t length, uint32_t usage, Format format,
                                 Pool pool) {
    if (length == 0 || format != Format::Index16) {
        return nullptr;
    }
    return new IndexBuffer(device, length, usage, pool);
}

} // namespace amv::gpu
