/*
 * Allocates the POSIX opener, query and finder with non-throwing new, so running out of memory for
 * the object reaches the caller as a null pointer.
 */
#include "resources/files/PosixFileServiceFactory.h"

#include "resources/files/PosixFileFinder.h"
#include "resources/files/PosixFileOpener.h"
#include "resources/files/PosixFileQuery.h"

#include <new>

namespace amv::os {

IFileOpener* PosixFileServiceFactory::WrapFileOpener(IFileOpener* opener) {
    if (opener == nullptr) {
        return nullptr;
    }
    auto* wrapper = new (std::nothrow) ForwardingFileOpener(opener);
    // Failure still ends the opener: it is deleted here, so the caller must not use or free it
    // after a null result.
    if (wrapper == nullptr) {
        delete opener;
    }
    return wrapper;
}

IFileOpener* PosixFileServiceFactory::CreateFileOpener(uint32_t /*index*/) {
    return new (std::nothrow) PosixFileOpener;
}

IFileQuery* PosixFileServiceFactory::CreateFileQuery(uint32_t /*index*/) {
    return new (std::nothrow) PosixFileQuery;
}

IFileFinder* PosixFileServiceFactory::CreateFileFinder() {
    return new (std::nothrow) PosixFileFinder;
}

} // namespace amv::os
