/*
 * Cuts text in one pass, with start marking where the current piece begins.
 */
#include "core/platform/SplitUnicode.h"

#include "core/strings/KRUnicodeString.h"

#include <cstdint>

namespace {

void AppendPiece(std::vector<KRUnicodeString>& out, const char16_t* begin, const char16_t* end) {
    out.emplace_back();
    out.back().AssignChars(begin, static_cast<uint32_t>(end - begin));
}

} // namespace

std::vector<KRUnicodeString>& SplitUnicode(std::vector<KRUnicodeString>& out, const char16_t* text,
                                           char16_t separator, bool quotes) {
    out.clear();
    if (text == nullptr) {
        text = u"";
    }
    // With the quote itself as separator, quoting is off and each quote simply splits.
    const bool honourQuotes = quotes && separator != u'"';
    bool inQuotes = false;
    const char16_t* start = text;
    const char16_t* p = text;
    for (; *p != 0; ++p) {
        if (honourQuotes && *p == u'"') {
            if (inQuotes) {
                // Splitting a "b c" d at spaces gives a, b c, an empty piece and d; the empty one
                // lies between the closing quote and the space after it.
                AppendPiece(out, start, p);
            }
            inQuotes = !inQuotes;
            start = p + 1;
        } else if (*p == separator && !inQuotes) {
            AppendPiece(out, start, p);
            start = p + 1;
        }
    }
    AppendPiece(out, start, p);
    return out;
}
