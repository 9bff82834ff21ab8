/*
 * Exercises a pooled string allocator: rounding of requests, choice of pool, reuse of freed
 * blocks, overflow once a pool is empty, and the counters that record this. The fixture gives each
 * test its own allocator, so a test can drain pools and still predict exact counts. Allocate takes
 * the count by reference and writes the rounded value back, which is why loops set it again before
 * a new request. The last test uses the process-wide instance instead and checks where strings of
 * given lengths end up.
 */
#include "core/strings/DefaultStringAllocator.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Alloc = DefaultStringAllocator;
// PoolOf returns this for a buffer that came from the heap and not from a pool.
constexpr int kHeap = -1;

// Every test that exhausts pools works on its own allocator, never the process-wide one.
class DefaultStringAllocatorTest : public ::testing::Test {
protected:
    // A pool short of its full count still has a block out, so tests call this after their last
    // Free.
    void ExpectAllFree() const {
        for (int pool = 0; pool < Alloc::kPoolCount; ++pool) {
            EXPECT_EQ(alloc.GetFreeCount(pool), Alloc::kBlockCounts[pool]) << "pool " << pool;
        }
    }

    Alloc alloc;
};

TEST_F(DefaultStringAllocatorTest, FreshPoolsAreFullAndTotalTheirBlockMemory) {
    size_t bytes = 0;
    for (int pool = 0; pool < Alloc::kPoolCount; ++pool) {
        EXPECT_EQ(alloc.GetHighWater(pool), 0u);
        bytes += size_t{Alloc::kBlockSizes[pool]} * Alloc::kBlockCounts[pool];
    }
    ExpectAllFree();
    EXPECT_EQ(bytes, 1175200u);
    EXPECT_EQ(alloc.GetHeapAllocationCount(), 0u);
}

// The count is first rounded up to a multiple of four, then multiplied by the element size, and
// the byte total picks the pool. For 6 wide units that is 8 units, 16 bytes and pool 2; for 65 it
// is 68 units, 136 bytes, more than the largest block of 128, so the heap serves it.
TEST_F(DefaultStringAllocatorTest, RoundsCountAndPicksTheSmallestFittingPool) {
    struct Row {
        uint32_t count;
        uint32_t elementSize;
        uint32_t rounded;
        int pool;
    };
    const Row rows[] = {
        {0, 1, 0, 0},
        {1, 1, 4, 0},
        {8, 1, 8, 0},
        {9, 1, 12, 1},
        {12, 1, 12, 1},
        {13, 1, 16, 2},
        {17, 1, 20, 3},
        {32, 1, 32, 3},
        {33, 1, 36, 4},
        {64, 1, 64, 4},
        {65, 1, 68, 5},
        {104, 1, 104, 5},
        {128, 1, 128, 5},
        {129, 1, 132, kHeap},
        {204, 1, 204, kHeap},
        // Wide requests: elementSize 2 doubles the bytes after rounding.
        {3, 2, 4, 0},
        {6, 2, 8, 2},
        {5, 2, 8, 2},
        {9, 2, 12, 3},
        {64, 2, 64, 5},
        {65, 2, 68, kHeap},
    };
    for (const Row& row : rows) {
        uint32_t count = row.count;
        void* buffer = alloc.Allocate(count, row.elementSize);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(count, row.rounded) << row.count << " x " << row.elementSize;
        EXPECT_EQ(alloc.PoolOf(buffer), row.pool) << row.count << " x " << row.elementSize;
        // The whole rounded size is usable (ASan checks heap arrays).
        std::memset(buffer, 0x5A, size_t{count} * row.elementSize);
        alloc.Free(buffer);
    }
    ExpectAllFree();
    EXPECT_EQ(alloc.GetLiveHeapBuffers(), 0u);
}

