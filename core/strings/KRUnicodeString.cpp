/*
 * Implements an owned UTF-16 string as a thin layer over StringCore. Methods that change the text
 * build a temporary view holding references to the length, capacity and pointer members, so the
 * core's updates land directly in the string; searches, comparison and ranges use the core's
 * static functions. The stored length counts the terminator, so a string without a buffer has 0
 * and "" has 1, and several methods treat the two differently. Formatting runs through two static
 * work buffers and reaches the string only in its last step.
 */
#include "core/strings/KRUnicodeString.h"

#include "core/platform/TextConversion.h"
#include "core/strings/KRStaticString.h"
#include "core/strings/StringCore.h"
#include "core/strings/StringFormatting.h"

#include <algorithm>

namespace {

using UnicodeCore = StringCore<char16_t>;

// Shared by every KRUnicodeString::Format; main thread only. The narrow twin receives the
// printf output before it is widened; the limit counts UTF-16 units, and a unit takes up to
// three UTF-8 bytes, so the narrow side needs room for more than three times the limit.
constexpr uint32_t kFormatWorkSize = 4 * StringFormatting::kBufferSize;
char s_formatNarrow[kFormatWorkSize];
char16_t s_formatWide[kFormatWorkSize];

// A cut output may end inside a UTF-8 sequence; drop the broken tail rather than let it
// widen to U+FFFD.
uint32_t TrimBrokenTail(const char* text, uint32_t length) {
    uint32_t lead = length;
    uint32_t continuations = 0;
    while (lead > 0 && continuations < 3 &&
           (static_cast<unsigned char>(text[lead - 1]) & 0xC0u) == 0x80u) {
        --lead;
        ++continuations;
    }
    // Nothing but continuation bytes, or no text at all: there is no lead byte to judge by, so the
    // length stands.
    if (lead == 0) {
        return length;
    }
    const auto first = static_cast<unsigned char>(text[lead - 1]);
    uint32_t expected = 0;
    if (first >= 0xC2 && first <= 0xDF) {
        expected = 1;
    } else if (first >= 0xE0 && first <= 0xEF) {
        expected = 2;
    } else if (first >= 0xF0 && first <= 0xF4) {
        expected = 3;
    } else {
        // ASCII, a byte that cannot start a sequence, or a fourth continuation byte in a row: no
        // sequence was cut here, so nothing is dropped.
        return length;
    }
    return continuations < expected ? lead - 1 : length;
}

} // namespace

uint32_t KRWideLength(const char16_t* text) {
    return text != nullptr ? StringTextLength(text) : 0;
}

KRUnicodeString::KRUnicodeString() : m_alloc(GetDefaultStringAllocator()) {}

KRUnicodeString::KRUnicodeString(const char16_t* text) : m_alloc(GetDefaultStringAllocator()) {
    if (text != nullptr) {
        AssignChars(text, StringTextLength(text));
    }
}

KRUnicodeString::KRUnicodeString(const char16_t* text, uint32_t count)
    : m_alloc(GetDefaultStringAllocator()) {
    AssignChars(text, count);
}

KRUnicodeString::KRUnicodeString(const KRUnicodeString& other)
    : m_alloc(GetDefaultStringAllocator()) {
    // The copy uses the default allocator whatever the source uses, and a source without a buffer
    // gives a copy without one.
    if (other.m_data != nullptr) {
        AssignChars(other.m_data, other.m_len - 1);
    }
}

KRUnicodeString::KRUnicodeString(IKRStringAllocator* alloc) : m_alloc(alloc) {}

KRUnicodeString& KRUnicodeString::operator=(const KRUnicodeString& other) {
    if (&other != this) {
        // For a source without a buffer the count wraps around, which does no harm: its pointer is
        // null, and the core clears the string before looking at the count.
        AssignChars(other.m_data, other.m_len - 1);
    }
    return *this;
}

KRUnicodeString::~KRUnicodeString() {
    // A string constructed with a null allocator has nothing to give its buffer back to.
    if (m_alloc != nullptr) {
        m_alloc->Free(m_data);
    }
}

// Text from outside is copied for the full count with no search for a terminator, so that many
// units must be readable. Text inside this string's own buffer is clipped to what remains of it.
void KRUnicodeString::AssignChars(const char16_t* text, uint32_t count) {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).AssignChars(text, count);
}

