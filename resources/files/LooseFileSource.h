#pragma once

#include "resources/files/FileSource.h"
#include "resources/files/FolderListingCache.h"

#include <cstdint>
#include <string>

class IFileCacheFilter;
class IFileFinder;
class IFileOpener;
class IFileQuery;
class KRMessageManager;
class StreamFactory;

// The file opener's flags for an access mode and content kind of FileSource::Open.
uint32_t OpenFlagsFor(int32_t mode, int32_t kind);

// A folder on disk as a file source: the data root, or the player's folder. Names are relative
// to the root; a name that is absolute or has a ".." segment is refused (not found, not
// opened), so nothing outside the root is reached through a name. Names are found without
// regard to ASCII case when the exact spelling is not on disk.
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

    const std::u16string& GetRoot() const { return m_root; }
    // Kept for callers that enumerate the folder; the source's own operations never list it.
    IFileFinder* GetFinder() const { return m_finder; }

private:
    // root + name, with the spelling found on disk when the exact one is not there. False for a
    // refused name.
    bool PathFor(const char16_t* name, std::u16string& path);
    // Creates the missing folders of path; true when the last one was created.
    bool MakeFolders(const std::u16string& path);
    bool PathExists(const std::u16string& path);

    IFileOpener* m_opener = nullptr;
    IFileQuery* m_query = nullptr;
    IFileFinder* m_finder = nullptr;
    StreamFactory& m_factory;
    std::u16string m_root;
    std::string m_nativeRoot;
    IFileCacheFilter* m_filter = nullptr;
    KRMessageManager* m_sink = nullptr;
    amv::os::FolderListingCache m_listings;
};
