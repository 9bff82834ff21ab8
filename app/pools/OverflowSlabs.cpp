/*
 * Hands out equal blocks cut from slabs of kSlabBytes and takes them back singly, as lists or as
 * runs. AllocateSlow takes a block from the first available slab, making one if needed, and may
 * then open m_window on that slab's fresh blocks. Blocks taken through the window are not yet
 * counted in the slab, so Sync has to run before live or fresh is relied on, and it closes the
 * window. Released blocks become set bits in freeBits. When the last block of a slab comes back,
 * Emptied keeps or frees the slab under m_budget, which several instances can share.
 */
#include "app/pools/OverflowSlabs.h"

#include "app/pools/FixedBlockPool.h"
#include "core/memory/IHeapAllocator.h"
#include "core/memory/MemoryManager.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

void ReportRefusedRelease(const void* block, const char* why) {
    std::fprintf(stderr, "XML node overflow: block %p %s; release ignored\n", block, why);
}

} // namespace

IHeapAllocator* OverflowSlabs::Heap() const {
    if (m_heap != nullptr) {
        return m_heap;
    }
    MemoryManager* manager = GetMemoryManager();
    return manager != nullptr ? manager->GetHeapAllocator() : nullptr;
}

// The initializers read m_blockSize, so it has to be declared before m_reciprocal and
// m_blocksPerSlab. m_reciprocal is 2^32 / m_blockSize rounded up, which turns a division by the
// block size into a multiply and a shift: for 48-byte blocks it is 89478486, and offset 96 gives
// (96 * 89478486) >> 32 = 2.
OverflowSlabs::OverflowSlabs(size_t blockSize, OverflowSlabBudget& budget, IHeapAllocator* heap,
                             XMLBlockWindow* window, size_t alignment)
    : m_blockSize(BlockBytes(blockSize, alignment)),
      m_reciprocal(((uint64_t{1} << 32) + m_blockSize - 1) / m_blockSize),
      m_blocksPerSlab(static_cast<int32_t>((kSlabBytes - RoundUp(sizeof(Slab))) / m_blockSize)),
      m_budget(budget), m_heap(heap), m_window(window != nullptr ? window : &m_ownWindow) {
    *m_window = XMLBlockWindow{nullptr, nullptr, m_blockSize};
}

// Sync comes first so that live is current and the window, which may belong to the caller, no
// longer points into memory about to go. An empty slab also gives up its budget count and its kept
// entry; otherwise another instance could pick it later and call into this one.
OverflowSlabs::~OverflowSlabs() {
    Sync();
    for (Slab* slab : m_index) {
        if (slab->live == 0 && m_budget.emptySlabs != 0) {
            --m_budget.emptySlabs;
            Unkeep(slab);
        }
        ASAN_UNPOISON_MEMORY_REGION(slab, kSlabBytes);
        if (IHeapAllocator* heap = Heap()) {
            heap->Free(slab);
        }
    }
}

// The header lies in front of the blocks. Null when not even one block fits behind it or the heap
// has no memory; AllocateSlow then falls back to a single block.
OverflowSlabs::Slab* OverflowSlabs::NewSlab() {
    if (m_blocksPerSlab <= 0) {
        return nullptr;
    }
    IHeapAllocator* heap = Heap();
    void* memory = heap != nullptr ? heap->Allocate(kSlabBytes, kPoolAllocationLabel) : nullptr;
    if (memory == nullptr) {
        return nullptr;
    }
    auto* slab = static_cast<Slab*>(memory);
    slab->previousAvailable = nullptr;
    slab->nextAvailable = nullptr;
    slab->fresh = slab->First();
    slab->end = slab->First() + static_cast<size_t>(m_blocksPerSlab) * m_blockSize;
    slab->live = 0;
    slab->freed = 0;
    slab->scan = 0;
    slab->available = false;
    std::memset(slab->freeBits, 0, sizeof(slab->freeBits));
    ASAN_POISON_MEMORY_REGION(slab->First(), kSlabBytes - RoundUp(sizeof(Slab)));
    // Keeps m_index sorted by address, which the binary search in Find relies on.
    const auto at = std::upper_bound(m_index.begin(), m_index.end(), slab, std::less<Slab*>());
    m_index.insert(at, slab);
    // A new slab counts as a kept empty one until its first block goes out.
    ++m_budget.emptySlabs;
    MakeAvailable(slab);
    return slab;
}

void OverflowSlabs::FreeSlab(Slab* slab) {
    MakeUnavailable(slab);
    const auto at = std::lower_bound(m_index.begin(), m_index.end(), slab, std::less<Slab*>());
    if (at != m_index.end() && *at == slab) {
        m_index.erase(at);
    }
    // Otherwise Find could answer the freed slab for a block of whatever memory takes its place.
    if (m_last == slab) {
        m_last = nullptr;
    }
    ASAN_UNPOISON_MEMORY_REGION(slab, kSlabBytes);
    if (IHeapAllocator* heap = Heap()) {
        heap->Free(slab);
    }
}

