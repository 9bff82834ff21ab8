#include "core/xml/XMLReader.h"

#include "core/strings/AsciiCase.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/XMLScratchBuffer.h"
#include "core/xml/XMLTextArena.h"

#include "core/strings/KRString.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace XMLReader {
namespace {

struct Entity {
    const char* text;
    uint32_t length;
    char ch;
};

constexpr Entity kEntities[] = {
    {"&amp;", 5, '&'}, {"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''},
};

// Value of one digit of a "&#x" reference. Nothing checks that it is a hexadecimal digit.
int HexDigitValue(char ch) {
    const int code = static_cast<unsigned char>(FoldAscii(ch));
    return IsAlpha(ch) ? code - 87 : code - 48;
}

uint32_t Count(const char* from, const char* to) {
    return static_cast<uint32_t>(to - from);
}

// Character classes, one table lookup per character in the scanner's loops.
constexpr uint8_t kSpace = 1;     // what isspace accepts in the "C" locale
constexpr uint8_t kLetter = 2;    // ASCII letters
constexpr uint8_t kDigit = 4;     // ASCII digits
constexpr uint8_t kNameExtra = 8; // '_', '-' and ':', which names may hold after the first
constexpr uint8_t kTextStop = 16; // where a run of character data stops: NUL, '&', '<'

struct ClassTable {
    uint8_t bits[256] = {};
};

constexpr ClassTable MakeClasses() {
    ClassTable t;
    for (int c = 0; c < 256; ++c) {
        uint8_t bits = 0;
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            bits |= kSpace;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            bits |= kLetter;
        }
        if (c >= '0' && c <= '9') {
            bits |= kDigit;
        }
        if (c == '_' || c == '-' || c == ':') {
            bits |= kNameExtra;
        }
        if (c == '\0' || c == '&' || c == '<') {
            bits |= kTextStop;
        }
        t.bits[c] = bits;
    }
    return t;
}

constexpr ClassTable kClassTable = MakeClasses();
constexpr const uint8_t* kClass = kClassTable.bits;

uint8_t ClassOf(char ch) {
    return kClass[static_cast<unsigned char>(ch)];
}

// The first of a, b or NUL from p. Reads whole aligned 16-byte blocks, which never cross a
// page, so it may look at bytes after the NUL of the text but never faults; the sanitizer is
// told so.
#if defined(__SSE2__)
__attribute__((no_sanitize("address"))) const char* FindAny(const char* p, char a, char b) {
    const __m128i va = _mm_set1_epi8(a);
    const __m128i vb = _mm_set1_epi8(b);
    const __m128i zero = _mm_setzero_si128();
    const auto address = reinterpret_cast<uintptr_t>(p);
    const char* block = p - (address & 15u);
    unsigned shift = address & 15u;
    while (true) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                         _mm_cmpeq_epi8(v, zero));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit)) >> shift;
        if (mask != 0) {
            return block + shift + __builtin_ctz(mask);
        }
        block += 16;
        shift = 0;
    }
}
#else
const char* FindAny(const char* p, char a, char b) {
    while (*p != a && *p != b && *p != '\0') {
        ++p;
    }
    return p;
}
#endif

// Whether two texts of length bytes are equal: short names compare word by word inline.
bool SameBytes(const char* a, const char* b, uint32_t length) {
    while (length >= 8) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) {
            return false;
        }
        a += 8;
        b += 8;
        length -= 8;
    }
    while (length > 0) {
        if (*a++ != *b++) {
            return false;
        }
        --length;
    }
    return true;
}

// Names read in this document so far, one per slot; see ParseScope.
constexpr uint32_t kNameSlots = 64;
StringToken g_names[kNameSlots];
uint32_t g_parseDepth = 0;

void InternName(StringToken& name, const char* text, uint32_t length) {
    if (g_parseDepth == 0) {
        name.AssignSpan(text, length);
        return;
    }
    const uint32_t slot = (length * 7u + static_cast<unsigned char>(text[0]) +
                           3u * static_cast<unsigned char>(text[length - 1])) %
                          kNameSlots;
    StringToken& cached = g_names[slot];
    const KRString& known = cached.GetString();
    if (known.GetLength() == length && length > 0 && SameBytes(known.GetData(), text, length)) {
        name = cached;
        return;
    }
    name.AssignSpan(text, length);
    cached = name;
}

// The value's characters become the attribute's value: a copy kept by the document being
// parsed when there is one, a token otherwise. An empty value is no value.
void StoreValue(KRUXMLAttribute& attribute, const char* text, uint32_t length) {
    if (length == 0) {
        attribute.SetValue(StringToken());
        return;
    }
    if (XMLTextArena* arena = XMLTextArena::Active()) {
        if (const char* copy = arena->Store(text, length)) {
            attribute.SetValueText(copy, length);
            return;
        }
    }
    attribute.ValueToken().AssignSpan(text, length);
}

// The scratch buffer's text up to a decoded NUL, which ends it early.
uint32_t ScratchTextLength() {
    const char* data = XMLScratchBuffer::Data();
    const uint32_t length = XMLScratchBuffer::GetLength();
    const void* nul = std::memchr(data, '\0', length);
    return nul != nullptr ? Count(data, static_cast<const char*>(nul)) : length;
}

