#pragma once

#include <cstdint>

// Questions about paths for one set of file services; answers the file status codes.
class IFileQuery {
public:
    IFileQuery() = default;
    IFileQuery(const IFileQuery&) = delete;
    IFileQuery& operator=(const IFileQuery&) = delete;
    virtual ~IFileQuery() = default;

    // Whether a file or folder is at path. A null path answers kFileStatusNullPath with
    // exists false.
    virtual int32_t Exists(const char16_t* path, bool& exists) = 0;
    virtual int32_t Delete(const char16_t* path) = 0;
    virtual int32_t Move(const char16_t* oldPath, const char16_t* newPath) = 0;
    // A further question about a path (which one, and where its answer goes) that no file
    // service of this game answers: kFileStatusNotSupported whatever the arguments.
    virtual int32_t ExtraQuery(const char16_t* path, uint32_t what, void* answer) = 0;
};