// The slab whose bytes, header included, hold the block, or null. Callers still have to test the
// address against First() and fresh.
OverflowSlabs::Slab* OverflowSlabs::Find(const void* block) {
    const std::less<const void*> before;
    auto inSlab = [&](const Slab* slab) {
        return !before(block, slab) &&
               before(block, reinterpret_cast<const unsigned char*>(slab) + kSlabBytes);
    };
    if (m_last != nullptr && inSlab(m_last)) {
        return m_last;
    }
    auto at = std::upper_bound(m_index.begin(), m_index.end(), block,
                               [&](const void* a, const Slab* b) { return before(a, b); });
    if (at == m_index.begin()) {
        return nullptr;
    }
    Slab* slab = *--at;
    if (!inSlab(slab)) {
        return nullptr;
    }
    m_last = slab;
    return slab;
}

void OverflowSlabs::MakeAvailable(Slab* slab) {
    if (slab->available) {
        return;
    }
    slab->available = true;
    slab->previousAvailable = nullptr;
    slab->nextAvailable = m_available;
    if (m_available != nullptr) {
        m_available->previousAvailable = slab;
    }
    m_available = slab;
}

void OverflowSlabs::MakeUnavailable(Slab* slab) {
    if (!slab->available) {
        return;
    }
    slab->available = false;
    if (slab->previousAvailable != nullptr) {
        slab->previousAvailable->nextAvailable = slab->nextAvailable;
    } else {
        m_available = slab->nextAvailable;
    }
    if (slab->nextAvailable != nullptr) {
        slab->nextAvailable->previousAvailable = slab->previousAvailable;
    }
}

// The slab must have a freed or a fresh block left. scan is the lowest word of freeBits that can
// hold a set bit, and a release into a lower word moves it down. With scan 1 and bit 3 as the
// lowest set bit, the block is number 1 * 64 + 3 = 67.
void* OverflowSlabs::Take(Slab* slab) {
    unsigned char* block;
    if (slab->freed != 0) {
        // Blocks given back come before fresh ones, lowest first.
        while (slab->freeBits[slab->scan] == 0) {
            ++slab->scan;
        }
        uint64_t& word = slab->freeBits[slab->scan];
        const int bit = std::countr_zero(word);
        word &= word - 1;
        --slab->freed;
        block = slab->First() +
                (static_cast<size_t>(slab->scan) * 64 + static_cast<size_t>(bit)) * m_blockSize;
    } else {
        block = slab->fresh;
        slab->fresh += m_blockSize;
    }
    ASAN_UNPOISON_MEMORY_REGION(block, m_blockSize);
    ++m_blocksOut;
    // The first block out ends the slab's time as an empty one; left in kept, the slab could be
    // freed by Emptied with this block in use.
    if (slab->live++ == 0) {
        --m_budget.emptySlabs;
        Unkeep(slab);
    }
    if (slab->live == m_blocksPerSlab) {
        MakeUnavailable(slab);
    }
    return block;
}

// Books the blocks taken through the window: with 48-byte blocks, next 144 bytes past fresh means
// three. It does not unlink a full slab, so the last block of a slab has to go through Take.
void OverflowSlabs::Sync() {
    if (m_cursorSlab != nullptr) {
        const auto taken = static_cast<size_t>(m_window->next - m_cursorSlab->fresh) / m_blockSize;
        m_cursorSlab->live += static_cast<int32_t>(taken);
        m_cursorSlab->fresh = m_window->next;
        m_cursorSlab = nullptr;
        m_blocksOut += taken;
    }
    m_window->next = nullptr;
    m_window->limit = nullptr;
}

void* OverflowSlabs::AllocateSlow() {
    Sync();
    Slab* slab = m_available;
    if (slab == nullptr) {
        slab = NewSlab();
    }
    if (slab != nullptr) {
        void* block = Take(slab);
        // Later blocks come from the cursor while the slab has only fresh ones free.
        if (slab->available && slab->freed == 0 && slab->fresh + m_blockSize < slab->end) {
            m_cursorSlab = slab;
            m_window->next = slab->fresh;
            m_window->limit = slab->end - m_blockSize;
        }
        return block;
    }
    IHeapAllocator* heap = Heap();
    void* block = heap != nullptr ? heap->Allocate(m_blockSize, kPoolAllocationLabel) : nullptr;
    if (block != nullptr) {
        ++m_loneBlocks;
        ++m_blocksOut;
    }
    return block;
}

