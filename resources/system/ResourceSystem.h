#pragma once

#include "core/memory/IMemoryReportSink.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRUListener.h"
#include "properties/IArchetypeLookup.h"
#include "properties/IResourceRequester.h"
#include "resources/IResourceSystem.h"
#include "resources/files/DataRoot.h"

#include <cstdint>
#include <memory>
#include <vector>

class CompositeFileSystem;
class FrameClock;
class IErrorSink;
class IFrameTimeSource;
class IKRStream;
class IResourceBundleSettings;
class PackageQueue;
class ResourceReport;
class ResourceBundleListener;
class ResourceLoadQueue;
class IPropertyValueSaver;
class BinaryPropertyMapWriter;
class ResourceSaver;
class IResourceFactoryRegistrar;
class IResourceLoadQueue;
class IResourceSaver;
class KRMessageManager;
class PropertyFactoryRegistrationCallback;
class PropertyRegistrationLookup;
class PropertyKeySchema;
class PropertyLoaderRegistry;
class ResourceDatabase;
class ResourceFormatPicker;
class ResourceHandle;
class ResourceUsageTracker;
class SkuPathResolver;

// What the resource system is built from (the builder fills it from its inputs). Nothing is
// owned; everything outlives the system.
struct ResourceSystemSetup {
    // Null: no message is sent or received.
    KRMessageManager* messageManager = nullptr;
    // From the start-up configuration.
    int32_t precacheMode = 0;
    KRUnicodeString defaultSku;
    std::vector<KRUnicodeString> skus;
    bool reportResourceErrors = false;
    bool crashOnResourceErrors = false;
    bool logResources = false;
    // Registers the loaders and factories; may be null (nothing loads then).
    IResourceFactoryRegistrar* registrar = nullptr;
    // The property-map loading service the XML reader of maps builds with; null reads no map.
    PropertyLoaderRegistry* propertyLoaders = nullptr;
    // Types the keys of binary property maps; null reads and writes no binary map.
    const PropertyKeySchema* keySchema = nullptr;
    // The property system's saver of "propertymap" values; null writes no XML map.
    IPropertyValueSaver* propertyValueSaver = nullptr;
    // Where bundle messages find packages; null uses no packages.
    const IResourceBundleSettings* bundleSettings = nullptr;
    // The platform's debug output (the list of loaded packages); may be null.
    IMemoryReportSink* debugOutput = nullptr;
    // Receives the XML reader's failures; may be null.
    IErrorSink* errorSink = nullptr;
    // The resource log (refused names); may be null.
    IMemoryReportSink* logSink = nullptr;
    // Receives the loose-file report at shutdown; may be null.
    IMemoryReportSink* debugTextSink = nullptr;
    // The builder's tracker; null makes the system keep one of its own.
    ResourceUsageTracker* usageTracker = nullptr;
    FrameClock* frameClock = nullptr;
    // Time-slices the cache's releases; null reads the platform clock.
    IFrameTimeSource* releaseClock = nullptr;
    // The loose-file folder; empty means "data/" below the working folder.
    KRUnicodeString dataFolder;
    // Run in order with the database once its loaders are registered, to fill the lookups of
    // property-value factories; not kept after construction.
    std::vector<PropertyFactoryRegistrationCallback*> propertyFactoryCallbacks;
    // The value factories the binary reader makes values of types without an encoding with,
    // and those that give the binary writer their plain forms; filled by the callbacks, may
    // be null.
    const PropertyRegistrationLookup* binaryReadFactories = nullptr;
    const PropertyRegistrationLookup* binaryWriteFactories = nullptr;
};

// The root of the resource system: the file system with its loose-file folder, the database
// with its loaders, the property-map reader, and the plug-in points of the package queue and
// the savers. Also answers the requests of code below it (documents, maps, archetypes). Main
// thread only.
class ResourceSystem : public IResourceSystem, public IResourceRequester, public IArchetypeLookup {
public:
    explicit ResourceSystem(const ResourceSystemSetup& setup);
    // Takes over logSink (may be null), which replaces setup's as the resource log and is
    // deleted with the system.
    ResourceSystem(const ResourceSystemSetup& setup, std::unique_ptr<IMemoryReportSink> logSink);
    ResourceSystem(const ResourceSystem&) = delete;
    ResourceSystem& operator=(const ResourceSystem&) = delete;
    ~ResourceSystem() override;

