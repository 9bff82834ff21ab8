/*
 * Tests a stream over a fixed block of memory, which either belongs to the caller or is allocated
 * by the stream. Reads and writes stop at the stream's size and report how many bytes they moved,
 * while seeks are clamped to the block and still succeed. Closing drops the block and frees it
 * only if the stream owns it. A stream that got no usable block behaves like a closed one: size
 * and position are 0 and nothing is transferred.
 */
#include "core/util/MemoryStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

// Ten bytes '0'..'9' that the caller owns.
struct DigitBlock {
    // Copies ten characters without the terminator, so the block must not be used as a C string.
    DigitBlock() { std::memcpy(bytes.data(), "0123456789", bytes.size()); }
    std::array<char, 10> bytes{};
};

} // namespace

TEST(MemoryStream, ReadPastTheEndCopiesWhatIsLeftAndStopsThere) {
    DigitBlock block;
    MemoryStream stream(10, block.bytes.data());
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_FALSE(stream.OwnsBlock());
    EXPECT_EQ(stream.Data(), reinterpret_cast<uint8_t*>(block.bytes.data()));

    char out[16] = {};
    EXPECT_EQ(stream.Read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "0123");
    EXPECT_TRUE(stream.Seek(3, IKRStream::kSeekCurrent));
    EXPECT_EQ(stream.Tell(), 7u);

    // The filler exposes a read that runs too far: three bytes are left from position 7, so out[3]
    // must stay 'x'.
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(stream.Read(out, 10), 3u);
    EXPECT_EQ(std::string(out, 4), "789x");
    EXPECT_EQ(stream.Tell(), 10u);
    EXPECT_EQ(stream.Read(out, 1), 0u);
    EXPECT_EQ(stream.Tell(), 10u);
}

