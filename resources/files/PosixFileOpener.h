#pragma once

#include "core/platform/IFileOpener.h"

#include <cstdint>

namespace amv::os {

// An open flag of this file opener (other openers ignore it): a link as the last component of
// the path is refused instead of followed.
constexpr uint32_t kFileModeNoFollow = 0x80;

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
