/*
 * Answers who the user is, what the host and kernel are called and how many processors may be
 * used, by asking the system on each call. The login, host and release getters first look at an
 * override kept in a file-level variable, which the setters fill or clear without a lock, so set
 * them before other threads ask. A string getter returns true only with a non-empty answer.
 */
#include "platform/os/SystemInfo.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace amv::os {

namespace {

// Unset means ask the system, an empty string means "cannot tell", and other text is the answer
// itself.
std::optional<std::string> g_loginOverride;
std::optional<std::string> g_hostOverride;
std::optional<std::string> g_releaseOverride;

void SetOverride(std::optional<std::string>& slot, const char* value) {
    if (value != nullptr) {
        slot = value;
    } else {
        slot.reset();
    }
}

// The slot must hold a value, so callers test it first.
bool Answer(const std::optional<std::string>& slot, std::string& out) {
    out = *slot;
    return !out.empty();
}

// Looks up the effective user; fills the fields asked for.
bool LookupPasswd(std::string* name, std::string* home) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    size_t size = hint > 0 ? static_cast<size_t>(hint) : 4096;
    std::vector<char> buffer;
    passwd entry{};
    passwd* found = nullptr;
    for (;;) {
        buffer.resize(size);
        const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means the buffer was too small. From 4096 bytes it doubles up to 1 MiB; ERANGE at
        // that size counts as failure.
        if (rc == ERANGE && size < (1u << 20)) {
            size *= 2;
            continue;
        }
        // An unknown user id can come back as rc 0 with a null result, so both are tested.
        if (rc != 0 || found == nullptr) {
            return false;
        }
        break;
    }
    // The entry's strings point into buffer, so they are copied out before it goes.
    if (name != nullptr) {
        *name = found->pw_name != nullptr ? found->pw_name : "";
    }
    if (home != nullptr) {
        *home = found->pw_dir != nullptr ? found->pw_dir : "";
    }
    return true;
}

// Moves p past the digits only on success; no digits or an overflowing number leave p and value as
// they were.
bool ParseNumber(const char*& p, unsigned long& value) {
    const char* end = p + std::strlen(p);
    const auto result = std::from_chars(p, end, value);
    if (result.ec != std::errc() || result.ptr == p) {
        return false;
    }
    p = result.ptr;
    return true;
}

} // namespace

bool GetLoginName(std::string& out) {
    if (g_loginOverride) {
        return Answer(g_loginOverride, out);
    }
    out.clear();
    if (LookupPasswd(&out, nullptr) && !out.empty()) {
        return true;
    }
    // Containers often run under an id the password database does not know.
    const char* user = std::getenv("USER");
    out = user != nullptr ? user : "";
    return !out.empty();
}

bool GetHostName(std::string& out) {
    if (g_hostOverride) {
        return Answer(g_hostOverride, out);
    }
    // The last byte is kept back and stays zero, so a cut name is still terminated.
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) {
        out.clear();
        return false;
    }
    out = name;
    return !out.empty();
}

bool GetKernelRelease(std::string& out) {
    if (g_releaseOverride) {
        return Answer(g_releaseOverride, out);
    }
    utsname info{};
    if (uname(&info) != 0) {
        out.clear();
        return false;
    }
    out = info.release;
    return !out.empty();
}

bool GetPasswdHome(std::string& out) {
    out.clear();
    return LookupPasswd(nullptr, &out) && !out.empty();
}

bool ParseKernelRelease(const char* release, unsigned long& major, unsigned long& minor,
                        unsigned long& patch) {
    major = minor = patch = 0;
    if (release == nullptr) {
        return false;
    }
    const char* p = release;
    if (!ParseNumber(p, major)) {
        return false;
    }
    // Only the major number is required: "6.8.0-45" gives 6, 8, 0, and "6.1-rc3" gives 6, 1, 0.
    if (*p == '.' && ParseNumber(++p, minor) && *p == '.') {
        ParseNumber(++p, patch);
    }
    return true;
}

void SetLoginNameOverride(const char* name) {
    SetOverride(g_loginOverride, name);
}
void SetHostNameOverride(const char* name) {
    SetOverride(g_hostOverride, name);
}
void SetKernelReleaseOverride(const char* release) {
    SetOverride(g_releaseOverride, release);
}

int GetUsableProcessorCount() {
    // A machine with more processors than a cpu_set_t holds needs a larger set.
    for (int processors = CPU_SETSIZE; processors <= (1 << 16); processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) {
            break;
        }
        const size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        // Counts the processors the calling thread may run on: pinned to 2 of 8, it gets 2.
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        // Saved before CPU_FREE can change it; EINVAL here leads to a retry with a set twice as
        // large.
        const int error = errno;
        CPU_FREE(set);
        if (read) {
            return count > 0 ? count : 1;
        }
        if (error != EINVAL) {
            break;
        }
    }
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? static_cast<int>(machine) : 1;
}

} // namespace amv::os
