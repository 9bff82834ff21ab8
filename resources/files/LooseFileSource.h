#pragma once

#include "resources/files/FileSource.h"
#include "resources/files/FolderListingCache.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class IFileCacheFilter;
class IFileFinder;
class IFileOpener;
class IMemoryReportSink;
class IFileQuery;
class KRMessageManager;
class StreamFactory;

// The longest data file the game reads (loaders read their files whole): a longer one is
// refused from its size, before anything of it is read.
inline constexpr uint32_t kDataFileLimit = 256u << 20;

// The file opener's flags for an access mode and content kind of FileSource::Open.
uint32_t OpenFlagsFor(int32_t mode, int32_t kind);

// A folder on disk as a file source: the data root, or the player's folder. Names are relative
// to the root; a name that is absolute or has a ".." segment is refused (not found, not
// opened), so nothing outside the root is reached through a name. Names are found without
// regard to ASCII case when the exact spelling is not on disk. What a name stands for is worked
// out once and kept until a folder on its way changes.
class LooseFileSource final : public FileSource {
public:
    // The services are not owned and may be null (nothing is found then). root gets "/" for
    // every "\" and a "/" at the end. sink may be null (no message is sent).
    LooseFileSource(IFileOpener* opener, IFileQuery* query, IFileFinder* finder,
                    StreamFactory& factory, const char16_t* root, IFileCacheFilter* filter,
                    KRMessageManager* sink);
    ~LooseFileSource() override;

    bool Exists(const char16_t* name) override;
    IKRStream* Open(const char16_t* name, int32_t mode, int32_t kind, int32_t label) override;
    bool IsWritable() override { return true; }
    bool FindVariant(KRUnicodeString& name, IFileCandidateEnumerator& candidates,
                     int32_t searchMode) override;

    // Where a data file too long to read is reported; may be null.
    void SetReportSink(IMemoryReportSink* sink) { m_reports = sink; }

    const std::u16string& GetRoot() const { return m_root; }
    // Whether a file written at path (the root and a name) lands inside the root: the real path
    // of the nearest existing folder of path must lie below the root's real path.
    bool WritesInsideRoot(const std::u16string& path) const;
    // Kept for callers that enumerate the folder; the source's own operations never list it.
    IFileFinder* GetFinder() const { return m_finder; }

private:
    // What a name stands for on disk, kept until a folder on its way may have changed.
    struct Resolution {
        // root + name, spelt as on disk as far as it was found there.
        std::u16string path;
        bool exists = false;
        // Listed as a regular file (so it may be read whole without asking what it is).
        bool regular = false;
        bool refused = false;
        // The listing cache's number when it was worked out; 0 when it may not be kept.
        uint64_t generation = 0;
    };
    // Bounds the memory of a long session: past this many names the cache starts afresh.
    static constexpr size_t kMaxResolvedNames = 65536;

    // The resolution of name; null for a refused name (absolute, or leaving the root). Valid
    // until the next call.
    const Resolution* Resolve(const char16_t* name);
    void Compute(const char16_t* name, uint64_t generation, Resolution& resolution);
    // Creates the missing folders of path; true when the last one was created.
    bool MakeFolders(const std::u16string& path);
    bool PathExists(const std::u16string& path);
    void ReportTooLong(const std::u16string& path) const;

    IFileOpener* m_opener = nullptr;
    IFileQuery* m_query = nullptr;
    IFileFinder* m_finder = nullptr;
    StreamFactory& m_factory;
    std::u16string m_root;
    std::string m_nativeRoot;
    IFileCacheFilter* m_filter = nullptr;
    KRMessageManager* m_sink = nullptr;
    IMemoryReportSink* m_reports = nullptr;
    amv::os::FolderListingCache m_listings{true};
    std::unordered_map<std::u16string, Resolution> m_resolved;
    // The name last resolved and its slot (elements of the map stay put until it is cleared).
    std::u16string m_key;
    Resolution* m_last = nullptr;
};
