#include "resources/files/PosixFileOpener.h"

#include "core/platform/FileServiceCodes.h"
#include "resources/files/PosixAsyncFileStream.h"
#include "resources/files/PosixFileStream.h"
#include "resources/files/PosixPath.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace amv::os {

namespace {

bool ArgumentsValid(const char16_t* path, uint32_t mode) {
    return path != nullptr &&
           (mode & (kFileModeAppend | kFileModeWrite)) != (kFileModeAppend | kFileModeWrite);
}

int OpenFlagsFor(uint32_t mode) {
    const bool read = (mode & (kFileModeRead | kFileModeAppend)) != 0;
    const bool write = (mode & (kFileModeWrite | kFileModeAppend)) != 0;
    int flags = O_CLOEXEC;
    if (read && write) {
        flags |= O_RDWR;
    } else if (write) {
        flags |= O_WRONLY;
    } else {
        // No access bit at all still opens the file (for its size, say): read-only is the
        // nearest POSIX has.
        flags |= O_RDONLY;
    }
    if ((mode & kFileModeCreateAlways) != 0) {
        flags |= O_CREAT | O_TRUNC;
    } else if (write) {
        flags |= O_CREAT;
    }
    if ((mode & kFileModeNoFollow) != 0) {
        flags |= O_NOFOLLOW;
    }
    return flags;
}

int NativeFlagsFor(uint32_t mode) {
    int flags = OpenFlagsFor(mode);
    if ((mode & kFileModeCreateAlways) != 0 && (flags & O_ACCMODE) == O_RDONLY) {
        // Truncating needs write access.
        flags = (flags & ~O_ACCMODE) | O_RDWR;
    }
    return flags;
}

// The descriptor of path as open() gives it (never waiting: a FIFO without a writer would block
// for ever), or -1 with status set.
int OpenPath(const char16_t* path, uint32_t mode, bool overlapped, int32_t& status) {
    std::string native;
    if (!ToNativePath(path, native) || native.empty()) {
        status = kFileStatusFailure;
        return -1;
    }
    const int flags = NativeFlagsFor(mode);
    int fd = -1;
    do {
        fd = ::open(native.c_str(), flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (!overlapped && (error == ENOENT || error == ENOTDIR) && !ParentFolderExists(native)) {
            status = kFileStatusPathNotFound;
        } else if (error == ENOMEM) {
            status = kFileStatusOutOfMemory;
        } else {
            status = kFileStatusFailure;
        }
        return -1;
    }
    status = kFileStatusSuccess;
    return fd;
}

// The descriptor of the file, or -1 with status set. Only regular files open: a folder, a
// FIFO or a device is refused. size gets the file's size.
int OpenDescriptor(const char16_t* path, uint32_t mode, bool overlapped, int32_t& status,
                   int64_t& size) {
    const int fd = OpenPath(path, mode, overlapped, status);
    if (fd < 0) {
        return -1;
    }
    const int flags = NativeFlagsFor(mode);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        status = kFileStatusFailure;
        return -1;
    }
    // Linux reads regular files alike with or without it; writes get their usual waiting.
    const int statusFlags = (flags & O_ACCMODE) == O_RDONLY ? 0 : ::fcntl(fd, F_GETFL);
    if (statusFlags < 0 ||
        (statusFlags != 0 && ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK) != 0)) {
        ::close(fd);
        status = kFileStatusFailure;
        return -1;
    }
    size = info.st_size;
    status = kFileStatusSuccess;
    return fd;
}

// A read-only open that reads the file whole (see kFileModeReadWhole). Small files cost one
// read and no question about the file: a regular file's read stops short only at its end.
int32_t OpenWhole(const char16_t* path, uint32_t mode, IFileStream*& out) {
    int32_t status = kFileStatusFailure;
    const int fd = OpenPath(path, mode, false, status);
    if (fd < 0) {
        return status;
    }
    unsigned char probe[kWholeReadProbe];
    ssize_t got = -1;
    do {
        got = ::read(fd, probe, sizeof probe);
    } while (got < 0 && errno == EINTR);
    std::vector<unsigned char> bytes;
    // A folder fails to read, a FIFO with a writer but nothing written yet would have to wait.
    bool read = got > 0 && static_cast<size_t>(got) < sizeof probe;
    if (got >= 0 && !read) {
        // Empty (or a FIFO without a writer, or a device), or at least a probe's worth: what the
        // file is and how long it is decide.
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(fd);
            return kFileStatusFailure;
        }
        if (info.st_size > int64_t{kWholeReadLimit}) {
            if (::lseek(fd, 0, SEEK_SET) != 0) {
                ::close(fd);
                return kFileStatusFailure;
            }
            out = new (std::nothrow) PosixFileStream(fd, info.st_size, 0);
            if (out == nullptr) {
                ::close(fd);
                return kFileStatusOutOfMemory;
            }
            return kFileStatusSuccess;
        }
        bytes.assign(probe, probe + got);
        read = ReadToEnd(fd, bytes, static_cast<size_t>(info.st_size));
    } else if (read) {
        bytes.assign(probe, probe + got);
    }
    ::close(fd);
    if (!read) {
        return kFileStatusFailure;
    }
    out = new (std::nothrow) LoadedFileStream(std::move(bytes));
    return out != nullptr ? kFileStatusSuccess : kFileStatusOutOfMemory;
}

} // namespace