// ReadTextUntil's reading into the scratch buffer; answers where the reading stopped (at
// the marker or at the NUL).
const char* ReadTextToScratch(const char* p, bool condense, const char* endMarker,
                              uint32_t markerLength) {
    const char first = endMarker[0];
    if (markerLength == 1 && (first == '<' || (ClassOf(first) & (kSpace | kTextStop)) == 0)) {
        // One-character markers (quotes, '<'): runs are found with a vectorised search and
        // appended whole.
        if (!condense) {
            while (true) {
                const char* run = p;
                p = FindAny(p, first, '&');
                XMLScratchBuffer::Append(run, Count(run, p));
                if (*p != '&') {
                    return p;
                }
                p = DecodeEntity(p);
            }
        }
        // Character data: each run up to the marker or an entity is condensed straight into
        // the buffer, which is grown once per run (a run never gets longer by condensing).
        bool pendingSpace = false;
        while (true) {
            const char* stop = FindAny(p, first, '&');
            const auto count = Count(p, stop);
            if (count > 0) {
                char* out = XMLScratchBuffer::AppendSpace(count + 1);
                // Without memory (null) the run is lost, as a failed append loses it.
                char* const begin = out;
                for (; out != nullptr && p != stop; ++p) {
                    const char ch = *p;
                    if ((ClassOf(ch) & kSpace) != 0) {
                        pendingSpace = true;
                        continue;
                    }
                    if (pendingSpace) {
                        *out++ = ' ';
                        pendingSpace = false;
                    }
                    *out++ = ch;
                }
                if (out != nullptr) {
                    XMLScratchBuffer::Commit(Count(begin, out));
                }
                p = stop;
            }
            if (*p != '&') {
                break;
            }
            if (pendingSpace) {
                XMLScratchBuffer::AppendChar(' ');
                pendingSpace = false;
            }
            p = DecodeEntity(p);
        }
        if (pendingSpace) {
            XMLScratchBuffer::AppendChar(' ');
        }
        return p;
    }
    const auto atMarker = [&](const char* q) {
        return *q == first && MatchPrefix(q, endMarker, markerLength, false);
    };
    if (!condense) {
        while (*p != '\0' && !atMarker(p)) {
            if (*p == '&') {
                p = DecodeEntity(p);
                continue;
            }
            const char* run = p;
            while (*p != '\0' && *p != '&' && *p != first) {
                ++p;
            }
            if (p == run) {
                // A marker's first character that does not start the whole marker.
                ++p;
            }
            XMLScratchBuffer::Append(run, Count(run, p));
        }
        return p;
    }
    bool pendingSpace = false;
    while (*p != '\0' && !atMarker(p)) {
        if (IsSpace(*p)) {
            pendingSpace = true;
            ++p;
            continue;
        }
        if (pendingSpace) {
            XMLScratchBuffer::AppendChar(' ');
            pendingSpace = false;
        }
        if (*p == '&') {
            p = DecodeEntity(p);
            continue;
        }
        const char* run = p;
        while (*p != '\0' && *p != '&' && *p != first && !IsSpace(*p)) {
            ++p;
        }
        if (p == run) {
            ++p;
        }
        XMLScratchBuffer::Append(run, Count(run, p));
    }
    if (pendingSpace) {
        XMLScratchBuffer::AppendChar(' ');
    }
    return p;
}

} // namespace

bool IsSpace(char ch) {
    return (kClass[static_cast<unsigned char>(ch)] & kSpace) != 0;
}

bool IsAlpha(char ch) {
    return (kClass[static_cast<unsigned char>(ch)] & kLetter) != 0;
}

bool IsAlnum(char ch) {
    return (kClass[static_cast<unsigned char>(ch)] & (kLetter | kDigit)) != 0;
}

const char* SkipSpace(const char* position) {
    if (position == nullptr) {
        return nullptr;
    }
    while ((ClassOf(*position) & kSpace) != 0) {
        ++position;
    }
    return position;
}

bool MatchPrefix(const char* position, const char* pattern, uint32_t length, bool ignoreCase) {
    if (position == nullptr || pattern == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < length; ++i) {
        // The text's NUL never equals a pattern character, so the loop stops there.
        const char ch = position[i];
        if (ch == '\0' || pattern[i] == '\0') {
            return false;
        }
        if (ignoreCase ? FoldAscii(ch) != FoldAscii(pattern[i]) : ch != pattern[i]) {
            return false;
        }
    }
    return true;
}

bool MatchPrefix(const char* position, const char* pattern, bool ignoreCase) {
    return pattern != nullptr &&
           MatchPrefix(position, pattern, static_cast<uint32_t>(std::strlen(pattern)), ignoreCase);
}

const char* ReadXmlName(const char* position, StringToken& name) {
    if (position == nullptr || (!IsAlpha(*position) && *position != '_')) {
        return nullptr;
    }
    const char* end = position + 1;
    while ((ClassOf(*end) & (kLetter | kDigit | kNameExtra)) != 0) {
        ++end;
    }
    // Straight from the text: a name needs no decoding.
    InternName(name, position, Count(position, end));
    return end;
}