// The order of kept does not matter, so the last entry fills the gap. A slab just made is not in
// the list, and nothing happens.
void OverflowSlabs::Unkeep(Slab* slab) {
    std::vector<std::pair<void*, OverflowSlabs*>>& kept = m_budget.kept;
    for (auto& entry : kept) {
        if (entry.first == slab) {
            entry = kept.back();
            kept.pop_back();
            return;
        }
    }
}

// Keeps the slab for reuse while the budget allows it. At the limit, the lowest-addressed of this
// slab and the kept ones is freed: with a limit of 2 and slabs kept at 100 and 300, emptying 200
// frees 100 and keeps 200, while emptying 50 frees 50 itself.
void OverflowSlabs::Emptied(Slab* slab) {
    std::vector<std::pair<void*, OverflowSlabs*>>& kept = m_budget.kept;
    if (m_budget.emptySlabs >= m_budget.maxEmptySlabs) {
        const std::less<const void*> before;
        const auto lowest =
            std::min_element(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
                return before(a.first, b.first);
            });
        if (lowest == kept.end() || !before(lowest->first, slab)) {
            FreeSlab(slab);
            return;
        }
        // Both are read before the entry is overwritten. The victim may belong to another
        // instance, so its owner has to unlink it from its own lists.
        auto* victim = static_cast<Slab*>(lowest->first);
        OverflowSlabs* owner = lowest->second;
        *lowest = kept.back();
        kept.pop_back();
        --m_budget.emptySlabs;
        owner->FreeSlab(victim);
    }
    ++m_budget.emptySlabs;
    kept.emplace_back(slab, this);
    // Handed out from the start again, in address order.
    const size_t used = static_cast<size_t>(slab->fresh - slab->First()) / m_blockSize;
    std::memset(slab->freeBits, 0, (used + 63) / 64 * sizeof(uint64_t));
    slab->freed = 0;
    slab->scan = 0;
    slab->fresh = slab->First();
    MakeAvailable(slab);
}

bool OverflowSlabs::Release(void* block) {
    Sync();
    Slab* slab = Find(block);
    if (slab == nullptr) {
        // Taken from the heap on its own when no slab could be had.
        if (m_loneBlocks != 0) {
            --m_loneBlocks;
        }
        if (m_blocksOut != 0) {
            --m_blocksOut;
        }
        if (IHeapAllocator* heap = Heap()) {
            heap->Free(block);
        }
        return true;
    }
    const auto* address = static_cast<const unsigned char*>(block);
    const std::less<const void*> before;
    const auto offset = static_cast<uint64_t>(address - slab->First());
    // Rounded down, so the product test below catches an address inside a block: with 48-byte
    // blocks offset 100 gives 2, and 2 * 48 is not 100.
    const auto index = static_cast<size_t>((offset * m_reciprocal) >> 32);
    if (before(address, slab->First()) || !before(address, slab->fresh) ||
        index * m_blockSize != offset) {
        ReportRefusedRelease(block, "was never handed out");
        return false;
    }
    uint64_t& word = slab->freeBits[index / 64];
    const uint64_t mask = uint64_t{1} << (index % 64);
    if ((word & mask) != 0) {
        ReportRefusedRelease(block, "was released twice");
        return false;
    }
    word |= mask;
    ++slab->freed;
    if (static_cast<int32_t>(index / 64) < slab->scan) {
        slab->scan = static_cast<int32_t>(index / 64);
    }
    ASAN_POISON_MEMORY_REGION(block, m_blockSize);
    --m_blocksOut;
    if (--slab->live == 0) {
        Emptied(slab);
    } else {
        MakeAvailable(slab);
    }
    return true;
}

// Gives back blocks lowest to highest of one slab, both included and all below fresh, with one
// mask per word. Blocks 60 to 70 set bits 60 to 63 of word 0 and bits 0 to 6 of word 1. The slab
// may be freed before this returns, so callers must not use it afterwards.
size_t OverflowSlabs::GiveBack(Slab* slab, size_t lowest, size_t highest) {
    size_t given = 0;
    for (size_t w = lowest / 64; w <= highest / 64; ++w) {
        const size_t from = w == lowest / 64 ? lowest % 64 : 0;
        const size_t to = w == highest / 64 ? highest % 64 : 63;
        // A shift by 64 would be undefined, hence the special case for bit 63.
        const uint64_t upTo = to == 63 ? ~uint64_t{0} : (uint64_t{1} << (to + 1)) - 1;
        const uint64_t mask = upTo & ~((uint64_t{1} << from) - 1);
        uint64_t& word = slab->freeBits[w];
        if ((word & mask) != 0) {
            for (size_t bit = from; bit <= to; ++bit) {
                if ((word & (uint64_t{1} << bit)) != 0) {
                    ReportRefusedRelease(slab->First() + (w * 64 + bit) * m_blockSize,
                                         "was released twice");
                }
            }
        }
        // Counts only bits that were clear, so a block released twice does not lower live a second
        // time.
        given += static_cast<size_t>(std::popcount(mask & ~word));
        word |= mask;
    }
    ASAN_POISON_MEMORY_REGION(slab->First() + lowest * m_blockSize,
                              (highest - lowest + 1) * m_blockSize);
    slab->freed += static_cast<int32_t>(given);
    if (static_cast<int32_t>(lowest / 64) < slab->scan) {
        slab->scan = static_cast<int32_t>(lowest / 64);
    }
    slab->live -= static_cast<int32_t>(given);
    m_blocksOut -= given;
    if (slab->live == 0) {
        Emptied(slab);
    } else {
        MakeAvailable(slab);
    }
    return given;
}

