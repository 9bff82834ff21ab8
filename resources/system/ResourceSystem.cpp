/*
 * Wires the file system, resource database, load queue, format handlers and savers into one object
 * and answers requests, saves and archetype lookups through them. The constructor builds each part
 * after those it is given, and runs the registrar and then the property callbacks at the end, when
 * the database they receive exists. Requests go straight to the database, while queued loads
 * advance through Update and FlushLoads. A save to a path first settles the file's name, then its
 * place on disk in a writable folder, and commits the file only when nothing failed on the way.
 */
#include "resources/system/ResourceSystem.h"

#include "core/platform/FileServiceRegistries.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/util/IKRStream.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/os/AtomicFile.h"
#include "properties/IKRPropertyContainer.h"
#include "resources/binary/BinaryPropertyMap.h"
#include "resources/database/ResourceCache.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/database/ResourceUsageTracker.h"
#include "resources/database/SkuPathResolver.h"
#include "resources/files/CompositeFileSystem.h"
#include "resources/files/FolderListingCache.h"
#include "resources/files/LooseFileSource.h"
#include "resources/files/PosixPath.h"
#include "resources/loading/IResourceBundleSettings.h"
#include "resources/loading/PackageQueue.h"
#include "resources/loading/ResourceBundleListener.h"
#include "resources/loading/ResourceLoadQueue.h"
#include "resources/registry/EntityDescriptionRegistry.h"
#include "resources/reports/ResourceReport.h"
#include "resources/system/IResourceFactoryRegistrar.h"
#include "resources/system/IResourcePlugins.h"
#include "resources/system/PropertyFactoryRegistration.h"
#include "resources/system/ResourceFormat.h"
#include "resources/system/ResourceFormatPicker.h"
#include "resources/system/ResourceRequests.h"
#include "resources/system/ResourceSaver.h"
#include "resources/system/XmlDocumentResource.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int32_t kXmlResourceType = 1;
// Passed on to the saver as its format number, so it has to stay equal to
// ResourceSaver::kFormatXml.
constexpr int32_t kSaveFormatXml = 1;

// An "xml" resource as the code below the resource system sees it; keeps the resource alive.
class XmlResourceView final : public IXMLResource {
public:
    explicit XmlResourceView(XmlDocumentResource* resource) : m_resource(resource) {}
    KRUXMLElement* GetRootElement() const override { return m_resource->GetRootElement(); }

private:
    KRIntrusivePointer<XmlDocumentResource> m_resource;
};

// The atomic writer as a stream for the savers: they only append, so a seek or a read never
// succeeds.
class AtomicFileStream final : public IKRStream {
public:
    explicit AtomicFileStream(amv::os::AtomicFileWriter& file) : m_file(file) {}

    bool IsOpen() const override { return m_file.IsOpen(); }
    uint32_t Read(void* /*destination*/, uint32_t /*count*/) override { return 0; }
    // All or nothing: a failed write answers 0 and leaves the count alone, so m_written is the
    // number of bytes the writer has accepted.
    uint32_t Write(const void* source, uint32_t count) override {
        if (!m_file.Write(source, count)) {
            return 0;
        }
        m_written += count;
        return count;
    }
    // Accepts just the seeks that would not move the position. After 10 bytes written, offset 0
    // from the current place and offset 10 from the start succeed, while offset 4 from the start
    // fails.
    bool Seek(int32_t offset, int32_t origin) override {
        return (origin == kSeekCurrent && offset == 0) ||
               (origin == kSeekBegin && offset >= 0 && static_cast<uint32_t>(offset) == m_written);
    }
    uint32_t Tell() override { return m_written; }
    // Does nothing, because the code that opened the writer still has to choose between Commit and
    // Abandon.
    void Close() override {}
    uint32_t Size() override { return m_written; }
    uint8_t* Data() override { return nullptr; }

private:
    // Not owned; the writer has to outlive the stream.
    amv::os::AtomicFileWriter& m_file;
    uint32_t m_written = 0;
};