const char* DecodeEntity(const char* position) {
    if (position[1] == '#' && position[2] == 'x' && position[3] != '\0' && position[4] != '\0') {
        const int code = 16 * HexDigitValue(position[3]) + HexDigitValue(position[4]);
        XMLScratchBuffer::AppendChar(static_cast<char>(static_cast<unsigned char>(code & 0xFF)));
        // Past the character after the digits (normally ';'), but never past the end.
        return position[5] == '\0' ? position + 5 : position + 6;
    }
    for (const Entity& entity : kEntities) {
        if (MatchPrefix(position, entity.text, entity.length, false)) {
            XMLScratchBuffer::AppendChar(entity.ch);
            return position + entity.length;
        }
    }
    XMLScratchBuffer::AppendChar('&');
    return position + 1;
}

const char* ReadTextUntil(const char* position, StringToken& text, bool condense,
                          const char* endMarker) {
    XMLScratchBuffer::Clear();
    if (position == nullptr) {
        text.Release();
        return nullptr;
    }
    const auto markerLength = static_cast<uint32_t>(std::strlen(endMarker));
    const bool startsWithSpace = *position == ' ';
    const char* p = ReadTextToScratch(position, condense, endMarker, markerLength);
    // Leading white space survives as one space only when the text began with a space.
    if (condense && !startsWithSpace && XMLScratchBuffer::Data()[0] == ' ') {
        XMLScratchBuffer::DropFirst();
    }
    const uint32_t length = ScratchTextLength();
    if (length == 0) {
        text.Release();
    } else {
        text.AssignSpan(XMLScratchBuffer::Data(), length);
    }
    if (*p == '\0') {
        return nullptr;
    }
    return p + markerLength;
}

const char* ReadAttribute(KRUXMLAttribute& attribute, const char* position) {
    const char* p = SkipSpace(position);
    if (p == nullptr || *p == '\0') {
        return nullptr;
    }
    p = ReadXmlName(p, attribute.NameToken());
    p = SkipSpace(p);
    if (p == nullptr || *p != '=') {
        return nullptr;
    }
    p = SkipSpace(p + 1);
    if (*p == '\0') {
        return nullptr;
    }
    if (*p == '\'' || *p == '"') {
        const char quote = *p;
        const char* start = p + 1;
        const char* end = FindAny(start, quote, '&');
        if (*end == quote) {
            // Nothing to decode: the value is the text as it stands.
            StoreValue(attribute, start, Count(start, end));
            return end + 1;
        }
        const char marker[2] = {quote, '\0'};
        XMLScratchBuffer::Clear();
        end = ReadTextToScratch(start, false, marker, 1);
        StoreValue(attribute, XMLScratchBuffer::Data(), ScratchTextLength());
        return *end == '\0' ? nullptr : end + 1;
    }
    // Unquoted: kept as it stands, up to white space, '/', '>' or the end.
    const char* start = p;
    while (*p != '\0' && !IsSpace(*p) && *p != '/' && *p != '>') {
        ++p;
    }
    StoreValue(attribute, start, Count(start, p));
    return p;
}

const char* SkipComment(const char* position) {
    const char* p = SkipSpace(position);
    if (!MatchPrefix(p, "<!--", 4, false)) {
        return nullptr;
    }
    const char* end = std::strstr(p + 4, "-->");
    return end != nullptr ? end + 3 : nullptr;
}

const char* ReadDeclaration(KRUXMLDeclaration& declaration, const char* position) {
    declaration.Version().ValueToken().Release();
    declaration.Encoding().ValueToken().Release();
    declaration.Standalone().ValueToken().Release();
    const char* p = SkipSpace(position);
    if (!MatchPrefix(p, "<?xml", 5, true)) {
        return nullptr;
    }
    p += 5;
    while (true) {
        p = SkipSpace(p);
        if (p == nullptr || *p == '\0') {
            return nullptr;
        }
        if (*p == '>') {
            return p + 1;
        }
        KRUXMLAttribute* target = nullptr;
        if (MatchPrefix(p, "version", 7, true)) {
            target = &declaration.Version();
        } else if (MatchPrefix(p, "encoding", 8, true)) {
            target = &declaration.Encoding();
        } else if (MatchPrefix(p, "standalone", 10, true)) {
            target = &declaration.Standalone();
        }
        if (target != nullptr) {
            // The declaration keeps its own attribute names; only the value is taken.
            KRUXMLAttribute read;
            p = ReadAttribute(read, p);
            target->SetValue(read.GetValue());
            continue;
        }
        while (*p != '\0' && !IsSpace(*p) && *p != '>') {
            ++p;
        }
    }
}

ParseScope::ParseScope(XMLTextArena* arena) : m_arena(arena) {
    ++g_parseDepth;
}

ParseScope::~ParseScope() {
    if (--g_parseDepth == 0) {
        for (StringToken& name : g_names) {
            name.Release();
        }
    }
}

} // namespace XMLReader
