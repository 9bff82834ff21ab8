#pragma once

#include "core/platform/IFileStream.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace amv::os {

// The synchronous file stream of the POSIX file services (the core's FileStream is the
// IKRStream adapter over one of these). Owns its descriptor. Positions are 32-bit as the
// interface has them.
class PosixFileStream final : public IFileStream {
public:
    // Takes ownership of fd (-1 for a stream that is not open), positioned at position. size is
    // the file's size when the stream cannot change it (read only), else -1.
    explicit PosixFileStream(int fd, int64_t size = -1, int64_t position = 0)
        : m_fd(fd), m_size(size), m_position(position) {}
    ~PosixFileStream() override;

    bool IsOpen() const override { return m_fd >= 0; }
    // Success with the bytes read (0 at the end of the file); failure only on an I/O error.
    int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) override;
    // Success only when every byte was written.
    int32_t Write(const void* buffer, uint32_t count, uint32_t& bytesWritten) override;
    int32_t Seek(int32_t distance, int32_t origin) override;
    // Failure when the position does not fit 32 bits.
    int32_t Tell(uint32_t& position) override;
    // Without moving: the size known at open, else the file's present size. Failure when it
    // does not fit 32 bits.
    int32_t GetSize(uint32_t& size) override;

private:
    int m_fd = -1;
    int64_t m_size = -1;
    // The descriptor is this stream's alone, so its offset is known without asking.
    int64_t m_position = 0;
};

// A file read whole when it was opened: reads, seeks and the size come from memory, writing
// fails. Positions are 32-bit as the interface has them.
class LoadedFileStream final : public IFileStream {
public:
    explicit LoadedFileStream(std::vector<unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    bool IsOpen() const override { return true; }
    int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) override;
    int32_t Write(const void* buffer, uint32_t count, uint32_t& bytesWritten) override;
    int32_t Seek(int32_t distance, int32_t origin) override;
    int32_t Tell(uint32_t& position) override;
    int32_t GetSize(uint32_t& size) override;

private:
    std::vector<unsigned char> m_bytes;
    int64_t m_position = 0;
};

} // namespace amv::os