void KRUnicodeString::AssignCString(const char16_t* text) {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).AssignCString(text);
}

void KRUnicodeString::AssignNarrow(const char* utf8) {
    if (utf8 == nullptr) {
        Clear();
        return;
    }
    // The size passed first includes the terminator. If the conversion then reports 0 units, the
    // string keeps its buffer and becomes "".
    UnicodeCore(m_len, m_cap, m_data, m_alloc)
        .AssignConverted(Utf8ToUtf16Length(utf8), [utf8](uint32_t capacity, char16_t* out) {
            return Utf8ToUtf16(utf8, capacity, out);
        });
}

void KRUnicodeString::Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void KRUnicodeString::FormatV(const char16_t* format, va_list args) {
    if (format == nullptr) {
        Clear();
        return;
    }
    // The format is copied before anything else is written, and the string changes only at the
    // end, so the format may be this string's own text.
    KRStaticString<256> narrowFormat;
    narrowFormat.AssignWide(format);
    // The format comes from the caller's wide literal, which the compiler cannot check.
    bool complete = false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    uint32_t length = StringFormatting::FormatToSizedBuffer(s_formatNarrow, kFormatWorkSize,
                                                            complete, narrowFormat.CStr(), args);
#pragma GCC diagnostic pop
    if (!complete) {
        length = TrimBrokenTail(s_formatNarrow, length);
        s_formatNarrow[length] = '\0';
    }
    const uint32_t converted = Utf8ToUtf16(s_formatNarrow, kFormatWorkSize, s_formatWide);
    uint32_t units = converted > 0 ? converted - 1 : 0;
    // As with the 8-bit form, output of the whole buffer's length or more keeps kMaxLength
    // units; a character cut in half by that goes whole.
    if (!complete || units >= StringFormatting::kBufferSize - 1) {
        units = std::min(units, StringFormatting::kMaxLength);
        // A high surrogate in last place has lost its low half to the cut.
        if (units > 0 && s_formatWide[units - 1] >= 0xD800 && s_formatWide[units - 1] <= 0xDBFF) {
            --units;
        }
    }
    AssignChars(s_formatWide, units);
}

void KRUnicodeString::Reserve(uint32_t n, bool keepText) {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).Reserve(n, keepText);
}

// Growing with keepText leaves the units after the old terminator unset. "ab" resized to 5 has
// length 5 but still a 0 at index 2, where Compare and AppendChar stop until the caller fills the
// gap.
void KRUnicodeString::Resize(uint32_t n, bool keepText) {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).Resize(n, keepText);
}

void KRUnicodeString::Clear() {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).Clear();
}

void KRUnicodeString::MakeEmptyText() {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).MakeEmptyText();
}

void KRUnicodeString::Append(const KRUnicodeString& other) {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).AppendText(other.m_data, other.GetLength());
}

void KRUnicodeString::AppendChars(const char16_t* text) {
    if (text != nullptr) {
        UnicodeCore(m_len, m_cap, m_data, m_alloc).AppendText(text, StringTextLength(text));
    }
}

// Each call with a nonzero unit scans the text from its start, so a buffer edited from outside
// must still hold a terminator.
void KRUnicodeString::AppendChar(char16_t ch) {
    if (m_data != nullptr && ch != 0) {
        // The length comes from the terminator, so text written through GetBuffer counts.
        m_len = StringTextLength(m_data) + 1;
    }
    UnicodeCore(m_len, m_cap, m_data, m_alloc).AppendChar(ch);
}

void KRUnicodeString::Truncate(uint32_t n) {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).Truncate(n);
}

void KRUnicodeString::RemoveLast(uint32_t n) {
    // For "abcde" and n = 2 the raw length goes from 6 to 4 and the terminator lands at index 3,
    // leaving "abc". Removing the whole length or more gives "", and a string without a buffer
    // gains one.
    if (m_data != nullptr && n < GetLength()) {
        m_len -= n;
        m_data[m_len - 1] = 0;
    } else {
        MakeEmptyText();
    }
}

void KRUnicodeString::Extract(KRUnicodeString& dest, uint32_t start, uint32_t count) const {
    // The static string holds the piece while a string extracts into itself.
    UnicodeCore::Extract<KRStaticUnicodeString<2048>>(*this, dest, start, count);
}

