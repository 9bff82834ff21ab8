/*
 * Builds a file system over one loose folder source. Allocation failures give null, and a file
 * system already made is deleted first. The source borrows the data root's filter, so it must not
 * outlive the data root.
 */
#include "resources/files/DataRoot.h"

#include "core/platform/FileServiceRegistries.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/LooseFileSource.h"

#include <new>

CompositeFileSystem* DataRoot::CreateFileSystem() {
    auto* fileSystem = new (std::nothrow) CompositeFileSystem(*this);
    if (fileSystem == nullptr) {
        return nullptr;
    }
    auto* loose =
        new (std::nothrow) LooseFileSource(GetFileOpener(0), GetFileQuery(0), GetFileFinder(0),
                                           *this, kRootFolder, &m_filter, m_messages);
    if (loose == nullptr) {
        delete fileSystem;
        return nullptr;
    }
    loose->SetReportSink(m_reports);
    fileSystem->AddSource(loose);
    return fileSystem;
}
