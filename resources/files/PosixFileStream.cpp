#include "resources/files/PosixFileStream.h"

#include "core/platform/FileServiceCodes.h"

#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace amv::os {

PosixFileStream::~PosixFileStream() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

int32_t PosixFileStream::Read(void* buffer, uint32_t count, uint32_t& bytesRead) {
    bytesRead = 0;
    if (m_fd < 0 || (buffer == nullptr && count != 0)) {
        return kFileStatusFailure;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    // read() may stop short of the end (signals, pipes); callers take a short count for the end.
    while (bytesRead < count) {
        const ssize_t got = ::read(m_fd, out + bytesRead, count - bytesRead);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return kFileStatusFailure;
        }
        if (got == 0) {
            break;
        }
        bytesRead += static_cast<uint32_t>(got);
    }
    return kFileStatusSuccess;
}

int32_t PosixFileStream::Write(const void* buffer, uint32_t count, uint32_t& bytesWritten) {
    bytesWritten = 0;
    if (m_fd < 0 || (buffer == nullptr && count != 0)) {
        return kFileStatusFailure;
    }
    const auto* in = static_cast<const unsigned char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(m_fd, in + done, count - done);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return kFileStatusFailure;
        }
        done += static_cast<uint32_t>(put);
    }
    bytesWritten = count;
    return kFileStatusSuccess;
}

int32_t PosixFileStream::Seek(int32_t distance, int32_t origin) {
    if (m_fd < 0) {
        return kFileStatusFailure;
    }
    int whence = SEEK_CUR;
    if (origin == kFileSeekBegin) {
        whence = SEEK_SET;
    } else if (origin == kFileSeekEnd) {
        whence = SEEK_END;
    }
    const off_t position = ::lseek(m_fd, static_cast<off_t>(distance), whence);
    if (position < 0) {
        return kFileStatusFailure;
    }
    return kFileStatusSuccess;
}

int32_t PosixFileStream::Tell(uint32_t& position) {
    if (m_fd < 0) {
        return kFileStatusFailure;
    }
    const off_t current = ::lseek(m_fd, 0, SEEK_CUR);
    if (current < 0 || static_cast<uint64_t>(current) > UINT32_MAX) {
        return kFileStatusFailure;
    }
    position = static_cast<uint32_t>(current);
    return kFileStatusSuccess;
}

} // namespace amv::os
