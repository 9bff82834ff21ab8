#pragma once

#include "core/memory/IMemoryReportSink.h"

// What the sink writes to: the platform object's debug-string output.
class IDebugStringOutput {
public:
    virtual ~IDebugStringOutput() = default;
    virtual void DebugString(const char* text) = 0;
};

// Report sink of program entry: text goes to the debug-string output, and every block ends
// with a line of 67 equals signs. Does not own the output, which must outlive the sink.
class DebugTextSink final : public IMemoryReportSink {
public:
    explicit DebugTextSink(IDebugStringOutput& output) : m_output(output) {}

    void Write(const char* text) override;
    void EndLine() override;

    static constexpr const char* kSeparatorLine =
        "===================================================================\n";

private:
    IDebugStringOutput& m_output;
};
