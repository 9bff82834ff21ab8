#pragma once

#include "core/platform/IFileOpener.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace amv::os {

// An open flag of this file opener (other openers ignore it): a link as the last component of
// the path is refused instead of followed.
constexpr uint32_t kFileModeNoFollow = 0x80;
// An open flag of this file opener (other openers ignore it), for a read-only open of a path the
// caller saw listed as a regular file: the file is read whole at once and served from memory,
// and a first read that stops short of kWholeReadProbe bytes is taken as the whole file without
// asking the file's type. An empty file, anything longer or anything that is not a regular file
// is checked as every open is; a file longer than kWholeReadLimit is streamed as usual.
constexpr uint32_t kFileModeReadWhole = 0x100;
constexpr uint32_t kWholeReadProbe = 16 * 1024;
constexpr uint32_t kWholeReadLimit = 1024 * 1024;

// Reads fd from where it stands until a read stops short of what was asked for (the end of a
// regular file), appending to bytes. expected is the size the file had when last asked: one
// byte more is asked for, so that a file that grew meanwhile is noticed and read on, and one
// that shrank ends early. False on a read error or past 4 GiB.
bool ReadToEnd(int fd, std::vector<unsigned char>& bytes, size_t expected);

// Opens files and makes folders over POSIX. Paths are UTF-16 with "\" or "/" as separators;
// a folder opened as a file is a failure, as it is for the game's own file API.
class PosixFileOpener final : public IFileOpener {
public:
    int32_t Open(const char16_t* path, uint32_t mode, IFileStream*& out) override;
    // A missing folder of the path answers failure here, not path not found.
    int32_t OpenOverlapped(const char16_t* path, uint32_t mode, IAsyncFileStream*& out) override;
    int32_t CreateFolder(const char16_t* path) override;
};

// A file opener that owns another and forwards every operation to it; the platform registers
// its openers wrapped in one of these.
class ForwardingFileOpener final : public IFileOpener {
public:
    // Takes ownership of inner (null makes every open fail with invalid arguments).
    explicit ForwardingFileOpener(IFileOpener* inner) : m_inner(inner) {}
    ~ForwardingFileOpener() override;

    int32_t Open(const char16_t* path, uint32_t mode, IFileStream*& out) override;
    int32_t OpenOverlapped(const char16_t* path, uint32_t mode, IAsyncFileStream*& out) override;
    int32_t CreateFolder(const char16_t* path) override;
    void ReportMissingFile(const char16_t* name) override;
    void Poll() override;

private:
    IFileOpener* m_inner = nullptr;
};

} // namespace amv::os