bool ReadToEnd(int fd, std::vector<unsigned char>& bytes, size_t expected) {
    size_t have = bytes.size();
    size_t capacity = std::max(expected, have) + 1;
    for (;;) {
        bytes.resize(capacity);
        const ssize_t got = ::read(fd, bytes.data() + have, capacity - have);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        const bool shortRead = static_cast<size_t>(got) < capacity - have;
        have += static_cast<size_t>(got);
        if (shortRead) {
            bytes.resize(have);
            return true;
        }
        // A stream's sizes are 32-bit: one byte past that tells the file is too long.
        constexpr size_t kMostAsked = size_t{UINT32_MAX} + 1;
        if (have >= kMostAsked) {
            return false;
        }
        capacity = std::min(capacity * 2, kMostAsked);
    }
}

int32_t PosixFileOpener::Open(const char16_t* path, uint32_t mode, IFileStream*& out) {
    out = nullptr;
    if (!ArgumentsValid(path, mode)) {
        return kFileStatusInvalidArguments;
    }
    // A stream that cannot write keeps the size it found; one that can asks again.
    const bool readOnly = (mode & (kFileModeWrite | kFileModeAppend | kFileModeCreateAlways)) == 0;
    if (readOnly && (mode & kFileModeReadWhole) != 0) {
        return OpenWhole(path, mode, out);
    }
    int32_t status = kFileStatusFailure;
    int64_t size = 0;
    const int fd = OpenDescriptor(path, mode, false, status, size);
    if (fd < 0) {
        return status;
    }
    off_t position = 0;
    if ((mode & kFileModeAppend) != 0 && (position = ::lseek(fd, 0, SEEK_END)) < 0) {
        ::close(fd);
        return kFileStatusFailure;
    }
    auto* stream = new (std::nothrow) PosixFileStream(fd, readOnly ? size : -1, position);
    if (stream == nullptr) {
        ::close(fd);
        return kFileStatusOutOfMemory;
    }
    out = stream;
    return kFileStatusSuccess;
}

int32_t PosixFileOpener::OpenOverlapped(const char16_t* path, uint32_t mode,
                                        IAsyncFileStream*& out) {
    out = nullptr;
    if (!ArgumentsValid(path, mode)) {
        return kFileStatusInvalidArguments;
    }
    int32_t status = kFileStatusFailure;
    int64_t size = 0;
    const int fd = OpenDescriptor(path, mode, true, status, size);
    if (fd < 0) {
        // Overlapped opens have no separate answer for a missing folder.
        return status == kFileStatusOutOfMemory ? kFileStatusOutOfMemory : kFileStatusFailure;
    }
    auto* stream = new (std::nothrow) PosixAsyncFileStream(fd);
    if (stream == nullptr) {
        ::close(fd);
        return kFileStatusOutOfMemory;
    }
    if ((mode & kFileModeAppend) != 0 && stream->Seek(0, kFileSeekEnd) != kFileStatusPending) {
        delete stream;
        return kFileStatusFailure;
    }
    out = stream;
    return kFileStatusSuccess;
}

int32_t PosixFileOpener::CreateFolder(const char16_t* path) {
    std::string native;
    if (!ToNativePath(path, native) || native.empty()) {
        return kFileStatusFailure;
    }
    if (::mkdir(native.c_str(), 0777) == 0) {
        return kFileStatusSuccess;
    }
    return errno == ENOENT ? kFileStatusPathNotFound : kFileStatusFailure;
}

ForwardingFileOpener::~ForwardingFileOpener() {
    delete m_inner;
}

int32_t ForwardingFileOpener::Open(const char16_t* path, uint32_t mode, IFileStream*& out) {
    out = nullptr;
    return m_inner != nullptr ? m_inner->Open(path, mode, out) : kFileStatusInvalidArguments;
}

int32_t ForwardingFileOpener::OpenOverlapped(const char16_t* path, uint32_t mode,
                                             IAsyncFileStream*& out) {
    out = nullptr;
    return m_inner != nullptr ? m_inner->OpenOverlapped(path, mode, out)
                              : kFileStatusInvalidArguments;
}

int32_t ForwardingFileOpener::CreateFolder(const char16_t* path) {
    return m_inner != nullptr ? m_inner->CreateFolder(path) : kFileStatusFailure;
}

void ForwardingFileOpener::ReportMissingFile(const char16_t* name) {
    if (m_inner != nullptr) {
        m_inner->ReportMissingFile(name);
    }
}

void ForwardingFileOpener::Poll() {
    if (m_inner != nullptr) {
        m_inner->Poll();
    }
}

} // namespace amv::os
