#pragma once

#include <cstdarg>
#include <cstdint>

class IKRStringAllocator;

// Owned UTF-16 text (char16_t; wchar_t is 4 bytes here). Same storage rules as KRString,
// except that a wide string asks for exactly the characters it needs plus the terminator and
// leaves the rounding to the allocator.
class KRUnicodeString {
public:
    KRUnicodeString();
    KRUnicodeString(const char16_t* text); // NOLINT(google-explicit-constructor)
    KRUnicodeString(const char16_t* text, uint32_t count);
    KRUnicodeString(const KRUnicodeString& other);
    KRUnicodeString& operator=(const KRUnicodeString& other);
    virtual ~KRUnicodeString();

    void AssignChars(const char16_t* text, uint32_t count);
    void AssignCString(const char16_t* text);
    void AssignNarrow(const char* utf8);
    // The format is ASCII; conversions are those of the C library's printf, with %s taking
    // 8-bit (UTF-8) text. There is no char16_t printf: the format is narrowed to UTF-8,
    // formatted by the narrow rules (output cut at 1022 bytes, never inside a character)
    // and widened, so the text holds at most 1022 code units. Main thread only.
    void Format(const char16_t* format, ...);
    void FormatV(const char16_t* format, va_list args);

    // Reserve makes room for n code units; without keepText the text becomes "".
    void Reserve(uint32_t n, bool keepText);
    void Resize(uint32_t n, bool keepText);
    void Clear();
    uint32_t GetLength() const { return m_len == 0 ? 0 : m_len - 1; }
    bool IsEmpty() const { return m_data == nullptr || m_data[0] == 0; }
    bool HasBuffer() const { return m_data != nullptr; }

    // Appending keeps the old text and grows to just fit. The source may be this string.
    void Append(const KRUnicodeString& other);
    void AppendChars(const char16_t* text);
    // Appending 0 leaves a string with a buffer unchanged (one without becomes "").
    void AppendChar(char16_t ch);
    void Truncate(uint32_t n);
    void RemoveLast(uint32_t n);

    void Extract(KRUnicodeString& dest, uint32_t start, uint32_t count) const;
    KRUnicodeString Substring(uint32_t start, uint32_t count) const;

    int32_t Find(char16_t ch, uint32_t start = 0) const;
    int32_t ReverseFind(char16_t ch, uint32_t start = 0) const;
    int32_t ReverseFindAny(const char16_t* chars, uint32_t start = 0) const;
    int32_t FindString(const KRUnicodeString& sub, uint32_t start, bool caseSensitive) const;
    int32_t FindCString(const char16_t* sub, uint32_t start, bool caseSensitive) const;

    void ToLower();
    void ReplaceChar(char16_t from, char16_t to);

    int Compare(const char16_t* text) const;
    bool NotEquals(const KRUnicodeString& other) const;
    // The same code units; a string without a buffer and "" hold the same text.
    bool SameText(const KRUnicodeString& other) const;
    bool Less(const KRUnicodeString& other) const;

    const char16_t* GetData() const { return m_data; }
    char16_t* GetBuffer() { return m_data; }
    const char16_t* CStr() const { return m_data != nullptr ? m_data : u""; }
    uint32_t GetRawLength() const { return m_len; }
    uint32_t GetCapacity() const { return m_cap; }
    IKRStringAllocator* GetAllocator() const { return m_alloc; }

protected:
    explicit KRUnicodeString(IKRStringAllocator* alloc);

    uint32_t m_len = 0;
    uint32_t m_cap = 0;
    char16_t* m_data = nullptr;
    IKRStringAllocator* m_alloc = nullptr;

private:
    // Makes the text "", giving a string without a buffer the smallest one.
    void MakeEmptyText();
    int32_t FindChars(const char16_t* sub, uint32_t subLength, uint32_t start,
                      bool caseSensitive) const;
};

// Length of a NUL-terminated UTF-16 text, without the terminator.
uint32_t KRWideLength(const char16_t* text);

// The text's first `count` code units at most, never ending between the two halves of a pair:
// what a bounded field of a file keeps of a text of any length.
KRUnicodeString LeadingText(const KRUnicodeString& text, uint32_t count);
