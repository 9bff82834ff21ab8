#include "core/strings/KRUnicodeString.h"

#include "core/platform/TextConversion.h"
#include "core/strings/IKRStringAllocator.h"
#include "core/strings/KRStaticString.h"
#include "core/strings/StringFormatting.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by every KRUnicodeString::Format; main thread only. The narrow twin receives the
// printf output before it is widened.
char s_formatNarrow[StringFormatting::kBufferSize];
char16_t s_formatWide[StringFormatting::kBufferSize];

char16_t FoldAscii(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? static_cast<char16_t>(ch - u'A' + u'a') : ch;
}

bool SameUnits(const char16_t* a, const char16_t* b, uint32_t count, bool caseSensitive) {
    for (uint32_t i = 0; i < count; ++i) {
        const bool same = caseSensitive ? a[i] == b[i] : FoldAscii(a[i]) == FoldAscii(b[i]);
        if (!same) {
            return false;
        }
    }
    return true;
}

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
        return length;
    }
    return continuations < expected ? lead - 1 : length;
}

} // namespace

uint32_t KRWideLength(const char16_t* text) {
    if (text == nullptr) {
        return 0;
    }
    uint32_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

KRUnicodeString::KRUnicodeString() : m_alloc(GetDefaultStringAllocator()) {}

KRUnicodeString::KRUnicodeString(const char16_t* text) : m_alloc(GetDefaultStringAllocator()) {
    if (text != nullptr) {
        AssignChars(text, KRWideLength(text));
    }
}

KRUnicodeString::KRUnicodeString(const char16_t* text, uint32_t count)
    : m_alloc(GetDefaultStringAllocator()) {
    AssignChars(text, count);
}

KRUnicodeString::KRUnicodeString(const KRUnicodeString& other)
    : m_alloc(GetDefaultStringAllocator()) {
    if (other.m_data != nullptr) {
        AssignChars(other.m_data, other.m_len - 1);
    }
}

KRUnicodeString::KRUnicodeString(IKRStringAllocator* alloc) : m_alloc(alloc) {}

KRUnicodeString& KRUnicodeString::operator=(const KRUnicodeString& other) {
    if (&other != this) {
        AssignChars(other.m_data, other.m_len - 1);
    }
    return *this;
}

KRUnicodeString::~KRUnicodeString() {
    if (m_alloc != nullptr) {
        m_alloc->Free(m_data);
    }
}

bool KRUnicodeString::InBuffer(const char16_t* p) const {
    if (m_data == nullptr || p == nullptr) {
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(m_data);
    return address >= first && address < first + size_t{m_cap} * sizeof(char16_t);
}

void KRUnicodeString::AssignChars(const char16_t* text, uint32_t count) {
    if (text == nullptr) {
        Clear();
        return;
    }
    if (InBuffer(text)) {
        // Part of our own text: resizing first would clobber or free it. It always fits.
        const auto offset = static_cast<uint32_t>(text - m_data);
        const uint32_t available = offset < m_len ? m_len - 1 - offset : 0;
        count = std::min(count, available);
        std::memmove(m_data, text, size_t{count} * sizeof(char16_t));
        m_data[count] = 0;
        m_len = count + 1;
        return;
    }
    Resize(count, false);
    std::memcpy(m_data, text, size_t{count} * sizeof(char16_t));
}

void KRUnicodeString::AssignCString(const char16_t* text) {
    if (text == m_data && text != nullptr) {
        return;
    }
    if (text == nullptr) {
        Clear();
        return;
    }
    AssignChars(text, KRWideLength(text));
}

void KRUnicodeString::AssignNarrow(const char* utf8) {
    if (utf8 == nullptr) {
        Clear();
        return;
    }
    const uint32_t size = Utf8ToUtf16Length(utf8);
    Reserve(size - 1, false);
    m_len = size;
    if (Utf8ToUtf16(utf8, m_cap, m_data) == 0) {
        m_data[0] = 0;
        m_len = 1;
    }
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
    KRStaticString<256> narrowFormat;
    narrowFormat.AssignWide(format);
    // The format comes from the caller's wide literal, which the compiler cannot check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    uint32_t length = StringFormatting::FormatToBuffer(s_formatNarrow, narrowFormat.CStr(), args);
#pragma GCC diagnostic pop
    if (length == StringFormatting::kMaxLength) {
        length = TrimBrokenTail(s_formatNarrow, length);
        s_formatNarrow[length] = '\0';
    }
    const uint32_t units = Utf8ToUtf16(s_formatNarrow, StringFormatting::kBufferSize, s_formatWide);
    AssignChars(s_formatWide, units > 0 ? units - 1 : 0);
}

void KRUnicodeString::Reserve(uint32_t n, bool keepText) {
    if (m_data != nullptr && m_cap - 1 >= n) {
        if (!keepText) {
            m_data[0] = 0;
            m_len = 1;
        }
        return;
    }
    // Exactly what is needed; the allocator rounds to whole blocks of four.
    uint32_t capacity = n + 1;
    auto* buffer = static_cast<char16_t*>(m_alloc->Allocate(capacity, sizeof(char16_t)));
    if (keepText && m_data != nullptr) {
        std::memcpy(buffer, m_data, size_t{m_len} * sizeof(char16_t));
    } else {
        buffer[0] = 0;
        m_len = 1;
    }
    m_alloc->Free(m_data);
    m_data = buffer;
    m_cap = capacity;
}

void KRUnicodeString::Resize(uint32_t n, bool keepText) {
    Reserve(n, keepText);
    m_len = n + 1;
    m_data[n] = 0;
}

void KRUnicodeString::Clear() {
    m_alloc->Reset(m_data);
    m_data = nullptr;
    m_len = 0;
    m_cap = 0;
}

void KRUnicodeString::MakeEmptyText() {
    if (m_data == nullptr) {
        Reserve(1, false); // the smallest wide buffer: two units, rounded to four
    }
    m_data[0] = 0;
    m_len = 1;
}

void KRUnicodeString::AppendRaw(const char16_t* text, uint32_t count) {
    const uint32_t oldLength = m_len - 1;
    const uint32_t total = oldLength + count;
    if (m_cap - 1 < total) {
        // Growing frees the old buffer, which may be where the text comes from.
        const bool own = InBuffer(text);
        const auto offset = own ? static_cast<uint32_t>(text - m_data) : 0u;
        Reserve(total, true);
        if (own) {
            text = m_data + offset;
        }
    }
    std::memmove(m_data + oldLength, text, size_t{count} * sizeof(char16_t));
    m_data[total] = 0;
    m_len = total + 1;
}

void KRUnicodeString::Append(const KRUnicodeString& other) {
    if (other.m_data == nullptr) {
        return;
    }
    if (m_data == nullptr) {
        AssignChars(other.m_data, other.m_len - 1);
        return;
    }
    if (other.m_len <= 1) {
        return;
    }
    AppendRaw(other.m_data, other.m_len - 1);
}

void KRUnicodeString::AppendChars(const char16_t* text) {
    if (text == nullptr) {
        return;
    }
    const uint32_t count = KRWideLength(text);
    if (m_data == nullptr) {
        AssignChars(text, count);
        return;
    }
    if (count != 0) {
        AppendRaw(text, count);
    }
}

void KRUnicodeString::AppendChar(char16_t ch) {
    if (m_data == nullptr) {
        MakeEmptyText();
        if (ch != 0) {
            m_data[0] = ch;
            m_data[1] = 0;
            m_len = 2;
        }
        return;
    }
    if (ch == 0) {
        return;
    }
    // The length comes from the terminator, so text written through GetBuffer counts.
    m_len = KRWideLength(m_data) + 1;
    AppendRaw(&ch, 1);
}

void KRUnicodeString::Truncate(uint32_t n) {
    if (n == 0) {
        MakeEmptyText();
    } else if (n < GetLength()) {
        m_data[n] = 0;
        m_len = n + 1;
    }
}

void KRUnicodeString::RemoveLast(uint32_t n) {
    if (m_data != nullptr && n < GetLength()) {
        m_len -= n;
        m_data[m_len - 1] = 0;
    } else {
        MakeEmptyText();
    }
}

void KRUnicodeString::Extract(KRUnicodeString& dest, uint32_t start, uint32_t count) const {
    if (start >= m_len || count == 0) {
        dest.Truncate(0);
        return;
    }
    const uint32_t length = std::min(count, m_len - 1 - start);
    if (&dest == this) {
        // The temporary falls back to the heap for texts longer than its inline buffer.
        KRStaticUnicodeString<2048> copy;
        copy.AssignChars(m_data + start, length);
        dest.AssignChars(copy.GetData(), length);
        return;
    }
    dest.AssignChars(m_data + start, length);
}

KRUnicodeString KRUnicodeString::Substring(uint32_t start, uint32_t count) const {
    KRUnicodeString result;
    if (start < m_len && count != 0) {
        result.AssignChars(m_data + start, std::min(count, m_len - 1 - start));
    }
    return result;
}

int32_t KRUnicodeString::Find(char16_t ch, uint32_t start) const {
    if (start >= m_len) {
        return -1;
    }
    for (uint32_t i = start; i + 1 < m_len; ++i) {
        if (m_data[i] == ch) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t KRUnicodeString::ReverseFind(char16_t ch, uint32_t start) const {
    if (start >= m_len) {
        return -1;
    }
    for (uint32_t i = m_len - 1; i > start;) {
        --i;
        if (m_data[i] == ch) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t KRUnicodeString::ReverseFindAny(const char16_t* chars, uint32_t start) const {
    if (chars == nullptr) {
        return -1;
    }
    int32_t best = -1;
    for (const char16_t* c = chars; *c != 0; ++c) {
        best = std::max(best, ReverseFind(*c, start));
    }
    return best;
}

int32_t KRUnicodeString::FindChars(const char16_t* sub, uint32_t subLength, uint32_t start,
                                   bool caseSensitive) const {
    const uint32_t length = GetLength();
    if (length < subLength) {
        return -1;
    }
    if (subLength == 0) {
        return start <= length ? static_cast<int32_t>(start) : -1;
    }
    for (uint32_t i = start; i <= length - subLength; ++i) {
        if (SameUnits(m_data + i, sub, subLength, caseSensitive)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t KRUnicodeString::FindString(const KRUnicodeString& sub, uint32_t start,
                                    bool caseSensitive) const {
    return FindChars(sub.m_data, sub.GetLength(), start, caseSensitive);
}

int32_t KRUnicodeString::FindCString(const char16_t* sub, uint32_t start,
                                     bool caseSensitive) const {
    if (sub == nullptr || m_data == nullptr || start >= GetLength()) {
        return -1;
    }
    const int32_t found = FindChars(sub, KRWideLength(sub), start, caseSensitive);
    return found >= 0 && static_cast<uint32_t>(found) < m_len ? found : -1;
}

void KRUnicodeString::ToLower() {
    for (uint32_t i = 0; i + 1 < m_len; ++i) {
        m_data[i] = FoldAscii(m_data[i]);
    }
}

void KRUnicodeString::ReplaceChar(char16_t from, char16_t to) {
    if (from == to) {
        return;
    }
    for (uint32_t i = 0; i + 1 < m_len; ++i) {
        if (m_data[i] == from) {
            m_data[i] = to;
        }
    }
}

int KRUnicodeString::Compare(const char16_t* text) const {
    if (m_data == nullptr || text == nullptr) {
        if (m_data == text) {
            return 0;
        }
        return m_data == nullptr ? -1 : 1;
    }
    const char16_t* a = m_data;
    const char16_t* b = text;
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    if (*a == *b) {
        return 0;
    }
    return *a < *b ? -1 : 1;
}

bool KRUnicodeString::NotEquals(const KRUnicodeString& other) const {
    return GetLength() != other.GetLength() || Compare(other.m_data) != 0;
}

bool KRUnicodeString::Less(const KRUnicodeString& other) const {
    if (m_data == nullptr || other.m_data == nullptr) {
        return m_data == nullptr && other.m_data != nullptr;
    }
    return Compare(other.m_data) < 0;
}