TEST(MemoryStream, SeekClampsToTheBlock) {
    struct Case {
        uint32_t from;
        int32_t offset;
        int32_t origin;
        uint32_t expected;
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // The size is 10 and each case starts at 6. Adding kMax to 6 or 10 does not fit in 32 signed
    // bits, yet the result must be 10 and not a wrapped position. The last case uses the origin 7,
    // none of the named ones, and is treated as relative to the current position: 6 - 2 = 4.
    const Case cases[] = {
        {6, -5, IKRStream::kSeekBegin, 0},      {6, 5, IKRStream::kSeekEnd, 10},
        {6, 4, IKRStream::kSeekBegin, 4},       {6, 20, IKRStream::kSeekBegin, 10},
        {6, -3, IKRStream::kSeekEnd, 7},        {6, -20, IKRStream::kSeekEnd, 0},
        {6, 2, IKRStream::kSeekCurrent, 8},     {6, -7, IKRStream::kSeekCurrent, 0},
        {6, kMax, IKRStream::kSeekCurrent, 10}, {6, kMin, IKRStream::kSeekEnd, 0},
        {6, kMax, IKRStream::kSeekEnd, 10},     {6, -2, 7, 4},
    };
    for (const Case& c : cases) {
        DigitBlock block;
        MemoryStream stream(10, block.bytes.data());
        ASSERT_TRUE(stream.Seek(static_cast<int32_t>(c.from), IKRStream::kSeekBegin));
        EXPECT_TRUE(stream.Seek(c.offset, c.origin));
        const std::string what = std::to_string(c.offset) + " from " + std::to_string(c.origin);
        EXPECT_EQ(stream.Tell(), c.expected) << what;
        // The cursor follows the position.
        char next = 0;
        // The digit at each index equals the index, so the byte read proves where the cursor
        // stands. At 10 there is nothing to read.
        if (c.expected < 10) {
            EXPECT_EQ(stream.Read(&next, 1), 1u) << what;
            EXPECT_EQ(next, static_cast<char>('0' + c.expected)) << what;
        } else {
            EXPECT_EQ(stream.Read(&next, 1), 0u) << what;
        }
    }
}

TEST(MemoryStream, WritesNeverGrowTheBlock) {
    char bytes[12] = "abcdefghijk";
    // Only 8 of the 11 letters belong to the stream. The trailing "ijk" serves as a guard that
    // shows any write past the size.
    MemoryStream stream(8, bytes);
    EXPECT_EQ(stream.Write("0123", 4), 4u);
    // Four of the six bytes fit behind the first write, and the count tells the caller about the
    // shortfall.
    EXPECT_EQ(stream.Write("456789", 6), 4u);
    EXPECT_EQ(stream.Tell(), 8u);
    EXPECT_EQ(stream.Write("z", 1), 0u);
    EXPECT_EQ(std::string(bytes), "01234567ijk");
    EXPECT_EQ(stream.Size(), 8u);

    // Three before the end is position 5, so "XY" replaces the digits 5 and 6 and leaves the 7.
    ASSERT_TRUE(stream.Seek(-3, IKRStream::kSeekEnd));
    EXPECT_EQ(stream.Write("XY", 2), 2u);
    EXPECT_EQ(std::string(bytes), "01234XY7ijk");
}

TEST(MemoryStream, ClosingLeavesTheCallersBlockAlone) {
    // On the heap, so that a wrong free shows up under the address sanitizer.
    auto bytes = std::make_unique<uint8_t[]>(16);
    {
        MemoryStream stream(16, bytes.get());
        stream.Close();
        EXPECT_FALSE(stream.IsOpen());
        EXPECT_EQ(stream.Size(), 0u);
        EXPECT_EQ(stream.Tell(), 0u);
        uint8_t out = 0;
        EXPECT_EQ(stream.Read(&out, 1), 0u);
        EXPECT_EQ(stream.Write(&out, 1), 0u);
        // Seeking a closed stream still returns true, because the target is clamped to a size of
        // 0. Callers cannot detect a closed stream from the result of Seek.
        EXPECT_TRUE(stream.Seek(4, IKRStream::kSeekBegin));
        EXPECT_EQ(stream.Tell(), 0u);
        stream.Close();
    }
    {
        // Destroyed while open: the same.
        MemoryStream stream(16, bytes.get());
    }
    // Touches the block after both streams are gone, which would be a use after free had either of
    // them released it.
    bytes[15] = 1;
    EXPECT_EQ(bytes[15], 1);
}

TEST(MemoryStream, OwnBlockIsAlignedAndFreedOnClose) {
    // The stream exposes 10 bytes of a 64-byte block, so its size is independent of the space it
    // allocates.
    MemoryStream stream(10, 64, 0);
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_TRUE(stream.OwnsBlock());
    EXPECT_EQ(stream.Size(), 10u);
    ASSERT_NE(stream.Data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stream.Data()) % 32, 0u);
    // The whole block is there, not only the part the stream exposes.
    std::memset(stream.Data(), 0, 64);

    stream.Close();
    EXPECT_EQ(stream.Data(), nullptr);
    EXPECT_FALSE(stream.OwnsBlock());
    // A second close and the destructor find nothing left to free.
    stream.Close();
}

TEST(MemoryStream, WithoutABlockItHoldsNothing) {
    MemoryStream callers(10, nullptr);
    // A block smaller than the size would expose memory the stream does not have.
    MemoryStream tooSmall(10, 4, 0);
    // The allocator refuses this size.
    MemoryStream refused(0xFFFFFFF0u, 0xFFFFFFF0u, 0);
    // All three ways of ending up without a block must look alike from outside, including the Seek
    // that succeeds and stays at 0.
    for (MemoryStream* stream : {&callers, &tooSmall, &refused}) {
        EXPECT_FALSE(stream->IsOpen());
        EXPECT_EQ(stream->Size(), 0u);
        EXPECT_EQ(stream->Data(), nullptr);
        char out[4] = {};
        EXPECT_EQ(stream->Read(out, 4), 0u);
        EXPECT_EQ(stream->Write(out, 4), 0u);
        EXPECT_TRUE(stream->Seek(0, IKRStream::kSeekEnd));
        EXPECT_EQ(stream->Tell(), 0u);
    }
}

TEST(MemoryStream, EmptyCallersBlockIsOpen) {
    char byte = 'q';
    // Being open depends on having a block and not on its size: a valid pointer with size 0 is
    // open, while a null pointer with size 10 is not.
    MemoryStream stream(0, &byte);
    EXPECT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.Read(&byte, 1), 0u);
    EXPECT_EQ(stream.Tell(), 0u);
}
