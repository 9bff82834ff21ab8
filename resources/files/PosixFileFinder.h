#pragma once

#include "core/platform/IFileFinder.h"

namespace amv::os {

// Enumerates a folder over POSIX. The pattern is a folder path and a last segment with the
// wildcards "*" and "?", matched without regard to ASCII case ("data/*.xml"); "*.*" matches
// every name. "." and ".." are never reported.
class PosixFileFinder final : public IFileFinder {
public:
    bool FindFirst(const char16_t* pattern, IFindResult*& out) override;
    bool FindNext(IFindResult* result) override;
    void Close(IFindResult* result) override;
};

// Whether name matches a wildcard pattern ("*" any run, "?" one byte), ASCII case ignored.
bool MatchesWildcard(const char* pattern, const char* name);

} // namespace amv::os
