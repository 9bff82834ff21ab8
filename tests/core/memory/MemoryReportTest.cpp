/*
 * Checks the text of the memory report and the way it is cut into calls. The formatter walks a
 * table with one record per label, asks AcceptsLabel about it with the caller's filter, writes a
 * line for those accepted and adds them to the totals, which follow at the end. The sink receives
 * text through Write and block ends through EndLine, which DebugTextSink turns into a line of
 * equals signs.
 */
#include "core/memory/DebugTextSink.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/memory/MemoryReportFormatter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Keeps the report as it arrives; an EndLine shows as "<EndLine>" so that its place is
// checked along with the text.
class RecordingSink : public IMemoryReportSink {
public:
    void Write(const char* text) override {
        text_ += text;
        ++writes;
    }
    void EndLine() override { text_ += "<EndLine>"; }

    const std::string& Text() const { return text_; }
    int writes = 0;

private:
    std::string text_;
};

class RecordingOutput : public IDebugStringOutput {
public:
    void DebugString(const char* text) override { pieces.emplace_back(text); }
    // One string per call, so the test sees how the text was split as well as what it says.
    std::vector<std::string> pieces;
};

using Table = std::array<MemoryLabelStats, kMemoryLabelCount>;

// Two Write calls, a lone newline and the title, with an EndLine after each.
const std::string kHeader = "\n<EndLine>====== Memory Report ================================\n"
                            "<EndLine>";
const std::string kBlankZeroLine =
    "                               :          0 bytes current,          0 bytes max \n";

std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += text;
    }
    return out;
}

} // namespace

TEST(MemoryReport, AllZeroTableListsEveryLabelWithZeroTotals) {
    const Table table{};
    RecordingSink sink;
    MemoryReportFormatter formatter;
    formatter.Report(sink, table, 0);

    // Records without a name print as a blank, right-aligned name.
    const std::string expected = kHeader + Repeat(kBlankZeroLine, 79) +
                                 "<EndLine>Total memory in use: 0 bytes\n"
                                 "Maximum total memory in use: 0 bytes\n<EndLine>";
    EXPECT_EQ(sink.Text(), expected);
    // Two writes for the header, one per label and one for both totals together; EndLine is not
    // counted.
    EXPECT_EQ(sink.writes, 2 + 79 + 1);
}

TEST(MemoryReport, SmallTableByteForByteWithSummedPeaks) {
    Table table{};
    table[0] = {"Default", 1200, 4096};
    table[13] = {"PropertyValues", 96, 128};
    table[78] = {"MemoryManager", 64, 64};
    RecordingSink sink;
    MemoryReportFormatter formatter;
    formatter.Report(sink, table, 0);

    // Labels 0, 13 and 78 leave 12 and 64 blank records between them, 79 lines in all. Both totals
    // are plain sums, 1200 + 96 + 64 = 1360 and 4096 + 128 + 64 = 4288, so the maximum adds up
    // peaks that may have come at different times.
    const std::string expected =
        kHeader +
        "                       Default :       1200 bytes current,       4096 bytes max \n" +
        Repeat(kBlankZeroLine, 12) +
        "                PropertyValues :         96 bytes current,        128 bytes max \n" +
        Repeat(kBlankZeroLine, 64) +
        "                 MemoryManager :         64 bytes current,         64 bytes max \n"
        "<EndLine>Total memory in use: 1360 bytes\n"
        "Maximum total memory in use: 4288 bytes\n<EndLine>";
    EXPECT_EQ(sink.Text(), expected);
}

TEST(MemoryReport, TotalsBeyondThirtyTwoBitsAreNotWrapped) {
    Table table{};
    // Twice 2147483647 is 4294967294, which a signed 32-bit total can't hold.
    table[1] = {"A", INT32_MAX, INT32_MAX};
    table[2] = {"B", INT32_MAX, INT32_MAX};
    RecordingSink sink;
    MemoryReportFormatter formatter;
    formatter.Report(sink, table, 0);
    EXPECT_NE(sink.Text().find("Total memory in use: 4294967294 bytes\n"
                               "Maximum total memory in use: 4294967294 bytes\n"),
              std::string::npos);
}

namespace {

// Lists only the labels named by the filter's bits (labels 0 to 31).
class MaskedReport : public MemoryReportFormatter {
protected:
    bool AcceptsLabel(int32_t label, int32_t filter) const override {
        // The range check comes first because shifting a 32-bit value by 32 or more is undefined,
        // and the table has 79 labels. With the filter 34 used below, label 5 gives 34 >> 5 = 1
        // and is accepted, while label 3 gives 4, whose lowest bit is 0.
        return label < 32 && (static_cast<uint32_t>(filter) >> label & 1u) != 0;
    }
};

} // namespace

TEST(MemoryReport, OnlyAcceptedLabelsAreListedAndSummed) {
    Table table{};
    table[1] = {"Strings", 10, 20};
    table[3] = {"Xml", 300, 400};
    table[5] = {"Messages", 5000, 6000};
    RecordingSink sink;
    MaskedReport report;
    report.Report(sink, table, (1 << 1) | (1 << 5));

    // Label 3 is missing from the totals as well as from the list: 10 + 5000 = 5010 and 20 + 6000
    // = 6020.
    const std::string expected =
        kHeader +
        "                       Strings :         10 bytes current,         20 bytes max \n"
        "                      Messages :       5000 bytes current,       6000 bytes max \n"
        "<EndLine>Total memory in use: 5010 bytes\n"
        "Maximum total memory in use: 6020 bytes\n<EndLine>";
    EXPECT_EQ(sink.Text(), expected);
}

TEST(DebugTextSink, ForwardsTextAndEndsBlocksWithSixtySevenEqualsSigns) {
    RecordingOutput output;
    DebugTextSink sink(output);
    const Table table{};
    MemoryReportFormatter formatter;
    formatter.Report(sink, table, 0);

    const std::string separator = std::string(67, '=') + "\n";
    // Four header pieces, 79 labels, two separators and one piece with the totals make 86. It is
    // an ASSERT because the indices below reach 85.
    ASSERT_EQ(output.pieces.size(), 4u + 79u + 2u + 1u);
    EXPECT_EQ(output.pieces[0], "\n");
    EXPECT_EQ(output.pieces[1], separator);
    EXPECT_EQ(output.pieces[2], "====== Memory Report ================================\n");
    EXPECT_EQ(output.pieces[3], separator);
    EXPECT_EQ(output.pieces[4], kBlankZeroLine);
    EXPECT_EQ(output.pieces[83], separator);
    EXPECT_EQ(output.pieces[84],
              "Total memory in use: 0 bytes\nMaximum total memory in use: 0 bytes\n");
    EXPECT_EQ(output.pieces[85], separator);
}
