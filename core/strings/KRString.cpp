#include "core/strings/KRString.h"

#include "core/platform/TextConversion.h"
#include "core/strings/IKRStringAllocator.h"
#include "core/strings/KRStaticString.h"
#include "core/strings/StringFormatting.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Shared by every KRString::Format; main thread only.
char s_formatBuffer[StringFormatting::kBufferSize];

constexpr uint32_t kMinCapacity = 8;

uint32_t NarrowCapacityFor(uint32_t length) {
    return std::max((length + 4u) & ~3u, kMinCapacity);
}

char FoldAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool SameChars(const char* a, const char* b, uint32_t count, bool caseSensitive) {
    if (caseSensitive) {
        return std::memcmp(a, b, count) == 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

KRString::KRString() : m_alloc(GetDefaultStringAllocator()) {}

KRString::KRString(const char* text) : m_alloc(GetDefaultStringAllocator()) {
    if (text != nullptr) {
        AssignChars(text, static_cast<uint32_t>(std::strlen(text)));
    }
}

KRString::KRString(const char* text, uint32_t count) : m_alloc(GetDefaultStringAllocator()) {
    AssignChars(text, count);
}

KRString::KRString(const KRString& other) : m_alloc(GetDefaultStringAllocator()) {
    if (other.m_data != nullptr) {
        AssignChars(other.m_data, other.m_len - 1);
    }
}

KRString::KRString(IKRStringAllocator* alloc) : m_alloc(alloc) {}

KRString& KRString::operator=(const KRString& other) {
    if (&other != this) {
        AssignChars(other.m_data, other.m_len - 1);
    }
    return *this;
}

KRString::~KRString() {
    if (m_alloc != nullptr) {
        m_alloc->Free(m_data);
    }
}

bool KRString::InBuffer(const char* p) const {
    if (m_data == nullptr || p == nullptr) {
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto first = reinterpret_cast<uintptr_t>(m_data);
    return address >= first && address < first + m_cap;
}

void KRString::AssignChars(const char* text, uint32_t count) {
    if (text == nullptr) {
        Clear();
        return;
    }
    if (InBuffer(text)) {
        // Part of our own text: resizing first would clobber or free it. It always fits.
        const auto offset = static_cast<uint32_t>(text - m_data);
        const uint32_t available = offset < m_len ? m_len - 1 - offset : 0;
        count = std::min(count, available);
        std::memmove(m_data, text, count);
        m_data[count] = '\0';
        m_len = count + 1;
        return;
    }
    Resize(count, false);
    std::memcpy(m_data, text, count);
}

void KRString::AssignCString(const char* text) {
    if (text == m_data && text != nullptr) {
        return;
    }
    if (text == nullptr) {
        Clear();
        return;
    }
    AssignChars(text, static_cast<uint32_t>(std::strlen(text)));
}

void KRString::AssignWide(const char16_t* text) {
    if (text == nullptr) {
        Clear();
        return;
    }
    const uint32_t size = Utf16ToUtf8Length(text);
    Reserve(size - 1, false);
    m_len = size;
    if (Utf16ToUtf8(text, m_cap, m_data) == 0) {
        m_data[0] = '\0';
        m_len = 1;
    }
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
    const uint32_t length = StringFormatting::FormatToBuffer(s_formatBuffer, format, args);
    AssignChars(s_formatBuffer, length);
}

void KRString::Reserve(uint32_t n, bool keepText) {
    if (m_data != nullptr && m_cap - 1 >= n) {
        if (!keepText) {
            m_data[0] = '\0';
            m_len = 1;
        }
        return;
    }
    uint32_t capacity = NarrowCapacityFor(n);
    auto* buffer = static_cast<char*>(m_alloc->Allocate(capacity, 1));
    if (keepText && m_data != nullptr) {
        std::memcpy(buffer, m_data, m_len);
    } else {
        buffer[0] = '\0';
        m_len = 1;
    }
    m_alloc->Free(m_data);
    m_data = buffer;
    m_cap = capacity;
}

void KRString::Resize(uint32_t n, bool keepText) {
    Reserve(n, keepText);
    m_len = n + 1;
    m_data[n] = '\0';
}

void KRString::Clear() {
    m_alloc->Reset(m_data);
    m_data = nullptr;
    m_len = 0;
    m_cap = 0;
}

void KRString::AppendRaw(const char* text, uint32_t count) {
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
    std::memmove(m_data + oldLength, text, count);
    m_data[total] = '\0';
    m_len = total + 1;
}

void KRString::Append(const KRString& other) {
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

void KRString::AppendChars(const char* text) {
    if (text == nullptr) {
        return;
    }
    const auto count = static_cast<uint32_t>(std::strlen(text));
    if (m_data == nullptr) {
        AssignChars(text, count);
        return;
    }
    if (count != 0) {
        AppendRaw(text, count);
    }
}

void KRString::AppendN(const char* text, uint32_t maxCount) {
    if (text == nullptr || maxCount == 0) {
        return;
    }
    // Never read or count past the end of a shorter text.
    const auto count = static_cast<uint32_t>(strnlen(text, maxCount));
    if (m_data == nullptr) {
        AssignChars(text, count);
        return;
    }
    if (count != 0) {
        AppendRaw(text, count);
    }
}

void KRString::AppendChar(char ch) {
    if (m_data == nullptr) {
        Reserve(1, false);
        if (ch != '\0') {
            m_data[0] = ch;
            m_data[1] = '\0';
            m_len = 2;
        }
        return;
    }
    if (ch != '\0') {
        AppendRaw(&ch, 1);
    }
}

void KRString::Truncate(uint32_t n) {
    if (n == 0) {
        if (m_data == nullptr) {
            Reserve(0, false);
        }
        m_data[0] = '\0';
        m_len = 1;
    } else if (n < GetLength()) {
        m_data[n] = '\0';
        m_len = n + 1;
    }
}

void KRString::Extract(KRString& dest, uint32_t start, uint32_t count) const {
    if (start >= m_len || count == 0) {
        dest.Truncate(0);
        return;
    }
    const uint32_t length = std::min(count, m_len - 1 - start);
    if (&dest == this) {
        // The temporary falls back to the heap for texts longer than its inline buffer.
        KRStaticString<2048> copy;
        copy.AssignChars(m_data + start, length);
        dest.AssignChars(copy.GetData(), length);
        return;
    }
    dest.AssignChars(m_data + start, length);
}

KRString KRString::Substring(uint32_t start, uint32_t count) const {
    KRString result;
    if (start < m_len && count != 0) {
        result.AssignChars(m_data + start, std::min(count, m_len - 1 - start));
    }
    return result;
}

int32_t KRString::Find(char ch, uint32_t start) const {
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

int32_t KRString::ReverseFind(char ch, uint32_t start) const {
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

int32_t KRString::Find(const KRString& sub, uint32_t start, bool caseSensitive) const {
    const uint32_t length = GetLength();
    const uint32_t subLength = sub.GetLength();
    if (length < subLength) {
        return -1;
    }
    if (subLength == 0) {
        return start <= length ? static_cast<int32_t>(start) : -1;
    }
    for (uint32_t i = start; i <= length - subLength; ++i) {
        if (SameChars(m_data + i, sub.m_data, subLength, caseSensitive)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void KRString::ToLower() {
    for (uint32_t i = 0; i + 1 < m_len; ++i) {
        m_data[i] = FoldAscii(m_data[i]);
    }
}

void KRString::ToUpper() {
    for (uint32_t i = 0; i + 1 < m_len; ++i) {
        if (m_data[i] >= 'a' && m_data[i] <= 'z') {
            m_data[i] = static_cast<char>(m_data[i] - 'a' + 'A');
        }
    }
}

void KRString::ReplaceChar(char from, char to) {
    if (from == to) {
        return;
    }
    for (uint32_t i = 0; i + 1 < m_len; ++i) {
        if (m_data[i] == from) {
            m_data[i] = to;
        }
    }
}

float KRString::ToFloat() const {
    return static_cast<float>(ToDouble());
}

double KRString::ToDouble() const {
    return m_data != nullptr ? StringFormatting::ParseDouble(m_data) : 0.0;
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
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

int KRString::Compare(const char* text) const {
    if (m_data == nullptr || text == nullptr) {
        if (m_data == text) {
            return 0;
        }
        return m_data == nullptr ? -1 : 1;
    }
    const auto* a = reinterpret_cast<const unsigned char*>(m_data);
    const auto* b = reinterpret_cast<const unsigned char*>(text);
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    if (*a == *b) {
        return 0;
    }
    return *a < *b ? -1 : 1;
}

bool KRString::EqualsString(const KRString& other) const {
    return GetLength() == other.GetLength() && Compare(other.m_data) == 0;
}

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
    const bool quotes = honourQuotes && separator != '"';
    const auto take = [&](uint32_t from, uint32_t to) {
        if (to > from) {
            AssignChars(source + from, to - from);
            out.push_back(*this);
        }
    };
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
    take(start, i);
}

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
    const bool quotes = honourQuotes && separator != '"';
    const auto take = [&](uint32_t from, uint32_t to) {
        AssignChars(source + from, to - from);
        out.push_back(*this);
    };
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
    take(start, i);
}
