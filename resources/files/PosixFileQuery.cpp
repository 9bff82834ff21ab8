/*
 * Answers existence, delete and move requests with direct POSIX calls and keeps no state between
 * them. Each of these first turns its UTF-16 path into UTF-8 with ToNativePath, then reports a
 * file-service status code; errno is not passed on, so a missing file and a denied one give the
 * same failure.
 */
#include "resources/files/PosixFileQuery.h"

#include "core/platform/FileServiceCodes.h"
#include "resources/files/PosixPath.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {

int32_t PosixFileQuery::Exists(const char16_t* path, bool& exists) {
    exists = false;
    if (path == nullptr) {
        return kFileStatusNullPath;
    }
    std::string native;
    struct stat info {};
    // A path that cannot be converted counts as absent, not as an error. stat follows symbolic
    // links, so a link whose target is gone is reported as not existing.
    exists = ToNativePath(path, native) && !native.empty() && ::stat(native.c_str(), &info) == 0;
    return kFileStatusSuccess;
}

int32_t PosixFileQuery::Delete(const char16_t* path) {
    std::string native;
    if (!ToNativePath(path, native) || native.empty()) {
        return kFileStatusFailure;
    }
    struct stat info {};
    // lstat looks at the link itself, so a link to a folder passes this test and unlink removes
    // the link, not the folder.
    if (::lstat(native.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
        return kFileStatusFailure;
    }
    return ::unlink(native.c_str()) == 0 ? kFileStatusSuccess : kFileStatusFailure;
}

int32_t PosixFileQuery::Move(const char16_t* oldPath, const char16_t* newPath) {
    std::string from;
    std::string to;
    if (!ToNativePath(oldPath, from) || !ToNativePath(newPath, to) || from.empty() || to.empty()) {
        return kFileStatusFailure;
    }
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return kFileStatusSuccess;
    }
    // EINVAL and ENOSYS are what an unsupported flag or call gives; another code, such as EEXIST
    // for a taken target, is final.
    if (errno != EINVAL && errno != ENOSYS) {
        return kFileStatusFailure;
    }
    // A file system without no-replace renames: check first (racy, but the best it offers).
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        return kFileStatusFailure;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? kFileStatusSuccess : kFileStatusFailure;
}

int32_t PosixFileQuery::ExtraQuery(const char16_t* /*path*/, uint32_t /*what*/, void* /*answer*/) {
    return kFileStatusNotSupported;
}

} // namespace amv::os
