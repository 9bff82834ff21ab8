#pragma once

#include <cstdint>

// Source of string buffers. Strings round their requests before they ask; the allocator
// rounds the count up to a multiple of 4 once more and writes the rounded count back.
class IKRStringAllocator {
public:
    virtual ~IKRStringAllocator() = default;

    // count is in elements and is rounded up to a multiple of 4 in place; the buffer holds
    // count * elementSize bytes (elementSize 1 for KRString, 2 for KRUnicodeString).
    virtual void* Allocate(uint32_t& count, uint32_t elementSize) = 0;
    // Gives a buffer back; null is allowed.
    virtual void Free(void* buffer) = 0;
    // Gives back the buffer of a string that is being emptied.
    virtual void Reset(void* buffer) = 0;
};

// The process-wide pooled allocator; created on first use, never destroyed.
IKRStringAllocator* GetDefaultStringAllocator();
