#pragma once

#include "core/strings/IKRStringAllocator.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"

#include <cstdint>

// Hands out pieces of a buffer embedded in the object. Used by one string only, so a piece
// is never given back one by one: Reset makes the whole buffer available again. A request
// that does not fit the rest of the inline buffer goes to the default allocator instead, so
// a static string that outgrows its buffer stays correct, only slower.
template <uint32_t N, typename T>
class KRStringStackAllocator final : public IKRStringAllocator {
public:
    static_assert(N > 0, "a static string holds at least its terminator");
    static constexpr uint32_t kCapacity = (N + 3u) & ~3u;

    KRStringStackAllocator() = default;
    // Pieces point into this object; a copy would hand out the same memory twice.
    KRStringStackAllocator(const KRStringStackAllocator&) = delete;
    KRStringStackAllocator& operator=(const KRStringStackAllocator&) = delete;

    void* Allocate(uint32_t& count, uint32_t elementSize) override {
        count = (count + 3u) & ~3u;
        if (elementSize == sizeof(T) && count <= kCapacity - m_used) {
            T* piece = m_buffer + m_used;
            m_used += count;
            return piece;
        }
        return GetDefaultStringAllocator()->Allocate(count, elementSize);
    }
    void Free(void* buffer) override {
        if (buffer != nullptr && !IsInline(buffer)) {
            GetDefaultStringAllocator()->Free(buffer);
        }
    }
    void Reset(void* buffer) override {
        Free(buffer);
        m_used = 0;
    }

    bool IsInline(const void* buffer) const {
        // Integer compare: the buffer may be a heap block unrelated to this object.
        const auto address = reinterpret_cast<uintptr_t>(buffer);
        const auto first = reinterpret_cast<uintptr_t>(m_buffer);
        return address >= first && address < first + sizeof m_buffer;
    }
    uint32_t GetUsed() const { return m_used; }

private:
    uint32_t m_used = 0;
    T m_buffer[kCapacity];
};

// A KRString whose buffer lives inside the object: N - 1 characters (N rounded up to a
// multiple of 4) without touching the heap.
template <uint32_t N>
class KRStaticString final : public KRString {
public:
    KRStaticString() : KRString(&m_stack) {
        // The whole inline buffer becomes the string's buffer at once, holding "".
        Resize(N - 1, false);
        Truncate(0);
    }
    KRStaticString(const char* text) : KRStaticString() { // NOLINT(google-explicit-constructor)
        if (text != nullptr) {
            AssignCString(text);
        }
    }
    KRStaticString(const KRString& other) : KRStaticString() { KRString::operator=(other); }
    KRStaticString(const KRStaticString& other) : KRStaticString() { KRString::operator=(other); }
    KRStaticString& operator=(const KRStaticString& other) {
        KRString::operator=(other);
        return *this;
    }
    KRStaticString& operator=(const KRString& other) {
        KRString::operator=(other);
        return *this;
    }
    ~KRStaticString() override {
        m_stack.Free(m_data);
        m_alloc = nullptr;
    }

    const KRStringStackAllocator<N, char>& GetStackAllocator() const { return m_stack; }

private:
    KRStringStackAllocator<N, char> m_stack;
};

template <uint32_t N>
class KRStaticUnicodeString final : public KRUnicodeString {
public:
    KRStaticUnicodeString() : KRUnicodeString(&m_stack) {
        Resize(N - 1, false);
        Truncate(0);
    }
    KRStaticUnicodeString(const char16_t* text) // NOLINT(google-explicit-constructor)
        : KRStaticUnicodeString() {
        if (text != nullptr) {
            AssignCString(text);
        }
    }
    KRStaticUnicodeString(const KRUnicodeString& other) : KRStaticUnicodeString() {
        KRUnicodeString::operator=(other);
    }
    KRStaticUnicodeString(const KRStaticUnicodeString& other) : KRStaticUnicodeString() {
        KRUnicodeString::operator=(other);
    }
    KRStaticUnicodeString& operator=(const KRStaticUnicodeString& other) {
        KRUnicodeString::operator=(other);
        return *this;
    }
    KRStaticUnicodeString& operator=(const KRUnicodeString& other) {
        KRUnicodeString::operator=(other);
        return *this;
    }
    ~KRStaticUnicodeString() override {
        m_stack.Free(m_data);
        m_alloc = nullptr;
    }

    const KRStringStackAllocator<N, char16_t>& GetStackAllocator() const { return m_stack; }

private:
    KRStringStackAllocator<N, char16_t> m_stack;
};
