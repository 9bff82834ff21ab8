#include "core/strings/StringFormatting.h"

#include <locale.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace StringFormatting {
namespace {

// Made once and kept for the whole run.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// Switches this thread to the "C" locale for one call, whatever setlocale did.
class ScopedCLocale {
public:
    ScopedCLocale() : m_previous(CLocale() != nullptr ? uselocale(CLocale()) : nullptr) {}
    ~ScopedCLocale() {
        if (m_previous != nullptr) {
            uselocale(m_previous);
        }
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous;
};

} // namespace

uint32_t FormatToBuffer(char* buffer, const char* format, va_list args) {
    // Output of exactly 1023 characters is cut too: the limit is 1023 including the last
    // character, and a formatter that fills it cannot say whether more would have followed.
    bool complete = false;
    const uint32_t length = FormatToSizedBuffer(buffer, kBufferSize, complete, format, args);
    if (complete && length < kBufferSize - 1) {
        return length;
    }
    return length < kMaxLength ? length : kMaxLength;
}

uint32_t FormatToSizedBuffer(char* buffer, uint32_t size, bool& complete, const char* format,
                             va_list args) {
    complete = false;
    if (size == 0) {
        return 0;
    }
    buffer[0] = '\0';
    int written = 0;
    {
        const ScopedCLocale cLocale;
        written = std::vsnprintf(buffer, size, format, args);
    }
    if (written >= 0 && static_cast<uint32_t>(written) < size) {
        complete = true;
        return static_cast<uint32_t>(written);
    }
    buffer[size - 1] = '\0';
    return static_cast<uint32_t>(std::strlen(buffer));
}

bool ParseBool(const char* text) {
    return text != nullptr && (std::strcmp(text, "true") == 0 || std::strcmp(text, "1") == 0);
}

double ParseDouble(const char* text) {
    if (text == nullptr) {
        return 0.0;
    }
    const locale_t locale = CLocale();
    return locale != nullptr ? strtod_l(text, nullptr, locale) : std::strtod(text, nullptr);
}

} // namespace StringFormatting
