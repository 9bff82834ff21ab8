#pragma once

#include "core/platform/IFileStream.h"

namespace amv::os {

// The synchronous file stream of the POSIX file services (the core's FileStream is the
// IKRStream adapter over one of these). Owns its descriptor. Positions are 32-bit as the
// interface has them.
class PosixFileStream final : public IFileStream {
public:
    // Takes ownership of fd (-1 for a stream that is not open).
    explicit PosixFileStream(int fd) : m_fd(fd) {}
    ~PosixFileStream() override;

    bool IsOpen() const override { return m_fd >= 0; }
    // Success with the bytes read (0 at the end of the file); failure only on an I/O error.
    int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) override;
    // Success only when every byte was written.
    int32_t Write(const void* buffer, uint32_t count, uint32_t& bytesWritten) override;
    int32_t Seek(int32_t distance, int32_t origin) override;
    // Failure when the position does not fit 32 bits.
    int32_t Tell(uint32_t& position) override;

private:
    int m_fd = -1;
};

} // namespace amv::os
