#include "app/pools/OverflowSlabs.h"
#include "app/pools/FixedBlockPool.h"

#include "PoolTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr size_t kBlockSize = 40;

// A heap that refuses requests as large as a slab.
class SmallOnlyHeap final : public IHeapAllocator {
public:
    void* Allocate(size_t size, int32_t label) override {
        return size >= 1024 ? nullptr : inner.Allocate(size, label);
    }
    void Free(void* memory) override { inner.Free(memory); }
    int32_t GetBytesInUse() const override { return 0; }
    int32_t GetPeakBytesInUse() const override { return 0; }
    void CheckIntegrity() override {}

    RecordingHeap inner;
};

// A heap whose every block lies above the ones before it, each slab-sized, so that which slabs
// are highest is known.
class AscendingHeap final : public IHeapAllocator {
public:
    void* Allocate(size_t size, int32_t /*label*/) override {
        if (size > kSlot || highest == kSlots) {
            return nullptr;
        }
        ++allocations;
        live.insert(highest);
        return m_memory.data() + kSlot * highest++;
    }
    void Free(void* memory) override {
        const auto offset =
            static_cast<size_t>(static_cast<unsigned char*>(memory) - m_memory.data());
        live.erase(offset / kSlot);
    }
    int32_t GetBytesInUse() const override { return 0; }
    int32_t GetPeakBytesInUse() const override { return 0; }
    void CheckIntegrity() override {}

    // Slot numbers of the blocks out, and the number of slots ever handed out.
    std::set<size_t> live;
    size_t highest = 0;
    int allocations = 0;

private:
    static constexpr size_t kSlot = OverflowSlabs::kSlabBytes;
    static constexpr size_t kSlots = 12;
    std::vector<unsigned char> m_memory = std::vector<unsigned char>(kSlot * kSlots + 64);
};

// Marks a block with its number across the whole block, so that two blocks that overlap or a
// block handed out twice show.
void Mark(void* block, uint32_t id) {
    auto* words = static_cast<uint32_t*>(block);
    for (size_t i = 0; i < kBlockSize / sizeof(uint32_t); ++i) {
        words[i] = id;
    }
}

bool HasMark(const void* block, uint32_t id) {
    const auto* words = static_cast<const uint32_t*>(block);
    for (size_t i = 0; i < kBlockSize / sizeof(uint32_t); ++i) {
        if (words[i] != id) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(OverflowSlabs, SlabsServeAlignedBlocksAndGoBackWhenTheirBlocksDo) {
    RecordingHeap heap;
    OverflowSlabBudget budget{0, 0};
    FixedBlockPool none("none", kBlockSize, 0);
    {
        OverflowSlabs slabs(kBlockSize, budget, &heap);
        const auto perSlab = static_cast<size_t>(slabs.GetBlocksPerSlab());
        ASSERT_GT(perSlab, 100u);
        std::vector<void*> blocks;
        for (size_t i = 0; i < 3 * perSlab + 1; ++i) {
            void* block = slabs.Allocate();
            ASSERT_NE(nullptr, block);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t));
            Mark(block, static_cast<uint32_t>(i));
            blocks.push_back(block);
        }
        EXPECT_EQ(4, heap.allocations) << "one heap call per slab";
        EXPECT_EQ(4u, slabs.GetSlabCount());
        for (size_t i = 0; i < blocks.size(); ++i) {
            ASSERT_TRUE(HasMark(blocks[i], static_cast<uint32_t>(i))) << i;
        }
        EXPECT_EQ(blocks.size(), slabs.ReleaseList(blocks.data(), blocks.size(), none));
        EXPECT_EQ(0u, slabs.GetSlabCount());
        EXPECT_EQ(0u, slabs.GetHeapBytes());
        EXPECT_TRUE(heap.live.empty());

        // Slabs still in use when the store goes are freed with it.
        ASSERT_NE(nullptr, slabs.Allocate());
    }
    EXPECT_TRUE(heap.live.empty());
    for (int32_t label : heap.labels) {
        EXPECT_EQ(kPoolAllocationLabel, label);
    }
}

