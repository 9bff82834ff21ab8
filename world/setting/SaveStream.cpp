/*
 * Supplies record buffers from the heap and a save stream held in memory. Writes append at the end
 * of the bytes while reads advance a separate position, so a section can be written and then read
 * back from its start.
 */
#include "world/setting/SaveStream.h"

#include <cstring>
#include <new>

std::unique_ptr<RecordByteBuffer> HeapByteBufferPool::Take(int32_t /*pool*/, uint32_t size) {
    return std::unique_ptr<RecordByteBuffer>(new (std::nothrow) RecordByteBuffer(size));
}

HeapByteBufferPool& HeapByteBufferPool::Instance() {
    static HeapByteBufferPool pool;
    return pool;
}

bool MemorySaveStream::WriteInt32(int32_t value) {
    // Shifting the unsigned form keeps the byte order independent of the platform: 513 is written
    // as 1, 2, 0, 0.
    const auto bits = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    return WriteBytes(bytes, 4);
}

bool MemorySaveStream::WriteBytes(const void* data, uint32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
    return true;
}

bool MemorySaveStream::ReadInt32(int32_t& value) {
    uint8_t bytes[4];
    if (!ReadBytes(bytes, 4)) {
        return false;
    }
    value = static_cast<int32_t>(
        static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
    return true;
}

bool MemorySaveStream::ReadBytes(void* data, uint32_t size) {
    // Checked before copying, so a short read moves neither the position nor the caller's data.
    if (size > BytesLeft()) {
        return false;
    }
    if (size != 0) {
        std::memcpy(data, m_bytes.data() + m_read, size);
    }
    m_read += size;
    return true;
}
