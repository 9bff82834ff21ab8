/*
 * Checks a pool of equal-sized blocks through its public calls, then a group of such pools that
 * picks one by payload size and turns to the heap when that one is empty. The usual path is to
 * drain a pool, look at addresses and counters, give blocks back and look again, so the expected
 * numbers depend on the order of the calls. The pools are locals and carry nothing from one test
 * to the next. The last test also installs its pools as the process-wide storage for pooled
 * values, and takes them out before they are destroyed.
 */
#include "app/pools/FixedBlockPool.h"
#include "app/pools/SizeClassPools.h"
#include "core/memory/IMemoryReportSink.h"
#include "properties/ScalarPropertyValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

class TextSink final : public IMemoryReportSink {
public:
    void Write(const char* piece) override { text += piece; }
    // The dashes make a call visible. The text expected from Report ends in a plain newline, so
    // the report has to write its own line end and not come through here.
    void EndLine() override { text += "--\n"; }
    std::string text;
};

// Leaves the pool with nothing free and returns the blocks in the order handed out. The loop ends
// only because a fixed pool answers null when it is empty; a source that falls back to a heap
// would keep it running.
std::vector<void*> Drain(FixedBlockPool& pool) {
    std::vector<void*> blocks;
    while (void* block = pool.Allocate()) {
        blocks.push_back(block);
    }
    return blocks;
}

} // namespace

TEST(FixedBlockPool, HandsOutEveryBlockOnceThenNothing) {
    FixedBlockPool pool("Test", 40, 5);
    ASSERT_TRUE(pool.IsValid());
    const std::vector<void*> blocks = Drain(pool);
    ASSERT_EQ(5u, blocks.size());
    // A set drops duplicates, so five entries mean five different addresses.
    EXPECT_EQ(5u, std::set<void*>(blocks.begin(), blocks.end()).size());
    EXPECT_EQ(0, pool.GetFreeCount());
    EXPECT_EQ(nullptr, pool.Allocate());

    // Blocks do not overlap: every byte of each can be written (ASan watches the array's
    // ends), and they come in array order from a fresh pool.
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_TRUE(pool.Owns(blocks[i]));
        std::memset(blocks[i], static_cast<int>(i), pool.GetBlockSize());
        if (i > 0) {
            // Neighbours lie exactly one block size apart, with no header or gap between them.
            EXPECT_EQ(static_cast<char*>(blocks[i - 1]) + pool.GetBlockSize(), blocks[i]);
        }
    }
    // Values are read back only once all the blocks are filled, so a later block laid over the
    // first byte of an earlier one would show here.
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(i, static_cast<size_t>(*static_cast<unsigned char*>(blocks[i])));
    }
    for (void* block : blocks) {
        EXPECT_TRUE(pool.Free(block));
    }
    EXPECT_EQ(5, pool.GetFreeCount());
}

TEST(FixedBlockPool, ReleasedBlocksComeBackLastInFirstOut) {
    FixedBlockPool pool("Test", 16, 4);
    std::vector<void*> blocks = Drain(pool);
    ASSERT_EQ(4u, blocks.size());

    // The pool is dry, so the block just freed is the only one it can hand out.
    pool.Free(blocks[2]);
    EXPECT_EQ(blocks[2], pool.Allocate());
    EXPECT_EQ(nullptr, pool.Allocate());

    // Freed in the order 0, 3 and handed out in the order 3, 0: the block freed last is on top of
    // the list.
    pool.Free(blocks[0]);
    pool.Free(blocks[3]);
    EXPECT_EQ(blocks[3], pool.Allocate());
    EXPECT_EQ(blocks[0], pool.Allocate());
    EXPECT_EQ(nullptr, pool.Allocate());
}

