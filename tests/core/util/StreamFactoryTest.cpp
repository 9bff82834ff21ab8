/*
 * Checks that StreamFactory hands out working file and memory streams, and that they stay usable
 * when there is nothing behind them. TextFile stands in for a platform file, so a test can watch
 * through a bool when the stream lets go of it. The memory tests give a size and a granularity,
 * then probe the block's length, alignment and refusal cases. A stream from the factory goes back
 * through DeleteStream on the same factory.
 */
#include "core/util/StreamFactory.h"
#include "core/platform/FileServiceCodes.h"
#include "core/platform/IFileStream.h"
#include "core/util/IKRStream.h"
#include "core/util/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace {

// A file of fixed text that notes when it is closed.
class TextFile final : public IFileStream {
public:
    TextFile(std::string text, bool& closed) : m_text(std::move(text)), m_closed(closed) {}
    ~TextFile() override { m_closed = true; }

    bool IsOpen() const override { return true; }
    // A read past the end is shortened, not failed: with 9 characters and the position at 4,
    // asking for 8 gives 5. At the end it gives 0 bytes and still reports success.
    int32_t Read(void* buffer, uint32_t count, uint32_t& bytesRead) override {
        const size_t left = m_text.size() - m_position;
        bytesRead = static_cast<uint32_t>(count < left ? count : left);
        std::memcpy(buffer, m_text.data() + m_position, bytesRead);
        m_position += bytesRead;
        return kFileStatusSuccess;
    }
    int32_t Write(const void* /*buffer*/, uint32_t /*count*/, uint32_t& bytesWritten) override {
        bytesWritten = 0;
        return kFileStatusFailure;
    }
    int32_t Seek(int32_t distance, int32_t origin) override {
        const size_t base = origin == kFileSeekBegin ? 0
                            : origin == kFileSeekEnd ? m_text.size()
                                                     : m_position;
        // A negative distance wraps when cast to size_t, and the unsigned addition wraps back:
        // base 9 with distance -4 gives 5.
        m_position = base + static_cast<size_t>(distance);
        return kFileStatusSuccess;
    }
    int32_t Tell(uint32_t& position) override {
        position = static_cast<uint32_t>(m_position);
        return kFileStatusSuccess;
    }

private:
    std::string m_text;
    size_t m_position = 0;
    // Refers to the test's own flag, which must outlive the file because the destructor writes to
    // it.
    bool& m_closed;
};

} // namespace

TEST(StreamFactory, FileStreamOwnsItsFile) {
    StreamFactory factory;
    bool closed = false;
    IKRStream* stream = factory.CreateFileStream(new TextFile("park data", closed));
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_EQ(stream->Size(), 9u);
    char out[8] = {};
    EXPECT_EQ(stream->Read(out, 4), 4u);
    EXPECT_EQ(std::string(out, 4), "park");
    EXPECT_EQ(stream->Data(), nullptr);

    EXPECT_FALSE(closed);
    factory.DeleteStream(stream);
    EXPECT_TRUE(closed);
    // Deleting a null stream must be harmless.
    factory.DeleteStream(nullptr);
}

TEST(StreamFactory, WithoutAFileTheStreamAnswersZeroToEverything) {
    StreamFactory factory;
    IKRStream* stream = factory.CreateFileStream(nullptr);
    ASSERT_NE(stream, nullptr);
    // Filled with a marker so that a read which touches the buffer despite returning 0 shows up.
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_EQ(stream->Read(out, 4), 0u);
    EXPECT_EQ(out[0], 'x');
    EXPECT_EQ(stream->Write(out, 4), 0u);
    EXPECT_FALSE(stream->Seek(0, IKRStream::kSeekBegin));
    EXPECT_EQ(stream->Tell(), 0u);
    EXPECT_EQ(stream->Size(), 0u);
    EXPECT_EQ(stream->Data(), nullptr);
    stream->Close();
    EXPECT_FALSE(stream->IsOpen());
    factory.DeleteStream(stream);
}

TEST(StreamFactory, MemoryStreamBlockIsRoundedUpButTheSizeIsNot) {
    struct Case {
        uint32_t size;
        uint32_t granularity;
        uint32_t blockSize;
    };
    // The block is the size rounded up to a multiple of the granularity, which need not be a power
    // of two: 5 by 3 gives 6. Granularity 0 leaves 7 as 7, and an empty stream still has a block
    // of 1 byte.
    const Case cases[] = {
        {10, 1, 10},        {10, 16, 16}, {16, 16, 16}, {17, 16, 32},
        {1000, 4096, 4096}, {0, 8, 1},    {7, 0, 7},    {5, 3, 6},
    };
    StreamFactory factory;
    for (const Case& c : cases) {
        MemoryStream* stream = factory.CreateMemoryStream(c.size, 3, c.granularity);
        ASSERT_NE(stream, nullptr);
        const std::string what = std::to_string(c.size) + " by " + std::to_string(c.granularity);
        EXPECT_TRUE(stream->IsOpen()) << what;
        EXPECT_TRUE(stream->OwnsBlock()) << what;
        EXPECT_EQ(stream->Size(), c.size) << what;
        EXPECT_EQ(stream->Tell(), 0u) << what;
        ASSERT_NE(stream->Data(), nullptr) << what;
        // Blocks start on a 32-byte boundary whatever the size and granularity.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(stream->Data()) % 32, 0u) << what;
        // The sanitizer reports a block shorter than the rounded size.
        std::memset(stream->Data(), 0xAB, c.blockSize);
        factory.DeleteStream(stream);
    }
}

TEST(StreamFactory, MemoryStreamTooLargeForABlockIsClosed) {
    StreamFactory factory;
    // The first is refused by the allocator; the second rounds past 32 bits.
    const uint32_t sizes[][2] = {{0xFFFFFFF0u, 1}, {0xFFFFFF00u, 0x10000000u}};
    // Rounding 0xFFFFFF00 up to a multiple of 0x10000000 gives 0x100000000, one more than a
    // uint32_t can hold. Either failure must still give a stream object, closed and empty, not a
    // null pointer.
    for (const auto& size : sizes) {
        MemoryStream* stream = factory.CreateMemoryStream(size[0], 0, size[1]);
        ASSERT_NE(stream, nullptr);
        EXPECT_FALSE(stream->IsOpen());
        EXPECT_EQ(stream->Size(), 0u);
        EXPECT_EQ(stream->Data(), nullptr);
        char out[4] = {};
        EXPECT_EQ(stream->Read(out, 4), 0u);
        factory.DeleteStream(stream);
    }
}
