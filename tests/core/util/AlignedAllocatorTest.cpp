#include "core/util/AlignedAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

uintptr_t AddressOf(const void* block) {
    return reinterpret_cast<uintptr_t>(block);
}

} // namespace

TEST(AlignedAllocator, BlocksAreAlignedWritableAndFreed) {
    AlignedAllocator allocator;
    const uint32_t sizes[] = {0, 1, 31, 32, 33, 1000};
    for (const uint32_t size : sizes) {
        // Several at once, so that the heap hands out addresses of differing alignment.
        void* blocks[8] = {};
        for (void*& block : blocks) {
            block = allocator.Allocate(size, 0);
            ASSERT_NE(block, nullptr) << "size " << size;
            EXPECT_EQ(AddressOf(block) % AlignedAllocator::kAlignment, 0u) << "size " << size;
            // The distance back to the heap block sits just in front and is never 0.
            const uint8_t distance = static_cast<uint8_t*>(block)[-1];
            EXPECT_GE(distance, 1u);
            EXPECT_LE(distance, AlignedAllocator::kAlignment);
            // Size 0 still gets one usable byte; the sanitizer sees any shortfall.
            std::memset(block, 0xCD, size == 0 ? 1 : size);
        }
        for (void* block : blocks) {
            allocator.Free(block);
        }
    }
}

TEST(AlignedAllocator, RefusesSizesThatWouldOverflowTheRequest) {
    AlignedAllocator allocator;
    EXPECT_EQ(AlignedAllocator::kFirstRefusedSize, 4294967263u);
    EXPECT_EQ(allocator.Allocate(AlignedAllocator::kFirstRefusedSize, 0), nullptr);
    EXPECT_EQ(allocator.Allocate(0xFFFFFFF0u, 0), nullptr);
    EXPECT_EQ(allocator.Allocate(0xFFFFFFFFu, 0), nullptr);
}

TEST(AlignedAllocator, AnyInstanceFreesAnotherOnesBlockAndIgnoresNull) {
    AlignedAllocator first;
    AlignedAllocator second;
    void* block = first.Allocate(64, 7);
    ASSERT_NE(block, nullptr);
    second.Free(block);
    second.Free(nullptr);

    EXPECT_EQ(first.GetFreeBytes(), -1);
    EXPECT_FALSE(first.IsTracking());
}
