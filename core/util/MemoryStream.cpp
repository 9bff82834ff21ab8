/*
 * Copies to and from a fixed block through a cursor. The position is not stored but follows from
 * m_size minus m_remaining, so cursor and remaining count must change together. Read and Write
 * clamp and copy, then leave the move to Advance. The flags are set only once a block is held.
 */
#include "core/util/MemoryStream.h"

#include <algorithm>
#include <cstring>

MemoryStream::MemoryStream(uint32_t size, void* block) {
    // Returning early leaves the member defaults, which mean closed and empty.
    if (block == nullptr) {
        return;
    }
    m_size = size;
    m_block = static_cast<uint8_t*>(block);
    m_cursor = m_block;
    m_remaining = size;
    m_flags = kFlagOpen;
}

MemoryStream::MemoryStream(uint32_t size, uint32_t blockSize, int32_t hint) {
    // Never expose more than the block holds.
    if (blockSize < size) {
        return;
    }
    m_block = static_cast<uint8_t*>(m_allocator.Allocate(blockSize, hint));
    if (m_block == nullptr) {
        return;
    }
    m_size = size;
    m_cursor = m_block;
    m_remaining = size;
    m_flags = kFlagOpen | kFlagOwned;
}

MemoryStream::~MemoryStream() {
    Close();
}

uint32_t MemoryStream::Advance(uint32_t count) {
    const uint32_t moved = std::min(count, m_remaining);
    m_cursor += moved;
    m_remaining -= moved;
    return moved;
}

uint32_t MemoryStream::Read(void* destination, uint32_t count) {
    const uint32_t copied = std::min(count, m_remaining);
    // The cursor is null when there is no block, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (copied != 0) {
        std::memcpy(destination, m_cursor, copied);
    }
    return Advance(copied);
}

uint32_t MemoryStream::Write(const void* source, uint32_t count) {
    const uint32_t copied = std::min(count, m_remaining);
    if (copied != 0) {
        std::memcpy(m_cursor, source, copied);
    }
    return Advance(copied);
}

bool MemoryStream::Seek(int32_t offset, int32_t origin) {
    // Worked out in 64 bits so that no offset can wrap past either end.
    int64_t base = Tell();
    if (origin == kSeekBegin) {
        base = 0;
    } else if (origin == kSeekEnd) {
        base = m_size;
    }
    // Size 100, position 90 and offset 20 from the current position give 110, clamped to 100 with
    // nothing remaining.
    const int64_t position = std::clamp<int64_t>(base + offset, 0, m_size);
    m_remaining = m_size - static_cast<uint32_t>(position);
    if (m_block != nullptr) {
        m_cursor = m_block + position;
    }
    return true;
}

void MemoryStream::Close() {
    // Has to come before the flags are cleared, since ownership is read from them. Clearing them
    // makes a second Close, such as the destructor's, free nothing.
    if (OwnsBlock()) {
        m_allocator.Free(m_block);
        m_block = nullptr;
    }
    m_flags = 0;
    m_size = 0;
    m_remaining = 0;
    m_cursor = m_block;
}
