/*
 * Formats the resource cache as comma-separated text. Both public methods go through one writer,
 * which copies the live entries into rows, sorts them, and then emits the header, a total line at
 * the start of each type and the rows themselves. The totals depend on the sort, because they
 * treat a type as one unbroken run of rows.
 */
#include "resources/reports/ResourceReport.h"

#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRUResource.h"
#include "core/strings/KRString.h"
#include "resources/database/ResourceCache.h"
#include "resources/database/ResourceHandle.h"
#include "resources/package/PackfileArchive.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string Narrow(const UnicodeStringToken& name) {
    KRString narrow;
    narrow.AssignWide(name.CStr());
    return narrow.CStr();
}

std::string Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its argument list, so it works on a copy and leaves the original
    // for the real pass. A length of zero or an error gives an empty string.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        // The size passed includes the terminating null, which lands on the string's own
        // terminator.
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

void Both(IMemoryReportSink& sink, IMemoryReportSink* second, const std::string& line) {
    sink.Write(line.c_str());
    if (second != nullptr) {
        second->Write(line.c_str());
    }
}

} // namespace

void ResourceReport::WriteAll(IMemoryReportSink& sink, const Entries& entries) {
    Write(sink, nullptr, entries, true);
}

void ResourceReport::WriteHeaderOnly(IMemoryReportSink& sink, const Entries& entries) {
    // With rows off the entries are not read at all, and the extra sink may be null.
    Write(sink, m_extraSink, entries, false);
}

void ResourceReport::Write(IMemoryReportSink& sink, IMemoryReportSink* second,
                           const Entries& entries, bool rows) {
    std::vector<ResourceReportRow> kept;
    if (rows) {
        for (const auto& [key, entry] : entries) {
            const IKRUResource* resource = entry.resource.Get();
            // Entries that hold no resource get no row and do not count towards a total.
            if (resource == nullptr) {
                continue;
            }
            ResourceReportRow row;
            row.key = key;
            row.name = resource->GetName();
            row.type = resource->GetType();
            row.heaps = {0};
            row.refCount = entry.resource.GetRefCount();
            row.stage = -1;
            kept.push_back(std::move(row));
        }
        // Type comes first so that rows of one type end up adjacent. Names are compared as
        // narrowed text because tokens themselves do not sort alphabetically.
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
            if (a.type != b.type) {
                return a.type < b.type;
            }
            return Narrow(a.name) < Narrow(b.name);
        });
    }

    sink.EndLine();
    std::string header = "Category,Type,Name,RefCount,Stage";
    // The first row decides the number of heap columns; with no rows there are none, so the header
    // goes straight from Stage to Used.
    const size_t heapCount = kept.empty() ? 0 : kept.front().heaps.size();
    for (size_t i = 0; i < heapCount; ++i) {
        header += Formatted(",Heap%u", static_cast<unsigned>(i));
    }
    header += ",Used,Referenced,Packfile\n";
    Both(sink, second, header);

    for (size_t i = 0; i < kept.size(); ++i) {
        const ResourceReportRow& row = kept[i];
        const char* typeName = PackfileArchive::ResourceTypeName(row.type);
        // A change of type from the previous row starts a new group. For type 2 with one heap at
        // 0, the line is "Resource,mock,Total,0,UNKNOWN,0,NA,NA", where the first 0 is a constant
        // and not a sum of reference counts.
        if (i == 0 || kept[i - 1].type != row.type) {
            std::string total = Formatted("Resource,%s,Total,%d,UNKNOWN", typeName, 0);
            for (size_t heap = 0; heap < row.heaps.size(); ++heap) {
                int64_t sum = 0;
                // Sums from the group's first row to its last in 64 bits, so many 32-bit heap
                // values cannot overflow; a row with fewer heaps adds 0.
                for (size_t j = i; j < kept.size() && kept[j].type == row.type; ++j) {
                    sum += heap < kept[j].heaps.size() ? kept[j].heaps[heap] : 0;
                }
                total += Formatted(",%" PRId64, sum);
            }
            total += ",NA,NA\n";
            Both(sink, second, total);
        }
        std::string line = Formatted("Resource,%s,%s,%d,%s", typeName, Narrow(row.name).c_str(),
                                     row.refCount, row.stage == -1 ? "Setting" : "Startup");
        for (int32_t heap : row.heaps) {
            line += Formatted(",%d", heap);
        }
        line += "\n";
        Both(sink, second, line);
    }
}
