/*
 * Implements the 8-bit string mostly by lending its length, capacity, buffer and allocator to
 * StringCore, which does the buffer handling. Formatted text is printed into one static buffer
 * first and then copied in by AssignChars. m_len counts the terminator, hence the m_len - 1 where
 * a text length is needed. The Split methods use the string itself as scratch space: each piece
 * they keep is assigned to it, and a copy goes to the output list.
 */
#include "core/strings/KRString.h"

#include "core/platform/TextConversion.h"
#include "core/strings/KRStaticString.h"
#include "core/strings/StringCore.h"
#include "core/strings/StringFormatting.h"

#include <cstring>

namespace {

using Core = StringCore<char>;

// Shared by every KRString::Format; main thread only.
char s_formatBuffer[StringFormatting::kBufferSize];

// Walks source and hands take(from, to) every piece that ends at a separator outside quotes,
// at a closing quote, or at the end of the text. With quotes, an opening quote starts a new
// piece after itself, dropping what stood before it since the last separator.
template <typename Take>
void ForEachPiece(const char* source, char separator, bool honourQuotes, Take take) {
    // A quote used as the separator splits like any other character, so quote handling is switched
    // off for it. Otherwise a,"b,c",d yields a, then b,c at the closing quote, then an empty piece
    // between that quote and the next comma, then d.
    const bool quotes = honourQuotes && separator != '"';
    uint32_t start = 0;
    bool inQuotes = false;
    uint32_t i = 0;
    for (; source[i] != '\0'; ++i) {
        const char ch = source[i];
        if (quotes && ch == '"') {
            if (inQuotes) {
                take(start, i);
            }
            inQuotes = !inQuotes;
            start = i + 1;
        } else if (ch == separator && !inQuotes) {
            take(start, i);
            start = i + 1;
        }
    }
    // Here i stands on the terminator, so the last piece needs no separator; after an unclosed
    // quote it holds everything behind that quote, separators included.
    take(start, i);
}

} // namespace

KRString::KRString() : m_alloc(GetDefaultStringAllocator()) {}

KRString::KRString(const char* text) : m_alloc(GetDefaultStringAllocator()) {
    if (text != nullptr) {
        AssignChars(text, StringTextLength(text));
    }
}

KRString::KRString(const char* text, uint32_t count) : m_alloc(GetDefaultStringAllocator()) {
    AssignChars(text, count);
}

// Uses the default allocator rather than other's, so a copy of a static string does not depend on
// the original's inline buffer.
KRString::KRString(const KRString& other) : m_alloc(GetDefaultStringAllocator()) {
    if (other.m_data != nullptr) {
        AssignChars(other.m_data, other.m_len - 1);
    }
}

// Keeps only the pointer: a static string passes the address of a member that is not constructed
// yet, so nothing may be allocated here.
KRString::KRString(IKRStringAllocator* alloc) : m_alloc(alloc) {}

KRString& KRString::operator=(const KRString& other) {
    if (&other != this) {
        AssignChars(other.m_data, other.m_len - 1);
    }
    return *this;
}

KRString::~KRString() {
    // Null when a static string has already given its buffer back; its inline allocator is
    // destroyed before this base destructor runs.
    if (m_alloc != nullptr) {
        m_alloc->Free(m_data);
    }
}

bool KRString::InBuffer(const char* p) const {
    return Core::InBuffer(m_data, m_cap, p);
}

void KRString::AssignChars(const char* text, uint32_t count) {
    Core(m_len, m_cap, m_data, m_alloc).AssignChars(text, count);
}

void KRString::AssignCString(const char* text) {
    Core(m_len, m_cap, m_data, m_alloc).AssignCString(text);
}

void KRString::AssignWide(const char16_t* text) {
    if (text == nullptr) {
        Clear();
        return;
    }
    Core(m_len, m_cap, m_data, m_alloc)
        .AssignConverted(Utf16ToUtf8Length(text), [text](uint32_t capacity, char* out) {
            return Utf16ToUtf8(text, capacity, out);
        });
}

void KRString::AssignBool(bool value) {
    AssignCString(value ? "true" : "false");
}

void KRString::AssignFloat(float value) {
    // Whole numbers print without decimals; the bounds keep the int conversion defined.
    if (value > -2147483648.0f && value < 2147483648.0f &&
        value == static_cast<float>(static_cast<int32_t>(value))) {
        Format("%d", static_cast<int>(static_cast<int32_t>(value)));
    } else {
        // Taken by 2.5f, which differs from its truncated value 2, by magnitudes beyond the int
        // range, and by NaN, which fails every comparison.
        Format("%f", static_cast<double>(value));
    }
}

void KRString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void KRString::FormatV(const char* format, va_list args) {
    if (format == nullptr) {
        Clear();
        return;
    }
    // Formatting completes in the static buffer before this string changes, so an argument may
    // point into its own text.
    const uint32_t length = StringFormatting::FormatToBuffer(s_formatBuffer, format, args);
    AssignChars(s_formatBuffer, length);
}

void KRString::Reserve(uint32_t n, bool keepText) {
    Core(m_len, m_cap, m_data, m_alloc).Reserve(n, keepText);
}

