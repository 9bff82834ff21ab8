#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "messages/KRUListener.h"
#include "resources/database/ResourceHandle.h"
#include "resources/loading/ResourceBundle.h"
#include "resources/package/ResourceKey.h"
#include "resources/system/IResourcePlugins.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class FrameClock;
class IFrameTimeSource;
class IKRPropertyContainer;
class IMemoryReportSink;
class IPackageEntryLoader;
class IResourceSystem;
class KRMessageFactory;
class KRMessageManager;
class PackageQueue;
class ResourceDatabase;

// What the bundle messages ask of the load queue.
class IResourceBundleQueue {
public:
    virtual ~IResourceBundleQueue() = default;

    virtual void AddBundle(KRUnicodeString name, const KRUnicodeString& path) = 0;
    virtual void RemoveBundle(const KRUnicodeString& name) = 0;
    // description is a message description (its "type" names the message); the message is
    // sent once the queue is idle and at least minimumSeconds of frame time have passed.
    virtual void BlockUntilLoaded(const UnicodeStringToken& name,
                                  KRIntrusivePointer<IKRPropertyContainer> description,
                                  float minimumSeconds) = 0;
};

// Everything the load queue borrows; all of it outlives the queue.
struct ResourceLoadQueueSetup {
    PackageQueue* packageQueue = nullptr;
    // Releases of unreferenced resources and the material remap tables.
    ResourceDatabase* database = nullptr;
    // Loads package entries; null: the database.
    IPackageEntryLoader* entryLoader = nullptr;
    // Null: no message is sent or received.
    KRMessageManager* messageManager = nullptr;
    // Builds the messages of block requests; null: the process-wide factory.
    KRMessageFactory* messageFactory = nullptr;
    // Frame time for block requests; null counts no time.
    FrameClock* frameClock = nullptr;
    // The millisecond clock of the frame budget; null: the platform's.
    IFrameTimeSource* clock = nullptr;
    // The resource log and the platform's debug output; either may be null.
    IMemoryReportSink* logSink = nullptr;
    IMemoryReportSink* debugOutput = nullptr;
    // Whether the game simulation runs; null: it always does.
    const IResourceSystem* simulation = nullptr;
};

// Loads the entries of opened packages as resources, a few per frame within 85 ms, holds a
// counted reference to each for as long as an added package contains it, and serves block
// requests once everything queued is done. Main thread only.
class ResourceLoadQueue final : public IResourceLoadQueue,
                                public IResourceBundleQueue,
                                public BundleCompletionCallback,
                                public KRUListener {
public:
    static constexpr uint32_t kFrameBudgetMs = 85;

    explicit ResourceLoadQueue(const ResourceLoadQueueSetup& setup);
    ~ResourceLoadQueue() override;

    // IResourceBundleQueue.
    void AddBundle(KRUnicodeString name, const KRUnicodeString& path) override;
    void RemoveBundle(const KRUnicodeString& name) override;
    void BlockUntilLoaded(const UnicodeStringToken& name,
                          KRIntrusivePointer<IKRPropertyContainer> description,
                          float minimumSeconds) override;

    // IResourceLoadQueue: true in every frame without a waiting block and in the frame that
    // serves one; false while suspended, when the timed release used the budget up, and while
    // blocks wait unserved.
    bool Update() override;
    bool Flush() override;
    void ClearCounts() override;

    void OnBundleOpened(ResourceBundle& bundle) override;
    void OnMessage(KRMessage* message) override;

    // "Currently Loaded Packfiles:" and the bundles' paths to the debug output, the paths and
    // "End" to the log.
    void WriteLoadedPackfiles();

    const std::vector<ResourceBundle*>& GetBundles() const { return m_bundles; }
    // How many added packages contain the resource; 0 when none holds it.
    int32_t GetCount(const ResourceKey& key) const;
    size_t GetCountedResourceCount() const { return m_resourceCounts.size(); }
    size_t GetBlockCount() const { return m_blocks.size(); }
    bool IsSuspended() const { return m_suspended; }

private:
    struct BlockRequest {
        UnicodeStringToken name;
        KRIntrusivePointer<IKRPropertyContainer> message;
        float remainingSeconds = 0.0f;
    };
    struct Counted {
        ResourceHandle handle;
        int32_t count = 0;
    };

    bool ProcessPending(uint32_t elapsed);
    uint32_t Now();
    bool SimulationRunning() const;
    void ServeFirstBlock();
    void Log(const char* text);

    std::vector<ResourceBundle*> m_bundles;
    PackageQueue& m_packageQueue;
    ResourceDatabase& m_database;
    IPackageEntryLoader& m_entryLoader;
    KRMessageFactory& m_messageFactory;
    std::map<ResourceKey, Counted> m_resourceCounts;
    std::deque<ResourceBundle*> m_pending;
    std::deque<BlockRequest> m_blocks;
    FrameClock* m_frameClock;
    IFrameTimeSource* m_clock;
    IMemoryReportSink* m_logSink;
    IMemoryReportSink* m_debugOutput;
    const IResourceSystem* m_simulation;
    int32_t m_logBundlesId = 0;
    int32_t m_homeButtonId = 0;
    bool m_busy = false;
    bool m_suspended = false;
};
