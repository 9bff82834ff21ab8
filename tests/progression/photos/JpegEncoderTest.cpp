#include "PhotoTestSupport.h"

#include "progression/userfiles/JpegEncoder.h"

#include <gtest/gtest.h>

#include <jpeglib.h>

#include <memory>
#include <vector>

using namespace photo_test;

namespace {

// Windows of a fixed size that are all accepted, collected into one stream; records what the
// encoder asked.
class GrowingSink final : public IJpegSink {
public:
    explicit GrowingSink(uint32_t window) : m_window(window) {}
    uint8_t* GetWindow(uint32_t& size) override {
        ++windows;
        size = static_cast<uint32_t>(m_window.size());
        return m_window.data();
    }
    bool Commit(uint32_t count) override {
        commits.push_back(count);
        bytes.insert(bytes.end(), m_window.begin(), m_window.begin() + count);
        return true;
    }
    std::vector<uint8_t> m_window;
    std::vector<uint32_t> commits;
    std::vector<uint8_t> bytes;
    int windows = 0;
};

// One window; counts the attempts (each asks for the window once).
class CountingWindow final : public IJpegSink {
public:
    explicit CountingWindow(uint32_t size) : m_sink(size) {}
    uint8_t* GetWindow(uint32_t& size) override {
        ++attempts;
        return m_sink.GetWindow(size);
    }
    bool Commit(uint32_t count) override { return m_sink.Commit(count); }
    FixedWindowSink m_sink;
    int attempts = 0;
};

TEST(JpegEncoderTest, NoisyPhotoStepsQualityDownUntilItFitsTheWindowAndDecodes) {
    const RgbImage noisy(320, 240, true);
    CountingWindow sink(20480);
    const uint32_t written = JpegEncoder(70).Encode(ImageRowReader(noisy), sink);
    ASSERT_GT(written, 0u);
    EXPECT_LE(written, 20480u);
    EXPECT_EQ(written, sink.m_sink.GetCommitted());
    // Noise does not fit at 70: the encoder had to try again.
    EXPECT_GT(sink.attempts, 1);
    EXPECT_TRUE(DecodesAs(sink.m_sink.GetData(), written, 320, 240));

    // A smooth picture fits at once.
    CountingWindow smooth(20480);
    EXPECT_GT(JpegEncoder(70).Encode(ImageRowReader(RgbImage(320, 240, false)), smooth), 0u);
    EXPECT_EQ(smooth.attempts, 1);
}

TEST(JpegEncoderTest, AWindowTooSmallEvenAtQualityZeroGivesZeroAfterTheLastAttempt) {
    struct Case {
        int32_t quality;
        int attempts;
    };
    // 70, 65, ..., 0; 72, ..., 2, -3: the attempt at the first quality of 0 or below is the last.
    for (const Case& c : {Case{70, 15}, Case{72, 16}, Case{0, 1}, Case{-4, 1}}) {
        CountingWindow sink(100);
        EXPECT_EQ(JpegEncoder(c.quality).Encode(ImageRowReader(RgbImage(64, 64, true)), sink), 0u);
        EXPECT_EQ(sink.attempts, c.attempts) << c.quality;
    }
}

TEST(JpegEncoderTest, AcceptingSinkTakesFullWindowsThenTheRestAndTheStreamDecodes) {
    const RgbImage noisy(256, 256, true);
    GrowingSink sink(32768);
    const uint32_t written = JpegEncoder(80).Encode(ImageRowReader(noisy), sink);
    ASSERT_GT(written, 32768u);
    ASSERT_EQ(sink.bytes.size(), written);
    for (size_t i = 0; i + 1 < sink.commits.size(); ++i) {
        EXPECT_EQ(sink.commits[i], 32768u);
    }
    EXPECT_TRUE(DecodesAs(sink.bytes.data(), sink.bytes.size(), 256, 256));
}

TEST(JpegEncoderTest, PictureWithoutPixelsIsRefusedUntouched) {
    for (const auto& [width, height] : {std::pair{0u, 240u}, std::pair{320u, 0u}}) {
        GrowingSink sink(32768);
        EXPECT_EQ(JpegEncoder(70).Encode(ImageRowReader(RgbImage(width, height, false)), sink), 0u);
        EXPECT_EQ(sink.windows, 0);
    }
}

TEST(JpegEncoderTest, FactoryEncodersAppendAPhotoWithinTheLargestPhotoSize) {
    uint32_t maxBytes = 20480;
    PhotoJpegEncoderFactory factory(&maxBytes);
    std::unique_ptr<IJpegEncoder> encoder(factory.Create(70));
    ASSERT_NE(encoder, nullptr);
    const RgbImage noisy(320, 240, true);
    ByteBuffer out(20480, kPhotoAllocationLabel);
    ASSERT_TRUE(encoder->Encode(ImageRowReader(noisy), out));
    EXPECT_LE(out.GetSize(), 20480u);
    EXPECT_TRUE(DecodesAs(out.GetData(), out.GetSize(), 320, 240));
    // The size is read at each encoding: a window nothing fits in fails and appends nothing.
    maxBytes = 64;
    ByteBuffer none(64, kPhotoAllocationLabel);
    EXPECT_FALSE(encoder->Encode(ImageRowReader(noisy), none));
    EXPECT_EQ(none.GetSize(), 0u);
}

} // namespace