TEST(FixedBlockPool, HighWaterMarkKeepsThePeak) {
    FixedBlockPool pool("Test", 16, 8);
    EXPECT_EQ(0, pool.GetHighWaterMark());
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(pool.Allocate());
    }
    EXPECT_EQ(6, pool.GetHighWaterMark());
    for (void* block : blocks) {
        pool.Free(block);
    }
    EXPECT_EQ(0, pool.GetInUseCount());
    // One block out after a peak of six: the in-use count follows the present, the mark stays at
    // 6.
    void* again = pool.Allocate();
    EXPECT_EQ(6, pool.GetHighWaterMark());
    EXPECT_EQ(1, pool.GetInUseCount());
    pool.Free(again);

    // The single block went back just before, so all eight are taken here and the mark moves from
    // 6 to 8.
    blocks = Drain(pool);
    EXPECT_EQ(8, pool.GetHighWaterMark());

    TextSink sink;
    pool.Report(sink);
    EXPECT_EQ("Test: 8 in use, 8 at most, 8 blocks of 16 bytes\n", sink.text);
}

TEST(FixedBlockPool, BlockSizesHoldTheLinkAndKeepAlignment) {
    struct Case {
        size_t size;
        size_t alignment;
        size_t expected;
    };
    // A free block stores the link to the next one in its own memory, so even a size of 1 with
    // alignment 1 grows to a pointer. Other sizes round up to a multiple of the alignment: 33 at
    // 16 gives 48, and 12 at 8-byte pointers gives 16, while 24 already fits.
    const Case cases[] = {
        {1, alignof(std::max_align_t), alignof(std::max_align_t)},
        {1, 1, sizeof(void*)},
        {12, alignof(void*), 16},
        {24, alignof(void*), 24},
        {33, 16, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        FixedBlockPool pool("Test", c.size, 3, c.alignment);
        ASSERT_TRUE(pool.IsValid());
        EXPECT_EQ(c.expected, pool.GetBlockSize());
        for (void* block : Drain(pool)) {
            // Checking all three blocks covers the start of the array and the step between blocks;
            // an aligned first block alone would not prove the second.
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % c.alignment);
        }
    }
}

TEST(FixedBlockPool, UnusablePoolsHoldNoBlocks) {
    FixedBlockPool empty("Test", 16, 0);
    FixedBlockPool negative("Test", 16, -3);
    // An alignment of 12 is not a power of two, which makes the pool invalid although its size and
    // count are usable.
    FixedBlockPool oddAlignment("Test", 16, 4, 12);
    for (FixedBlockPool* pool : {&empty, &negative, &oddAlignment}) {
        EXPECT_FALSE(pool->IsValid());
        EXPECT_EQ(nullptr, pool->Allocate());
        EXPECT_EQ(0, pool->GetCapacity());
        EXPECT_FALSE(pool->Owns(&empty));
    }
}

TEST(FixedBlockPool, DebugBuildsRefuseADoubleOrForeignRelease) {
    if (!FixedBlockPool::kChecksReleases) {
        GTEST_SKIP() << "release builds do not check";
    }
    FixedBlockPool pool("Test", 32, 3);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    ASSERT_TRUE(pool.Free(a));
    EXPECT_FALSE(pool.Free(a));
    EXPECT_FALSE(pool.Free(static_cast<char*>(b) + 1)) << "inside the array, off a boundary";
    int local = 0;
    EXPECT_FALSE(pool.Free(&local));
    // Three blocks, two taken and one returned, leave two free. The three refused releases must
    // not have changed that.
    EXPECT_EQ(2, pool.GetFreeCount());

    // The list stayed sound: the three blocks are handed out once each.
    std::vector<void*> rest = Drain(pool);
    // Block b is still out, so only two can come. Had the second release of a linked it into the
    // list again, the same address could appear twice.
    ASSERT_EQ(2u, rest.size());
    EXPECT_NE(rest[0], rest[1]);
    EXPECT_NE(rest[0], b);
    EXPECT_NE(rest[1], b);
    // Null counts as a successful release, unlike a foreign address.
    EXPECT_TRUE(pool.Free(nullptr));
}

