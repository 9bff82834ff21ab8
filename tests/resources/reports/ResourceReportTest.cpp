/*
 * Checks the exact text that the resource report writes for caches built by hand. Entries() fills
 * a cache with two property maps and one document, and a TextSink keeps every write and line end
 * in the order they come. The tests compare the whole recording at once, so an extra write, a
 * changed column or a different row order makes them fail.
 */
#include "resources/reports/ResourceReport.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRUResource.h"
#include "properties/KRPropertyMap.h"
#include "resources/database/ResourceCache.h"
#include "resources/database/ResourceHandle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps every write; the separator is written as "--".
class TextSink final : public IMemoryReportSink {
public:
    void Write(const char* text) override { lines.emplace_back(text); }
    void EndLine() override { lines.emplace_back("--"); }
    std::vector<std::string> lines;
};

// The entries go in as zebra, lion, park, the exact reverse of the rows expected later, so
// insertion order cannot pass for sorting.
ResourceReport::Entries Entries() {
    ResourceReport::Entries entries;
    auto add = [&](IKRUResource* resource, ResourceHandle handle) {
        ResourceCacheEntry entry;
        // The entry now holds the reference that keeps the object alive, so the raw pointer may
        // still be read below.
        entry.resource = std::move(handle);
        const char16_t* name = resource->GetName().CStr();
        entries.emplace(MakeResourceKey(name, resource->GetType()), std::move(entry));
    };
    auto* zebra = new KRPropertyMap(UnicodeStringToken(u"maps/zebra.pmp"));
    auto* lion = new KRPropertyMap(UnicodeStringToken(u"maps/lion.pmp"));
    auto* park = new KRUResource(UnicodeStringToken(u"config/park.xml"), 1);
    add(zebra, ResourceHandle(zebra));
    add(lion, ResourceHandle(lion));
    add(park, ResourceHandle(park));
    return entries;
}

} // namespace

TEST(ResourceReport, AnEmptyCacheGivesTheHeaderWithoutHeapColumns) {
    ResourceReport report;
    TextSink sink;
    report.WriteAll(sink, {});
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{
                  "--", "Category,Type,Name,RefCount,Stage,Used,Referenced,Packfile\n"}));
}

TEST(ResourceReport, RowsGoByTypeThenNameEachTypeAfterItsTotal) {
    ResourceReport::Entries entries = Entries();
    // One more holder of the lion: the count includes the cache's own reference.
    ResourceHandle extra;
    for (auto& [key, entry] : entries) {
        // The key's base name carries no extension: maps/lion.pmp is matched as maps/lion.
        if (key.baseName == UnicodeStringToken(u"maps/lion")) {
            extra = entry.resource;
        }
    }
    ResourceReport report;
    TextSink sink;
    report.WriteAll(sink, entries);
    // Types do not go by their printed label, since PMap would then come before xml. Rows of
    // single resources end after the Heap0 value.
    EXPECT_EQ(sink.lines, (std::vector<std::string>{
                              "--",
                              "Category,Type,Name,RefCount,Stage,Heap0,Used,Referenced,Packfile\n",
                              "Resource,xml,Total,0,UNKNOWN,0,NA,NA\n",
                              "Resource,xml,config/park.xml,1,Setting,0\n",
                              "Resource,PMap,Total,0,UNKNOWN,0,NA,NA\n",
                              "Resource,PMap,maps/lion.pmp,2,Setting,0\n",
                              "Resource,PMap,maps/zebra.pmp,1,Setting,0\n",
                          }));
}

TEST(ResourceReport, HeaderOnlyGoesToTheExtraSinkToo) {
    ResourceReport::Entries entries = Entries();
    ResourceReport report;
    TextSink sink;
    TextSink extra;
    report.WriteHeaderOnly(sink, entries);
    // The cache has entries here, yet the header lacks Heap0, just as for an empty cache.
    EXPECT_EQ(sink.lines,
              (std::vector<std::string>{
                  "--", "Category,Type,Name,RefCount,Stage,Used,Referenced,Packfile\n"}));
    report.SetExtraSink(&extra);
    report.WriteHeaderOnly(sink, entries);
    // The extra sink gets the header alone, without the line end that the main sink got first.
    EXPECT_EQ(extra.lines, std::vector<std::string>{
                               "Category,Type,Name,RefCount,Stage,Used,Referenced,Packfile\n"});
}