TEST_F(DefaultStringAllocatorTest, FreshPoolHandsOutBlocksInAddressOrder) {
    for (int pool = 0; pool < Alloc::kPoolCount; ++pool) {
        const uint32_t size = Alloc::kBlockSizes[pool];
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 5; ++i) {
            uint32_t count = size;
            blocks.push_back(static_cast<unsigned char*>(alloc.Allocate(count, 1)));
        }
        for (size_t i = 1; i < blocks.size(); ++i) {
            // Neighbours lie exactly one block size apart, so nothing is stored between blocks.
            EXPECT_EQ(blocks[i], blocks[i - 1] + size) << "pool " << pool;
        }
        for (unsigned char* block : blocks) {
            alloc.Free(block);
        }
    }
}

// Freed blocks come back in last-in, first-out order: after a and then c are freed, the next two
// requests get c and then a.
TEST_F(DefaultStringAllocatorTest, LastFreedBlockIsReusedFirst) {
    uint32_t count = 32;
    void* a = alloc.Allocate(count, 1);
    void* b = alloc.Allocate(count, 1);
    void* c = alloc.Allocate(count, 1);
    ASSERT_EQ(alloc.PoolOf(a), 3);
    alloc.Free(b);
    EXPECT_EQ(alloc.Allocate(count, 1), b);
    alloc.Free(a);
    alloc.Free(c);
    EXPECT_EQ(alloc.Allocate(count, 1), c);
    EXPECT_EQ(alloc.Allocate(count, 1), a);
    EXPECT_EQ(alloc.GetFreeCount(3), Alloc::kBlockCounts[3] - 3);
    alloc.Free(a);
    alloc.Free(b);
    alloc.Free(c);
    ExpectAllFree();
}

TEST_F(DefaultStringAllocatorTest, ExhaustedPoolsOverflowUpwardThenToTheHeap) {
    // 8-byte requests fill every pool in block-size order before the first heap array.
    std::vector<void*> taken;
    for (int pool = 0; pool < Alloc::kPoolCount; ++pool) {
        for (uint32_t i = 0; i < Alloc::kBlockCounts[pool]; ++i) {
            uint32_t count = 8;
            void* buffer = alloc.Allocate(count, 1);
            ASSERT_EQ(alloc.PoolOf(buffer), pool) << "request " << taken.size();
            taken.push_back(buffer);
        }
        EXPECT_EQ(alloc.GetFreeCount(pool), 0u);
        EXPECT_EQ(alloc.GetHighWater(pool), Alloc::kBlockCounts[pool]);
    }
    uint32_t count = 8;
    void* heap = alloc.Allocate(count, 1);
    EXPECT_EQ(alloc.PoolOf(heap), kHeap);
    EXPECT_EQ(alloc.GetHeapAllocationCount(), 1u);
    std::memset(heap, 1, count);

    // Giving back one block of pool 1 serves the next small request from there again.
    alloc.Free(taken[7]);
    count = 8;
    // The block is the same pointer that taken already holds, so the loop below still frees it
    // exactly once.
    EXPECT_EQ(alloc.Allocate(count, 1), taken[7]);

    alloc.Free(heap);
    for (void* buffer : taken) {
        alloc.Free(buffer);
    }
    ExpectAllFree();
    EXPECT_EQ(alloc.GetLiveHeapBuffers(), 0u);
    for (int pool = 0; pool < Alloc::kPoolCount; ++pool) {
        EXPECT_EQ(alloc.GetHighWater(pool), Alloc::kBlockCounts[pool]) << "marks stay";
    }
}

// Requests of 16 bytes empty pool 2, and the next one moves up to the 32-byte blocks of pool 3.
// The pools of 8 and 12 bytes could not hold it and must stay full.
TEST_F(DefaultStringAllocatorTest, OverflowNeverGoesToSmallerBlocks) {
    std::vector<void*> taken;
    for (uint32_t i = 0; i < Alloc::kBlockCounts[2]; ++i) {
        uint32_t count = 16;
        taken.push_back(alloc.Allocate(count, 1));
    }
    uint32_t count = 16;
    void* overflow = alloc.Allocate(count, 1);
    EXPECT_EQ(alloc.PoolOf(overflow), 3);
    EXPECT_EQ(alloc.GetFreeCount(0), Alloc::kBlockCounts[0]);
    EXPECT_EQ(alloc.GetFreeCount(1), Alloc::kBlockCounts[1]);
    alloc.Free(overflow);
    for (void* buffer : taken) {
        alloc.Free(buffer);
    }
    ExpectAllFree();
}