TEST(SizeClassPools, NodesTakeTheirOwnClassThenTheHeap) {
    // Classes 0 to 3 hold payloads of up to 4, 8, 12 and 16 bytes. A payload of 1 rounds up into
    // class 0, and 17 is beyond the last class, which gives -1.
    EXPECT_EQ(0, SizeClassPools::ClassForPayload(4));
    EXPECT_EQ(0, SizeClassPools::ClassForPayload(1));
    EXPECT_EQ(1, SizeClassPools::ClassForPayload(8));
    EXPECT_EQ(2, SizeClassPools::ClassForPayload(12));
    EXPECT_EQ(3, SizeClassPools::ClassForPayload(16));
    EXPECT_EQ(-1, SizeClassPools::ClassForPayload(17));

    SizeClassPools pools;
    const int32_t capacities[] = {128, 7000, 4600, 4096};
    for (int i = 0; i < SizeClassPools::kClassCount; ++i) {
        EXPECT_EQ(capacities[i], pools.GetPool(i).GetCapacity());
        // A node needs room for two pointers and its payload. With 4-byte pointers class 0 needs 8
        // + 4 = 12 bytes and class 3 needs 8 + 16 = 24.
        EXPECT_GE(pools.GetPool(i).GetBlockSize(), 2 * sizeof(void*) + 4u * (i + 1));
    }
    if (sizeof(void*) == 4) {
        EXPECT_EQ(12u, SizeClassPools::ClassBlockSize(0));
        EXPECT_EQ(24u, SizeClassPools::ClassBlockSize(3));
    }

    // Class 0 runs dry: its next node comes from the heap, not from class 1.
    std::vector<void*> first;
    for (int i = 0; i < 128; ++i) {
        first.push_back(pools.AllocateClass(0));
        ASSERT_TRUE(pools.GetPool(0).Owns(first.back()));
    }
    void* extra = pools.AllocateClass(0);
    ASSERT_NE(nullptr, extra);
    EXPECT_FALSE(pools.GetPool(0).Owns(extra));
    EXPECT_EQ(pools.GetPool(1).GetCapacity(), pools.GetPool(1).GetFreeCount());
    // Writing the full class size shows that the heap block is as large as a pooled one.
    std::memset(extra, 0xAB, SizeClassPools::ClassBlockSize(0));

    void* second = pools.AllocateClass(1);
    EXPECT_TRUE(pools.GetPool(1).Owns(second));
    // A class number out of range gives null; it is not treated as a request for the heap.
    EXPECT_EQ(nullptr, pools.AllocateClass(4));
    EXPECT_EQ(nullptr, pools.AllocateClass(-1));

    // Heap blocks go back to the heap (ASan would see a pool block freed there), pool blocks
    // to their class.
    pools.Free(extra);
    pools.Free(second);
    for (void* block : first) {
        pools.Free(block);
    }
    for (int i = 0; i < SizeClassPools::kClassCount; ++i) {
        EXPECT_EQ(0, pools.GetPool(i).GetInUseCount());
    }
    // The 129th node came from the heap and does not raise the mark of the pool.
    EXPECT_EQ(128, pools.GetPool(0).GetHighWaterMark());
}

TEST(SizeClassPools, PooledValueCopiesComeFromTheSmallestFittingClass) {
    SizeClassPools pools;
    SetPooledValueStorage(&pools);
    IntPropertyValue value(7);
    void* block = nullptr;
    void* place = nullptr;
    // Two pointers come back: the copy is built at place, while block is what must be released
    // later.
    value.ReservePooledStorage(block, place);
    ASSERT_NE(nullptr, block);
    EXPECT_TRUE(pools.GetPool(0).Owns(block));
    KRPropertyValue* copy = value.CloneInto(place);
    ASSERT_NE(nullptr, copy);
    EXPECT_FALSE(copy->NotEqual(value));
    // The copy is ended first, without freeing its memory, and the block is released after that.
    // The other order would run the destructor on memory already given back.
    copy->DestroyInPlace();
    ReleasePooledValueStorage(block);
    EXPECT_EQ(SizeClassPools::kClassCapacities[0], pools.GetPool(0).GetFreeCount());

    // Larger than every class: the heap, and back to it.
    void* big = pools.Allocate(SizeClassPools::ClassBlockSize(SizeClassPools::kClassCount - 1) + 1);
    ASSERT_NE(nullptr, big);
    pools.Free(big);
    // The storage is process-wide and would otherwise point at a local that is about to be
    // destroyed.
    SetPooledValueStorage(nullptr);
}
