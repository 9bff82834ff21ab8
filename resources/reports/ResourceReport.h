#pragma once

#include "core/strings/StringToken.h"
#include "resources/package/ResourceKey.h"

#include <cstdint>
#include <map>
#include <vector>

class IMemoryReportSink;
struct ResourceCacheEntry;

// One cached resource as the table shows it.
struct ResourceReportRow {
    ResourceKey key;
    UnicodeStringToken name;
    int32_t type = 0;
    // Bytes per memory heap; this system keeps one heap and does not measure it.
    std::vector<int32_t> heaps;
    // The resource's references when the row was made, the cache's own included.
    int32_t refCount = 0;
    // -1: loaded for a setting; anything else: loaded at start-up.
    int32_t stage = -1;
};

// The comma-separated table of every cached resource, by type and then by name, with a total
// line before the rows of each type. Writes text only; changes nothing.
class ResourceReport {
public:
    using Entries = std::map<ResourceKey, ResourceCacheEntry>;

    ResourceReport() = default;
    virtual ~ResourceReport() = default;

    // The header and every row to sink.
    virtual void WriteAll(IMemoryReportSink& sink, const Entries& entries);
    // The header alone, to sink and to the extra sink when one is set.
    virtual void WriteHeaderOnly(IMemoryReportSink& sink, const Entries& entries);

    // Not owned; null removes it.
    void SetExtraSink(IMemoryReportSink* sink) { m_extraSink = sink; }

private:
    void Write(IMemoryReportSink& sink, IMemoryReportSink* second, const Entries& entries,
               bool rows);

    IMemoryReportSink* m_extraSink = nullptr;
};