// Walks the list backwards, so entries in ascending address order join into one run: for blocks 5,
// 6 and 7 of a slab, 7 opens the run, then 6 and 5 bring lowest down to 5. Blocks of pool go back
// to it without breaking the run and are not counted in the result.
size_t OverflowSlabs::ReleaseList(void* const* blocks, size_t count, FixedBlockPool& pool) {
    Sync();
    size_t released = 0;
    // A run of blocks of one slab, each listed right after the one above it in memory (as a
    // document lists the blocks it took from fresh slabs), is given back as a range of bits.
    // runLow is 0 while no run is in hand, which no block's end matches.
    Slab* slab = nullptr;
    uintptr_t runLow = 0;
    size_t lowest = 0;
    size_t highest = 0;
    const uintptr_t step = m_blockSize;
    for (size_t i = count; i-- > 0;) {
        void* block = blocks[i];
        const auto address = reinterpret_cast<uintptr_t>(block);
        // A run stops at block 0, since what lies one step lower is not a block of this slab.
        if (address + step == runLow && lowest != 0) {
            runLow = address;
            --lowest;
            continue;
        }
        if (block == nullptr) {
            continue;
        }
        if (pool.Owns(block)) {
            pool.Free(block);
            continue;
        }
        // The run goes back before the next lookup, because GiveBack may empty the slab, which
        // resets fresh or frees the slab.
        if (slab != nullptr) {
            released += GiveBack(slab, lowest, highest);
            slab = nullptr;
            runLow = 0;
        }
        Slab* found = Find(block);
        const std::less<const void*> before;
        if (found == nullptr || before(block, found->First()) || !before(block, found->fresh)) {
            if (Release(block)) {
                ++released;
            }
            continue;
        }
        const auto offset =
            static_cast<uint64_t>(address - reinterpret_cast<uintptr_t>(found->First()));
        const auto index = static_cast<size_t>((offset * m_reciprocal) >> 32);
        if (index * m_blockSize != offset) {
            ReportRefusedRelease(block, "was never handed out");
            continue;
        }
        slab = found;
        runLow = address;
        lowest = index;
        highest = index;
    }
    if (slab != nullptr) {
        released += GiveBack(slab, lowest, highest);
    }
    return released;
}

// Answers -1 for an address below the first block, at or past fresh, or off a block boundary.
// fresh must be current, so Sync has to come first.
ptrdiff_t OverflowSlabs::IndexIn(const Slab* slab, const void* block) const {
    const auto* address = static_cast<const unsigned char*>(block);
    const std::less<const void*> before;
    const unsigned char* first = const_cast<Slab*>(slab)->First();
    if (before(address, first) || !before(address, slab->fresh)) {
        return -1;
    }
    const auto offset = static_cast<uint64_t>(address - first);
    const auto index = static_cast<size_t>((offset * m_reciprocal) >> 32);
    return index * m_blockSize == offset ? static_cast<ptrdiff_t>(index) : -1;
}

size_t OverflowSlabs::ReleaseRun(void* first, size_t count) {
    Sync();
    auto* base = static_cast<unsigned char*>(first);
    size_t released = 0;
    // Blocks [0, left) of the run are still out; those of one slab go back as a range of bits.
    size_t left = count;
    while (left > 0) {
        unsigned char* last = base + (left - 1) * m_blockSize;
        Slab* slab = Find(last);
        const ptrdiff_t highest = slab != nullptr ? IndexIn(slab, last) : -1;
        if (highest < 0) {
            if (Release(last)) {
                ++released;
            }
            --left;
            continue;
        }
        // The range ends at block 0 of the slab or at the start of the run, whichever comes first.
        // With 10 blocks left and the last at index 12, blocks 3 to 12 go back at once and none is
        // left.
        const auto inSlab = std::min(left, static_cast<size_t>(highest) + 1);
        released +=
            GiveBack(slab, static_cast<size_t>(highest) + 1 - inSlab, static_cast<size_t>(highest));
        left -= inSlab;
    }
    return released;
}
