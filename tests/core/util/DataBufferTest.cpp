/*
 * Checks how a buffer takes in a whole stream: it reads the size the stream claims into a
 * zero-padded block and reports success when all of it came. A memory stream supplies real bytes,
 * while a stub stream can deliver less than it claims, be closed, or claim an impossible size. The
 * cases also pin down what the buffer holds after a failure, a second read or Clear.
 */
#include "core/util/DataBuffer.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Claims a size and then delivers fewer bytes, as a truncated or failing file does.
class ShortStream final : public IKRStream {
public:
    ShortStream(uint32_t claimed, uint32_t delivered) : m_claimed(claimed), m_left(delivered) {}

    bool IsOpen() const override { return open; }
    // Hands out bytes until m_left is used up, then returns 0. With 100 claimed and 60 delivered,
    // a request for 100 gets 60 and later ones get nothing.
    uint32_t Read(void* destination, uint32_t count) override {
        const uint32_t n = std::min(count, m_left);
        std::memset(destination, 'd', n);
        m_left -= n;
        return n;
    }
    uint32_t Write(const void* /*source*/, uint32_t /*count*/) override { return 0; }
    bool Seek(int32_t /*offset*/, int32_t /*origin*/) override { return false; }
    uint32_t Tell() override { return 0; }
    void Close() override {}
    uint32_t Size() override { return m_claimed; }
    uint8_t* Data() override { return nullptr; }

    bool open = true;

private:
    uint32_t m_claimed;
    uint32_t m_left;
};

// blockSize counts from the start of the block, not from the tail, so the range checked is from up
// to but not including blockSize.
bool TailIsZero(const DataBuffer& buffer, uint32_t from, uint32_t blockSize) {
    const uint8_t* data = buffer.GetData();
    return std::all_of(data + from, data + blockSize, [](uint8_t b) { return b == 0; });
}

} // namespace

TEST(DataBuffer, ReadsAWholeMemoryStreamIntoAnAlignedPaddedBlock) {
    std::string text = "<Park name=\"Ambervale\"/>";
    // size() leaves out the terminator, so the zero that ends the string below has to come from
    // the padding.
    MemoryStream stream(static_cast<uint32_t>(text.size()), text.data());
    DataBuffer buffer;
    ASSERT_TRUE(buffer.ReadFrom(stream, 0));
    const auto size = static_cast<uint32_t>(text.size());
    EXPECT_EQ(buffer.GetBytesRead(), size);
    ASSERT_NE(buffer.GetData(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 32, 0u);
    EXPECT_EQ(std::memcmp(buffer.GetData(), text.data(), size), 0);
    // The padding is there and zero, so the data also reads as a terminated string.
    EXPECT_TRUE(TailIsZero(buffer, size, size + DataBuffer::kPadding));
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.GetData()), text.c_str());
}

TEST(DataBuffer, ShortReadFailsAndKeepsWhatCame) {
    ShortStream stream(100, 60);
    DataBuffer buffer;
    EXPECT_FALSE(buffer.ReadFrom(stream, 0));
    EXPECT_EQ(buffer.GetBytesRead(), 60u);
    ASSERT_NE(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetData()[59], 'd');
    // The 40 bytes that never came are zero as well, not just the padding behind them.
    EXPECT_TRUE(TailIsZero(buffer, 60, 100 + DataBuffer::kPadding));
}

TEST(DataBuffer, ReadsFromTheCurrentPosition) {
    char bytes[] = "0123456789";
    MemoryStream stream(10, bytes);
    ASSERT_TRUE(stream.Seek(4, IKRStream::kSeekBegin));
    DataBuffer buffer;
    // The buffer expects the stream's full 10 bytes, but from position 4 only 6 remain. That makes
    // it a short read, though the 6 bytes are kept and terminated.
    EXPECT_FALSE(buffer.ReadFrom(stream, 0));
    EXPECT_EQ(buffer.GetBytesRead(), 6u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetData())), "456789");
}

TEST(DataBuffer, StreamThatIsNotOpenIsAFailedRead) {
    ShortStream stream(0, 0);
    stream.open = false;
    DataBuffer buffer;
    // A closed stream fails and leaves no block, while the same size of 0 on an open stream below
    // succeeds with a block of padding alone.
    EXPECT_FALSE(buffer.ReadFrom(stream, 0));
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetBytesRead(), 0u);

    // An open but empty stream is a complete read of nothing.
    stream.open = true;
    EXPECT_TRUE(buffer.ReadFrom(stream, 0));
    ASSERT_NE(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetBytesRead(), 0u);
    EXPECT_TRUE(TailIsZero(buffer, 0, DataBuffer::kPadding));
}

TEST(DataBuffer, RefusesASizeTooLargeForABlock) {
    // This size is 15 below the 32-bit maximum, so adding room for padding and alignment could
    // wrap round to a tiny request.
    ShortStream stream(0xFFFFFFF0u, 0);
    DataBuffer buffer;
    EXPECT_FALSE(buffer.ReadFrom(stream, 0));
    EXPECT_EQ(buffer.GetData(), nullptr);
}

TEST(DataBuffer, ReadingAgainReplacesTheBlock) {
    char first[] = "first block";
    char second[] = "two";
    MemoryStream one(sizeof first - 1, first);
    MemoryStream two(sizeof second - 1, second);
    DataBuffer buffer;
    ASSERT_TRUE(buffer.ReadFrom(one, 0));
    // The first block must be freed here, or the leak checker reports it.
    ASSERT_TRUE(buffer.ReadFrom(two, 0));
    EXPECT_EQ(buffer.GetBytesRead(), 3u);
    // Old bytes left in place would make this read "twost block".
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.GetData()), "two");

    buffer.Clear();
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_EQ(buffer.GetBytesRead(), 0u);
}
