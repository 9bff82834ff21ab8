#pragma once

#include <cstdint>

class IKRStream;
class KRUnicodeString;

// Access modes every caller of FileSource::Open and CompositeFileSystem::Open uses.
constexpr int32_t kFileAccessRead = 1;
constexpr int32_t kFileAccessWrite = 2;
// Read and write, positioned at the end.
constexpr int32_t kFileAccessAppend = 3;
// Write, truncating or creating the file; always handled by the newest source.
constexpr int32_t kFileAccessCreate = 4;

// Content kinds: hints that only add flag bits for the file opener.
constexpr int32_t kFileContentNone = 0;
constexpr int32_t kFileContentKind1 = 1;
constexpr int32_t kFileContentKind2 = 2;

// Search modes of FindVariant: which kinds of source answer.
constexpr int32_t kFindVariantAll = 0;
constexpr int32_t kFindVariantFolders = 1;
constexpr int32_t kFindVariantPackages = 2;

// Lists the candidate names of a path (the SKU variants, say) for FindVariant.
class IFileCandidateEnumerator {
public:
    IFileCandidateEnumerator() = default;
    IFileCandidateEnumerator(const IFileCandidateEnumerator&) = delete;
    IFileCandidateEnumerator& operator=(const IFileCandidateEnumerator&) = delete;
    virtual ~IFileCandidateEnumerator() = default;

    virtual void Reset() = 0;
    virtual void Advance() = 0;
    // The current candidate built from baseName into out.
    virtual void BuildCandidate(const KRUnicodeString& baseName, KRUnicodeString& out) = 0;
    virtual bool IsAtEnd() const = 0;
};

// One place files come from: a folder on disk or a package archive. Owned by the composite
// file system while listed in it.
class FileSource {
public:
    FileSource() = default;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    virtual ~FileSource() = default;

    virtual bool Exists(const char16_t* name) = 0;
    // Never null: a failed open gives a stream whose IsOpen answers false. The stream goes
    // back through the stream factory the source was built with. label is passed on to the
    // memory the source allocates for the stream; folders ignore it.
    virtual IKRStream* Open(const char16_t* name, int32_t mode, int32_t kind, int32_t label) = 0;
    virtual bool IsWritable() = 0;
    // name is in and out: on success it holds the candidate that was found. Each source applies
    // the search mode itself: folders answer false to kFindVariantPackages, package archives
    // answer false to kFindVariantFolders and test the unchanged name, ignoring candidates.
    virtual bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& candidates,
                             int32_t searchMode) = 0;
    // Package archives answer true: callers that treat packages apart (the package queue,
    // reports) tell them from folders by it.
    virtual bool IsPackage() const { return false; }
};
