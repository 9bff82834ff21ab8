/*
 * Passes report text to the debug-string output, one call per piece.
 */
#include "core/memory/DebugTextSink.h"

void DebugTextSink::Write(const char* text) {
    m_output.DebugString(text);
}

void DebugTextSink::EndLine() {
    m_output.DebugString(kSeparatorLine);
}
