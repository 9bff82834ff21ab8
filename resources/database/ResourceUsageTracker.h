#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>
#include <utility>
#include <vector>

class IKRUResource;
class IMemoryReportSink;

// Counts what the resource database loads, shares and releases, and lists the resources read
// from loose files rather than packages for the report written at shutdown.
class ResourceUsageTracker {
public:
    // sink receives the loose-file report and may be null; neither is owned.
    ResourceUsageTracker(IMemoryReportSink* sink, bool logResources);
    ResourceUsageTracker(const ResourceUsageTracker&) = delete;
    ResourceUsageTracker& operator=(const ResourceUsageTracker&) = delete;
    virtual ~ResourceUsageTracker() = default;

    virtual void OnResourceAdded(const IKRUResource& resource);
    virtual void OnResourceRemoved(const IKRUResource& resource);
    virtual void OnCacheLookup(bool hit);
    virtual void OnLoadStarting(const UnicodeStringToken& name, int32_t type, bool cacheFlag);
    virtual void RecordLooseFile(const UnicodeStringToken& name, int32_t type);
    // False when no loose file was recorded.
    virtual bool WriteLooseFileReport();
    virtual void ClearLooseFiles();

    uint32_t GetTotalBytesLoaded() const { return m_totalBytesLoaded; }
    uint32_t GetPeakBytes() const { return m_peakBytes; }
    uint32_t GetCurrentBytes() const { return m_currentBytes; }
    uint32_t GetResourcesLoaded() const { return m_resourcesLoaded; }
    uint32_t GetPeakLiveResources() const { return m_peakLiveResources; }
    uint32_t GetLiveResources() const { return m_liveResources; }
    uint32_t GetCacheMisses() const { return m_cacheMisses; }
    uint32_t GetCacheHits() const { return m_cacheHits; }
    uint32_t GetCacheLookups() const { return m_cacheLookups; }
    bool GetLogResources() const { return m_logResources; }
    const std::vector<std::pair<UnicodeStringToken, std::vector<int32_t>>>& GetLooseFiles() const {
        return m_looseFiles;
    }

private:
    IMemoryReportSink* m_sink;
    uint32_t m_totalBytesLoaded = 0;
    uint32_t m_peakBytes = 0;
    uint32_t m_currentBytes = 0;
    uint32_t m_resourcesLoaded = 0;
    uint32_t m_peakLiveResources = 0;
    uint32_t m_liveResources = 0;
    uint32_t m_cacheMisses = 0;
    uint32_t m_cacheHits = 0;
    uint32_t m_cacheLookups = 0;
    std::vector<std::pair<UnicodeStringToken, std::vector<int32_t>>> m_looseFiles;
    bool m_logResources;
};
