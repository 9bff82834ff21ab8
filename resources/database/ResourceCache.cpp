#include "resources/database/ResourceCache.h"

#include "core/platform/PlatformClock.h"
#include "core/refs/KRUResource.h"
#include "core/util/IFrameTimeSource.h"
#include "resources/database/ResourceUsageTracker.h"

#include <optional>
#include <utility>

namespace {

// Only the cache's own reference is left.
bool IsUnreferenced(const ResourceHandle& resource) {
    return resource.GetRefCount() == 1;
}

} // namespace

ResourceCache::ResourceCache(ResourceUsageTracker* tracker, IFrameTimeSource* clock)
    : m_usageTracker(tracker), m_clock(clock) {}

ResourceCache::~ResourceCache() {
    // A resource's destructor may reach back into the cache; let it find a consistent map.
    std::map<ResourceKey, ResourceCacheEntry> entries;
    entries.swap(m_entries);
    entries.clear();
}

void ResourceCache::Insert(const ResourceKey& key, const ResourceHandle& resource) {
    ResourceCacheEntry& entry = m_entries[key];
    entry.releaseTime = 0;
    entry.found = false;
    entry.resource = resource;
}

void ResourceCache::Find(ResourceHandle& out, const ResourceKey& key) {
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        out.Reset();
        return;
    }
    it->second.releaseTime = kFoundReleaseTime;
    it->second.found = true;
    out = it->second.resource;
}

void ResourceCache::ReleaseUnreferenced() {
    Collect(Filter::Unreferenced, 0, 0);
}

void ResourceCache::ReleaseUnreferencedOfType(int32_t type) {
    Collect(Filter::UnreferencedOfType, type, 0);
}

bool ResourceCache::ReleaseUnreferencedTimed(uint32_t budgetMs) {
    return Collect(Filter::Unreferenced, 0, budgetMs);
}

void ResourceCache::PurgeExpired(uint32_t nowMs) {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        ResourceCacheEntry& entry = it->second;
        if (!IsUnreferenced(entry.resource)) {
            ++it;
            continue;
        }
        if (entry.releaseTime == 0) {
            entry.releaseTime = nowMs + kExpiryDelayMs;
        }
        // A found entry's time has always passed; any other is compared by signed difference,
        // which survives the wrap of the 32-bit game time.
        if (entry.found || static_cast<int32_t>(nowMs - entry.releaseTime) >= 0) {
            Remove(it);
        } else {
            ++it;
        }
    }
}

bool ResourceCache::Collect(Filter filter, int32_t type, uint32_t budgetMs) {
    const uint32_t start = budgetMs != 0 ? NowMs() : 0;
    for (;;) {
        bool released = false;
        auto it = m_entries.begin();
        if (budgetMs != 0 && m_resumeKey.has_value()) {
            it = m_entries.lower_bound(*m_resumeKey);
        }
        m_resumeKey.reset();
        // A pass visits every entry once, from where the last timed release stopped round to
        // just before it.
        for (size_t remaining = m_entries.size(); remaining > 0 && !m_entries.empty();
             --remaining) {
            if (it == m_entries.end()) {
                it = m_entries.begin();
            }
            const ResourceHandle& resource = it->second.resource;
            const bool matches = IsUnreferenced(resource) && (filter == Filter::Unreferenced ||
                                                              resource.Get()->GetType() == type);
            if (!matches) {
                ++it;
                continue;
            }
            Remove(it);
            released = true;
            if (budgetMs != 0 && NowMs() - start > budgetMs) {
                if (!m_entries.empty()) {
                    m_resumeKey = (it == m_entries.end() ? m_entries.begin() : it)->first;
                }
                return false;
            }
        }
        // Releasing one resource can leave others held by the cache alone.
        if (!released) {
            return true;
        }
    }
}

void ResourceCache::Remove(std::map<ResourceKey, ResourceCacheEntry>::iterator& it) {
    ResourceHandle resource = std::move(it->second.resource);
    it = m_entries.erase(it);
    std::optional<ResourceKey> next;
    if (it != m_entries.end()) {
        next = it->first;
    }
    if (m_usageTracker != nullptr) {
        m_usageTracker->OnResourceRemoved(*resource.Get());
    }
    // The last reference may go here, once the map no longer lists the resource. A resource
    // that reaches back into the cache as it goes may release entries itself, the next one
    // included: the walk goes on from the next key, wherever it now stands.
    resource.Reset();
    it = next.has_value() ? m_entries.lower_bound(*next) : m_entries.end();
}

uint32_t ResourceCache::NowMs() const {
    if (m_clock != nullptr) {
        return m_clock->GetMilliseconds();
    }
    static const PlatformClock platformClock;
    return static_cast<uint32_t>(platformClock.GetMilliseconds());
}
