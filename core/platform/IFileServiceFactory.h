#pragma once

#include <cstdint>

class IFileFinder;
class IFileOpener;
class IFileQuery;

// The file-service part of the platform's service factory: makes the services that the
// start-up registers for each storage index. The caller owns what it gets; null means memory
// ran out.
class IFileServiceFactory {
public:
    IFileServiceFactory() = default;
    IFileServiceFactory(const IFileServiceFactory&) = delete;
    IFileServiceFactory& operator=(const IFileServiceFactory&) = delete;
    virtual ~IFileServiceFactory() = default;

    // An opener that owns opener and forwards every operation to it. Null for a null opener,
    // and null with opener deleted when the wrapper cannot be made.
    virtual IFileOpener* WrapFileOpener(IFileOpener* opener) = 0;
    virtual IFileOpener* CreateFileOpener(uint32_t index) = 0;
    virtual IFileQuery* CreateFileQuery(uint32_t index) = 0;
    virtual IFileFinder* CreateFileFinder() = 0;
};
