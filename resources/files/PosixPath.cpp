/*
 * Converts paths between the UTF-16 of the file services and the UTF-8 of POSIX, and checks for a
 * parent folder. Both conversions measure first, size the string to that length, convert in place
 * and then cut off the terminator; a length of 0 is taken as failure.
 */
#include "resources/files/PosixPath.h"

#include "core/platform/TextConversion.h"

#include <sys/stat.h>

namespace amv::os {

bool ToNativePath(const char16_t* path, std::string& out) {
    out.clear();
    if (path == nullptr) {
        return false;
    }
    const uint32_t length = Utf16ToUtf8Length(path);
    if (length == 0) {
        return false;
    }
    out.resize(length);
    if (Utf16ToUtf8(path, length, out.data()) == 0) {
        out.clear();
        return false;
    }
    // The measured length includes the terminator, so an empty path gives true with an empty
    // string; callers must test for that themselves.
    out.resize(length - 1);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return true;
}

std::u16string FromNativePath(const std::string& path) {
    const uint32_t length = Utf8ToUtf16Length(path.c_str());
    std::u16string out;
    if (length == 0) {
        return out;
    }
    out.resize(length);
    if (Utf8ToUtf16(path.c_str(), length, out.data()) == 0) {
        out.clear();
        return out;
    }
    out.resize(length - 1);
    return out;
}

bool ParentFolderExists(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        // Relative to the working folder, which exists.
        return true;
    }
    // For "/a" the slash is at 0 and the cut would be empty, so the root is named outright; "a/b"
    // gives "a".
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    struct stat info {};
    return ::stat(parent.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace amv::os