// Creates the folders above path that are not there yet (a save may be the first file of its
// folder).
bool MakeParentFolders(const std::string& path) {
    // The search starts at 1 so that a leading slash does not yield an empty folder name. For
    // /data/a/b.pmp the loop makes /data and then /data/a; no slash follows b.pmp, so the file's
    // own name is never made a folder.
    for (size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // Folders that are there already are the usual case, so EEXIST counts as success; any
        // other error ends the walk, since the deeper folders could not be made either.
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// Walks the source list from its end and stops at the first writable source. The answer is null
// when there is none, and also when that source is not a LooseFileSource, as the ones before it
// are not tried then; callers have to check.
LooseFileSource* NewestWritableFolder(CompositeFileSystem& fileSystem) {
    const auto& sources = fileSystem.GetSources();
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        if ((*it)->IsWritable()) {
            return dynamic_cast<LooseFileSource*>(*it);
        }
    }
    return nullptr;
}

// The on-disk path of name below the folder's root, spelt as the folder spells the parts that
// exist (names arrive lower-cased, data folders keep mixed case).
bool DiskPath(LooseFileSource& folder, const KRUnicodeString& name, std::string& out) {
    std::string root;
    std::string relative;
    if (!amv::os::ToNativePath(folder.GetRoot().c_str(), root) ||
        !amv::os::ToNativePath(name.CStr(), relative)) {
        return false;
    }
    // The listings live for this one call, so folders made by an earlier save are seen. Only the
    // part below the root is matched against them; the root keeps its own spelling.
    amv::os::FolderListingCache listings;
    std::string resolved;
    listings.Resolve(root, relative, resolved);
    // No separator is added here, so the slash between the two parts has to come from one of them.
    // out is written only on success.
    out = root + resolved;
    return true;
}

} // namespace

// The ids are copied once, here. A listener made before the messages have their ids subscribes to
// nothing and does not try again later.
ResourceSystem::SimulationStateListener::SimulationStateListener(KRMessageManager* manager)
    : KRUListener(manager), m_startId(MsgType::StartGameSimulation),
      m_stopId(MsgType::StopGameSimulation) {
    // Ids are 0 until their module is registered; two unregistered names would share a list.
    if (manager != nullptr && m_startId != 0 && m_stopId != 0 && m_startId != m_stopId) {
        manager->Subscribe(m_startId, this);
        manager->Subscribe(m_stopId, this);
    }
}

ResourceSystem::SimulationStateListener::~SimulationStateListener() = default;

void ResourceSystem::SimulationStateListener::OnMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    // Messages of any other type leave the running state as it was.
    if (message->GetTypeId() == m_startId) {
        m_running = 1;
    } else if (message->GetTypeId() == m_stopId) {
        m_running = 0;
    }
}

// Passes no sink of its own, so the log sink named in the setup stays in use.
ResourceSystem::ResourceSystem(const ResourceSystemSetup& setup)
    : ResourceSystem(setup, std::unique_ptr<IMemoryReportSink>()) {}

