#pragma once

#include <cstddef>
#include <cstdint>

class IMemoryReportSink;

// Allocation label of the pools' own arrays and of the heap blocks handed out beyond them.
inline constexpr int32_t kPoolAllocationLabel = 13;

// N equal blocks in one array, handed out through a free list threaded through the free
// blocks themselves: allocation and release are a pointer swap, and nothing ever grows.
// Allocate answers null when every block is in use; callers decide whether the heap serves.
// Debug builds keep one in-use flag per block and refuse a block released twice or one the
// pool never handed out, so that the free list cannot be turned into a cycle. Main thread
// only.
class FixedBlockPool {
public:
    // blockSize is raised to hold the free-list link and rounded up to alignment (a power of
    // two, at most alignof(std::max_align_t)). name must outlive the pool (a literal); it is
    // only used in reports. A pool whose array cannot be had holds no blocks.
    FixedBlockPool(const char* name, size_t blockSize, int32_t blockCount,
                   size_t alignment = alignof(std::max_align_t));
    ~FixedBlockPool();

    FixedBlockPool(const FixedBlockPool&) = delete;
    FixedBlockPool& operator=(const FixedBlockPool&) = delete;

    // A free block, or null when none is left. The most recently released block comes first.
    void* Allocate();
    // Makes the block the next one handed out. False only in debug builds, for a block that
    // is not in use (released twice, or not one of this pool's); such a block is reported and
    // left alone. Null is ignored (true).
    bool Free(void* block);
    // True when the block is one of the array's, at a block boundary.
    bool Owns(const void* block) const;
    // True when some byte of [begin, end) lies in the array.
    bool Overlaps(const void* begin, const void* end) const {
        const auto first = reinterpret_cast<uintptr_t>(m_blocks);
        const uintptr_t last = first + m_blockSize * static_cast<size_t>(m_capacity);
        const auto from = reinterpret_cast<uintptr_t>(begin);
        const auto to = reinterpret_cast<uintptr_t>(end);
        return m_blocks != nullptr && from < last && to > first;
    }

    // Writes one line with the name, the blocks in use, the high-water mark and the capacity.
    void Report(IMemoryReportSink& sink) const;

    bool IsValid() const { return m_blocks != nullptr; }
    const char* GetName() const { return m_name; }
    size_t GetBlockSize() const { return m_blockSize; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetFreeCount() const { return m_freeCount; }
    int32_t GetInUseCount() const { return m_capacity - m_freeCount; }
    // The most blocks ever in use at once.
    int32_t GetHighWaterMark() const { return m_highWater; }

    // Whether Free checks for blocks that are not in use (debug builds).
    static constexpr bool kChecksReleases =
#if defined(AMV_DEBUG)
        true;
#else
        false;
#endif

private:
    struct FreeBlock {
        FreeBlock* next;
    };

    size_t IndexOf(const void* block) const {
        return (reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(m_blocks)) /
               m_blockSize;
    }

    const char* m_name;
    unsigned char* m_blocks = nullptr;
    // One byte per block after the array, 1 while the block is handed out (debug builds).
    unsigned char* m_inUse = nullptr;
    size_t m_blockSize = 0;
    int32_t m_capacity = 0;
    int32_t m_freeCount = 0;
    int32_t m_highWater = 0;
    FreeBlock* m_head = nullptr;
};

// Inline: a document takes and gives back every node through these.
inline void* FixedBlockPool::Allocate() {
    FreeBlock* block = m_head;
    if (block == nullptr) {
        return nullptr;
    }
    m_head = block->next;
    --m_freeCount;
    const int32_t inUse = m_capacity - m_freeCount;
    if (inUse > m_highWater) {
        m_highWater = inUse;
    }
    if constexpr (kChecksReleases) {
        m_inUse[IndexOf(block)] = 1;
    }
    return block;
}

inline bool FixedBlockPool::Owns(const void* block) const {
    const auto address = reinterpret_cast<uintptr_t>(block);
    const auto first = reinterpret_cast<uintptr_t>(m_blocks);
    const uintptr_t end = first + m_blockSize * static_cast<size_t>(m_capacity);
    return m_blocks != nullptr && address >= first && address < end &&
           (address - first) % m_blockSize == 0;
}
