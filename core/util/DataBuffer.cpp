#include "core/util/DataBuffer.h"

#include "core/util/IKRStream.h"

#include <cstring>

DataBuffer::~DataBuffer() {
    Clear();
}

void DataBuffer::Clear() {
    m_allocator.Free(m_block);
    m_block = nullptr;
    m_bytesRead = 0;
}

bool DataBuffer::ReadFrom(IKRStream& stream, int32_t hint) {
    Clear();
    // A stream that holds nothing is a failed read, not an empty file.
    if (!stream.IsOpen()) {
        return false;
    }
    const uint32_t size = stream.Size();
    if (size >= AlignedAllocator::kFirstRefusedSize - kPadding) {
        return false;
    }
    const uint32_t blockSize = size + kPadding;
    m_block = static_cast<uint8_t*>(m_allocator.Allocate(blockSize, hint));
    if (m_block == nullptr) {
        return false;
    }
    // A stream may hand out less than asked per call (an overlapped file, a package entry).
    while (m_bytesRead < size) {
        const uint32_t got = stream.Read(m_block + m_bytesRead, size - m_bytesRead);
        if (got == 0 || got > size - m_bytesRead) {
            break;
        }
        m_bytesRead += got;
    }
    // Whatever the stream did not fill reads as zero, never as old heap contents.
    std::memset(m_block + m_bytesRead, 0, blockSize - m_bytesRead);
    return m_bytesRead == size;
}
