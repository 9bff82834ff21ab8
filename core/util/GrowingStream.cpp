/*
 * Keeps one cursor for reads and writes over the vector, so reading back what was just written
 * needs a Seek first.
 */
#include "core/util/GrowingStream.h"

#include <algorithm>
#include <cstring>

uint32_t GrowingStream::Read(void* destination, uint32_t count) {
    // With 10 bytes, the cursor at 8 and a count of 5, this gives 2.
    const uint32_t n = std::min<uint32_t>(count, Size() - std::min(m_position, Size()));
    if (n != 0) {
        std::memcpy(destination, m_bytes.data() + m_position, n);
        m_position += n;
    }
    return n;
}

uint32_t GrowingStream::Write(const void* source, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    // Grows only for the part past the end: 10 bytes, cursor 8, count 5 resizes to 13 and
    // overwrites the last two.
    if (m_position + static_cast<size_t>(count) > m_bytes.size()) {
        m_bytes.resize(m_position + static_cast<size_t>(count));
    }
    std::memcpy(m_bytes.data() + m_position, source, count);
    m_position += count;
    return count;
}

bool GrowingStream::Seek(int32_t offset, int32_t origin) {
    const int64_t base = origin == kSeekBegin ? 0 : origin == kSeekEnd ? Size() : m_position;
    const int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(Size())) {
        return false;
    }
    m_position = static_cast<uint32_t>(target);
    return true;
}