TEST(OverflowSlabs, EmptySlabsAreKeptWithinTheBudgetSharedByStores) {
    AscendingHeap heap;
    OverflowSlabBudget budget{3, 0};
    FixedBlockPool none("none", kBlockSize, 0);
    OverflowSlabs small(kBlockSize, budget, &heap);
    OverflowSlabs large(112, budget, &heap);
    std::vector<void*> smallBlocks;
    std::vector<void*> largeBlocks;
    for (int i = 0; i < 5 * small.GetBlocksPerSlab(); ++i) {
        smallBlocks.push_back(small.Allocate());
    }
    for (int i = 0; i < 5 * large.GetBlocksPerSlab(); ++i) {
        largeBlocks.push_back(large.Allocate());
    }
    EXPECT_EQ(10u, heap.live.size());
    small.ReleaseList(smallBlocks.data(), smallBlocks.size(), none);
    EXPECT_EQ(3u, small.GetSlabCount()) << "kept while the budget allows";
    // The large store's slabs lie above the small one's: each takes the place of the lowest
    // kept, and the three highest of all stay.
    large.ReleaseList(largeBlocks.data(), largeBlocks.size(), none);
    EXPECT_EQ(0u, small.GetSlabCount());
    EXPECT_EQ(3u, large.GetSlabCount());
    EXPECT_EQ(3u, budget.emptySlabs);
    ASSERT_EQ(3u, heap.live.size());
    EXPECT_EQ(heap.highest - 3, *heap.live.begin()) << "the highest slabs are kept";

    // The next document takes the kept slabs before the heap is asked again.
    const int allocations = heap.allocations;
    largeBlocks.clear();
    for (int i = 0; i < 3 * large.GetBlocksPerSlab(); ++i) {
        largeBlocks.push_back(large.Allocate());
    }
    EXPECT_EQ(allocations, heap.allocations);
    EXPECT_EQ(0u, budget.emptySlabs);
    largeBlocks.push_back(large.Allocate());
    EXPECT_EQ(allocations + 1, heap.allocations);
    // The new slab lies above the others and is kept in place of the lowest.
    large.ReleaseList(largeBlocks.data(), largeBlocks.size(), none);
    EXPECT_EQ(3u, budget.emptySlabs);
    ASSERT_EQ(3u, heap.live.size());
    EXPECT_EQ(heap.highest - 3, *heap.live.begin());
}

TEST(OverflowSlabs, ABlockGoesBackOnlyOnce) {
    RecordingHeap heap;
    OverflowSlabBudget budget{1, 0};
    FixedBlockPool none("none", kBlockSize, 0);
    OverflowSlabs slabs(kBlockSize, budget, &heap);
    void* a = slabs.Allocate();
    void* b = slabs.Allocate();
    void* c = slabs.Allocate();
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);

    EXPECT_TRUE(slabs.Release(b));
    EXPECT_FALSE(slabs.Release(b)) << "released twice";
    void* twice[] = {a, b, b};
    EXPECT_EQ(1u, slabs.ReleaseList(twice, 3, none)) << "only a was still in use";
    // Inside a slab but never handed out, or not at a block boundary.
    EXPECT_FALSE(slabs.Release(static_cast<unsigned char*>(c) + kBlockSize * 8));
    EXPECT_FALSE(slabs.Release(static_cast<unsigned char*>(c) + 8));

    // The refusals changed nothing: c is the only block out, and the slab serves a, b and the
    // rest again without handing out c.
    std::vector<void*> again;
    for (int i = 0; i < 10; ++i) {
        again.push_back(slabs.Allocate());
        EXPECT_NE(c, again.back());
    }
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again.end(), std::adjacent_find(again.begin(), again.end()));
    EXPECT_TRUE(slabs.Release(c));
    EXPECT_EQ(again.size(), slabs.ReleaseList(again.data(), again.size(), none));
    EXPECT_EQ(1u, slabs.GetSlabCount()) << "kept empty for the next document";
}

// Single releases, lists in document order with gaps, lists in any order, lists mixed with a
// pool's blocks and lists cut into runs of neighbouring blocks, against a model of which blocks
// are out.
// Blocks rounded to 16 bytes, and blocks of 40 bytes aligned as pointers (as XML nodes are).
class OverflowSlabsMixed : public ::testing::TestWithParam<size_t> {};

