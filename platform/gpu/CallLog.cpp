#include "platform/gpu/CallLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace amv::gpu {

void CallLog::Add(const char* format, ...) {
    if (!m_enabled) {
        return;
    }
    // Only integers and hex are logged, never floats, so the text is the same in any locale.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_lines.emplace_back(line);
}

size_t CallLog::Count(const char* prefix) const {
    const size_t length = std::strlen(prefix);
    size_t count = 0;
    for (const std::string& line : m_lines) {
        if (line.compare(0, length, prefix) == 0) {
            ++count;
        }
    }
    return count;
}

} // namespace amv::gpu
