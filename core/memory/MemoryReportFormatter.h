#pragma once

#include <cstdint>
#include <span>

class IMemoryReportSink;

// Allocation labels run from 0 to 78; the last one is the memory manager's own storage.
inline constexpr int32_t kMemoryLabelCount = 79;
inline constexpr int32_t kMemoryManagerLabel = 78;

// Figures of one allocation label, as the report reads them.
struct MemoryLabelStats {
    const char* name = nullptr;
    int32_t currentBytes = 0;
    int32_t maxBytes = 0;
};

using MemoryLabelTable = std::span<const MemoryLabelStats, kMemoryLabelCount>;

// Formats the memory report: a header block, one line per label, and the totals.
class MemoryReportFormatter {
public:
    virtual ~MemoryReportFormatter() = default;

    // filter is handed to AcceptsLabel for every label; the labels it accepts are listed in
    // label order and summed into the totals.
    virtual void Report(IMemoryReportSink& sink, MemoryLabelTable stats, int32_t filter);

protected:
    // This report lists every label.
    virtual bool AcceptsLabel(int32_t label, int32_t filter) const;
};