    ResourceDatabase& GetDatabase() const { return *m_database; }
    // RequestResourceRef through the system's own database.
    void Request(ResourceHandle& out, const UnicodeStringToken& name, bool cacheFlag, int32_t type);
    // Returns when the load queue has no work left.
    void FlushLoads();
    void ResetBundleCounts();
    // The load queue's frame: true in every frame without a waiting block request and in the
    // frame that serves one.
    bool Update();
    // Writes object as XML to the file of path: into a fresh temporary file beside it, synced
    // and renamed over it only when every write succeeded. False, with the old file untouched, on
    // any failure, for a name that is not a sound resource name, and while no saver is plugged in.
    bool SaveToPath(IKRPropertyContainer& object, const KRUnicodeString& path);
    // The table of every cached resource to sink.
    void WriteResourceTable(IMemoryReportSink& sink);
    // format 0 binary, 1 XML, through the saver; false without one.
    bool SaveToStream(IKRPropertyContainer& object, IKRStream& stream, int32_t format);
    // The next size bytes of stream in whichever encoding they are; null when none takes them.
    void ReadFromStream(ResourceHandle& out, IKRStream& stream, uint32_t size, int32_t label);

    // IResourceSystem.
    void Start() override;
    bool IsSimulationRunning() const override { return m_simulation.IsRunning(); }
    void OnRunFinished() override;

    // IResourceRequester: both cached, both synchronous.
    KRIntrusivePointer<IXMLResource> RequestXML(const UnicodeStringToken& name,
                                                bool synchronous) override;
    KRIntrusivePointer<IKRPropertyContainer> RequestPropertyMap(const UnicodeStringToken& name,
                                                                int32_t loadMode) override;

    // IArchetypeLookup: archetypes are entity descriptions, fetched through the database's
    // description registry (which keeps them): by 8-bit name for "Archetype", by wide name for
    // the elements of "ArchetypeList".
    KRIntrusivePointer<IKRPropertyContainer> FindArchetype(const UnicodeStringToken& name) override;
    KRIntrusivePointer<IKRPropertyContainer> FindArchetype(const char* name) override;

    // Plug-in points; neither is owned, and null removes it. The system starts with its own
    // load queue and its own saver of both encodings (over the setup's schema and value saver).
    void SetLoadQueue(IResourceLoadQueue* queue) { m_loadQueue = queue; }
    void SetSaver(IResourceSaver* saver) { m_saver = saver; }

    CompositeFileSystem& GetFileSystem() const { return *m_fileSystem; }
    DataRoot& GetDataRoot() { return m_dataRoot; }
    ResourceFormatPicker* GetFormatPicker() const { return m_formatPicker.get(); }
    SkuPathResolver& GetSkuResolver() const { return *m_skuResolver; }
    ResourceLoadQueue& GetLoadQueue() const { return *m_ownLoadQueue; }
    PackageQueue& GetPackageQueue() const { return *m_packageQueue; }
    ResourceBundleListener& GetBundleListener() const { return *m_bundleListener; }
    ResourceUsageTracker& GetUsageTracker() const { return *m_usageTracker; }
    // Whether opened packages are to be mounted behind the loose files (precache mode 2).
    bool AddsPackagesAsOldest() const { return m_addPackagesAsOldest; }

private:
    // Follows "StartGameSimulation" and "StopGameSimulation"; running from start-up.
    class SimulationStateListener final : public KRUListener {
    public:
        explicit SimulationStateListener(KRMessageManager* manager);
        ~SimulationStateListener() override;
        void OnMessage(KRMessage* message) override;
        bool IsRunning() const { return m_running != 0; }

    private:
        int32_t m_running = 1;
        int32_t m_startId = 0;
        int32_t m_stopId = 0;
    };

    CompositeFileSystem* CreateFileSystem(const KRUnicodeString& folder);
    // Writes the temporary file and renames it over target; false leaves target as it was.
    bool WriteFileReplacing(IKRPropertyContainer& object, const KRUnicodeString& target);

    ResourceSystemSetup m_setup;
    std::unique_ptr<IMemoryReportSink> m_ownedLogSink;
    DataRoot m_dataRoot;
    CompositeFileSystem* m_fileSystem = nullptr;
    std::unique_ptr<ResourceUsageTracker> m_ownTracker;
    ResourceUsageTracker* m_usageTracker = nullptr;
    std::unique_ptr<SkuPathResolver> m_skuResolver;
    std::unique_ptr<ResourceDatabase> m_database;
    bool m_addPackagesAsOldest = false;
    SimulationStateListener m_simulation;
    std::unique_ptr<ResourceFormatPicker> m_formatPicker;
    IResourceLoadQueue* m_loadQueue = nullptr;
    std::unique_ptr<ResourceReport> m_report;
    std::unique_ptr<PackageQueue> m_packageQueue;
    std::unique_ptr<ResourceLoadQueue> m_ownLoadQueue;
    std::unique_ptr<ResourceBundleListener> m_bundleListener;
    std::unique_ptr<BinaryPropertyMapWriter> m_binaryWriter;
    std::unique_ptr<ResourceSaver> m_ownSaver;
    IResourceSaver* m_saver = nullptr;
};
