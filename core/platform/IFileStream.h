#pragma once

#include <cstdint>

// An open file as the file opener hands it out (synchronous access). Operations answer the
// file status codes.
class IFileStream {
public:
    IFileStream() = default;
    IFileStream(const IFileStream&) = delete;
    IFileStream& operator=(const IFileStream&) = delete;
    // Closes the file.
    virtual ~IFileStream() = default;

    virtual bool IsOpen() const = 0;
    // Success even at the end of the file, with 0 bytes read.
    virtual int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) = 0;
    virtual int32_t Write(const void* buffer, uint32_t count, uint32_t& bytesWritten) = 0;
    // origin: kFileSeekBegin, kFileSeekEnd, anything else from the current position.
    virtual int32_t Seek(int32_t distance, int32_t origin) = 0;
    virtual int32_t Tell(uint32_t& position) = 0;
    // The size, worked out by seeking to the end and back, so the position is unchanged. The
    // first step that fails ends it with that step's status; size is set only on success.
    virtual int32_t GetSize(uint32_t& size);
};
