/*
 * Opens package files one after another, keeping the bundle, callback and archive of each in a
 * record. Enqueue adds a record, and repeated Step calls poll the current record's archive until
 * it is ready or has failed; a ready one is reported to the callback. BeginRegistration then
 * rewinds the package's reader, and RegisterNext loads one entry per call and deletes the archive
 * when none are left. Records and their bundles stay in the list until Remove or the destructor,
 * so m_current, not the front of the list, marks how far opening has got.
 */
#include "resources/loading/PackageQueue.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRString.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/loading/ResourceBundle.h"
#include "resources/package/IPackageEntryLoader.h"
#include "resources/package/PackageReader.h"
#include "resources/package/PackfileArchive.h"

#include <algorithm>
#include <new>

namespace {

// Collects what one entry's registration produced.
class RegisteredTable final : public IBundleResourceTable {
public:
    explicit RegisteredTable(PackageQueue::Registered& out) : m_out(out) {}
    void Store(const ResourceKey& key, const ResourceHandle& resource) override {
        m_out.emplace_back(key, resource);
    }

private:
    PackageQueue::Registered& m_out;
};

} // namespace

PackageQueue::PackageQueue(CompositeFileSystem& fileSystem, StreamFactory& streams,
                           IFileOpener* opener, bool addAsOldest, IMemoryReportSink* log)
    : m_fileSystem(fileSystem), m_streams(streams), m_opener(opener), m_log(log),
      m_addAsOldest(addAsOldest) {}

PackageQueue::~PackageQueue() {
    for (Record* record : m_records) {
        DropArchive(*record);
        delete record->bundle;
        delete record;
    }
    m_records.clear();
}

ResourceBundle* PackageQueue::Enqueue(const KRUnicodeString& name, const KRUnicodeString& path,
                                      BundleCompletionCallback* callback) {
    auto* bundle = new (std::nothrow) ResourceBundle(name, path);
    auto* record = new (std::nothrow) Record();
    if (bundle == nullptr || record == nullptr) {
        delete bundle;
        delete record;
        return nullptr;
    }
    record->bundle = bundle;
    record->callback = callback;
    m_records.push_back(record);
    // Only an idle queue starts with the new record; otherwise AdvanceCurrent reaches it in its
    // turn.
    if (m_current == nullptr) {
        m_current = record;
    }
    return bundle;
}

PackageQueue::Record* PackageQueue::FindRecord(const ResourceBundle* bundle) const {
    for (Record* record : m_records) {
        if (record->bundle == bundle) {
            return record;
        }
    }
    return nullptr;
}

// Unmounts before deleting, so the file system does not keep a source that is gone. The pointer is
// cleared, which makes a second call do nothing and tells RegisterNext that there is nothing left
// to load.
void PackageQueue::DropArchive(Record& record) {
    if (record.archive != nullptr) {
        m_fileSystem.RemoveSource(record.archive);
        delete record.archive;
        record.archive = nullptr;
    }
}

// With records A, B and C and B current, C becomes current; from C the queue goes idle. The
// current record must still be in the list, since its place there is what leads to the next one.
void PackageQueue::AdvanceCurrent() {
    auto it = std::find(m_records.begin(), m_records.end(), m_current);
    m_current = nullptr;
    if (it != m_records.end() && ++it != m_records.end()) {
        m_current = *it;
    }
}

void PackageQueue::Remove(ResourceBundle* bundle) {
    Record* record = FindRecord(bundle);
    if (record == nullptr) {
        return;
    }
    // Has to come before the erase below, which would take away the place AdvanceCurrent starts
    // from.
    if (record == m_current) {
        AdvanceCurrent();
    }
    DropArchive(*record);
    m_records.erase(std::find(m_records.begin(), m_records.end(), record));
    delete record->bundle;
    delete record;
}

bool PackageQueue::Step() {
    if (m_current == nullptr) {
        return false;
    }
    Record& record = *m_current;
    if (record.archive == nullptr) {
        record.archive = new (std::nothrow)
            PackfileArchive(m_opener, &m_streams, record.bundle->GetPath().CStr(), m_addAsOldest);
    }
    // An archive that could not be allocated takes the same path as a package that failed to open.
    const int32_t state = record.archive != nullptr ? record.archive->Poll(m_fileSystem)
                                                    : PackfileArchive::kStateFailed;
    if (state == PackfileArchive::kStatePending) {
        return true;
    }
    if (state != PackfileArchive::kStateReady) {
        // Left current, a broken package would keep every package behind it from opening.
        if (m_log != nullptr) {
            KRString text("Packfile could not be opened: ");
            KRString path;
            path.AssignWide(record.bundle->GetPath().CStr());
            text.Append(path);
            text.AppendChars("\n");
            m_log->Write(text.CStr());
        }
        DropArchive(record);
        record.failed = true;
        AdvanceCurrent();
        return m_current != nullptr;
    }
    // The queue moves on before the callback runs, so the callback already finds the next package
    // current. The record itself stays in the list.
    AdvanceCurrent();
    if (record.callback != nullptr) {
        record.callback->OnBundleOpened(*record.bundle);
    }
    return m_current != nullptr;
}

void PackageQueue::BeginRegistration(ResourceBundle& bundle) {
    Record* record = FindRecord(&bundle);
    if (record != nullptr && record->archive != nullptr) {
        record->archive->GetReader().Rewind();
    }
}

bool PackageQueue::RegisterNext(ResourceBundle& bundle, IPackageEntryLoader& loader,
                                Registered& out) {
    Record* record = FindRecord(&bundle);
    if (record == nullptr || record->archive == nullptr) {
        return false;
    }
    RegisteredTable table(out);
    if (record->archive->RegisterNextEntry(loader, table)) {
        return true;
    }
    // Later calls for this bundle find no archive and return false at once.
    DropArchive(*record);
    return false;
}
