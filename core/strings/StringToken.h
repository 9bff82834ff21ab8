#pragma once

#include "core/strings/KRString.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class KRUnicodeString;
struct UnicodeStringTokenEntry;

// An entry of the 8-bit table. The chain link and the text's CRC live in the entry itself: a
// lookup compares the cached CRC and length before it touches the text, and removal needs no
// second hash. Only the table makes and frees entries; tokens count them inline.
struct StringTokenEntry {
    KRString text;
    int32_t count = 0;
    uint32_t crc = 0;
    StringTokenEntry* next = nullptr;
};

// Interned 8-bit text: one pointer to a shared, counted entry of the process-wide table, so
// tokens compare, sort and hash by pointer. The null token is the empty token; a token
// assigned from "" holds a real entry with empty text and is not equal to the empty token.
// Main thread only.
class StringToken {
public:
    StringToken() = default;
    StringToken(const char* text); // NOLINT(google-explicit-constructor)
    explicit StringToken(const KRString& text);
    StringToken(const StringToken& other) : m_entry(other.m_entry) {
        if (m_entry != nullptr) {
            ++m_entry->count;
        }
    }
    StringToken(StringToken&& other) noexcept : m_entry(other.m_entry) { other.m_entry = nullptr; }
    StringToken& operator=(const StringToken& other) {
        Take(other.m_entry);
        return *this;
    }
    StringToken& operator=(StringToken&& other) noexcept {
        if (this != &other) {
            Release();
            m_entry = other.m_entry;
            other.m_entry = nullptr;
        }
        return *this;
    }
    ~StringToken() { Release(); }

    // A null pointer gives the empty token; "" interns an entry with empty text.
    void Assign(const char* text);
    // Exactly length bytes of text, as Assign interns the same text NUL-terminated; the
    // bytes need no terminator. A null text gives the empty token.
    void AssignSpan(const char* text, uint32_t length);
    // A string without a buffer or holding "" gives the empty token.
    void AssignString(const KRString& text);
    // "true"/"false", "%d", "%u" and "%f", through one shared scratch string.
    void AssignBool(bool value);
    void AssignInt(int value);
    void AssignUnsigned(unsigned value);
    void AssignFloat(float value);
    void Release() {
        StringTokenEntry* entry = m_entry;
        if (entry != nullptr) {
            m_entry = nullptr;
            if (--entry->count <= 0) {
                Discard(entry);
            }
        }
    }

    // The entry's text, or a string without a buffer for the empty token.
    const KRString& GetString() const { return m_entry != nullptr ? m_entry->text : NoText(); }
    const char* CStr() const { return GetString().CStr(); }
    // True for the empty token and for an entry whose text is "".
    bool IsEmpty() const { return m_entry == nullptr || m_entry->text.IsEmpty(); }
    bool IsNull() const { return m_entry == nullptr; }
    // Order of the texts by unsigned bytes, shorter prefix first. An empty token orders as "".
    bool LessText(const StringToken& other) const;

    bool operator==(const StringToken& other) const { return m_entry == other.m_entry; }
    bool operator!=(const StringToken& other) const { return m_entry != other.m_entry; }
    // Identity order: by entry address, fixed within a run, unrelated to the text.
    bool operator<(const StringToken& other) const { return m_entry < other.m_entry; }

    const StringTokenEntry* GetEntry() const { return m_entry; }
    // Number of tokens holding this token's entry (0 for the empty token).
    int32_t GetRefCount() const { return m_entry != nullptr ? m_entry->count : 0; }

    // A token that is always empty, for callers that return a token by reference.
    static const StringToken& Empty();

private:
    void Take(StringTokenEntry* entry) {
        if (entry != m_entry) {
            if (entry != nullptr) {
                ++entry->count;
            }
            Release();
            m_entry = entry;
        }
    }
    // Unlinks an entry whose last token went and frees it.
    static void Discard(StringTokenEntry* entry);
    // The string without a buffer that the empty token reads as.
    static const KRString& NoText();

    StringTokenEntry* m_entry = nullptr;
};

// Interned UTF-16 text with a table of its own. Same rules as StringToken.
class UnicodeStringToken {
public:
    UnicodeStringToken() = default;
    UnicodeStringToken(const char16_t* text); // NOLINT(google-explicit-constructor)
    explicit UnicodeStringToken(const KRUnicodeString& text);
    UnicodeStringToken(const UnicodeStringToken& other);
    UnicodeStringToken(UnicodeStringToken&& other) noexcept : m_entry(other.m_entry) {
        other.m_entry = nullptr;
    }
    UnicodeStringToken& operator=(const UnicodeStringToken& other);
    UnicodeStringToken& operator=(UnicodeStringToken&& other) noexcept;
    ~UnicodeStringToken();

    void Assign(const char16_t* text);
    void AssignString(const KRUnicodeString& text);
    void Release();

    const KRUnicodeString& GetString() const;
    const char16_t* CStr() const;
    bool IsEmpty() const;
    bool HasText() const { return !IsEmpty(); }
    bool IsNull() const { return m_entry == nullptr; }

    bool operator==(const UnicodeStringToken& other) const { return m_entry == other.m_entry; }
    bool operator!=(const UnicodeStringToken& other) const { return m_entry != other.m_entry; }
    bool operator<(const UnicodeStringToken& other) const { return m_entry < other.m_entry; }

    const UnicodeStringTokenEntry* GetEntry() const { return m_entry; }
    int32_t GetRefCount() const;

    static const UnicodeStringToken& Empty();

private:
    void Take(UnicodeStringTokenEntry* entry);

    UnicodeStringTokenEntry* m_entry = nullptr;
};

struct StringTokenPair {
    StringTokenPair() = default;
    StringTokenPair(const StringToken& a, const StringToken& b) : first(a), second(b) {}
    StringTokenPair(const StringTokenPair& other) = default;
    StringTokenPair& operator=(const StringTokenPair& other) = default;
    ~StringTokenPair() {
        second.Release();
        first.Release();
    }

    bool operator==(const StringTokenPair& other) const {
        return first == other.first && second == other.second;
    }

    StringToken first;
    StringToken second;
};

// Token table statistics. The entry counter is published through a pointer that the
// performance counters point at their cell; while it is null the table counts nothing.
namespace StringTokenTable {
inline constexpr uint32_t kBucketCount = 18517;
inline constexpr uint32_t kWideBucketCount = 8539;
// Address of the counter pointer ("PooledStrTokens"). The wide table has none.
int32_t** PooledCounterSlot();
// Number of live entries of each table (always counted, for tests and reports).
size_t EntryCount();
size_t WideEntryCount();
// Bucket of a text (wide: CRC over the code units as little-endian byte pairs); the head of
// its chain is the most recently interned text, null for an empty bucket.
uint32_t BucketOf(const char* text, size_t length);
uint32_t WideBucketOf(const char16_t* text, size_t length);
const StringTokenEntry* BucketHead(uint32_t bucket);
const UnicodeStringTokenEntry* WideBucketHead(uint32_t bucket);
// Number of entries chained in a bucket (0 for a bucket out of range).
size_t ChainLength(uint32_t bucket);
size_t WideChainLength(uint32_t bucket);
} // namespace StringTokenTable

namespace std {
template <>
struct hash<StringToken> {
    size_t operator()(const StringToken& t) const noexcept {
        return reinterpret_cast<size_t>(t.GetEntry()) >> 4;
    }
};
template <>
struct hash<UnicodeStringToken> {
    size_t operator()(const UnicodeStringToken& t) const noexcept {
        return reinterpret_cast<size_t>(t.GetEntry()) >> 4;
    }
};
} // namespace std