TEST_P(OverflowSlabsMixed, ReleasesKeepEveryBlockSeparateAndTheMemoryBounded) {
    const size_t alignment = GetParam();
    RecordingHeap heap;
    OverflowSlabBudget budget{2, 0};
    FixedBlockPool pool("pool", kBlockSize, 64, alignment);
    OverflowSlabs slabs(kBlockSize, budget, &heap, nullptr, alignment);
    ASSERT_EQ((kBlockSize + alignment - 1) / alignment * alignment, slabs.GetBlockSize());
    const auto perSlab = static_cast<size_t>(slabs.GetBlocksPerSlab());
    std::mt19937 random(20240601u);
    std::map<void*, uint32_t> out; // overflow blocks out, and their marks
    std::vector<void*> order;      // every block out, pool ones too, in the order taken
    uint32_t next = 1;
    for (int round = 0; round < 200; ++round) {
        const size_t take = random() % (3 * perSlab);
        for (size_t i = 0; i < take; ++i) {
            void* block = random() % 8 == 0 ? pool.Allocate() : nullptr;
            if (block == nullptr) {
                block = slabs.Allocate();
                ASSERT_NE(nullptr, block);
                ASSERT_EQ(0u, out.count(block)) << "handed out while in use";
                ASSERT_EQ(0u, reinterpret_cast<uintptr_t>(block) % alignment);
                Mark(block, next);
                out[block] = next++;
            }
            order.push_back(block);
        }
        // Give back a share of what is out: some one by one, the rest as a list.
        std::vector<void*> list;
        std::vector<void*> keep;
        const unsigned how = random() % 4;
        for (void* block : order) {
            const unsigned roll = random() % 4;
            if (roll == 0) {
                keep.push_back(block);
                continue;
            }
            if (out.count(block) != 0) {
                ASSERT_TRUE(HasMark(block, out[block])) << "overwritten while in use";
            }
            if (roll == 1 && how != 0) {
                if (pool.Owns(block)) {
                    EXPECT_TRUE(pool.Free(block));
                } else {
                    EXPECT_TRUE(slabs.Release(block));
                    out.erase(block);
                }
            } else {
                list.push_back(block);
            }
        }
        if (how == 2) {
            std::shuffle(list.begin(), list.end(), random);
        }
        size_t overflowInList = 0;
        for (void* block : list) {
            overflowInList += out.erase(block);
        }
        if (how == 3) {
            // Last listed first, each run of blocks that follow one another in memory at once.
            size_t released = 0;
            size_t end = list.size();
            while (end != 0) {
                if (pool.Owns(list[end - 1])) {
                    EXPECT_TRUE(pool.Free(list[--end]));
                    continue;
                }
                size_t begin = end - 1;
                while (begin != 0 && !pool.Owns(list[begin - 1]) &&
                       static_cast<unsigned char*>(list[begin - 1]) + slabs.GetBlockSize() ==
                           list[begin]) {
                    --begin;
                }
                released += slabs.ReleaseRun(list[begin], end - begin);
                end = begin;
            }
            EXPECT_EQ(overflowInList, released);
        } else {
            EXPECT_EQ(overflowInList, slabs.ReleaseList(list.data(), list.size(), pool));
        }
        EXPECT_EQ(out.size(), slabs.GetBlocksOut());
        order = keep;
        // Slabs in use plus at most the kept empty ones.
        const size_t needed = (out.size() + perSlab - 1) / perSlab;
        ASSERT_GE(slabs.GetSlabCount(), needed);
        ASSERT_EQ(heap.live.size(), slabs.GetSlabCount());
        EXPECT_EQ(pool.GetCapacity() - pool.GetFreeCount(),
                  static_cast<int32_t>(order.size() - out.size()));
    }
    for (const auto& [block, mark] : out) {
        ASSERT_TRUE(HasMark(block, mark));
    }
    slabs.ReleaseList(order.data(), order.size(), pool);
    EXPECT_LE(slabs.GetSlabCount(), 2u);
    EXPECT_EQ(heap.live.size(), slabs.GetSlabCount());
    EXPECT_EQ(0, pool.GetInUseCount());
}

INSTANTIATE_TEST_SUITE_P(Alignments, OverflowSlabsMixed,
                         ::testing::Values(alignof(std::max_align_t), alignof(void*)));

TEST(OverflowSlabs, WithoutSlabsBlocksComeFromTheHeapOneByOne) {
    SmallOnlyHeap heap;
    OverflowSlabBudget budget{4, 0};
    FixedBlockPool none("none", kBlockSize, 0);
    OverflowSlabs slabs(kBlockSize, budget, &heap);
    void* blocks[] = {slabs.Allocate(), slabs.Allocate(), slabs.Allocate()};
    for (void* block : blocks) {
        ASSERT_NE(nullptr, block);
    }
    EXPECT_EQ(0u, slabs.GetSlabCount());
    EXPECT_EQ(3u, heap.inner.live.size());
    EXPECT_EQ(3 * slabs.GetBlockSize(), slabs.GetHeapBytes());
    EXPECT_TRUE(slabs.Release(blocks[1]));
    void* rest[] = {blocks[0], blocks[2]};
    EXPECT_EQ(2u, slabs.ReleaseList(rest, 2, none));
    EXPECT_TRUE(heap.inner.live.empty());
    EXPECT_EQ(0u, slabs.GetHeapBytes());
}
