#pragma once

// Private to the string classes: the storage and text logic that KRString and KRUnicodeString
// share, written once over the character type. Include only from their .cpp files.

#include "core/strings/AsciiCase.h"
#include "core/strings/IKRStringAllocator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Length of a NUL-terminated text, without the terminator.
inline uint32_t StringTextLength(const char* text) {
    return static_cast<uint32_t>(std::strlen(text));
}

inline uint32_t StringTextLength(const char16_t* text) {
    uint32_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// How many characters a string asks its allocator for when it needs room for length of them.
// The two forms differ on purpose, and the difference is visible in capacities.
template <typename Char>
struct StringCapacityRule;

// 8-bit strings round for themselves: multiples of 4, at least 8, so short names fill the
// 8-, 12- and 16-byte pools exactly.
template <>
struct StringCapacityRule<char> {
    static uint32_t For(uint32_t length) { return std::max((length + 4u) & ~3u, 8u); }
};

// Wide strings ask for exactly what they need and leave the rounding to the allocator.
template <>
struct StringCapacityRule<char16_t> {
    static uint32_t For(uint32_t length) { return length + 1; }
};

// A working view of one string's storage members (len counts the terminator, 0 without a
// buffer). The string classes build one on the spot and hand it their members; it owns
// nothing and outlives no call.
template <typename Char>
class StringCore {
public:
    StringCore(uint32_t& len, uint32_t& cap, Char*& data, IKRStringAllocator* alloc)
        : m_len(len), m_cap(cap), m_data(data), m_alloc(alloc) {}

    bool InBuffer(const Char* p) const { return InBuffer(m_data, m_cap, p); }

    void AssignChars(const Char* text, uint32_t count) {
        if (text == nullptr) {
            Clear();
            return;
        }
        if (InBuffer(text)) {
            // Part of our own text: resizing first would clobber or free it. It always fits.
            const auto offset = static_cast<uint32_t>(text - m_data);
            const uint32_t available = offset < m_len ? m_len - 1 - offset : 0;
            count = std::min(count, available);
            std::memmove(m_data, text, Bytes(count));
            m_data[count] = 0;
            m_len = count + 1;
            return;
        }
        Resize(count, false);
        std::memcpy(m_data, text, Bytes(count));
    }

    void AssignCString(const Char* text) {
        if (text == m_data && text != nullptr) {
            return;
        }
        if (text == nullptr) {
            Clear();
            return;
        }
        AssignChars(text, StringTextLength(text));
    }

    // Fills the string from a converter that answers the units it wrote (terminator
    // included) or 0 on failure; size is what the converter said it needs.
    template <typename Convert>
    void AssignConverted(uint32_t size, Convert convert) {
        Reserve(size - 1, false);
        m_len = size;
        if (convert(m_cap, m_data) == 0) {
            m_data[0] = 0;
            m_len = 1;
        }
    }

    void Reserve(uint32_t n, bool keepText) {
        if (m_data != nullptr && m_cap - 1 >= n) {
            if (!keepText) {
                m_data[0] = 0;
                m_len = 1;
            }
            return;
        }
        uint32_t capacity = StringCapacityRule<Char>::For(n);
        auto* buffer = static_cast<Char*>(m_alloc->Allocate(capacity, sizeof(Char)));
        if (keepText && m_data != nullptr) {
            std::memcpy(buffer, m_data, Bytes(m_len));
        } else {
            buffer[0] = 0;
            m_len = 1;
        }
        m_alloc->Free(m_data);
        m_data = buffer;
        m_cap = capacity;
    }

    void Resize(uint32_t n, bool keepText) {
        Reserve(n, keepText);
        m_len = n + 1;
        m_data[n] = 0;
    }

    void Clear() {
        m_alloc->Reset(m_data);
        m_data = nullptr;
        m_len = 0;
        m_cap = 0;
    }

    // Makes the text "", giving a string without a buffer the smallest one (8-bit: 8
    // characters; wide: two units, which the allocator rounds to four).
    void MakeEmptyText() {
        if (m_data == nullptr) {
            Reserve(1, false);
        }
        m_data[0] = 0;
        m_len = 1;
    }

    // Appends count characters that may lie inside this string's own buffer.
    void AppendRaw(const Char* text, uint32_t count) {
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
        std::memmove(m_data + oldLength, text, Bytes(count));
        m_data[total] = 0;
        m_len = total + 1;
    }

    // The common rule of every append: no text, no change; a string without a buffer takes
    // the text as it is (so appending "" gives it one); otherwise the text goes on the end.
    void AppendText(const Char* text, uint32_t count) {
        if (text == nullptr) {
            return;
        }
        if (m_data == nullptr) {
            AssignChars(text, count);
            return;
        }
        if (count != 0) {
            AppendRaw(text, count);
        }
    }

    void AppendChar(Char ch) {
        if (m_data == nullptr) {
            MakeEmptyText();
        }
        if (ch != 0) {
            AppendRaw(&ch, 1);
        }
    }

    void Truncate(uint32_t n) {
        if (n == 0) {
            MakeEmptyText();
        } else if (m_len != 0 && n < m_len - 1) {
            m_data[n] = 0;
            m_len = n + 1;
        }
    }

    void ToLower() {
        for (uint32_t i = 0; i + 1 < m_len; ++i) {
            m_data[i] = FoldAscii(m_data[i]);
        }
    }

    void ReplaceChar(Char from, Char to) {
        if (from == to) {
            return;
        }
        for (uint32_t i = 0; i + 1 < m_len; ++i) {
            if (m_data[i] == from) {
                m_data[i] = to;
            }
        }
    }

    // ---- Reading; these need no view ----

    // Whether p points into the buffer data of cap characters.
    static bool InBuffer(const Char* data, uint32_t cap, const Char* p) {
        if (data == nullptr || p == nullptr) {
            return false;
        }
        // Integer compare: p is usually a block unrelated to ours.
        const auto address = reinterpret_cast<uintptr_t>(p);
        const auto first = reinterpret_cast<uintptr_t>(data);
        return address >= first && address < first + Bytes(cap);
    }

    static int32_t Find(const Char* data, uint32_t len, Char ch, uint32_t start) {
        if (start >= len) {
            return -1;
        }
        for (uint32_t i = start; i + 1 < len; ++i) {
            if (data[i] == ch) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }

    static int32_t ReverseFind(const Char* data, uint32_t len, Char ch, uint32_t start) {
        if (start >= len) {
            return -1;
        }
        for (uint32_t i = len - 1; i > start;) {
            --i;
            if (data[i] == ch) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }

    // First i from start at which the next subLength characters equal sub; an empty sub is
    // found at start itself while start lies within the text.
    static int32_t FindText(const Char* data, uint32_t length, const Char* sub, uint32_t subLength,
                            uint32_t start, bool caseSensitive) {
        if (length < subLength) {
            return -1;
        }
        if (subLength == 0) {
            return start <= length ? static_cast<int32_t>(start) : -1;
        }
        for (uint32_t i = start; i <= length - subLength; ++i) {
            if (SameChars(data + i, sub, subLength, caseSensitive)) {
                return static_cast<int32_t>(i);
            }
        }
        return -1;
    }

    // -1, 0 or 1 by unsigned character order, shorter prefix first; null orders before any
    // text, "" included, and two nulls are equal.
    static int Compare(const Char* a, const Char* b) {
        if (a == nullptr || b == nullptr) {
            if (a == b) {
                return 0;
            }
            return a == nullptr ? -1 : 1;
        }
        while (*a != 0 && *a == *b) {
            ++a;
            ++b;
        }
        const auto left = static_cast<Unit>(*a);
        const auto right = static_cast<Unit>(*b);
        if (left == right) {
            return 0;
        }
        return left < right ? -1 : 1;
    }

    // Ranges of a whole string class; Temp is the static string that holds the text while a
    // string extracts into itself.
    template <typename Temp, typename String>
    static void Extract(const String& source, String& dest, uint32_t start, uint32_t count) {
        const uint32_t len = source.GetRawLength();
        if (start >= len || count == 0) {
            dest.Truncate(0);
            return;
        }
        const uint32_t length = std::min(count, len - 1 - start);
        const Char* from = source.GetData() + start;
        if (&dest == &source) {
            // The temporary falls back to the heap for texts longer than its inline buffer.
            Temp copy;
            copy.AssignChars(from, length);
            dest.AssignChars(copy.GetData(), length);
            return;
        }
        dest.AssignChars(from, length);
    }

    template <typename String>
    static String Substring(const String& source, uint32_t start, uint32_t count) {
        String result;
        const uint32_t len = source.GetRawLength();
        if (start < len && count != 0) {
            result.AssignChars(source.GetData() + start, std::min(count, len - 1 - start));
        }
        return result;
    }

private:
    using Unit = std::make_unsigned_t<Char>;

    static size_t Bytes(uint32_t count) { return size_t{count} * sizeof(Char); }

    static bool SameChars(const Char* a, const Char* b, uint32_t count, bool caseSensitive) {
        if (caseSensitive) {
            return std::memcmp(a, b, Bytes(count)) == 0;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (FoldAscii(a[i]) != FoldAscii(b[i])) {
                return false;
            }
        }
        return true;
    }

    uint32_t& m_len;
    uint32_t& m_cap;
    Char*& m_data;
    IKRStringAllocator* m_alloc;
};