ResourceSystem::ResourceSystem(const ResourceSystemSetup& setup,
                               std::unique_ptr<IMemoryReportSink> logSink)
    : m_setup(setup), m_ownedLogSink(std::move(logSink)), m_dataRoot(setup.messageManager),
      m_simulation(setup.messageManager) {
    // m_setup is this object's own copy, and an owned sink replaces the one in it. Code from here
    // on has to read m_setup.logSink, since setup.logSink may still be the old one.
    if (m_ownedLogSink != nullptr) {
        m_setup.logSink = m_ownedLogSink.get();
    }
    m_dataRoot.SetReportSink(m_setup.logSink);
    // Comes after the log sink is settled, because CreateFileSystem hands m_setup.logSink to the
    // folder source it makes.
    m_fileSystem = CreateFileSystem(setup.dataFolder);
    if (m_fileSystem == nullptr) {
        // Without memory for the file system nothing can be found; an empty one keeps every
        // operation well-defined.
        m_fileSystem = new CompositeFileSystem(m_dataRoot);
    }
    // A tracker from the setup is used but not owned; otherwise one is made and kept in
    // m_ownTracker. Either way the pointer is not null afterwards, which the destructor relies on
    // when it writes the report.
    m_usageTracker = setup.usageTracker;
    if (m_usageTracker == nullptr) {
        m_ownTracker =
            std::make_unique<ResourceUsageTracker>(setup.debugTextSink, setup.logResources);
        m_usageTracker = m_ownTracker.get();
    }
    m_skuResolver = std::make_unique<SkuPathResolver>(setup.defaultSku, setup.skus);

    // The database is given plain pointers to the file system, the tracker and the SKU resolver,
    // so all three are made before it and released after it.
    ResourceDatabaseSetup databaseSetup;
    databaseSetup.fileSystem = m_fileSystem;
    databaseSetup.usageTracker = m_usageTracker;
    databaseSetup.skuResolver = m_skuResolver.get();
    databaseSetup.messageManager = setup.messageManager;
    databaseSetup.logSink = m_setup.logSink;
    databaseSetup.frameClock = setup.frameClock;
    databaseSetup.releaseClock = setup.releaseClock;
    databaseSetup.reportResourceErrors = setup.reportResourceErrors;
    databaseSetup.crashOnResourceErrors = setup.crashOnResourceErrors;
    m_database = std::make_unique<ResourceDatabase>(databaseSetup);

    // Has to be set before the package queue is made, which takes it as an argument. Mode 2 gives
    // true, every other mode false.
    m_addPackagesAsOldest = setup.precacheMode == 2;

    m_packageQueue = std::make_unique<PackageQueue>(*m_fileSystem, m_dataRoot, GetFileOpener(1),
                                                    m_addPackagesAsOldest, m_setup.logSink);
    ResourceLoadQueueSetup queueSetup;
    queueSetup.packageQueue = m_packageQueue.get();
    queueSetup.database = m_database.get();
    queueSetup.messageManager = setup.messageManager;
    queueSetup.frameClock = setup.frameClock;
    queueSetup.clock = setup.releaseClock;
    queueSetup.logSink = m_setup.logSink;
    queueSetup.debugOutput = setup.debugOutput;
    // The queue gets a pointer back to this object, so it must not outlive it; the destructor
    // resets the queue explicitly.
    queueSetup.simulation = this;
    m_ownLoadQueue = std::make_unique<ResourceLoadQueue>(queueSetup);
    m_loadQueue = m_ownLoadQueue.get();
    // Static, so that the reference handed to the bundle listener stays valid for the listener's
    // whole life when the setup brings no settings.
    static const NoResourceBundleSettings noBundles;
    m_bundleListener = std::make_unique<ResourceBundleListener>(
        setup.messageManager, *m_ownLoadQueue,
        setup.bundleSettings != nullptr ? *setup.bundleSettings : noBundles, m_setup.logSink);

    // Without property loaders there is no picker, and ReadFromStream then leaves its handle null.
    // Without a key schema the picker is made with a null binary handler and reads XML alone. The
    // picker takes ownership of the binary format made here.
    if (setup.propertyLoaders != nullptr) {
        BinaryPropertyMapFormat* binary =
            setup.keySchema != nullptr
                ? new BinaryPropertyMapFormat(*setup.keySchema, setup.binaryReadFactories)
                : nullptr;
        if (binary != nullptr) {
            binary->SetReportSink(m_setup.logSink);
        }
        m_formatPicker =
            std::make_unique<ResourceFormatPicker>(*setup.propertyLoaders, binary, setup.errorSink);
    }
    if (setup.keySchema != nullptr) {
        // The builder's error sink discards what the writer reports, as the game's does.
        m_binaryWriter = std::make_unique<BinaryPropertyMapWriter>(
            *setup.keySchema, nullptr, nullptr, setup.binaryWriteFactories);
    }
    // Either argument may be null, which switches off just its own format. SaveToPath writes XML,
    // so without a property value saver it fails even when the binary writer exists.
    m_ownSaver = std::make_unique<ResourceSaver>(setup.propertyValueSaver, m_binaryWriter.get());
    m_saver = m_ownSaver.get();
    // Runs before the callbacks, so they receive the database after the registrar has been through
    // it. The picker passed here is null when the setup has no property loaders.
    if (setup.registrar != nullptr) {
        setup.registrar->RegisterAll(*m_database, m_formatPicker.get());
    }
    for (PropertyFactoryRegistrationCallback* callback : setup.propertyFactoryCallbacks) {
        if (callback != nullptr) {
            callback->Invoke(*m_database);
        }
    }
    // The callbacks belong to the builder; nothing here may reach them later.
    m_setup.propertyFactoryCallbacks.clear();
}

