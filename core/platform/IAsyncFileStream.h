#pragma once

#include <cstdint>

// An open file for overlapped reads: a transfer is started and then polled until it is done.
// Transfers answer 1 when finished, 2 while pending and 0 on failure (the end of the file
// included).
class IAsyncFileStream {
public:
    IAsyncFileStream() = default;
    IAsyncFileStream(const IAsyncFileStream&) = delete;
    IAsyncFileStream& operator=(const IAsyncFileStream&) = delete;
    // Closes the file.
    virtual ~IAsyncFileStream() = default;

    virtual bool IsOpen() const = 0;
    virtual int32_t Read(void* buffer, uint32_t count) = 0;
    virtual int32_t Write(const void* buffer, uint32_t count) = 0;
    // Answers 2 when the position was set, 0 otherwise.
    virtual int32_t Seek(int32_t distance, int32_t origin) = 0;
    virtual uint32_t Tell() = 0;
    // 0 when the size cannot be read.
    virtual uint32_t GetSize() = 0;
    // The state of the transfer under way, asked without waiting.
    virtual int32_t PollResult() = 0;
    virtual void Close() = 0;
};
