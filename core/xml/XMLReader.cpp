#include "core/xml/XMLReader.h"

#include "core/strings/AsciiCase.h"
#include "core/strings/BlockScan.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLAttribute.h"
#include "core/xml/KRUXMLDeclaration.h"
#include "core/xml/XMLScratchBuffer.h"
#include "core/xml/XMLTextArena.h"

#include "core/strings/KRString.h"

#include <cstring>
#include <utility>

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

// The first of a, b or NUL from p.
#if defined(__SSE2__)
const char* FindAny(const char* p, char a, char b) {
    return ScanShortRun(
        p, [a, b](__m128i v) { return BytesEqual(v, a) | BytesEqual(v, b) | BytesEqual(v, '\0'); });
}
#else
const char* FindAny(const char* p, char a, char b) {
    while (*p != a && *p != b && *p != '\0') {
        ++p;
    }
    return p;
}
#endif

#if defined(__SSE2__)
// Bytes of a block that are ASCII letters, digits, '_', '-' or ':' (what a name continues
// with), and bytes that are white space, as bit masks.
unsigned NameMask(__m128i v) {
    const __m128i folded = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i letter = _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(25)), folded);
    const __m128i fromZero = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
    const __m128i extra = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))),
        _mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), extra)));
}

// The bytes '\t' to '\r' of v: v - '\t' is at most 4 as an unsigned byte.
__m128i ControlSpaces(__m128i v) {
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8('\r' - '\t')), shifted);
}

unsigned SpaceMask(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(ControlSpaces(v))) | BytesEqual(v, ' ');
}

const char* SkipNameCharacters(const char* p) {
    return ScanShortRun(p, [](__m128i v) { return ~NameMask(v); });
}

const char* SkipSpaceCharacters(const char* p) {
    return ScanShortRun(p, [](__m128i v) { return ~SpaceMask(v); });
}
#else
const char* SkipNameCharacters(const char* p) {
    while ((ClassOf(*p) & (kLetter | kDigit | kNameExtra)) != 0) {
        ++p;
    }
    return p;
}

const char* SkipSpaceCharacters(const char* p) {
    while ((ClassOf(*p) & kSpace) != 0) {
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

// Names read in this document so far, one per slot; see ParseScope. A slot keeps the first 16
// bytes of its name (zero past the end) beside the document's copy of the name, so that a name
// found again is told apart by two words and shares the copy.
constexpr uint32_t kNameSlots = 64;
constexpr uint32_t kHeadBytes = 16;

struct NameHead {
    alignas(16) uint64_t words[2] = {};
    uint32_t length = 0;

    bool operator==(const NameHead& other) const {
        return words[0] == other.words[0] && words[1] == other.words[1] && length == other.length;
    }
};

struct CachedName {
    NameHead head;
    const char* text = nullptr;
    // For a name shorter than 16 bytes, one bit for each of its bytes in a block compare's
    // mask; 0 for longer names and empty slots.
    uint32_t keep = 0;
};

CachedName g_names[kNameSlots];
static_assert(kNameSlots == 64, "the slot is the top six bits of the mixed head");
uint32_t g_parseDepth = 0;
// The slot of the name read last, and for each slot the slot of the name read after it.
uint32_t g_lastSlot = 0;
uint8_t g_follower[kNameSlots] = {};

// The first 16 bytes of a page never reach into the next page when the block starts at most
// 16 bytes before the page's end.
constexpr uintptr_t kPageSize = 4096;

uint64_t KeepBytes(uint64_t word, uint32_t count) {
    return count >= 8 ? word : count == 0 ? 0 : word & (~uint64_t{0} >> (64 - 8 * count));
}

// The head of a name of length bytes at text. The bytes after the name are read only within
// the page that holds its start, which is always readable; the sanitizer is told so.
__attribute__((no_sanitize("address"))) NameHead HeadOf(const char* text, uint32_t length) {
    NameHead head;
    head.length = length;
#if defined(__SSE2__)
    if (length >= kHeadBytes ||
        (reinterpret_cast<uintptr_t>(text) & (kPageSize - 1)) <= kPageSize - kHeadBytes) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(head.words), bytes);
    } else
#endif
    {
        unsigned char bytes[kHeadBytes] = {};
        for (uint32_t i = 0; i < length && i < kHeadBytes; ++i) {
            bytes[i] = static_cast<unsigned char>(text[i]);
        }
        std::memcpy(head.words, bytes, kHeadBytes);
    }
    head.words[0] = KeepBytes(head.words[0], length);
    head.words[1] = KeepBytes(head.words[1], length > 8 ? length - 8 : 0);
    return head;
}

