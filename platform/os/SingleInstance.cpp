#include "platform/os/SingleInstance.h"

#include "platform/os/RuntimeFolder.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {

struct InstanceLock {
    int fd = -1;
};

namespace {

// Room for the escaped name inside one path component (NAME_MAX is 255), with the prefix,
// the user id and the suffix around it.
constexpr size_t kMaxEscapedName = 180;

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsKeptByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-';
}

// Injective, so two different names never share a lock ("Global\x" and "Global_x" included).
std::string EscapeName(const char* name) {
    std::string escaped;
    for (const char* p = name; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (IsKeptByte(c)) {
            escaped.push_back(static_cast<char>(c));
        } else {
            escaped.push_back('_');
            escaped.push_back(kHexDigits[c >> 4]);
            escaped.push_back(kHexDigits[c & 0x0F]);
        }
    }
    // A leading '.' would hide the file and ".." is no file name at all.
    if (!escaped.empty() && escaped[0] == '.') {
        escaped.replace(0, 1, "_2E");
    }
    return escaped;
}

uint64_t HashName(const char* name) {
    // FNV-1a: stable across runs and builds, which the lock's name must be.
    uint64_t hash = 14695981039346656037ull;
    for (const char* p = name; *p != '\0'; ++p) {
        hash ^= static_cast<unsigned char>(*p);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string ShortenedName(const char* name) {
    std::string escaped = EscapeName(name);
    if (escaped.size() <= kMaxEscapedName) {
        return escaped;
    }
    // Cut on a whole escape, then make the cut name unique again with the hash of the whole.
    size_t cut = kMaxEscapedName - 17;
    while (cut > 0 && (escaped[cut - 1] == '_' || (cut > 1 && escaped[cut - 2] == '_'))) {
        --cut;
    }
    escaped.resize(cut);
    escaped.push_back('-');
    uint64_t hash = HashName(name);
    for (int shift = 60; shift >= 0; shift -= 4) {
        escaped.push_back(kHexDigits[(hash >> shift) & 0x0F]);
    }
    return escaped;
}

} // namespace

bool GetInstanceLockPath(const char* name, std::string& out) {
    out.clear();
    if (name == nullptr) {
        return false;
    }
    // Another user must not be able to take the name first and so keep the game from starting.
    std::string folder;
    if (!GetPrivateRuntimeFolder(folder)) {
        return false;
    }
    out = folder + "/ambervale-" + ShortenedName(name) + ".lock";
    return true;
}

InstanceLock* AcquireInstanceLock(const char* name) {
    std::string path;
    if (!GetInstanceLockPath(name, path)) {
        return nullptr;
    }
    // No following of links, even in a folder of our own.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    // Only a regular file of our own counts; anything else planted there is refused.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return nullptr;
    }
    int result = 0;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return nullptr;
    }
    auto* lock = new (std::nothrow) InstanceLock;
    if (lock == nullptr) {
        close(fd);
        return nullptr;
    }
    lock->fd = fd;
    return lock;
}

void ReleaseInstanceLock(InstanceLock* lock) {
    if (lock == nullptr) {
        return;
    }
    flock(lock->fd, LOCK_UN);
    close(lock->fd);
    delete lock;
}

bool FindRunningInstanceWindow(const char* /*title*/) {
    return false;
}

} // namespace amv::os
