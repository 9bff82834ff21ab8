/*
 * Checks a byte stream that grows when written past its end, overwrites in place after a seek, and
 * reads back through the same cursor. Unlike a clamping stream, it refuses a seek outside its
 * bytes.
 */
#include "core/util/GrowingStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(GrowingStream, GrowsOnWriteOverwritesAfterASeekAndReadsBack) {
    GrowingStream stream;
    const uint8_t first[] = {1, 2, 3, 4};
    EXPECT_EQ(stream.Write(first, 4), 4u);
    EXPECT_EQ(stream.Write(first, 0), 0u);
    ASSERT_TRUE(stream.Seek(2, IKRStream::kSeekBegin));
    const uint8_t second[] = {9, 8, 7};
    // Starting at 2, two bytes replace 3 and 4 and the third extends the stream from 4 to 5 bytes.
    EXPECT_EQ(stream.Write(second, 3), 3u);
    EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{1, 2, 9, 8, 7}));
    EXPECT_EQ(stream.Tell(), 5u);
    // Seeks outside the bytes are refused and leave the cursor.
    EXPECT_FALSE(stream.Seek(1, IKRStream::kSeekEnd));
    EXPECT_FALSE(stream.Seek(-6, IKRStream::kSeekEnd));
    EXPECT_EQ(stream.Tell(), 5u);
    // From the end at 5 the cursor goes to 3, leaving two bytes for a read of four.
    ASSERT_TRUE(stream.Seek(-2, IKRStream::kSeekEnd));
    uint8_t read[4] = {};
    EXPECT_EQ(stream.Read(read, 4), 2u);
    EXPECT_EQ(read[0], 8);
    EXPECT_EQ(read[1], 7);
    EXPECT_EQ(stream.Read(read, 4), 0u);
}

} // namespace
