#pragma once

// Tells a loose-file source whether a path is one the resource cache expects; opening one it
// does not know is announced with "UncachedFileLoadedFromDisk".
class IFileCacheFilter {
public:
    IFileCacheFilter() = default;
    IFileCacheFilter(const IFileCacheFilter&) = delete;
    IFileCacheFilter& operator=(const IFileCacheFilter&) = delete;
    virtual ~IFileCacheFilter() = default;

    // path uses "/" as separator.
    virtual bool KnowsPath(const char16_t* path) = 0;
};

// The data root's filter: every path is known.
class AlwaysKnownFileFilter final : public IFileCacheFilter {
public:
    bool KnowsPath(const char16_t* /*path*/) override { return true; }
};
