#pragma once

#include "core/strings/KRString.h"
#include "resources/files/FileSource.h"

#include <cstdint>
#include <memory>
#include <vector>

class CompositeFileSystem;
class IBundleResourceTable;
class IFileOpener;
class IPackageEntryLoader;
class PackageReader;
class StreamFactory;

// One package archive as a source of the composite file system. It also brings the package
// in: it finishes the whole-file read, mounts itself, and then loads its tagged entries
// through the resource database, one entry per call. Main thread only.
class PackfileArchive final : public FileSource {
public:
    static constexpr int32_t kStateFailed = 0;
    static constexpr int32_t kStateReady = 1;
    static constexpr int32_t kStatePending = 2;

    // Starts reading the package at path; the state is failed when that cannot start.
    // addAsOldest mounts the archive behind every other source (loose files win) and loads
    // its entries through the whole file system.
    PackfileArchive(IFileOpener* opener, StreamFactory* streams, const char16_t* path,
                    bool addAsOldest);
    ~PackfileArchive() override;

    bool Exists(const char16_t* name) override;
    // A memory stream holding the extracted entry, or the factory's empty stream for a missing
    // or empty entry and a failed extraction.
    IKRStream* Open(const char16_t* name, int32_t mode, int32_t kind, int32_t label) override;
    bool IsWritable() override { return false; }
    bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& candidates,
                     int32_t searchMode) override;
    bool IsPackage() const override { return true; }

    // While pending, asks whether the read has finished; once it has and the directory is
    // sound, mounts the archive in fileSystem and becomes ready. Answers the state.
    int32_t Poll(CompositeFileSystem& fileSystem);
    // Loads the entry at the cursor once per tag, stores what loads in table and advances;
    // true while entries remain. Entries without tags are skipped.
    bool RegisterNextEntry(IPackageEntryLoader& database, IBundleResourceTable& table);

    int32_t GetState() const { return m_state; }
    PackageReader& GetReader() { return *m_reader; }

    // The resource type whose name is exactly text; 2 ("mock") when no type has that name.
    static int32_t ResourceTypeFromName(const KRString& text);
    // The name of a resource type; "unknownEnum" for an id without one.
    static const char* ResourceTypeName(int32_t type);

private:
    StreamFactory* m_streams;
    int32_t m_state = kStatePending;
    std::unique_ptr<PackageReader> m_reader;
    std::vector<KRString> m_tagTexts;
    bool m_addAsOldest;
};
