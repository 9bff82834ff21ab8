#pragma once

#include "resources/database/ResourceHandle.h"
#include "resources/package/ResourceKey.h"

#include <cstdint>
#include <map>
#include <optional>

class IFrameTimeSource;
class ResourceUsageTracker;

// One cached resource. releaseTime is game time in milliseconds; 0 means not yet set.
struct ResourceCacheEntry {
    uint32_t releaseTime = 0;
    // Found again since inserted: its release time has passed, whatever the game time.
    bool found = false;
    ResourceHandle resource;
};

// Loaded resources by key. The cache holds one reference of each; a resource that only the
// cache holds is released by the release operations, in time slices when a budget is given.
// Main thread only.
class ResourceCache {
public:
    // A resource found again gets this release time, which has always passed.
    static constexpr uint32_t kFoundReleaseTime = 100;
    // Game time a resource never found again stays after it is first seen unreferenced.
    static constexpr uint32_t kExpiryDelayMs = 100;

    // Neither is owned. tracker may be null; a null clock reads the platform's.
    ResourceCache(ResourceUsageTracker* tracker, IFrameTimeSource* clock);
    ResourceCache(const ResourceCache&) = delete;
    ResourceCache& operator=(const ResourceCache&) = delete;
    // Releases every entry still held.
    virtual ~ResourceCache();

    // Replaces whatever the key held; the release time starts unset.
    virtual void Insert(const ResourceKey& key, const ResourceHandle& resource);
    virtual size_t Count() const { return m_entries.size(); }
    virtual void ReleaseUnreferenced();
    virtual void ReleaseUnreferencedOfType(int32_t type);
    // Stops as soon as more than budgetMs have passed after a release and answers false; the
    // next call picks up where this one stopped.
    virtual bool ReleaseUnreferencedTimed(uint32_t budgetMs);
    virtual void PurgeExpired(uint32_t nowMs);
    // out gets the cached resource with a reference of its own, or null.
    virtual void Find(ResourceHandle& out, const ResourceKey& key);

    bool Contains(const ResourceKey& key) const { return m_entries.count(key) != 0; }
    const std::map<ResourceKey, ResourceCacheEntry>& GetEntries() const { return m_entries; }

private:
    enum class Filter { Unreferenced, UnreferencedOfType };
    bool Collect(Filter filter, int32_t type, uint32_t budgetMs);
    // 32 bits that wrap; only differences are used.
    uint32_t NowMs() const;
    void Remove(std::map<ResourceKey, ResourceCacheEntry>::iterator& it);

    std::map<ResourceKey, ResourceCacheEntry> m_entries;
    ResourceUsageTracker* m_usageTracker;
    IFrameTimeSource* m_clock;
    // Where a timed release that ran out of time stopped.
    std::optional<ResourceKey> m_resumeKey;
};
