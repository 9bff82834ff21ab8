#pragma once

#include <cstddef>
#include <cstdint>

// The memory manager's base allocator. Callers that do not need the manager's lock allocate
// through it directly. Labels name what the memory is for so that it could be reported per
// label; an allocator is free to ignore them.
class IHeapAllocator {
public:
    virtual ~IHeapAllocator() = default;

    // Null when the memory cannot be had.
    virtual void* Allocate(size_t size, int32_t label) = 0;
    // Null is ignored.
    virtual void Free(void* memory) = 0;

    // Byte figures of an allocator that counts; 0 from one that does not.
    virtual int32_t GetBytesInUse() const = 0;
    virtual int32_t GetPeakBytesInUse() const = 0;

    // Per-frame consistency check of the heap, for allocators that can make one.
    virtual void CheckIntegrity() = 0;
};