// The document's copy of the name of length bytes at text, whose head is head: the copy made
// for the same name earlier in the parse, else a new one. Null when the arena has no memory.
const char* CopyName(XMLTextArena& arena, const char* text, uint32_t length, const NameHead& head) {
    const auto matches = [&](const CachedName& cached) {
        return cached.head == head &&
               (length <= kHeadBytes ||
                SameBytes(cached.text + kHeadBytes, text + kHeadBytes, length - kHeadBytes));
    };
    // Names come in the same order element after element: the name that followed the last one
    // before is tried first, without hashing.
    const uint32_t guess = g_follower[g_lastSlot];
    if (matches(g_names[guess])) {
        g_lastSlot = guess;
        return g_names[guess].text;
    }
    const uint64_t mixed =
        (head.words[0] ^ (head.words[1] * 0x9E3779B97F4A7C15ull) ^ length) * 0xD6E8FEB86659FD93ull;
    const auto slot = static_cast<uint32_t>(mixed >> 58);
    g_follower[g_lastSlot] = static_cast<uint8_t>(slot);
    g_lastSlot = slot;
    CachedName& cached = g_names[slot];
    if (matches(cached)) {
        return cached.text;
    }
    const char* copy = arena.Store(text, length);
    if (copy != nullptr) {
        cached.text = copy;
        cached.head = head;
        cached.keep = length < kHeadBytes ? (1u << length) - 1 : 0;
    }
    return copy;
}

#if defined(__SSE2__)
// The copy of the name expected next (the one that followed the last name before) when the
// text at position is that name; null otherwise. One compare of a block, without measuring the
// name first.
__attribute__((no_sanitize("address"))) const char* ExpectedName(const char* position,
                                                                 uint32_t& length) {
    const CachedName& expected = g_names[g_follower[g_lastSlot]];
    if (expected.keep == 0 ||
        (reinterpret_cast<uintptr_t>(position) & (kPageSize - 1)) > kPageSize - kHeadBytes) {
        return nullptr;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position));
    const __m128i head = _mm_load_si128(reinterpret_cast<const __m128i*>(expected.head.words));
    const auto equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, head)));
    // The name's bytes match and the next one ends it (it is at most the text's NUL).
    if ((equal & expected.keep) != expected.keep ||
        (ClassOf(position[expected.head.length]) & (kLetter | kDigit | kNameExtra)) != 0) {
        return nullptr;
    }
    g_lastSlot = g_follower[g_lastSlot];
    length = expected.head.length;
    return expected.text;
}
#endif

#if defined(__SSE2__)
// A name shorter than 16 bytes at position, read with one load: its length and its head are
// taken from the same block. False when the name may be longer or the block would reach into
// the next page (the caller then reads it the long way).
__attribute__((no_sanitize("address"))) bool ReadShortName(const char* position, NameHead& head) {
    if ((reinterpret_cast<uintptr_t>(position) & (kPageSize - 1)) > kPageSize - kHeadBytes) {
        return false;
    }
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(position));
    const unsigned stops = ~NameMask(v) & 0xFFFFu;
    if (stops == 0) {
        return false;
    }
    const auto length = static_cast<uint32_t>(__builtin_ctz(stops));
    const __m128i index = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i keep = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(length)), index);
    head.length = length;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(head.words), _mm_and_si128(v, keep));
    return true;
}
#endif

