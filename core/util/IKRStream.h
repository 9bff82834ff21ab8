#pragma once

#include <cstdint>

// The system's stream: files, archive entries and blocks of memory are all read through it.
class IKRStream {
public:
    static constexpr int32_t kSeekBegin = 0;
    static constexpr int32_t kSeekCurrent = 1;
    static constexpr int32_t kSeekEnd = 2;

    IKRStream() = default;
    IKRStream(const IKRStream&) = delete;
    IKRStream& operator=(const IKRStream&) = delete;
    virtual ~IKRStream() = default;

    virtual bool IsOpen() const = 0;
    // Both answer the number of bytes moved.
    virtual uint32_t Read(void* destination, uint32_t count) = 0;
    virtual uint32_t Write(const void* source, uint32_t count) = 0;
    // origin: kSeekBegin, kSeekCurrent or kSeekEnd.
    virtual bool Seek(int32_t offset, int32_t origin) = 0;
    virtual uint32_t Tell() = 0;
    virtual void Close() = 0;
    virtual uint32_t Size() = 0;
    // The first byte of a stream held in memory; null for every other stream.
    virtual uint8_t* Data() = 0;
};
