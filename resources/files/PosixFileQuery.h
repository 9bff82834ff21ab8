#pragma once

#include "core/platform/IFileQuery.h"

namespace amv::os {

// Path questions over POSIX.
class PosixFileQuery final : public IFileQuery {
public:
    // Success with exists true for a file or a folder.
    int32_t Exists(const char16_t* path, bool& exists) override;
    // Files only; a folder is not deleted.
    int32_t Delete(const char16_t* path) override;
    // Never replaces a file that exists at newPath.
    int32_t Move(const char16_t* oldPath, const char16_t* newPath) override;
    int32_t ExtraQuery(const char16_t* path, uint32_t what, void* answer) override;
};

} // namespace amv::os
