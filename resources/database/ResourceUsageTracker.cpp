/*
 * Keeps running counters of loaded resources and a list of those read from loose files. Adding and
 * removing a resource move the current figures, while the peaks and load totals never go down on
 * removal. RecordLooseFile gathers names with their types, and WriteLooseFileReport prints them to
 * the sink without emptying the list; ClearLooseFiles does that.
 */
#include "resources/database/ResourceUsageTracker.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRUResource.h"
#include "core/strings/KRString.h"
#include "resources/package/PackfileArchive.h"

#include <algorithm>
#include <string>

ResourceUsageTracker::ResourceUsageTracker(IMemoryReportSink* sink, bool logResources)
    : m_sink(sink), m_logResources(logResources) {}

void ResourceUsageTracker::OnResourceAdded(const IKRUResource& resource) {
    const uint32_t size = resource.GetSize();
    // Adding 100 and 50 bytes, removing the 100 and adding 30 leaves a total of 180, a current
    // figure of 80 and a peak of 150.
    m_totalBytesLoaded += size;
    m_currentBytes += size;
    m_peakBytes = std::max(m_peakBytes, m_currentBytes);
    ++m_resourcesLoaded;
    ++m_liveResources;
    m_peakLiveResources = std::max(m_peakLiveResources, m_liveResources);
}

void ResourceUsageTracker::OnResourceRemoved(const IKRUResource& resource) {
    // The size is asked for again here, so a resource must report the same size as when it was
    // added or the current figure drifts.
    m_currentBytes -= resource.GetSize();
    --m_liveResources;
}

void ResourceUsageTracker::OnCacheLookup(bool hit) {
    ++m_cacheLookups;
    if (hit) {
        ++m_cacheHits;
    } else {
        ++m_cacheMisses;
    }
}

void ResourceUsageTracker::OnLoadStarting(const UnicodeStringToken& /*name*/, int32_t /*type*/,
                                          bool /*cacheFlag*/) {}

void ResourceUsageTracker::RecordLooseFile(const UnicodeStringToken& name, int32_t type) {
    // One entry per name, in the order first recorded; a name loaded again under another type only
    // extends its type list. The search is linear.
    auto it = std::find_if(m_looseFiles.begin(), m_looseFiles.end(),
                           [&](const auto& pair) { return pair.first == name; });
    if (it == m_looseFiles.end()) {
        m_looseFiles.emplace_back(name, std::vector<int32_t>{type});
        return;
    }
    if (std::find(it->second.begin(), it->second.end(), type) == it->second.end()) {
        it->second.push_back(type);
    }
}

bool ResourceUsageTracker::WriteLooseFileReport() {
    if (m_looseFiles.empty()) {
        if (m_sink != nullptr) {
            m_sink->Write("No missing resources.\n");
        }
        return false;
    }
    // The answer depends on the list alone, so it is true even when there is no sink to write to.
    if (m_sink == nullptr) {
        return true;
    }
    m_sink->Write("These resources were loaded directly from disk instead of from packfiles:\n\n");
    for (const auto& [name, types] : m_looseFiles) {
        std::string line = "\t\t<Files Include=\"";
        KRString narrow;
        narrow.AssignWide(name.CStr());
        line += narrow.CStr();
        line += "\">\n";
        m_sink->Write(line.c_str());
        line = "\t\t\t<Type>";
        for (size_t i = 0; i < types.size(); ++i) {
            if (i != 0) {
                line += ',';
            }
            // The reports' own naming: a type without a row is "unknownEnum", not "raw".
            line += PackfileArchive::ResourceTypeName(types[i]);
        }
        line += "</Type>\n";
        m_sink->Write(line.c_str());
        m_sink->Write("\t\t</Files>\n");
    }
    m_sink->Write("\n");
    return true;
}

void ResourceUsageTracker::ClearLooseFiles() {
    m_looseFiles.clear();
}
