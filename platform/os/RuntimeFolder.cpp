#include "platform/os/RuntimeFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace amv::os {

namespace {

std::string g_error;

bool IsPrivateFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0777) == 0700;
}

std::string WithoutTrailingSlashes(const char* path) {
    std::string text = path;
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// What the player can do depends on why the folder is refused: a folder that cannot be made
// needs another place, one that is in the way needs removing (by its owner, when that is
// someone else).
constexpr const char* kElsewhere = "set XDG_RUNTIME_DIR to a folder of your own with mode 0700.";
constexpr const char* kCreateAdvice = "set TMPDIR to a folder you may write to, or XDG_RUNTIME_DIR "
                                      "to a folder of your own with mode 0700.";
constexpr const char* kRemoveAdvice =
    "remove it, or set XDG_RUNTIME_DIR to a folder of your own with mode 0700.";
constexpr const char* kOwnerAdvice = "its owner or an administrator can remove it; or set "
                                     "XDG_RUNTIME_DIR to a folder of your own with mode 0700.";

void Refuse(const std::string& folder, const std::string& reason, const char* advice) {
    g_error = "The runtime folder \"" + folder + "\" " + reason + "; " + advice;
}

std::string WithError(const char* what, int error) {
    return std::string(what) + " (" + std::strerror(error) + ")";
}

} // namespace

bool GetPrivateRuntimeFolder(std::string& out) {
    out.clear();
    g_error.clear();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    // The session's folder is trusted only when it is as private as the system makes it.
    if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 &&
        IsPrivateFolder(info)) {
        out = WithoutTrailingSlashes(runtime);
        return true;
    }

    const char* temporary = std::getenv("TMPDIR");
    std::string folder =
        WithoutTrailingSlashes(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp");
    if (folder != "/") {
        folder.push_back('/');
    }
    folder += "ambervale-" + std::to_string(static_cast<unsigned long>(geteuid()));

    bool created = false;
    if (mkdir(folder.c_str(), 0700) == 0) {
        created = true;
    } else if (errno != EEXIST) {
        Refuse(folder, WithError("cannot be created", errno), kCreateAdvice);
        return false;
    }
    // The folder may have been there before us, made by anyone: never follow a link, and
    // trust it only when it is ours alone.
    if (lstat(folder.c_str(), &info) != 0) {
        Refuse(folder, WithError("cannot be read", errno), kElsewhere);
        return false;
    }
    if (created && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
        (info.st_mode & 0777) != 0700) {
        // The umask may have taken the owner's rights away.
        if (chmod(folder.c_str(), 0700) != 0 || lstat(folder.c_str(), &info) != 0) {
            Refuse(folder, WithError("cannot be made private", errno), kElsewhere);
            return false;
        }
    }
    if (!S_ISDIR(info.st_mode)) {
        Refuse(folder, "is not a folder", kRemoveAdvice);
        return false;
    }
    if (info.st_uid != geteuid()) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "belongs to another user (uid %lu)",
                      static_cast<unsigned long>(info.st_uid));
        Refuse(folder, reason, kOwnerAdvice);
        return false;
    }
    if ((info.st_mode & 0777) != 0700) {
        char reason[96];
        std::snprintf(reason, sizeof(reason), "has mode %03o instead of 0700",
                      static_cast<unsigned>(info.st_mode & 0777));
        Refuse(folder, reason, kRemoveAdvice);
        return false;
    }
    out = folder;
    return true;
}

const char* GetRuntimeFolderError() {
    return g_error.c_str();
}

} // namespace amv::os
