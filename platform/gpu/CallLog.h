#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace amv::gpu {

// The device's calls as text lines, "Name(arg, arg)", for tests of the code above it. Off until
// enabled: a frame makes thousands of calls.
class CallLog {
public:
    void Enable(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    void Clear() { m_lines.clear(); }

    // printf-style; numbers in the "C" form whatever the locale.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::vector<std::string>& GetLines() const { return m_lines; }
    // Lines that begin with the prefix.
    size_t Count(const char* prefix) const;

private:
    bool m_enabled = false;
    std::vector<std::string> m_lines;
};

} // namespace amv::gpu
