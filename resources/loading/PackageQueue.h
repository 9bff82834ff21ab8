#pragma once

#include "core/strings/KRUnicodeString.h"
#include "resources/database/ResourceHandle.h"
#include "resources/package/ResourceKey.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

class BundleCompletionCallback;
class CompositeFileSystem;
class IFileOpener;
class IMemoryReportSink;
class IPackageEntryLoader;
class PackfileArchive;
class ResourceBundle;
class StreamFactory;

// Opens added packages one at a time, in the order they were added: the whole file is read
// without waiting (each Step polls), then mounted in the file system, and its entries are
// loaded one per RegisterNext. Owns the bundles. Main thread only.
class PackageQueue {
public:
    using Registered = std::vector<std::pair<ResourceKey, ResourceHandle>>;

    // None is owned. opener reads the package files; log (may be null) hears of packages that
    // cannot be opened.
    PackageQueue(CompositeFileSystem& fileSystem, StreamFactory& streams, IFileOpener* opener,
                 bool addAsOldest, IMemoryReportSink* log);
    PackageQueue(const PackageQueue&) = delete;
    PackageQueue& operator=(const PackageQueue&) = delete;
    virtual ~PackageQueue();

    // A new bundle (queued, no keys) at the end of the queue; null when memory runs out.
    virtual ResourceBundle* Enqueue(const KRUnicodeString& name, const KRUnicodeString& path,
                                    BundleCompletionCallback* callback);
    // Unmounts and deletes the bundle's package and deletes the bundle; a bundle being opened
    // ends its opening and the next one starts.
    virtual void Remove(ResourceBundle* bundle);
    // Advances the opening of the current package; true while a package is still current.
    // A package that cannot be opened is logged and passed over, so the packages behind it
    // still open.
    virtual bool Step();
    virtual void BeginRegistration(ResourceBundle& bundle);
    // Loads the next entry of the bundle's package, appending what it produced to out; true
    // while entries remain. At the end the package is unmounted and deleted.
    virtual bool RegisterNext(ResourceBundle& bundle, IPackageEntryLoader& loader, Registered& out);

    size_t GetRecordCount() const { return m_records.size(); }
    bool HasCurrent() const { return m_current != nullptr; }

private:
    struct Record {
        ResourceBundle* bundle = nullptr;
        BundleCompletionCallback* callback = nullptr;
        PackfileArchive* archive = nullptr;
        bool failed = false;
    };

    Record* FindRecord(const ResourceBundle* bundle) const;
    void DropArchive(Record& record);
    // The first record after the current one that has not been opened yet, or null.
    void AdvanceCurrent();

    std::deque<Record*> m_records;
    CompositeFileSystem& m_fileSystem;
    StreamFactory& m_streams;
    IFileOpener* m_opener;
    IMemoryReportSink* m_log;
    Record* m_current = nullptr;
    bool m_addAsOldest;
};
