#pragma once

#include <cstddef>
#include <cstdint>

// Where property maps get their memory. The game installs one pool of map-sized blocks at
// start-up; without it, and beyond it, maps come from the memory manager's heap.
class IPropertyMapStorage {
public:
    virtual ~IPropertyMapStorage() = default;

    // A block of at least size bytes, or null when the storage has none left (or its blocks
    // are smaller).
    virtual void* Allocate(size_t size) = 0;
    // True when the block is one of this storage's own.
    virtual bool Owns(const void* block) const = 0;
    // Takes back one of its own blocks.
    virtual void Free(void* block) = 0;
};

// Installs the process-wide storage and answers the one it replaces; null leaves maps to the
// heap. A storage must stay installed while any map made from it lives: a block it owns is
// only recognised while it is installed.
IPropertyMapStorage* SetPropertyMapStorage(IPropertyMapStorage* storage);
IPropertyMapStorage* GetPropertyMapStorage();

// Memory for one map: the installed storage while it has blocks, else the heap with
// allocation label 13. Null when neither has memory.
void* AllocatePropertyMapBlock(size_t size);
// Back to the storage when it owns the block, else to the heap; null is ignored.
void FreePropertyMapBlock(void* block);

inline constexpr int32_t kPropertyMapAllocationLabel = 13;