// A start beyond the text or a count of 0 returns a string without a buffer, whereas Extract
// leaves "" in its target.
KRUnicodeString KRUnicodeString::Substring(uint32_t start, uint32_t count) const {
    return UnicodeCore::Substring(*this, start, count);
}

int32_t KRUnicodeString::Find(char16_t ch, uint32_t start) const {
    return UnicodeCore::Find(m_data, m_len, ch, start);
}

// start is the lowest index considered, not where the search begins: in "a/b/c" a slash is found
// at 3 from start 2, and not at all from start 4.
int32_t KRUnicodeString::ReverseFind(char16_t ch, uint32_t start) const {
    return UnicodeCore::ReverseFind(m_data, m_len, ch, start);
}

int32_t KRUnicodeString::ReverseFindAny(const char16_t* chars, uint32_t start) const {
    if (chars == nullptr) {
        return -1;
    }
    int32_t best = -1;
    for (const char16_t* c = chars; *c != 0; ++c) {
        // Keeps the rightmost hit of the whole set: for "a/b.c" and the set "/." the hits are 1
        // and 3, so 3 is returned.
        best = std::max(best, ReverseFind(*c, start));
    }
    return best;
}

int32_t KRUnicodeString::FindChars(const char16_t* sub, uint32_t subLength, uint32_t start,
                                   bool caseSensitive) const {
    return UnicodeCore::FindText(m_data, GetLength(), sub, subLength, start, caseSensitive);
}

int32_t KRUnicodeString::FindString(const KRUnicodeString& sub, uint32_t start,
                                    bool caseSensitive) const {
    // A sub without a buffer counts as empty text and is found at start, up to and including the
    // end of this text.
    return FindChars(sub.m_data, sub.GetLength(), start, caseSensitive);
}

int32_t KRUnicodeString::FindCString(const char16_t* sub, uint32_t start,
                                     bool caseSensitive) const {
    // Stricter than FindString: in "abc" from start 3 an empty sub gives -1 here but 3 there.
    if (sub == nullptr || m_data == nullptr || start >= GetLength()) {
        return -1;
    }
    const int32_t found = FindChars(sub, StringTextLength(sub), start, caseSensitive);
    return found >= 0 && static_cast<uint32_t>(found) < m_len ? found : -1;
}

void KRUnicodeString::ToLower() {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).ToLower();
}

void KRUnicodeString::ReplaceChar(char16_t from, char16_t to) {
    UnicodeCore(m_len, m_cap, m_data, m_alloc).ReplaceChar(from, to);
}

int KRUnicodeString::Compare(const char16_t* text) const {
    // Order is by code unit, not code point, so a surrogate pair such as D83D DE00 sorts before
    // U+FFFD.
    return UnicodeCore::Compare(m_data, text);
}

bool KRUnicodeString::NotEquals(const KRUnicodeString& other) const {
    // Equal lengths do not settle it: a string without a buffer and "" both have length 0, yet
    // Compare tells them apart, so they count as different here and as the same in SameText.
    return GetLength() != other.GetLength() || Compare(other.m_data) != 0;
}

bool KRUnicodeString::SameText(const KRUnicodeString& other) const {
    const uint32_t length = GetLength();
    return length == other.GetLength() &&
           (length == 0 || std::memcmp(m_data, other.m_data, length * sizeof(char16_t)) == 0);
}

bool KRUnicodeString::Less(const KRUnicodeString& other) const {
    if (m_data == nullptr || other.m_data == nullptr) {
        // A missing buffer sorts before any text, and two missing buffers are not less than each
        // other, as sorting requires.
        return m_data == nullptr && other.m_data != nullptr;
    }
    return Compare(other.m_data) < 0;
}

KRUnicodeString LeadingText(const KRUnicodeString& text, uint32_t count) {
    if (text.GetLength() <= count) {
        return text;
    }
    const char16_t* chars = text.CStr();
    // With a count of 2, the units "a" D83D DE00 would end on the high half, so the count drops to
    // 1 and "a" is returned. The test for 0 prevents a read before the first unit.
    if (count > 0 && chars[count - 1] >= 0xD800 && chars[count - 1] <= 0xDBFF) {
        --count;
    }
    return KRUnicodeString(chars, count);
}
