#pragma once

#include <cstdint>

class IAsyncFileStream;

// Owns the overlapped stream of a package while its whole-file read runs. Every operation
// answers 0 (or false) when it holds no stream, so the reader need not test for one.
class PackageStreamHolder {
public:
    // Takes ownership of stream, which may be null.
    explicit PackageStreamHolder(IAsyncFileStream* stream);
    PackageStreamHolder(const PackageStreamHolder&) = delete;
    PackageStreamHolder& operator=(const PackageStreamHolder&) = delete;
    // Deletes the stream; a stream still transferring finishes or cancels in its destructor.
    ~PackageStreamHolder();

    bool IsOpen() const;
    int32_t Read(void* buffer, uint32_t count);
    int32_t Seek(int32_t distance, int32_t origin);
    uint32_t Tell();
    void Close();
    uint32_t GetSize();
    int32_t PollResult();

private:
    IAsyncFileStream* m_stream;
};
