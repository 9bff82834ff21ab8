#pragma once

#include <cstdint>
#include <vector>

class FileSource;
class IFileCandidateEnumerator;
class IKRStream;
class KRUnicodeString;
class StreamFactory;

// The one place data files are found: an ordered list of file sources, asked newest first.
// Owns the sources listed in it. Main thread only.
class CompositeFileSystem {
public:
    // The factory makes the empty streams and deletes every stream given back; it must outlive
    // the file system.
    explicit CompositeFileSystem(StreamFactory& factory);
    CompositeFileSystem(const CompositeFileSystem&) = delete;
    CompositeFileSystem& operator=(const CompositeFileSystem&) = delete;
    // Deletes every source still listed.
    virtual ~CompositeFileSystem();

    // The newest source that has the file opens it; with the create mode, the newest source
    // whether it has the file or not. The empty stream when none does.
    virtual IKRStream* Open(const char16_t* name, int32_t mode, int32_t kind, int32_t label);
    // Every stream comes back here; null is accepted.
    virtual void CloseStream(IKRStream* stream);
    virtual bool Exists(const char16_t* name);
    // The newest writable source creates (or truncates) the file.
    virtual IKRStream* Create(const char16_t* name, int32_t kind, int32_t label);
    // As the newest source. A source listed already moves; null is ignored.
    virtual void AddSource(FileSource* source);
    // As the oldest source.
    virtual void AddSourceLast(FileSource* source);
    // Unlists the source without deleting it; one not listed changes nothing.
    virtual void RemoveSource(FileSource* source);
    virtual bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& candidates,
                             int32_t searchMode);

    // Oldest first.
    const std::vector<FileSource*>& GetSources() const { return m_sources; }
    StreamFactory& GetStreamFactory() const { return m_factory; }

private:
    StreamFactory& m_factory;
    // Oldest first, newest last.
    std::vector<FileSource*> m_sources;
};
