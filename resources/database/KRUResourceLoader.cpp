/*
 * Opens a resource's file, has the concrete loader build the resource from the stream, and gives
 * the stream back. An open that fails skips the build, so the caller gets a null handle.
 * Allocation label and extensions are fixed at construction, from arguments or from a table row.
 */
#include "resources/database/KRUResourceLoader.h"

#include "core/util/IKRStream.h"
#include "resources/database/LoadableResourceTypes.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/FileSource.h"

// Answers true with the resource untouched, so true from a loader without an override does not
// mean that new content was read.
bool IKRUResourceLoader::ReloadFromStream(IKRUResource& /*resource*/, IKRStream& /*stream*/,
                                          ResourceDatabase& /*database*/) {
    return true;
}

KRUResourceLoader::KRUResourceLoader(int32_t allocationLabel,
                                     std::initializer_list<const char*> extensions)
    : m_allocationLabel(allocationLabel) {
    m_extensions.reserve(extensions.size());
    for (const char* extension : extensions) {
        KRUnicodeString wide;
        wide.AssignNarrow(extension);
        m_extensions.push_back(wide);
    }
}

// extensionCount bounds the row's array; the order of the entries is kept, as it is the order in
// which they are tried.
KRUResourceLoader::KRUResourceLoader(const LoadableResourceType& row)
    : m_allocationLabel(row.allocationLabel) {
    m_extensions.reserve(row.extensionCount);
    for (uint32_t i = 0; i < row.extensionCount; ++i) {
        KRUnicodeString wide;
        wide.AssignNarrow(row.extensions[i]);
        m_extensions.push_back(wide);
    }
}

KRUResourceLoader::~KRUResourceLoader() = default;

void KRUResourceLoader::Load(ResourceHandle& out, const UnicodeStringToken& name,
                             const char16_t* path, CompositeFileSystem& fileSystem,
                             IKRUResourceFactory& factory, ResourceDatabase& database,
                             FileSource* source) {
    // Cleared first, so a handle that still held an earlier resource comes back null when the file
    // does not open.
    out.Reset();
    IKRStream* stream =
        source != nullptr
            ? source->Open(path, kFileAccessRead, GetOpenKind(), m_allocationLabel)
            : fileSystem.Open(path, kFileAccessRead, GetOpenKind(), m_allocationLabel);
    if (stream != nullptr && stream->IsOpen()) {
        // A loader that refuses the content leaves this null, and the move passes that null on.
        ResourceHandle created;
        CreateFromStream(created, name, *stream, factory, database, m_allocationLabel);
        out = std::move(created);
    }
    // Sources and the file system make their streams with the same factory, so either kind
    // goes back the same way.
    fileSystem.CloseStream(stream);
}
