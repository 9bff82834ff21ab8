/*
 * Implements two streams behind one interface: one over a file descriptor, one over bytes already
 * in memory. Both keep a 64-bit position, which Read and Seek move and Tell narrows to 32 bits.
 * The descriptor stream mirrors the kernel's offset in m_position, so Tell and some seeks need no
 * system call; this holds only while transfers and seeks update both together.
 */
#include "resources/files/PosixFileStream.h"

#include "core/platform/FileServiceCodes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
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
        // Each pass asks only for what is still missing: with count 100 and a first read of 60,
        // the second asks for 40 at offset 60.
        const ssize_t got = ::read(m_fd, out + bytesRead, count - bytesRead);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Bytes from earlier passes stay in the buffer and in bytesRead, and m_position has
            // already moved past them.
            return kFileStatusFailure;
        }
        if (got == 0) {
            break;
        }
        bytesRead += static_cast<uint32_t>(got);
        m_position += got;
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
            // bytesWritten stays 0 here even if earlier passes wrote something; m_position does
            // count those bytes.
            return kFileStatusFailure;
        }
        done += static_cast<uint32_t>(put);
        m_position += put;
    }
    bytesWritten = count;
    return kFileStatusSuccess;
}

int32_t PosixFileStream::Seek(int32_t distance, int32_t origin) {
    if (m_fd < 0) {
        return kFileStatusFailure;
    }
    // An origin other than begin or end counts from the current position.
    int whence = SEEK_CUR;
    if (origin == kFileSeekBegin) {
        whence = SEEK_SET;
        if (distance == m_position) {
            return kFileStatusSuccess;
        }
    } else if (origin == kFileSeekEnd) {
        whence = SEEK_END;
    } else if (distance == 0) {
        return kFileStatusSuccess;
    }
    const off_t position = ::lseek(m_fd, static_cast<off_t>(distance), whence);
    if (position < 0) {
        return kFileStatusFailure;
    }
    // lseek returns the resulting absolute offset, so this is right for all three origins.
    m_position = position;
    return kFileStatusSuccess;
}

int32_t PosixFileStream::Tell(uint32_t& position) {
    if (m_fd < 0 || m_position < 0 || m_position > int64_t{UINT32_MAX}) {
        return kFileStatusFailure;
    }
    position = static_cast<uint32_t>(m_position);
    return kFileStatusSuccess;
}

int32_t PosixFileStream::GetSize(uint32_t& size) {
    if (m_fd < 0) {
        return kFileStatusFailure;
    }
    int64_t bytes = m_size;
    // A negative m_size means no fixed size was given at construction, so the file is asked anew
    // on each call.
    if (bytes < 0) {
        struct stat info {};
        if (::fstat(m_fd, &info) != 0) {
            return kFileStatusFailure;
        }
        bytes = info.st_size;
    }
    if (bytes > int64_t{UINT32_MAX}) {
        return kFileStatusFailure;
    }
    size = static_cast<uint32_t>(bytes);
    return kFileStatusSuccess;
}

int32_t LoadedFileStream::Read(void* buffer, uint32_t count, uint32_t& bytesRead) {
    bytesRead = 0;
    if (buffer == nullptr && count != 0) {
        return kFileStatusFailure;
    }
    const auto size = static_cast<int64_t>(m_bytes.size());
    // At or past the end nothing is copied, and the call still succeeds with 0 bytes.
    if (m_position < size) {
        // With 10 bytes held and the position at 8, a request for 5 copies 2. The result is at
        // most count, so narrowing to 32 bits loses nothing.
        bytesRead = static_cast<uint32_t>(std::min<int64_t>(count, size - m_position));
        std::memcpy(buffer, m_bytes.data() + m_position, bytesRead);
        m_position += bytesRead;
    }
    return kFileStatusSuccess;
}

int32_t LoadedFileStream::Write(const void* /*buffer*/, uint32_t /*count*/,
                                uint32_t& bytesWritten) {
    bytesWritten = 0;
    return kFileStatusFailure;
}

int32_t LoadedFileStream::Seek(int32_t distance, int32_t origin) {
    // Kept in 64 bits so that adding a distance near the 32-bit limit does not wrap. With 100
    // bytes held, -10 from the end gives 90.
    int64_t base = m_position;
    if (origin == kFileSeekBegin) {
        base = 0;
    } else if (origin == kFileSeekEnd) {
        base = static_cast<int64_t>(m_bytes.size());
    }
    // As with a file, a position past the end is allowed (reading there gives nothing).
    if (base + distance < 0) {
        return kFileStatusFailure;
    }
    // Assigned only after the check, so a refused seek leaves the position where it was.
    m_position = base + distance;
    return kFileStatusSuccess;
}

int32_t LoadedFileStream::Tell(uint32_t& position) {
    if (m_position > int64_t{UINT32_MAX}) {
        return kFileStatusFailure;
    }
    position = static_cast<uint32_t>(m_position);
    return kFileStatusSuccess;
}

int32_t LoadedFileStream::GetSize(uint32_t& size) {
    if (m_bytes.size() > size_t{UINT32_MAX}) {
        return kFileStatusFailure;
    }
    size = static_cast<uint32_t>(m_bytes.size());
    return kFileStatusSuccess;
}

} // namespace amv::os