ResourceSystem::~ResourceSystem() {
    // Written first, while the tracker and everything it may have recorded are still in place.
    m_usageTracker->WriteLooseFileReport();
    // The registrar was given the database and the picker, so it unregisters while both still
    // exist.
    if (m_setup.registrar != nullptr) {
        m_setup.registrar->UnregisterAll();
    }
    // The listener was given a reference to the load queue and therefore goes before it.
    m_bundleListener.reset();
    // Cleared before the queue is destroyed, so that a call to Update or FlushLoads during the
    // teardown finds no queue instead of a dying one.
    m_loadQueue = nullptr;
    // The queue's counted references go before the cache that holds the resources.
    m_ownLoadQueue.reset();
    m_packageQueue.reset();
    m_formatPicker.reset();
    m_database.reset();
    m_skuResolver.reset();
    // Owned through a plain pointer. It goes after the package queue and the database, since both
    // were given it.
    delete m_fileSystem;
    m_fileSystem = nullptr;
}

// With an empty folder name the data root decides which sources there are; otherwise the file
// system is built over that one loose folder. The constructor replaces a null answer with an empty
// file system.
CompositeFileSystem* ResourceSystem::CreateFileSystem(const KRUnicodeString& folder) {
    if (folder.IsEmpty()) {
        return m_dataRoot.CreateFileSystem();
    }
    auto* fileSystem = new (std::nothrow) CompositeFileSystem(m_dataRoot);
    if (fileSystem == nullptr) {
        return nullptr;
    }
    auto* loose = new (std::nothrow)
        LooseFileSource(GetFileOpener(0), GetFileQuery(0), GetFileFinder(0), m_dataRoot,
                        folder.CStr(), &m_dataRoot.GetCacheFilter(), m_setup.messageManager);
    if (loose != nullptr) {
        loose->SetReportSink(m_setup.logSink);
    }
    fileSystem->AddSource(loose);
    return fileSystem;
}

void ResourceSystem::WriteResourceTable(IMemoryReportSink& sink) {
    // The report object is made on the first call and reused; the entries are read from the cache
    // afresh each time.
    if (m_report == nullptr) {
        m_report = std::make_unique<ResourceReport>();
    }
    m_report->WriteAll(sink, m_database->GetCache().GetEntries());
}

void ResourceSystem::FlushLoads() {
    if (m_loadQueue == nullptr) {
        return;
    }
    // Blocks the caller until Flush answers false.
    while (m_loadQueue->Flush()) {
        // The platform's yield has nothing to give on this system.
    }
}

void ResourceSystem::ResetBundleCounts() {
    if (m_loadQueue != nullptr) {
        m_loadQueue->ClearCounts();
    }
}

bool ResourceSystem::Update() {
    return m_loadQueue == nullptr || m_loadQueue->Update();
}

// Gives the queue one step at once; the answer of Update is dropped.
void ResourceSystem::Start() {
    Update();
}

void ResourceSystem::OnRunFinished() {
    ResetBundleCounts();
}

bool ResourceSystem::SaveToStream(IKRPropertyContainer& object, IKRStream& stream, int32_t format) {
    if (m_saver == nullptr) {
        return false;
    }
    // The object must outlive the save even when the saver drops what it holds.
    KRIntrusivePointer<IKRPropertyContainer> hold(&object);
    return m_saver->Save(object, stream, format);
}

bool ResourceSystem::SaveToPath(IKRPropertyContainer& object, const KRUnicodeString& path) {
    KRUnicodeString target;
    // A name found only in a mounted package has no file of its own to replace: written at the
    // package's bare name, the file would lie where no search for it looks.
    LooseFileSource* folder = NewestWritableFolder(*m_fileSystem);
    // The order of the tests matters: target is looked up in the folder only after the name was
    // resolved and the folder is known to exist. With no writable folder the fallback below still
    // runs, and WriteFileReplacing then answers false.
    if (!m_database->ResolvePathToken(target, UnicodeStringToken(path), kXmlResourceType) ||
        folder == nullptr || !folder->Exists(target.CStr())) {
        // A file that exists nowhere yet goes where the current SKU keeps it; a name that is
        // not a sound resource name is written nowhere.
        target = path;
        // Works in place on target, which was set back to path because the resolve may have put
        // another name there. The SKU rewrite comes after it and so gets a normalised name.
        if (!ResourceDatabase::Normalize(target, m_setup.logSink)) {
            return false;
        }
        m_skuResolver->RewriteForCurrentSku(target);
    }
    return WriteFileReplacing(object, target);
}

