/*
 * Formats a report into a fixed stack buffer and hands it to the installed sink, or to stderr when
 * there is none.
 */
#include "properties/PropertyErrorSink.h"

#include <cstdarg>
#include <cstdio>

namespace {

IPropertyErrorSink* g_sink = nullptr;

} // namespace

IPropertyErrorSink* SetPropertyErrorSink(IPropertyErrorSink* sink) {
    IPropertyErrorSink* previous = g_sink;
    g_sink = sink;
    return previous;
}

void ReportPropertyError(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // A negative result means the formatting failed, so text cannot be relied on and the report is
    // dropped.
    if (written < 0) {
        return;
    }
    if (g_sink != nullptr) {
        g_sink->ReportPropertyError(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text);
}