void KRString::Resize(uint32_t n, bool keepText) {
    Core(m_len, m_cap, m_data, m_alloc).Resize(n, keepText);
}

void KRString::Clear() {
    Core(m_len, m_cap, m_data, m_alloc).Clear();
}

void KRString::Append(const KRString& other) {
    Core(m_len, m_cap, m_data, m_alloc).AppendText(other.m_data, other.GetLength());
}

void KRString::AppendChars(const char* text) {
    if (text != nullptr) {
        Core(m_len, m_cap, m_data, m_alloc).AppendText(text, StringTextLength(text));
    }
}

void KRString::AppendN(const char* text, uint32_t maxCount) {
    if (text != nullptr && maxCount != 0) {
        // Never read or count past the end of a shorter text.
        const auto count = static_cast<uint32_t>(strnlen(text, maxCount));
        Core(m_len, m_cap, m_data, m_alloc).AppendText(text, count);
    }
}

void KRString::AppendChar(char ch) {
    Core(m_len, m_cap, m_data, m_alloc).AppendChar(ch);
}

void KRString::Truncate(uint32_t n) {
    Core(m_len, m_cap, m_data, m_alloc).Truncate(n);
}

void KRString::Extract(KRString& dest, uint32_t start, uint32_t count) const {
    Core::Extract<KRStaticString<2048>>(*this, dest, start, count);
}

KRString KRString::Substring(uint32_t start, uint32_t count) const {
    return Core::Substring(*this, start, count);
}

int32_t KRString::Find(char ch, uint32_t start) const {
    return Core::Find(m_data, m_len, ch, start);
}

int32_t KRString::ReverseFind(char ch, uint32_t start) const {
    return Core::ReverseFind(m_data, m_len, ch, start);
}

int32_t KRString::Find(const KRString& sub, uint32_t start, bool caseSensitive) const {
    return Core::FindText(m_data, GetLength(), sub.m_data, sub.GetLength(), start, caseSensitive);
}

void KRString::ToLower() {
    Core(m_len, m_cap, m_data, m_alloc).ToLower();
}

void KRString::ToUpper() {
    // Written as i + 1 < m_len because m_len - 1 would wrap when m_len is 0. Only a-z change; the
    // bytes of multi-byte UTF-8 characters stay as they are.
    for (uint32_t i = 0; i + 1 < m_len; ++i) {
        if (m_data[i] >= 'a' && m_data[i] <= 'z') {
            m_data[i] = static_cast<char>(m_data[i] - 'a' + 'A');
        }
    }
}

void KRString::ReplaceChar(char from, char to) {
    Core(m_len, m_cap, m_data, m_alloc).ReplaceChar(from, to);
}

float KRString::ToFloat() const {
    return static_cast<float>(ToDouble());
}

double KRString::ToDouble() const {
    return m_data != nullptr ? StringFormatting::ParseDouble(m_data) : 0.0;
}

bool KRString::ToBool() const {
    return HasBuffer() && StringFormatting::ParseBool(CStr());
}

uint32_t KRString::ToUnsigned() const {
    const double value = ToDouble();
    if (!(value >= 0.0)) {
        return 0; // negative or not a number
    }
    // Beyond the 64-bit range the conversion has no defined value; the machine's own
    // answer there has zero low bits, so 0 it is.
    if (value >= 9223372036854775808.0) {
        return 0;
    }
    // Drops the fraction, then keeps the low 32 bits: 3.9 gives 3 and 4294967297 gives 1.
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

int KRString::Compare(const char* text) const {
    return Core::Compare(m_data, text);
}

bool KRString::EqualsString(const KRString& other) const {
    return GetLength() == other.GetLength() && Compare(other.m_data) == 0;
}

// Appends the non-empty pieces to out, which is not cleared first, and leaves the last of them in
// this string. With a comma as separator, a,,b gives a and b; a null source changes nothing.
void KRString::Split(const char* source, char separator, std::vector<KRString>& out,
                     bool honourQuotes) {
    if (source == nullptr) {
        return;
    }
    if (InBuffer(source)) {
        // The pieces are assembled in this string; split a copy of its text instead.
        const KRString copy(source);
        Split(copy.GetData(), separator, out, honourQuotes);
        return;
    }
    ForEachPiece(source, separator, honourQuotes, [&](uint32_t from, uint32_t to) {
        if (to > from) {
            AssignChars(source + from, to - from);
            out.push_back(*this);
        }
    });
}

// Keeps empty pieces: a,,b gives a, an empty string and b, and a trailing separator adds one more
// empty piece at the end. An empty source gives no piece at all rather than a single empty one.
void KRString::SplitKeepEmpty(const char* source, char separator, std::vector<KRString>& out,
                              bool honourQuotes) {
    if (source == nullptr || source[0] == '\0') {
        return;
    }
    if (InBuffer(source)) {
        const KRString copy(source);
        SplitKeepEmpty(copy.GetData(), separator, out, honourQuotes);
        return;
    }
    ForEachPiece(source, separator, honourQuotes, [&](uint32_t from, uint32_t to) {
        AssignChars(source + from, to - from);
        out.push_back(*this);
    });
}
