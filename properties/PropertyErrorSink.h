#pragma once

// Where the property containers report data faults (a key read or written with another type
// than it holds, a key that must be present and is not). Reporting never stops the caller:
// it goes on with its default.
class IPropertyErrorSink {
public:
    virtual ~IPropertyErrorSink() = default;

    virtual void ReportPropertyError(const char* text) = 0;
};

// Installs the process-wide sink and answers the one it replaces. Null restores the default,
// which writes to stderr. The sink is not owned and must outlive its installation.
IPropertyErrorSink* SetPropertyErrorSink(IPropertyErrorSink* sink);

// printf-style report to the installed sink; the text is cut at 511 bytes. Main thread only.
void ReportPropertyError(const char* format, ...) __attribute__((format(printf, 1, 2)));
