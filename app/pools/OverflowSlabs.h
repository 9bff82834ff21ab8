#pragma once

#include "core/xml/XMLNodePools.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class FixedBlockPool;
class IHeapAllocator;
class OverflowSlabs;

// How many empty slabs the stores of one set keep between documents, together.
struct OverflowSlabBudget {
    explicit OverflowSlabBudget(size_t maxEmpty = 0, size_t empty = 0)
        : maxEmptySlabs(maxEmpty), emptySlabs(empty) {}

    size_t maxEmptySlabs = 0;
    // Empty slabs the stores hold: those kept, and new ones until their first block goes out.
    size_t emptySlabs = 0;
    // The slabs kept empty for the next document, each with the store that holds it.
    std::vector<std::pair<void*, OverflowSlabs*>> kept;
};

// Blocks of one size beyond a pool, cut from slabs of many blocks that come from the memory
// manager's heap allocator: a large document then costs one heap call per slab instead of one
// per node. A slab marks its free blocks in a bitmap in its header, so that giving a block
// back never touches the block; a slab whose blocks have all come back goes back to the heap,
// or stays empty for the next document while the budget allows. With the budget spent, the
// slabs highest in memory are the ones kept: the C heap gives memory back to the system only
// from its top, so the slabs freed below them stay with the heap for the next document, whose
// slabs then need no fresh pages. When no slab can be had, single blocks come from the heap
// and go back to it. Main thread only.
class OverflowSlabs {
public:
    // Bytes of each slab, header included: as many blocks as a heap call can bring without
    // reaching 64 KB, the size of a freed chunk at which the C heap consolidates its free
    // memory and gives the top back to the system (the next large document would then fault
    // every page in again), and under the size at which it maps memory of its own.
    static constexpr size_t kSlabBytes = (size_t{64} << 10) - 256;

    // blockSize is rounded up to alignment (a power of two, at most alignof(std::max_align_t)),
    // and to at least alignof(std::max_align_t) bytes. The budget must outlive the store.
    // A null heap is the memory manager's. The fresh blocks of the slab in hand are offered
    // through window (the store's own when null), which must outlive the store; its step
    // becomes the block size.
    OverflowSlabs(size_t blockSize, OverflowSlabBudget& budget, IHeapAllocator* heap = nullptr,
                  XMLBlockWindow* window = nullptr, size_t alignment = alignof(std::max_align_t));
    // Frees every slab, whether or not its blocks came back.
    ~OverflowSlabs();

    OverflowSlabs(const OverflowSlabs&) = delete;
    OverflowSlabs& operator=(const OverflowSlabs&) = delete;

    // A block, or null when the heap has no memory. A slab hands out its lowest free block.
    void* Allocate();
    // False for a block of a slab that is not in use (released twice, or never handed out):
    // reported and left alone.
    bool Release(void* block);
    // Gives back a document's list of blocks, last listed first: those of the pool to the pool,
    // the others as Release does. Answers how many of the others were taken back.
    size_t ReleaseList(void* const* blocks, size_t count, FixedBlockPool& pool);
    // Gives back count blocks lying one after another from first on, last first, as Release
    // does; answers how many were taken back.
    size_t ReleaseRun(void* first, size_t count);
    // Closes the window: its blocks taken so far are counted in their slab.
    void CloseWindow() { Sync(); }

    size_t GetBlockSize() const { return m_blockSize; }
    int32_t GetBlocksPerSlab() const { return m_blocksPerSlab; }
    size_t GetSlabCount() const { return m_index.size(); }
    // Blocks handed out and not yet given back, those taken through the window included.
    size_t GetBlocksOut() const {
        return m_blocksOut +
               (m_cursorSlab != nullptr
                    ? static_cast<size_t>(m_window->next - m_cursorSlab->fresh) / m_blockSize
                    : 0);
    }
    // Bytes held from the heap: slabs, and blocks taken one by one.
    size_t GetHeapBytes() const { return m_index.size() * kSlabBytes + m_loneBlocks * m_blockSize; }

private:
    static constexpr size_t RoundUp(size_t value) {
        return (value + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
    }
    static constexpr size_t kAlignment = alignof(std::max_align_t);
    static size_t BlockBytes(size_t blockSize, size_t alignment) {
        if (alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > kAlignment) {
            alignment = kAlignment;
        }
        const size_t rounded = (blockSize + alignment - 1) & ~(alignment - 1);
        return rounded < kAlignment ? kAlignment : rounded;
    }
    // Enough bits for the smallest blocks.
    static constexpr size_t kBitmapWords = (kSlabBytes / kAlignment + 63) / 64;

    struct Slab {
        Slab* previousAvailable;
        Slab* nextAvailable;
        // Blocks from here on were never handed out since the slab was last empty.
        unsigned char* fresh;
        unsigned char* end;
        int32_t live;
        // Set bits in freeBits, and the first word that may hold one.
        int32_t freed;
        int32_t scan;
        bool available;
        // One bit per block below fresh, set while the block is free.
        uint64_t freeBits[kBitmapWords];

        unsigned char* First() {
            return reinterpret_cast<unsigned char*>(this) + RoundUp(sizeof(Slab));
        }
    };

    IHeapAllocator* Heap() const;
    void* AllocateSlow();
    // Writes the blocks handed out through the window into their slab's counts and closes it.
    void Sync();
    // The index of a block of the slab handed out since it was last empty, or -1 (reported as
    // never handed out) when block is not one.
    ptrdiff_t IndexIn(const Slab* slab, const void* block) const;
    // Gives back the blocks lowest..highest of the slab; answers how many were in use.
    size_t GiveBack(Slab* slab, size_t lowest, size_t highest);
    Slab* NewSlab();
    void FreeSlab(Slab* slab);
    Slab* Find(const void* block);
    void* Take(Slab* slab);
    void MakeAvailable(Slab* slab);
    void MakeUnavailable(Slab* slab);
    // A slab whose blocks all came back: kept empty while the budget allows or while a kept
    // one lies lower in memory (which is freed instead), else freed.
    void Emptied(Slab* slab);
    // The slab is no longer one of the budget's kept ones.
    void Unkeep(Slab* slab);

    size_t m_blockSize;
    // Block index from a byte offset by multiplying: (offset * m_reciprocal) >> 32.
    uint64_t m_reciprocal;
    int32_t m_blocksPerSlab;
    OverflowSlabBudget& m_budget;
    IHeapAllocator* m_heap;
    // Slabs by address, to find the slab of a released block.
    std::vector<Slab*> m_index;
    // The slab found last: a document gives back neighbouring blocks one after another.
    Slab* m_last = nullptr;
    // Slabs with free blocks; allocation takes from the first.
    Slab* m_available = nullptr;
    size_t m_loneBlocks = 0;
    // Blocks out, except those taken through the window since the last Sync.
    size_t m_blocksOut = 0;
    // Fresh blocks of m_cursorSlab handed out through the window without touching the slab, up
    // to its limit (short of the slab's last block, so that the slab never fills on this path).
    Slab* m_cursorSlab = nullptr;
    XMLBlockWindow m_ownWindow;
    XMLBlockWindow* m_window;
};

// Inline while the slab in hand has fresh blocks to spare: a large document takes most of its
// nodes this way.
inline void* OverflowSlabs::Allocate() {
    XMLBlockWindow& window = *m_window;
    if (window.next == window.limit) {
        return AllocateSlow();
    }
    unsigned char* block = window.next;
    window.next += m_blockSize;
    ASAN_UNPOISON_MEMORY_REGION(block, m_blockSize);
    return block;
}
