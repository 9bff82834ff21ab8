#include "core/memory/MemoryReportFormatter.h"

#include "core/memory/IMemoryReportSink.h"

#include <cinttypes>
#include <cstdio>

void MemoryReportFormatter::Report(IMemoryReportSink& sink, MemoryLabelTable stats,
                                   int32_t filter) {
    sink.Write("\n");
    sink.EndLine();
    sink.Write("====== Memory Report ================================\n");
    sink.EndLine();

    // Summed wide so that many large labels cannot overflow the totals.
    int64_t totalCurrent = 0;
    int64_t totalMax = 0;
    char line[1024];
    for (int32_t label = 0; label < kMemoryLabelCount; ++label) {
        if (!AcceptsLabel(label, filter)) {
            continue;
        }
        const MemoryLabelStats& record = stats[static_cast<size_t>(label)];
        std::snprintf(line, sizeof(line), "%30s : %10d bytes current, %10d bytes max \n",
                      record.name != nullptr ? record.name : "", record.currentBytes,
                      record.maxBytes);
        sink.Write(line);
        totalCurrent += record.currentBytes;
        totalMax += record.maxBytes;
    }
    sink.EndLine();

    // The maximum total is the sum of the per-label peaks, not the largest total ever seen.
    std::snprintf(line, sizeof(line),
                  "%s memory in use: %" PRId64 " bytes\nMaximum total memory in use: %" PRId64
                  " bytes\n",
                  "Total", totalCurrent, totalMax);
    sink.Write(line);
    sink.EndLine();
}

bool MemoryReportFormatter::AcceptsLabel(int32_t /*label*/, int32_t /*filter*/) const {
    return true;
}
