#pragma once

#include "core/strings/IKRStringAllocator.h"

#include <cstdint>

// The pooled string allocator: six pools of equal-sized blocks (8 to 128 bytes) for the many
// short names and keys, the heap for everything larger or when the fitting pools run dry.
// A small request that finds its pool exhausted takes a block of the next larger pool before
// it goes to the heap. Each pool is a single heap allocation whose free list starts in
// address order and reuses the last freed block first. Main thread only, no lock.
class DefaultStringAllocator final : public IKRStringAllocator {
public:
    static constexpr int kPoolCount = 6;
    static constexpr uint32_t kBlockSizes[kPoolCount] = {8, 12, 16, 32, 64, 128};
    static constexpr uint32_t kBlockCounts[kPoolCount] = {3200, 1800, 4300, 7500, 3300, 4750};

    DefaultStringAllocator();
    ~DefaultStringAllocator() override;
    DefaultStringAllocator(const DefaultStringAllocator&) = delete;
    DefaultStringAllocator& operator=(const DefaultStringAllocator&) = delete;

    void* Allocate(uint32_t& count, uint32_t elementSize) override;
    void Free(void* buffer) override;
    void Reset(void* buffer) override { Free(buffer); }

    // Inspection for tests and memory reports. pool is 0 to kPoolCount - 1.
    uint32_t GetFreeCount(int pool) const;
    // The largest number of blocks of the pool that have been in use at once.
    uint32_t GetHighWater(int pool) const;
    // The pool a buffer of this allocator came from, or -1 for a heap buffer.
    int PoolOf(const void* buffer) const;
    // Requests that no pool could serve, since creation, and those still outstanding.
    uint64_t GetHeapAllocationCount() const { return m_heapAllocations; }
    uint64_t GetLiveHeapBuffers() const { return m_liveHeapBuffers; }

    // The process-wide instance behind GetDefaultStringAllocator; never destroyed, so that
    // strings released after the end of main still find it.
    static DefaultStringAllocator& Instance();

private:
    struct PoolHeader;

    PoolHeader* Header(int pool) const;
    bool Owns(int pool, const void* buffer) const;

    // Each points at one heap allocation: the blocks, then the pool's header.
    unsigned char* m_pools[kPoolCount] = {};
    uint64_t m_heapAllocations = 0;
    uint64_t m_liveHeapBuffers = 0;
};
