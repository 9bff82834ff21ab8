#pragma once

#include <cstdarg>
#include <cstdint>
#include <vector>

class IKRStringAllocator;

// Owned 8-bit text (UTF-8 where it came from wide text). len counts the terminator and is 0
// when there is no buffer; a string without a buffer and a string holding "" are both empty
// but compare differently. Buffers grow to just fit (multiples of 4, at least 8), never by a
// factor, so that short names stay in the small pools of the default allocator.
class KRString {
public:
    KRString();
    KRString(const char* text); // NOLINT(google-explicit-constructor): C strings convert freely
    KRString(const char* text, uint32_t count);
    KRString(const KRString& other);
    KRString& operator=(const KRString& other);
    virtual ~KRString();

    // Assignment. A null pointer empties the string as Clear does; the text may be a part of
    // this string's own.
    void AssignChars(const char* text, uint32_t count);
    void AssignCString(const char* text);
    void AssignWide(const char16_t* text);
    void AssignBool(bool value);
    void AssignFloat(float value);
    // At most 1022 characters; longer output is cut. Main thread only (shared buffer).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // Capacity. Reserve makes room for n characters; without keepText the text becomes "".
    void Reserve(uint32_t n, bool keepText);
    void Resize(uint32_t n, bool keepText);
    void Clear();
    uint32_t GetLength() const { return m_len == 0 ? 0 : m_len - 1; }
    bool IsEmpty() const { return m_data == nullptr || m_data[0] == '\0'; }
    bool HasBuffer() const { return m_data != nullptr; }

    // Appending keeps the old text and grows to just fit. The source may be this string.
    void Append(const KRString& other);
    void AppendChars(const char* text);
    // Appends the first maxCount characters of text, fewer when text ends before.
    void AppendN(const char* text, uint32_t maxCount);
    // Appending NUL changes nothing (a string without a buffer becomes "").
    void AppendChar(char ch);
    void Truncate(uint32_t n);

    // Ranges. Extract may write into this same string.
    void Extract(KRString& dest, uint32_t start, uint32_t count) const;
    KRString Substring(uint32_t start, uint32_t count) const;

    // Searching; -1 when not found.
    int32_t Find(char ch, uint32_t start = 0) const;
    int32_t ReverseFind(char ch, uint32_t start = 0) const;
    int32_t Find(const KRString& sub, uint32_t start, bool caseSensitive) const;

    // Editing in place (ASCII letters only).
    void ToLower();
    void ToUpper();
    void ReplaceChar(char from, char to);

    // Numbers ("C" locale).
    float ToFloat() const;
    double ToDouble() const;
    uint32_t ToUnsigned() const;
    // True exactly for "true" and "1", the same rule as a boolean XML attribute.
    bool ToBool() const;

    // Comparison: -1, 0 or 1 by unsigned bytes; a missing buffer or a null text orders first.
    int Compare(const char* text) const;
    bool Equals(const char* text) const { return Compare(text) == 0; }
    bool EqualsString(const KRString& other) const;

    // Splitting: this string is the scratch piece; pieces are appended to out as copies.
    void Split(const char* source, char separator, std::vector<KRString>& out, bool honourQuotes);
    void SplitKeepEmpty(const char* source, char separator, std::vector<KRString>& out,
                        bool honourQuotes);

    // Raw access. GetData is null for a string without a buffer; CStr is never null.
    const char* GetData() const { return m_data; }
    char* GetBuffer() { return m_data; }
    const char* CStr() const { return m_data != nullptr ? m_data : ""; }
    uint32_t GetRawLength() const { return m_len; }
    uint32_t GetCapacity() const { return m_cap; }
    IKRStringAllocator* GetAllocator() const { return m_alloc; }

protected:
    // For strings that carry their own allocator (KRStaticString).
    explicit KRString(IKRStringAllocator* alloc);

    uint32_t m_len = 0;
    uint32_t m_cap = 0;
    char* m_data = nullptr;
    IKRStringAllocator* m_alloc = nullptr;

private:
    bool InBuffer(const char* p) const;
};