bool ResourceSystem::WriteFileReplacing(IKRPropertyContainer& object,
                                        const KRUnicodeString& target) {
    LooseFileSource* folder = NewestWritableFolder(*m_fileSystem);
    std::string targetPath;
    // Reading may go through links in the data folder; a save goes neither through a linked
    // folder out of it nor through a link in place of the file.
    struct stat status {};
    // The tests stop at the first failure and build on each other: DiskPath fills targetPath for
    // the ones after it, and MakeParentFolders comes last so that a refused save leaves no new
    // folders behind. lstat looks at a link itself, not at what it points to; for a file that does
    // not exist yet it fails, which lets the save go on.
    if (folder == nullptr || m_saver == nullptr || !DiskPath(*folder, target, targetPath) ||
        !folder->WritesInsideRoot(amv::os::FromNativePath(targetPath)) ||
        (::lstat(targetPath.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) ||
        !MakeParentFolders(targetPath)) {
        return false;
    }
    amv::os::AtomicFileWriter file;
    if (!file.Open(targetPath)) {
        return false;
    }
    AtomicFileStream stream(file);
    // Both answers count: the saver reports what it could not write, and the writer reports errors
    // of its own. Commit is reached only when neither failed.
    if (!SaveToStream(object, stream, kSaveFormatXml) || file.Failed()) {
        file.Abandon();
        return false;
    }
    // The commit can fail too, so its answer is the answer of the whole save.
    return file.Commit();
}

void ResourceSystem::ReadFromStream(ResourceHandle& out, IKRStream& stream, uint32_t size,
                                    int32_t label) {
    // Cleared first, so that a stream no handler takes leaves the handle null and not holding its
    // old resource.
    out.Reset();
    ResourceFormat* format = m_formatPicker != nullptr ? m_formatPicker->Pick(stream) : nullptr;
    if (format == nullptr) {
        return;
    }
    const KRIntrusivePointer<IKRPropertyContainer> map =
        format->LoadFromReader(stream, size, UnicodeStringToken(), label);
    // Assigned while map still holds its reference, so the object stays alive through the
    // hand-over.
    out = ResourceHandle(map.Get());
}

void ResourceSystem::Request(ResourceHandle& out, const UnicodeStringToken& name, bool cacheFlag,
                             int32_t type) {
    RequestResourceRef(*m_database, out, name, cacheFlag, type);
}

KRIntrusivePointer<IXMLResource> ResourceSystem::RequestXML(const UnicodeStringToken& name,
                                                            bool /*synchronous*/) {
    ResourceHandle handle;
    RequestResourceRef(*m_database, handle, name, true, kXmlResourceType);
    // Gives null for an empty handle as well as for a resource of another class, so one test
    // covers both.
    auto* document = dynamic_cast<XmlDocumentResource*>(handle.AsResource());
    if (document == nullptr) {
        return KRIntrusivePointer<IXMLResource>();
    }
    // The view takes its own reference to the document before the local handle lets go of its one
    // at the return.
    return KRIntrusivePointer<IXMLResource>(new XmlResourceView(document));
}

KRIntrusivePointer<IKRPropertyContainer>
ResourceSystem::RequestPropertyMap(const UnicodeStringToken& name, int32_t /*loadMode*/) {
    // Requests are answered before they return, whatever the mode asks.
    return RequestPropertyMapRef(*m_database, name, true);
}

// Asks the entity description registry alone and does not itself request a load from the database;
// the result stays null when the registry puts nothing in it.
KRIntrusivePointer<IKRPropertyContainer>
ResourceSystem::FindArchetype(const UnicodeStringToken& name) {
    KRIntrusivePointer<IKRPropertyContainer> description;
    m_database->GetEntityDescriptionRegistry().Get(description, name);
    return description;
}

KRIntrusivePointer<IKRPropertyContainer> ResourceSystem::FindArchetype(const char* name) {
    KRIntrusivePointer<IKRPropertyContainer> description;
    // A null name is answered with null without asking the registry, as no token could be made
    // from it.
    if (name != nullptr) {
        m_database->GetEntityDescriptionRegistry().GetByName(description, StringToken(name));
    }
    return description;
}
