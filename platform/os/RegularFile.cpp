/*
 * Reads whole regular files up to a size limit, and tells whether a path may be replaced or lies
 * within a folder. ReadRegularFile opens through OpenRegularFile, checks the size, then reads with
 * ReadFully. OpenRegularFile reports its failure in errno, which ReadRegularFile passes on through
 * its error argument. StaysInside compares paths only after ResolvedPath has removed links and
 * dots.
 */
#include "platform/os/RegularFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {

int OpenRegularFile(const std::string& path, FinalLink link) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one; both matter because the file's type is known
    // only after opening.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (link == FinalLink::Refuse) {
        // This concerns the last part of the path only; links among its folders are still
        // followed.
        flags |= O_NOFOLLOW;
    }
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked is the one that will be read.
    if (::fstat(fd, &info) != 0) {
        // Saved because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    // Regular files never block anyway; the flag goes so that callers see ordinary reads.
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// One read may return fewer bytes than asked, so this loops until size is reached. A short count
// with error 0 means the file ended; with an error set, the count covers what arrived before it.
std::size_t ReadFully(int fd, uint8_t* data, std::size_t size, int& error) {
    error = 0;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool ReadRegularFile(const std::string& path, std::size_t limit, std::vector<uint8_t>& out,
                     int& error, FinalLink link) {
    out.clear();
    error = 0;
    const int fd = OpenRegularFile(path, link);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    // Checked before the buffer is sized, so an oversized file costs no memory; a file of exactly
    // limit bytes passes.
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > limit) {
        error = EFBIG;
        ::close(fd);
        return false;
    }
    out.resize(static_cast<std::size_t>(info.st_size));
    const std::size_t done = ReadFully(fd, out.data(), out.size(), error);
    ::close(fd);
    if (error != 0) {
        out.clear();
        return false;
    }
    // A file that shrank meanwhile is read as far as it goes.
    out.resize(done);
    return true;
}

// Only an existing regular file can be refused. A missing path and a symbolic link, which lstat
// does not follow, both answer true.
bool IsReplaceable(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return true;
    }
    // No write bit at all is read-only by the player's choice, even for a process that the
    // permission check would let through.
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
        (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)) {
        // The test of the write bits makes no failing call, so errno is set here for both cases.
        errno = EACCES;
        return false;
    }
    return true;
}

// realpath needs the path to exist; an empty result means that it could not be resolved.
std::string ResolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::string();
    }
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool StaysInside(const std::string& path, const std::string& folder) {
    const std::string inner = ResolvedPath(path);
    const std::string outer = ResolvedPath(folder);
    if (inner.empty() || outer.empty()) {
        return false;
    }
    if (inner == outer) {
        return true;
    }
    // The added slash keeps "/data/games" from counting as inside "/data/game"; the root already
    // ends in one.
    const std::string prefix = outer == "/" ? outer : outer + "/";
    return inner.compare(0, prefix.size(), prefix) == 0;
}

} // namespace amv::os
