#pragma once

#include "app/pools/FixedBlockPool.h"
#include "properties/TypedPropertyValue.h"

#include <cstddef>
#include <cstdint>

// The pools the small value nodes of property lists come from: four size classes, each node
// being one link word, the value's interface pointer and one to four 32-bit words of payload.
// Classes go by payload words, not bytes: with 8-byte pointers two classes can have the same
// block size and must still stay apart. A node takes a block of its own class, or from the
// heap (label 13) when that class is empty. Main thread only.
class SizeClassPools final : public IPooledValueStorage {
public:
    static constexpr int kClassCount = 4;
    // Bytes of class i: link + interface pointer + (i + 1) payload words, pointer-aligned.
    static constexpr size_t ClassBlockSize(int index) {
        const size_t raw = 2 * sizeof(void*) + 4 * static_cast<size_t>(index + 1);
        return (raw + alignof(void*) - 1) & ~(alignof(void*) - 1);
    }
    static constexpr int32_t kClassCapacities[kClassCount] = {128, 7000, 4600, 4096};

    SizeClassPools();

    SizeClassPools(const SizeClassPools&) = delete;
    SizeClassPools& operator=(const SizeClassPools&) = delete;

    // Class of a value with payloadBytes of payload; -1 when it is larger than four words.
    static constexpr int ClassForPayload(size_t payloadBytes) {
        const size_t words = payloadBytes == 0 ? 1 : (payloadBytes + 3) / 4;
        return words <= kClassCount ? static_cast<int>(words) - 1 : -1;
    }

    // ClassBlockSize(index) bytes, pointer-aligned; null for an index out of range or when
    // the heap has nothing left.
    void* AllocateClass(int index);
    // Back to the class that owns the block, or to the heap; null is ignored.
    void Free(void* block) override;
    // The smallest class whose blocks hold bytes, or the heap beyond the largest class.
    void* Allocate(size_t bytes) override;

    const FixedBlockPool& GetPool(int index) const { return m_pools[index]; }

private:
    FixedBlockPool m_pools[kClassCount];
};
