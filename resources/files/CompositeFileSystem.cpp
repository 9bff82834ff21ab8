/*
 * Presents several file sources as one file system by walking the list from its back, so a newer
 * source hides the same file in an older one. Streams are opened by the sources, or made empty by
 * the factory when no source qualifies, and go back through CloseStream. Listing a source hands
 * over its ownership until RemoveSource takes it out again.
 */
#include "resources/files/CompositeFileSystem.h"

#include "core/util/StreamFactory.h"
#include "resources/files/FileSource.h"

#include <algorithm>

CompositeFileSystem::CompositeFileSystem(StreamFactory& factory) : m_factory(factory) {}

CompositeFileSystem::~CompositeFileSystem() {
    for (FileSource* source : m_sources) {
        delete source;
    }
}

IKRStream* CompositeFileSystem::Open(const char16_t* name, int32_t mode, int32_t kind,
                                     int32_t label) {
    for (auto it = m_sources.rbegin(); it != m_sources.rend(); ++it) {
        // The create mode takes the newest source without asking IsWritable, unlike Create below.
        // Whatever the chosen source returns is final; older sources are not tried after it.
        if ((mode & kFileAccessCreate) != 0 || (*it)->Exists(name)) {
            return (*it)->Open(name, mode, kind, label);
        }
    }
    return m_factory.CreateFileStream(nullptr);
}

void CompositeFileSystem::CloseStream(IKRStream* stream) {
    m_factory.DeleteStream(stream);
}

bool CompositeFileSystem::Exists(const char16_t* name) {
    return std::any_of(m_sources.rbegin(), m_sources.rend(),
                       [name](FileSource* source) { return source->Exists(name); });
}

IKRStream* CompositeFileSystem::Create(const char16_t* name, int32_t kind, int32_t label) {
    for (auto it = m_sources.rbegin(); it != m_sources.rend(); ++it) {
        if ((*it)->IsWritable()) {
            return (*it)->Open(name, kFileAccessCreate, kind, label);
        }
    }
    return m_factory.CreateFileStream(nullptr);
}

void CompositeFileSystem::AddSource(FileSource* source) {
    if (source == nullptr) {
        return;
    }
    // Listed twice it would be deleted twice.
    RemoveSource(source);
    m_sources.push_back(source);
}

void CompositeFileSystem::AddSourceLast(FileSource* source) {
    if (source == nullptr) {
        return;
    }
    // Unlisting first makes this a move: with A, B listed oldest first, adding B here gives B, A.
    RemoveSource(source);
    m_sources.insert(m_sources.begin(), source);
}

void CompositeFileSystem::RemoveSource(FileSource* source) {
    const auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it != m_sources.end()) {
        m_sources.erase(it);
    }
}

bool CompositeFileSystem::FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& candidates,
                                      int32_t searchMode) {
    // Sources are the outer loop: any variant the newest source finds ends the search before an
    // older source is asked.
    return std::any_of(m_sources.rbegin(), m_sources.rend(), [&](FileSource* source) {
        return source->FindVariant(name, candidates, searchMode);
    });
}