// The value's characters become the attribute's value: a copy kept by the document being
// parsed when there is one, a token otherwise. An empty value is no value.
[[gnu::always_inline]] inline void StoreValue(KRUXMLAttribute& attribute, const char* text,
                                              uint32_t length) {
    if (length == 0) {
        attribute.SetValue(StringToken());
        return;
    }
    if (XMLTextArena* arena = XMLTextArena::Active()) {
        if (const char* copy = arena->Store(text, length)) {
            attribute.SetValueText(copy);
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

// CondenseRun one character at a time; inSpace says whether the character before p was white
// space, and is updated.
char* CondenseBytes(char* out, const char* p, const char* stop, bool& inSpace) {
    for (; p != stop; ++p) {
        const char ch = *p;
        if ((ClassOf(ch) & kSpace) == 0) {
            *out++ = ch;
            inSpace = false;
        } else if (!inSpace) {
            *out++ = ' ';
            inSpace = true;
        }
    }
    return out;
}

// Copies [p, stop) to out with every run of white space made one space; answers the end of
// what was written. Blocks of 16 where no two white-space characters meet are copied whole
// (other white space turned into spaces); the rest goes character by character.
char* CondenseRun(char* out, const char* p, const char* stop) {
    bool inSpace = false;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    while (stop - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = ControlSpaces(v);
        const auto controls = static_cast<unsigned>(_mm_movemask_epi8(control));
        const unsigned white = controls | BytesEqual(v, ' ');
        if ((white & ((white << 1) | (inSpace ? 1u : 0u))) != 0) {
            out = CondenseBytes(out, p, p + 16, inSpace);
            p += 16;
            continue;
        }
        const __m128i block = controls == 0 ? v
                                            : _mm_or_si128(_mm_andnot_si128(control, v),
                                                           _mm_and_si128(control, space));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
        out += 16;
        p += 16;
        inSpace = (white & 0x8000u) != 0;
    }
#endif
    return CondenseBytes(out, p, stop, inSpace);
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
        // A run ends before '&' or the marker, so its white space never joins the next run's.
        while (true) {
            const char* stop = FindAny(p, first, '&');
            const auto count = Count(p, stop);
            if (count > 0) {
                // Without memory (null) the run is lost, as a failed append loses it.
                if (char* out = XMLScratchBuffer::AppendSpace(count + 1)) {
                    XMLScratchBuffer::Commit(Count(out, CondenseRun(out, p, stop)));
                }
                p = stop;
            }
            if (*p != '&') {
                return p;
            }
            p = DecodeEntity(p);
        }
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

// Starts on a cache line, so that the parse loop's speed does not depend on what is linked
// before it.
[[gnu::aligned(64)]] const char* SkipSpaceRun(const char* position) {
    // Most runs are a single space.
    if ((ClassOf(position[1]) & kSpace) == 0) {
        return position + 1;
    }
    return SkipSpaceCharacters(position + 2);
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

// Starts on a cache line, so that the parse loop's speed does not depend on what is linked
// before it.
[[gnu::aligned(64)]] const char* ReadXmlName(const char* position, const char*& text,
                                             uint32_t& length, StringToken& name) {
    text = nullptr;
    length = 0;
    if (position == nullptr || (!IsAlpha(*position) && *position != '_')) {
        return nullptr;
    }
    XMLTextArena* arena = g_parseDepth != 0 ? XMLTextArena::Active() : nullptr;
#if defined(__SSE2__)
    if (arena != nullptr) {
        if (const char* copy = ExpectedName(position, length)) {
            text = copy;
            return position + length;
        }
    }
#endif
    NameHead head;
#if defined(__SSE2__)
    if (!ReadShortName(position, head))
#endif
    {
        const uint32_t count = Count(position, SkipNameCharacters(position + 1));
        head = arena != nullptr ? HeadOf(position, count) : NameHead();
        head.length = count;
    }
    length = head.length;
    if (arena != nullptr) {
        text = CopyName(*arena, position, length, head);
        if (text != nullptr) {
            return position + length;
        }
    }
    // Straight from the text: a name needs no decoding.
    name.AssignSpan(position, length);
    return position + length;
}

const char* ReadXmlName(const char* position, StringToken& name) {
    const char* text = nullptr;
    uint32_t length = 0;
    StringToken read;
    const char* end = ReadXmlName(position, text, length, read);
    if (end != nullptr) {
        if (text != nullptr) {
            name.AssignSpan(text, length);
        } else {
            name = std::move(read);
        }
    }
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

const char* ReadText(const char* position, bool condense, const char* endMarker, uint32_t& length) {
    XMLScratchBuffer::Clear();
    length = 0;
    if (position == nullptr) {
        return nullptr;
    }
    const auto markerLength = static_cast<uint32_t>(std::strlen(endMarker));
    const bool startsWithSpace = *position == ' ';
    const char* p = ReadTextToScratch(position, condense, endMarker, markerLength);
    // Leading white space survives as one space only when the text began with a space.
    if (condense && !startsWithSpace && XMLScratchBuffer::Data()[0] == ' ') {
        XMLScratchBuffer::DropFirst();
    }
    length = ScratchTextLength();
    if (*p == '\0') {
        return nullptr;
    }
    return p + markerLength;
}

const char* ReadTextUntil(const char* position, StringToken& text, bool condense,
                          const char* endMarker) {
    uint32_t length = 0;
    const char* end = ReadText(position, condense, endMarker, length);
    if (length == 0) {
        text.Release();
    } else {
        text.AssignSpan(XMLScratchBuffer::Data(), length);
    }
    return end;
}

// Starts on a cache line, so that the parse loop's speed does not depend on what is linked
// before it.
[[gnu::aligned(64)]] const char* ReadAttribute(KRUXMLAttribute& attribute, const char* position) {
    const char* p = SkipSpace(position);
    if (p == nullptr || *p == '\0') {
        return nullptr;
    }
    const char* nameText = nullptr;
    uint32_t nameLength = 0;
    StringToken name;
    p = ReadXmlName(p, nameText, nameLength, name);
    if (p == nullptr) {
        return nullptr;
    }
    if (nameText != nullptr) {
        attribute.SetNameText(nameText);
    } else {
        attribute.SetName(name);
    }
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

namespace {

void ForgetNames() {
    for (CachedName& name : g_names) {
        name = CachedName();
    }
    g_lastSlot = 0;
    std::memset(g_follower, 0, sizeof g_follower);
}

} // namespace

// The cached names are copies in one document's arena: a scope that begins or ends forgets
// them, so that a parse never shares another document's copy.
ParseScope::ParseScope(XMLTextArena* arena) : m_arena(arena) {
    ++g_parseDepth;
    ForgetNames();
}

ParseScope::~ParseScope() {
    --g_parseDepth;
    ForgetNames();
}

} // namespace XMLReader
