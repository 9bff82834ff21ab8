#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRUListener.h"
#include "resources/IResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/package/IPackageEntryLoader.h"
#include "resources/package/ResourceKey.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CompositeFileSystem;
class EntityDescriptionRegistry;
class FileSource;
class FrameClock;
class IFrameTimeSource;
class IKRPropertyContainer;
class IKRUResourceFactory;
class IKRUResourceLoader;
class IMemoryReportSink;
class KRMessageManager;
class MaterialRemapTable;
class ModelSet;
class ResourceCache;
class ResourceUsageTracker;
class SkuPathResolver;
class StringToken;
class UnicodeStringToken;

// Longest resource name, in characters, that Normalize accepts.
inline constexpr uint32_t kMaxResourceNameLength = 259;
// Resources loaded from within the loading of others nest no deeper than this.
inline constexpr size_t kMaxResourceLoadNesting = 64;

// Everything the database borrows; the resource system owns it all and outlives the database.
struct ResourceDatabaseSetup {
    CompositeFileSystem* fileSystem = nullptr;
    ResourceUsageTracker* usageTracker = nullptr;
    SkuPathResolver* skuResolver = nullptr;
    // Null: the database listens to nothing.
    KRMessageManager* messageManager = nullptr;
    // Rejected names are reported here; may be null.
    IMemoryReportSink* logSink = nullptr;
    // Game time for PurgeExpired; may be null (time 0).
    FrameClock* frameClock = nullptr;
    // The clock that time-slices the releases; null reads the platform's millisecond clock.
    IFrameTimeSource* releaseClock = nullptr;
    // "System" flags of the start-up configuration; kept, they change nothing.
    bool reportResourceErrors = false;
    bool crashOnResourceErrors = false;
};

// One loader and the factory of its type; both owned by the database.
struct LoaderEntry {
    std::unique_ptr<IKRUResourceLoader> loader;
    std::unique_ptr<IKRUResourceFactory> factory;
};

// The one place a resource is found, loaded and shared: names are normalised, files found
// through the loader's extensions and the SKU variants of the path, and loaded resources kept
// in the cache, which releases them in time slices once only it holds them. Packages bring
// their entries in through the same request. Main thread only.
class ResourceDatabase : public KRUListener, public IResourceDatabase, public IPackageEntryLoader {
public:
    explicit ResourceDatabase(const ResourceDatabaseSetup& setup);
    ResourceDatabase(const ResourceDatabase&) = delete;
    ResourceDatabase& operator=(const ResourceDatabase&) = delete;
    ~ResourceDatabase() override;

    // Takes both; the first registration of a type wins and a later one is deleted at once.
    // Answers whether this registration was kept.
    virtual bool RegisterLoader(int32_t type, IKRUResourceLoader* loader,
                                IKRUResourceFactory* factory);
    virtual void ReleaseUnreferencedOfType(int32_t type);
    virtual void ReleaseUnreferenced();
    // False when the budget ran out before everything unreferenced was released.
    virtual bool ReleaseUnreferencedTimed(uint32_t budgetMs);
    virtual void ClearEntityDescriptions();
    // Releases what only the cache holds once its time has come (game time of the frame clock).
    virtual void PurgeExpired();

    // The normalised path with the extension and SKU folders the loader of type would open.
    virtual bool ResolvePath(KRUnicodeString& outPath, const KRUnicodeString& path, int32_t type);
    virtual bool ResolvePathToken(KRUnicodeString& outPath, const UnicodeStringToken& name,
                                  int32_t type);
    // The request: with cacheFlag the cached object is shared (or the new one cached), without
    // it a separate copy is loaded. source, when given, is opened instead of the file system.
    // out is overwritten: null whenever the resource cannot be had.
    void Lookup(ResourceHandle& out, const UnicodeStringToken& name, bool cacheFlag, int32_t type,
                FileSource* source) override;
    virtual bool IsAvailable(const UnicodeStringToken& name, bool cacheFlag, int32_t type);
    // Finds the file of path for the loader of entry through the SKU variants; may complete
    // path with an extension or replace it by the variant found.
    virtual bool FindWithExtensions(KRUnicodeString& path, const LoaderEntry& entry);
    // The same search over the plain names alone, without SKU variants.
    virtual bool FindWithExtensionsDirect(KRUnicodeString& path, bool exact,
                                          const std::vector<KRUnicodeString>& extensions);