TEST_F(DefaultStringAllocatorTest, HighWaterMarkKeepsThePeak) {
    std::vector<void*> taken;
    const auto take = [&](int n) {
        for (int i = 0; i < n; ++i) {
            uint32_t count = 64;
            taken.push_back(alloc.Allocate(count, 1));
        }
    };
    const auto give = [&](int n) {
        for (int i = 0; i < n; ++i) {
            alloc.Free(taken.back());
            taken.pop_back();
        }
    };
    // After 10 taken, 5 returned and 3 taken, 8 blocks are out but the peak is still 10; 7 more
    // make 15, the new peak.
    take(10);
    give(5);
    take(3);
    EXPECT_EQ(alloc.GetHighWater(4), 10u);
    take(7);
    EXPECT_EQ(alloc.GetHighWater(4), 15u);
    give(15);
    EXPECT_EQ(alloc.GetHighWater(4), 15u);
    EXPECT_EQ(alloc.GetFreeCount(4), Alloc::kBlockCounts[4]);
}

TEST_F(DefaultStringAllocatorTest, HeapBuffersLeaveThePoolsAlone) {
    uint32_t count = 200;
    void* big = alloc.Allocate(count, 1);
    EXPECT_EQ(alloc.PoolOf(big), kHeap);
    EXPECT_EQ(alloc.GetLiveHeapBuffers(), 1u);
    alloc.Free(big);
    alloc.Free(nullptr);
    alloc.Reset(nullptr);
    EXPECT_EQ(alloc.GetLiveHeapBuffers(), 0u);
    // The live count drops back to 0 on Free, while this total keeps the allocation; freeing or
    // resetting null changes neither.
    EXPECT_EQ(alloc.GetHeapAllocationCount(), 1u);
    ExpectAllFree();
    // Reset gives a pool block back just like Free.
    count = 4;
    void* small = alloc.Allocate(count, 1);
    alloc.Reset(small);
    ExpectAllFree();
}

// The pool numbers hold only while the shared pools still have free blocks, since an exhausted one
// would send the string to a larger block.
TEST(DefaultStringAllocatorInstance, StringsLandInThePoolOfTheirCapacity) {
    Alloc& global = Alloc::Instance();
    EXPECT_EQ(GetDefaultStringAllocator(), &global);
    struct Row {
        uint32_t length;
        uint32_t capacity;
        int pool;
    };
    // Each capacity includes the terminator: 9 characters need 10, which rounds to 12 and lands in
    // pool 1, while 200 need 201, round to 204 and exceed the largest block.
    const Row rows[] = {{3, 8, 0},   {7, 8, 0},     {9, 12, 1},
                        {15, 16, 2}, {100, 104, 5}, {200, 204, kHeap}};
    for (const Row& row : rows) {
        const std::string text(row.length, 'n');
        KRString s(text.c_str());
        EXPECT_EQ(s.GetAllocator(), &global);
        EXPECT_EQ(s.GetCapacity(), row.capacity) << row.length;
        EXPECT_EQ(global.PoolOf(s.GetData()), row.pool) << row.length;
    }
    // A wide string of 5 units asks for 6, gets 8 written back and a 16-byte block.
    KRUnicodeString wide(u"hello");
    EXPECT_EQ(wide.GetCapacity(), 8u);
    EXPECT_EQ(global.PoolOf(wide.GetData()), 2);
    // Three units and the terminator fill 4 units exactly, which is 8 bytes and so the smallest
    // block.
    KRUnicodeString three(u"abc");
    EXPECT_EQ(three.GetCapacity(), 4u);
    EXPECT_EQ(global.PoolOf(three.GetData()), 0);
}

} // namespace
