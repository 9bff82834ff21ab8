#pragma once

#include "core/util/AlignedAllocator.h"

#include <cstdint>

class IKRStream;

// The whole content of a stream read into one aligned block: the data part of the raw-data
// resource, which holds it as a member. Stands on its own as well, for any code that wants a
// stream in memory. The block keeps 32 bytes beyond the data, zeroed, so that readers may run
// a vector load or look for a terminator past the last byte.
class DataBuffer {
public:
    static constexpr uint32_t kPadding = 32;

    DataBuffer() = default;
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;
    ~DataBuffer();

    // Reads the stream from its current position, Size() bytes, into a new block taken with
    // hint (a block read before is freed first). False when the stream is not open, the block
    // cannot be had or fewer bytes came than the size; what did come is kept either way.
    bool ReadFrom(IKRStream& stream, int32_t hint);
    // Frees the block; the buffer is then empty.
    void Clear();

    const uint8_t* GetData() const { return m_block; }
    uint8_t* GetData() { return m_block; }
    uint32_t GetBytesRead() const { return m_bytesRead; }

private:
    uint8_t* m_block = nullptr;
    AlignedAllocator m_allocator;
    uint32_t m_bytesRead = 0;
};
