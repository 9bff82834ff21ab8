/*
 * Both directions decode the source one code point at a time and encode it again for the target.
 * The readers advance the caller's pointer and answer 0 at the end of the text, which is what
 * stops the loops. The length functions and the converters share the same readers and size
 * helpers, so a buffer of the measured length fits the converted text. No state is kept between
 * calls.
 */
#include "core/platform/TextConversion.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Reads one code point and advances past it; answers 0 at the terminator without moving.
// Ill-formed input yields U+FFFD for each maximal subpart, and a byte that breaks a sequence
// is read again as the start of the next one, so a NUL inside a sequence still ends the text.
char32_t NextFromUtf8(const unsigned char*& p) {
    const unsigned char lead = *p;
    if (lead < 0x80) {
        if (lead != 0) {
            ++p;
        }
        return lead;
    }
    ++p;
    int need = 0;
    // Range allowed for the next continuation byte. The lead byte can narrow it for the second
    // byte only; the loop widens it again after that.
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0Fu;
        if (lead == 0xE0) {
            lower = 0xA0; // below would be overlong
        } else if (lead == 0xED) {
            upper = 0x9F; // above would be a surrogate
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07u;
        if (lead == 0xF0) {
            // F0 followed by 0x80..0x8F would encode a value below U+10000, which has a shorter
            // form.
            lower = 0x90;
        } else if (lead == 0xF4) {
            upper = 0x8F; // above would pass U+10FFFF
        }
    } else {
        // 0x80..0xC1 cannot start a sequence, 0xF5..0xFF never occur.
        return kReplacement;
    }
    for (; need > 0; --need) {
        const unsigned char next = *p;
        // p still stands on the offending byte here, so E2 82 41 gives one U+FFFD and then 'A'.
        if (next < lower || next > upper) {
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3Fu);
        ++p;
        lower = 0x80;
        upper = 0xBF;
    }
    return cp;
}

// Same contract for UTF-16: a lone surrogate becomes U+FFFD, a pair one code point.
char32_t NextFromUtf16(const char16_t*& p) {
    const char32_t unit = *p;
    if (unit == 0) {
        return 0;
    }
    ++p;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // At worst this reads the terminator, which is no low surrogate, so p stays on it and the
        // next call ends the text.
        const char32_t low = *p;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++p;
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        return kReplacement;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return kReplacement;
    }
    return unit;
}

uint32_t Utf16Units(char32_t cp) {
    return cp >= 0x10000 ? 2u : 1u;
}

// A lone surrogate arrives here as U+FFFD and so counts 3 bytes.
uint32_t Utf8Bytes(char32_t cp) {
    if (cp < 0x80) {
        return 1;
    }
    if (cp < 0x800) {
        return 2;
    }
    return cp < 0x10000 ? 3u : 4u;
}

} // namespace

uint32_t Utf8ToUtf16Length(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // Starts at 1 for the terminator, so an empty text answers 1 and only a null one answers 0.
    uint32_t units = 1;
    for (char32_t cp = NextFromUtf8(p); cp != 0; cp = NextFromUtf8(p)) {
        units += Utf16Units(cp);
    }
    return units;
}

uint32_t Utf8ToUtf16(const char* text, uint32_t capacity, char16_t* out) {
    if (text == nullptr || out == nullptr || capacity == 0) {
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    uint32_t written = 0;
    for (char32_t cp = NextFromUtf8(p); cp != 0; cp = NextFromUtf8(p)) {
        // One unit must stay free for the terminator.
        if (capacity - written <= Utf16Units(cp)) {
            out[0] = 0;
            return 0;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            // The 20 bits left are split in two: U+1F600 leaves 0xF600, giving 0xD800 + 0x3D and
            // 0xDC00 + 0x200.
            out[written++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            out[written++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FFu));
        } else {
            out[written++] = static_cast<char16_t>(cp);
        }
    }
    out[written++] = 0;
    return written;
}

uint32_t Utf16ToUtf8Length(const char16_t* text) {
    if (text == nullptr) {
        return 0;
    }
    const char16_t* p = text;
    uint32_t bytes = 1;
    for (char32_t cp = NextFromUtf16(p); cp != 0; cp = NextFromUtf16(p)) {
        bytes += Utf8Bytes(cp);
    }
    return bytes;
}

uint32_t Utf16ToUtf8(const char16_t* text, uint32_t capacity, char* out) {
    if (text == nullptr || out == nullptr || capacity == 0) {
        return 0;
    }
    const char16_t* p = text;
    uint32_t written = 0;
    for (char32_t cp = NextFromUtf16(p); cp != 0; cp = NextFromUtf16(p)) {
        const uint32_t n = Utf8Bytes(cp);
        // Equality is refused too, which keeps a byte for the terminator: a 3-byte character needs
        // a capacity of 4. It also keeps written below capacity, so the subtraction cannot wrap.
        if (capacity - written <= n) {
            out[0] = '\0';
            return 0;
        }
        auto* o = reinterpret_cast<unsigned char*>(out + written);
        switch (n) {
        case 1:
            o[0] = static_cast<unsigned char>(cp);
            break;
        case 2:
            o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        case 3:
            // Six bits go into each trailing byte and the rest into the lead: U+20AC becomes E2 82
            // AC.
            o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        default:
            o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            break;
        }
        written += n;
    }
    out[written++] = '\0';
    return written;
}
