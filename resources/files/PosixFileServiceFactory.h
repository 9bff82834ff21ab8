#pragma once

#include "core/platform/IFileServiceFactory.h"

namespace amv::os {

// Makes the POSIX file services; every storage index gets services of the same kind, so the
// index is not used.
class PosixFileServiceFactory final : public IFileServiceFactory {
public:
    // A ForwardingFileOpener over opener.
    IFileOpener* WrapFileOpener(IFileOpener* opener) override;
    // A PosixFileOpener.
    IFileOpener* CreateFileOpener(uint32_t index) override;
    // A PosixFileQuery.
    IFileQuery* CreateFileQuery(uint32_t index) override;
    // A PosixFileFinder.
    IFileFinder* CreateFileFinder() override;
};

} // namespace amv::os
