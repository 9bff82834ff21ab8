/*
 * Walks a folder with opendir and readdir and hands out the entries whose names match a wildcard
 * pattern. FindFirst splits the pattern at its last slash, opens the folder and steps to the first
 * match, so a result it returns already holds an entry. FindNext steps the same result on,
 * replacing its name and folder flag, and Close deletes it, which closes the folder. Entries come
 * in readdir's order, unsorted.
 */
#include "resources/files/PosixFileFinder.h"

#include "resources/files/PosixPath.h"

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <new>
#include <string>
#include <sys/stat.h>

namespace amv::os {

namespace {

class PosixFindResult final : public IFindResult {
public:
    PosixFindResult(DIR* folder, std::string folderPath, std::string pattern)
        : m_folder(folder), m_folderPath(std::move(folderPath)), m_pattern(std::move(pattern)) {}
    ~PosixFindResult() override {
        if (m_folder != nullptr) {
            ::closedir(m_folder);
        }
    }

    uint32_t NameLength() const override { return static_cast<uint32_t>(m_name.size()); }
    // The pointer is good only until the next Step, which replaces m_name.
    const char16_t* Name() const override { return m_name.c_str(); }
    bool IsFolder() const override { return m_isFolder; }

    // Moves to the next matching entry; false at the end.
    bool Step() {
        if (m_folder == nullptr) {
            return false;
        }
        while (const dirent* entry = ::readdir(m_folder)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 ||
                !MatchesWildcard(m_pattern.c_str(), name)) {
                continue;
            }
            // Links are reported as what they point at, as the game expects of a folder.
            struct stat info {};
            // m_folderPath ends in a slash, so "data/" and "a.xml" join directly.
            const std::string full = m_folderPath + name;
            // An entry stat cannot reach, such as a dangling link, is still reported, as not a
            // folder.
            m_isFolder = ::stat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            m_name = FromNativePath(name);
            return true;
        }
        return false;
    }

private:
    DIR* m_folder = nullptr;
    std::string m_folderPath;
    std::string m_pattern;
    std::u16string m_name;
    bool m_isFolder = false;
};

// Taken literally, "*.*" would need a dot and miss a name like "readme".
bool IsMatchAll(const std::string& pattern) {
    return pattern == "*" || pattern == "*.*";
}

} // namespace

bool MatchesWildcard(const char* pattern, const char* name) {
    // Greedy match with one back-track point: linear in practice, never recursive.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern != '\0' && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                            std::tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star != nullptr) {
            // The last star takes one more byte and the rest is tried again. With "*.xml" and
            // "a.b.xml", the first dot matches but "x" fails on "b", so the star grows until it
            // covers "a.b".
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up, and leftover stars match an empty run: "a*" matches "a".
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

bool PosixFileFinder::FindFirst(const char16_t* pattern, IFindResult*& out) {
    out = nullptr;
    std::string native;
    if (!ToNativePath(pattern, native) || native.empty()) {
        return false;
    }
    const size_t slash = native.find_last_of('/');
    std::string folder =
        slash == std::string::npos ? std::string("./") : native.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? native : native.substr(slash + 1);
    if (last.empty()) {
        return false;
    }
    if (IsMatchAll(last)) {
        last = "*";
    }
    DIR* handle = ::opendir(folder.c_str());
    if (handle == nullptr) {
        return false;
    }
    // The result owns the handle from here on; if allocation fails, it must be closed by hand.
    auto* result = new (std::nothrow) PosixFindResult(handle, std::move(folder), std::move(last));
    if (result == nullptr) {
        ::closedir(handle);
        return false;
    }
    // A folder without a match answers false and leaves out null, so the caller has nothing to
    // close.
    if (!result->Step()) {
        delete result;
        return false;
    }
    out = result;
    return true;
}

bool PosixFileFinder::FindNext(IFindResult* result) {
    // Only results made by FindFirst come back here.
    auto* own = static_cast<PosixFindResult*>(result);
    // Running out of entries does not free the result; that is left to Close.
    return own != nullptr && own->Step();
}

void PosixFileFinder::Close(IFindResult* result) {
    delete result;
}

} // namespace amv::os