    // The entity description a property map names ("Description", else "DescriptionName").
    virtual void GetEntityDescription(KRIntrusivePointer<IKRPropertyContainer>& out,
                                      const IKRPropertyContainer& properties);
    virtual void GetDescriptionName(UnicodeStringToken& out,
                                    const IKRPropertyContainer& properties);
    // A new model set owned by the caller.
    virtual ModelSet* CreateModelSet(const IKRPropertyContainer& properties);
    virtual EntityDescriptionRegistry& GetEntityDescriptionRegistry();

    // The remap table "Materials/<package base name>" of a package that finished opening.
    virtual void AddBundleMaterialRemaps(const KRUnicodeString& bundleName);
    // The next AddBundleMaterialRemaps starts a fresh list.
    virtual void ResetMaterialRemaps();

    // Rules of resource names, in place: "\" becomes "/", leading "/" go, the name is
    // lower-cased and every "./" is cut. Empty and over-long names, names holding "../" or
    // ending in a ".." segment, and names that come out absolute (".//etc", "./c:/x") are
    // refused; a refusal is reported to sink when one is given. Linear in the name's length.
    static bool Normalize(KRUnicodeString& path, IMemoryReportSink* sink = nullptr);

    // IResourceDatabase: what only the cache still holds goes.
    void OnApplicationFinished() override;
    void OnMessage(KRMessage* message) override;

    ResourceCache& GetCache() { return *m_cache; }
    const LoaderEntry* FindLoader(int32_t type) const;
    CompositeFileSystem& GetFileSystem() const { return *m_fileSystem; }
    bool GetReportResourceErrors() const { return m_reportResourceErrors; }
    bool GetCrashOnResourceErrors() const { return m_crashOnResourceErrors; }
    // Where loaders report data they refuse; may be null.
    IMemoryReportSink* GetLogSink() const { return m_logSink; }
    size_t GetMaterialRemapCount() const { return m_materialRemaps.size(); }
    // Appends a table after those of the packages opened so far.
    void AppendMaterialRemaps(KRIntrusivePointer<MaterialRemapTable> table);
    // Passes a material name through the tables in order, as a material request does.
    void ApplyMaterialRemaps(KRUnicodeString& path) const;

private:
    void LoadResource(ResourceHandle& out, const UnicodeStringToken& name, const LoaderEntry& entry,
                      int32_t type, bool cacheFlag, FileSource* source);
    // False, with a report naming the chain, when key is already loading further up (a
    // resource that names itself, directly or through others) or the chain is too deep.
    bool CanStartLoading(const ResourceKey& key, const KRUnicodeString& path);
    void ReportLoadChain(const char* what, const KRUnicodeString& path) const;

    // The resources whose loading is under way, outermost first: loaders request others by
    // name from within a load, and a resource is cached only once it has loaded.
    struct LoadingEntry {
        ResourceKey key;
        KRUnicodeString path;
    };
    std::vector<LoadingEntry> m_loading;

    std::unique_ptr<EntityDescriptionRegistry> m_entityDescriptions;
    std::unique_ptr<ResourceCache> m_cache;
    std::map<int32_t, LoaderEntry> m_loaders;
    CompositeFileSystem* m_fileSystem;
    ResourceUsageTracker* m_usageTracker;
    SkuPathResolver* m_skuResolver;
    KRMessageManager* m_messageManager;
    bool m_reportResourceErrors;
    bool m_crashOnResourceErrors;
    IMemoryReportSink* m_logSink;
    FrameClock* m_frameClock;
    std::vector<KRIntrusivePointer<MaterialRemapTable>> m_materialRemaps;
    bool m_clearRemapsOnNextAdd = false;
    KRUnicodeString m_scratchPath;
};
