#pragma once

// Where the memory report goes, one piece of text at a time.
class IMemoryReportSink {
public:
    virtual ~IMemoryReportSink() = default;

    virtual void Write(const char* text) = 0;
    // Closes a block of the report with a separator line.
    virtual void EndLine() = 0;
};
