/*
 * Wraps a stream and keeps its own position beside it, advanced by the bytes each read returns and
 * set by each successful seek. Skip and RewindToMark are absolute seeks from the beginning, so the
 * stream must not be moved by others in between.
 */
#include "resources/database/ResourceStreamReader.h"

#include "core/util/IKRStream.h"

#include <limits>

ResourceStreamReader::ResourceStreamReader(IKRStream& stream)
    : m_stream(stream), m_position(stream.IsOpen() ? stream.Tell() : 0) {}

bool ResourceStreamReader::IsOk() const {
    return m_ok && m_stream.IsOpen();
}

uint32_t ResourceStreamReader::Read(void* buffer, uint32_t count) {
    const uint32_t read = m_stream.IsOpen() ? m_stream.Read(buffer, count) : 0;
    m_position += read;
    m_ok = read == count;
    // With the mark at 100 and a limit of 50, position 150 keeps the mark and 151 drops it.
    if (m_marked && m_position - m_mark > m_markLimit) {
        m_marked = false;
    }
    return read;
}

bool ResourceStreamReader::Skip(uint32_t count) {
    // The sum is taken in 64 bits because 32 would wrap: position 10 plus 4294967295 would become
    // 9. Seek takes a signed offset, hence the upper bound.
    const uint64_t target = uint64_t{m_position} + count;
    if (target > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
        !m_stream.Seek(static_cast<int32_t>(target), IKRStream::kSeekBegin)) {
        m_ok = false;
        return false;
    }
    m_position = static_cast<uint32_t>(target);
    return true;
}

bool ResourceStreamReader::SetMark(uint32_t limit) {
    if (limit > kMaxMarkLimit) {
        return false;
    }
    m_mark = m_position;
    m_markLimit = limit;
    m_marked = true;
    return true;
}

bool ResourceStreamReader::RewindToMark() {
    if (m_marked && m_mark <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) &&
        m_stream.Seek(static_cast<int32_t>(m_mark), IKRStream::kSeekBegin)) {
        // The mark stays set, so the same stretch can be read again.
        m_position = m_mark;
        return true;
    }
    m_ok = false;
    return false;
}

bool ResourceStreamReader::ReadRest(std::vector<uint8_t>& out) {
    out.clear();
    const uint32_t size = m_stream.IsOpen() ? m_stream.Size() : 0;
    if (!m_stream.IsOpen() || size < m_position) {
        m_ok = false;
        return false;
    }
    out.resize(size - m_position);
    // At the exact end nothing is read and the empty result counts as success.
    if (!out.empty() && Read(out.data(), static_cast<uint32_t>(out.size())) != out.size()) {
        out.clear();
        return false;
    }
    return true;
}
