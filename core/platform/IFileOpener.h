#pragma once

#include <cstdint>

class IAsyncFileStream;
class IFileStream;

// Opens files and makes folders for one set of file services. Operations answer the file
// status codes (FileServiceCodes.h); a failed open leaves out null.
class IFileOpener {
public:
    IFileOpener() = default;
    IFileOpener(const IFileOpener&) = delete;
    IFileOpener& operator=(const IFileOpener&) = delete;
    virtual ~IFileOpener() = default;

    // mode: the kFileMode bits. Success, path not found (a folder of the path is missing),
    // invalid arguments (a null path, or append with write), out of memory, else failure (a
    // missing file included). The caller owns the stream.
    virtual int32_t Open(const char16_t* path, uint32_t mode, IFileStream*& out) = 0;
    virtual int32_t OpenOverlapped(const char16_t* path, uint32_t mode, IAsyncFileStream*& out) = 0;
    // Success, path not found (the parent is missing) or failure (an existing folder too).
    virtual int32_t CreateFolder(const char16_t* path) = 0;
    // Told after a failed open; a file service may note it.
    virtual void ReportMissingFile(const char16_t* /*name*/) {}
    // Called before an open is tried again.
    virtual void Poll() {}
};
