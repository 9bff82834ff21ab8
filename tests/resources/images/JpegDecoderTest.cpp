/*
 * Checks JpegDecoder against JPEG files that the tests encode in memory. BlockSource feeds a file
 * to the decoder in pieces of a chosen size and logs how many bytes it reports as used, while
 * RecordingTarget stores the pixels it writes and how often it wrote them. Decode answers the
 * number of bytes used, or 0 for a refusal, so most tests compare that answer first and then look
 * at the target. Damaged and oversized inputs are made by editing the bytes of a good file, and a
 * refusal has to leave the target without a single write.
 */
#include "JpegTestImages.h"

#include "resources/images/JpegDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

namespace {

using amv_test::EncodeJpeg;
using amv_test::kQuadrantColours;
using amv_test::QuadrantPicture;

// Hands out a buffer in blocks of a fixed size and checks what the decoder reports.
class BlockSource final : public IJpegDataSource {
public:
    // Keeps a reference to the bytes, so the vector has to outlive the source. A block size of 0
    // would hand out empty blocks and never move on.
    BlockSource(const std::vector<uint8_t>& bytes, size_t blockSize)
        : m_bytes(bytes), m_blockSize(blockSize) {}

    // Does not move the read position, so repeated calls give the same block until Consume is
    // called. Ten bytes in blocks of 7 come out as 7, then 3, then a block of size 0.
    const uint8_t* GetBlock(uint32_t& size) override {
        size = static_cast<uint32_t>(std::min(m_blockSize, m_bytes.size() - m_at));
        return m_bytes.data() + m_at;
    }
    // Moves on by the whole block whatever count says; count is just checked and logged. A decoder
    // that stops early in a block therefore reports fewer bytes than the source steps over, which
    // is how bytes after the end marker show up. The answer tells whether data is left.
    bool Consume(uint32_t count) override {
        uint32_t size = 0;
        GetBlock(size);
        EXPECT_LE(count, size) << "reported more than the block held";
        consumes.push_back(count);
        m_at = std::min(m_bytes.size(), m_at + size);
        return m_at < m_bytes.size();
    }

    std::vector<uint32_t> consumes;

private:
    const std::vector<uint8_t>& m_bytes;
    size_t m_blockSize;
    size_t m_at = 0;
};

// Its low byte, the alpha, is 0x78, so no opaque pixel can be mistaken for an untouched one.
constexpr uint32_t kUntouched = 0x12345678;

// Packs R G B A into one number per pixel; counts every set, inside and outside.
class RecordingTarget final : public IJpegTargetImage {
public:
    // The counters take their length from pixels, so pixels has to stay declared before sets:
    // members are initialised in declaration order.
    RecordingTarget(uint32_t width, uint32_t height)
        : m_width(width), m_height(height), pixels(static_cast<size_t>(width) * height, kUntouched),
          sets(pixels.size(), 0) {}

    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    void SetPixel(uint32_t x, uint32_t y, uint8_t red, uint8_t green, uint8_t blue,
                  uint8_t alpha) override {
        // A write outside the target is counted instead of stored, so a test can report it without
        // memory being overrun.
        if (x >= m_width || y >= m_height) {
            ++outside;
            return;
        }
        const size_t at = static_cast<size_t>(y) * m_width + x;
        // Red ends up in the top byte and alpha in the lowest, so opaque black reads 0x000000FF.
        pixels[at] =
            (uint32_t{red} << 24) | (uint32_t{green} << 16) | (uint32_t{blue} << 8) | alpha;
        ++sets[at];
    }
    uint32_t At(uint32_t x, uint32_t y) const {
        return pixels[static_cast<size_t>(y) * m_width + x];
    }

    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint32_t> pixels;
    // A count per pixel, not a flag, so that a pixel written twice can be told from one written
    // once.
    std::vector<int> sets;
    int outside = 0;
};

// Whether a packed pixel is the quadrant's colour within JPEG's error, fully opaque.
bool NearQuadrant(uint32_t pixel, int quadrant) {
    const int channels[3] = {static_cast<int>(pixel >> 24), static_cast<int>((pixel >> 16) & 255),
                             static_cast<int>((pixel >> 8) & 255)};
    for (int c = 0; c < 3; ++c) {
        // Each channel may be off by up to 12 on its own; alpha below has no such margin, as JPEG
        // does not carry it.
        if (std::abs(channels[c] - kQuadrantColours[quadrant][c]) > 12) {
            return false;
        }
    }
    return (pixel & 255) == 255;
}

std::vector<uint8_t> QuadrantJpeg(uint32_t width, uint32_t height) {
    return EncodeJpeg(width, height, QuadrantPicture(width, height));
}

// The file with an application segment of filler after its start marker, which the library
// skips rather than reads.
std::vector<uint8_t> WithSkippedSegment(const std::vector<uint8_t>& file, uint16_t payload) {
    // The first two bytes are the start marker, which has to stay in front of the new segment.
    std::vector<uint8_t> out(file.begin(), file.begin() + 2);
    // The length field counts its own two bytes but not the marker. A payload of 1000 gives 1002
    // here and makes the file 1004 bytes longer. Payloads above 65533 would wrap the 16-bit value.
    const uint16_t length = payload + 2;
    out.insert(out.end(),
               {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 255)});
    out.insert(out.end(), payload, 0xA5);
    out.insert(out.end(), file.begin() + 2, file.end());
    return out;
}

TEST(JpegDecoderTest, LargePictureIsShrunkWhileDecodingAndFillsTheTargetExactly) {
    const std::vector<uint8_t> file = QuadrantJpeg(1024, 1024);
    BlockSource source(file, file.size());
    RecordingTarget target(256, 256);
    JpegDecoder decoder;

    // 1024 / 256 is 4, so the picture comes out at a quarter of its size, exactly as large as the
    // target.
    EXPECT_EQ(decoder.Decode(source, target), file.size());

    EXPECT_EQ(target.outside, 0);
    // One write per pixel means neither gaps nor rows delivered twice.
    EXPECT_TRUE(std::all_of(target.sets.begin(), target.sets.end(), [](int n) { return n == 1; }));
    // Quadrants are numbered left to right, then top to bottom; the samples here and below stay
    // away from the inner borders, where the colours blend.
    EXPECT_TRUE(NearQuadrant(target.At(64, 64), 0));
    EXPECT_TRUE(NearQuadrant(target.At(191, 64), 1));
    EXPECT_TRUE(NearQuadrant(target.At(64, 191), 2));
    EXPECT_TRUE(NearQuadrant(target.At(255, 255), 3));
}

TEST(JpegDecoderTest, SmallPictureDecodesAtFullSizeWithBlackPastItsWidth) {
    const std::vector<uint8_t> file = QuadrantJpeg(100, 100);
    BlockSource source(file, file.size());
    RecordingTarget target(256, 256);

    EXPECT_EQ(JpegDecoder().Decode(source, target), file.size());

    EXPECT_TRUE(NearQuadrant(target.At(10, 10), 0));
    EXPECT_TRUE(NearQuadrant(target.At(99, 99), 3));
    for (uint32_t y = 0; y < 256; ++y) {
        for (uint32_t x = 100; x < 256; ++x) {
            // Rows that the picture has are filled up to the target's width with opaque black,
            // while rows below the picture are not written at all. So (150, 50) is black and (150,
            // 150) still holds the marker value.
            const uint32_t expected = y < 100 ? 0x000000FFu : kUntouched;
            ASSERT_EQ(target.At(x, y), expected) << x << "," << y;
        }
        // Column 0 lies inside the picture, so it is written down to row 99 and untouched from row
        // 100 on.
        ASSERT_EQ(target.At(0, y) == kUntouched, y >= 100) << y;
    }
}

TEST(JpegDecoderTest, DenominatorIsTheLargerRatioReducedToWhatTheLibraryCanShrinkBy) {
    struct Case {
        uint32_t imageWidth, imageHeight, targetWidth, targetHeight, denominator;
    };
    // The larger of the two ratios is rounded down to 1, 2, 4 or 8. 1024 / 300 is about 3.4 and
    // gives 2, 700 / 100 is 7 and gives 4, 4096 / 256 is 16 and stops at 8, and a picture smaller
    // than its target gives 1. The last case has a target width of 0, which has to answer 8
    // instead of dividing by zero.
    const Case cases[] = {
        {1024, 1024, 256, 256, 4}, {100, 100, 256, 256, 1}, {1024, 1024, 300, 300, 2},
        {1024, 1024, 100, 100, 8}, {4096, 64, 256, 256, 8}, {64, 1024, 256, 128, 8},
        {1024, 768, 320, 240, 2},  {960, 720, 320, 240, 2}, {1280, 960, 320, 240, 4},
        {700, 700, 100, 100, 4},   {5, 5, 0, 10, 8},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JpegDecoder::ScaleDenominator(c.imageWidth, c.imageHeight, c.targetWidth,
                                                c.targetHeight),
                  c.denominator)
            << c.imageWidth << "x" << c.imageHeight << " -> " << c.targetWidth << "x"
            << c.targetHeight;
    }
    // A wide picture: the width decides, and only its shrunk rows are written.
    const std::vector<uint8_t> file = QuadrantJpeg(1024, 64);
    BlockSource source(file, file.size());
    RecordingTarget target(256, 256);
    ASSERT_NE(JpegDecoder().Decode(source, target), 0u);
    // Width gives 1024 / 256 = 4, so the height shrinks from 64 to 16 rows. Row 16 is the first
    // that must stay untouched.
    EXPECT_EQ(std::count(target.sets.begin(), target.sets.end(), 1), 256 * 16);
    EXPECT_EQ(target.At(0, 16), kUntouched);
}

TEST(JpegDecoderTest, BlockSizeChangesNeitherPixelsNorTheConsumedCount) {
    const std::vector<uint8_t> plain = QuadrantJpeg(64, 48);
    std::vector<uint8_t> trailing = plain;
    trailing.insert(trailing.end(), 100, 0x5A);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        // Bytes after the end marker do not count as used, while a skipped segment does: 2 bytes
        // of marker, 2 of length and 1000 of payload.
        size_t expected;
    } files[] = {
        {"plain", plain, plain.size()},
        {"skipped segment", WithSkippedSegment(plain, 1000), plain.size() + 1004},
        {"bytes after the end", trailing, plain.size()},
    };
    for (const auto& f : files) {
        std::vector<uint32_t> reference;
        // The whole file in one block comes first and supplies the reference picture. Blocks of 7
        // and 1 split markers, lengths and the skipped segment over many blocks, so the decoder
        // has to carry its state from one block to the next.
        for (size_t blockSize : {f.file.size(), size_t{4096}, size_t{7}, size_t{1}}) {
            BlockSource source(f.file, blockSize);
            RecordingTarget target(64, 48);
            EXPECT_EQ(JpegDecoder().Decode(source, target), f.expected)
                << f.name << ", blocks of " << blockSize;
            // The counts reported block by block have to add up to what Decode answers, also when
            // the last block is used in part.
            EXPECT_EQ(std::accumulate(source.consumes.begin(), source.consumes.end(), size_t{0}),
                      f.expected)
                << f.name << ", blocks of " << blockSize;
            if (reference.empty()) {
                reference = target.pixels;
            }
            EXPECT_EQ(target.pixels, reference) << f.name << ", blocks of " << blockSize;
        }
    }
}

// A picture whose data ends before its last row would be finished in grey at full cost: it is
// refused, whether the data runs out or an end marker comes early. Data that ends after the
// last row only lacks its end marker and still decodes.
TEST(JpegDecoderTest, DataThatEndsBeforeTheLastRowIsRefused) {
    const std::vector<uint8_t> file = QuadrantJpeg(512, 512);
    // Three fifths of the bytes keep the headers whole and end inside the picture data.
    const std::vector<uint8_t> cut(file.begin(),
                                   file.begin() + static_cast<long>(file.size() * 3 / 5));
    std::vector<uint8_t> early = cut;
    // FF D9 is the end marker, so this file is properly closed but still short of rows.
    early.insert(early.end(), {0xFF, 0xD9});
    const std::vector<uint8_t> noEnd(file.begin(), file.end() - 2);
    const struct {
        const char* name;
        // A reference, so the vectors named in the table have to outlive it; a temporary bound in
        // the braces lives as long as the table itself.
        const std::vector<uint8_t>& bytes;
        size_t answer;
    } cases[] = {
        {"data runs out", cut, 0},
        {"end marker inside the picture", early, 0},
        {"no data after the scan header", amv_test::EndAfterFirstScanHeader(file), 0},
        {"no end marker after the last row", noEnd, noEnd.size()},
    };
    for (const auto& c : cases) {
        for (size_t blockSize : {c.bytes.size(), size_t{1}}) {
            SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << blockSize);
            BlockSource source(c.bytes, blockSize);
            RecordingTarget target(512, 512);
            EXPECT_EQ(JpegDecoder().Decode(source, target), c.answer);
            // (500, 500) is close to the last row, so its colour shows that real data, not grey
            // filler, reached the bottom of the picture.
            if (c.answer != 0) {
                EXPECT_TRUE(NearQuadrant(target.At(500, 500), 3));
            }
        }
    }
}

// Small files that claim pictures past the budget: refused from the header alone, before the
// library sets aside memory for them or decodes a row.
TEST(JpegDecoderTest, PicturesPastTheImageBudgetAreRefusedUnread) {
    const std::vector<uint8_t> small = QuadrantJpeg(16, 16);
    const std::vector<uint8_t> progressive =
        EncodeJpeg(16, 16, QuadrantPicture(16, 16), 90, 3, true);
    // 16384 x 16384 at four bytes a pixel is 1 GiB. 65500 x 8 needs about 2 MB, so there the edge
    // alone causes the refusal. 16384 x 8192 takes exactly 512 MiB and is refused because the
    // coefficients come on top.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        // Four bytes a pixel past 512 MiB.
        {"16384 x 16384", amv_test::WithClaimedSize(small, 16384, 16384)},
        {"edge past 16384", amv_test::WithClaimedSize(small, 65500, 8)},
        // 512 MiB of picture and 384 MiB of coefficients for the progressive scans.
        {"progressive 16384 x 8192", amv_test::WithClaimedSize(progressive, 16384, 8192)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JpegImageInfo info;
        BlockSource header(c.bytes, c.bytes.size());
        // Reading the header has to succeed for these files, since the budget is applied by Decode
        // and not by ReadHeader.
        EXPECT_TRUE(JpegDecoder().ReadHeader(header, info));
        // A new source, because reading the header may already have moved the first one on.
        BlockSource source(c.bytes, c.bytes.size());
        RecordingTarget target(64, 64);
        EXPECT_EQ(JpegDecoder().Decode(source, target), 0u);
        EXPECT_EQ(std::count(target.sets.begin(), target.sets.end(), 0),
                  static_cast<long>(target.sets.size()));
    }
    // Within the budget a progressive picture decodes.
    BlockSource source(progressive, 7);
    RecordingTarget target(16, 16);
    EXPECT_EQ(JpegDecoder().Decode(source, target), progressive.size());
    EXPECT_TRUE(NearQuadrant(target.At(12, 12), 3));
}

TEST(JpegDecoderTest, DataTheLibraryRefusesAnswersZeroAndSetsNothing) {
    const std::vector<uint8_t> file = QuadrantJpeg(32, 32);
    std::vector<uint8_t> noWidth = file;
    // The frame header's width (after its marker, length, precision and height).
    for (size_t i = 0; i + 8 < noWidth.size(); ++i) {
        // FF C0 opens a baseline frame header. Counted from the marker, the length is at 2, the
        // precision at 4, the height at 5 and the width at 7 and 8.
        if (noWidth[i] == 0xFF && noWidth[i + 1] == 0xC0) {
            noWidth[i + 7] = 0;
            noWidth[i + 8] = 0;
            break;
        }
    }
    std::vector<uint8_t> badTable = file;
    for (size_t i = 0; i + 4 < badTable.size(); ++i) {
        // FF C4 opens a Huffman table segment; after its two length bytes comes the byte that
        // holds the class and id.
        if (badTable[i] == 0xFF && badTable[i + 1] == 0xC4) {
            badTable[i + 4] = 0x7F; // a table class and id that do not exist
            break;
        }
    }
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        {"start marker only", {0xFF, 0xD8}},
        {"header without a frame", std::vector<uint8_t>(file.begin(), file.begin() + 30)},
        {"zero width", noWidth},
        {"broken Huffman table", badTable},
    };
    for (const auto& c : cases) {
        // The empty file would otherwise ask for blocks of size 0; with at least 1, both passes
        // use a valid size.
        for (size_t blockSize : {std::max<size_t>(c.bytes.size(), 1), size_t{1}}) {
            BlockSource source(c.bytes, blockSize);
            RecordingTarget target(32, 32);
            EXPECT_EQ(JpegDecoder().Decode(source, target), 0u) << c.name;
            // All counters still at 0 means the refusal came before any row reached the target.
            EXPECT_EQ(std::count(target.sets.begin(), target.sets.end(), 0),
                      static_cast<long>(target.sets.size()))
                << c.name;
        }
    }
}

TEST(JpegDecoderTest, ReadHeaderGivesTheSizeAlone) {
    const std::vector<uint8_t> file = QuadrantJpeg(320, 240);
    BlockSource source(file, 16);
    JpegImageInfo info;
    // Both fields are preset so that the checks can tell them apart: spare has to survive the
    // call, and flags has to be cleared.
    info.spare = 77;
    info.flags = 5;
    ASSERT_TRUE(JpegDecoder().ReadHeader(source, info));
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.height, 240u);
    EXPECT_EQ(info.spare, 77u);
    EXPECT_EQ(info.flags, 0u);

    const std::vector<uint8_t> garbage = {1, 2, 3, 4};
    BlockSource bad(garbage, 4);
    EXPECT_FALSE(JpegDecoder().ReadHeader(bad, info));
}

TEST(JpegDecoderTest, GreyPicturesComeOutGreyAndAMemorySourceHandsOutOneBuffer) {
    // The last argument asks for a single component, so the file holds no colour.
    const std::vector<uint8_t> file = EncodeJpeg(16, 16, QuadrantPicture(16, 16), 95, 1);
    JpegMemorySource source(file.data(), static_cast<uint32_t>(file.size()));
    RecordingTarget target(16, 16);
    EXPECT_EQ(JpegDecoder().Decode(source, target), file.size());
    EXPECT_EQ(source.GetConsumed(), file.size());
    const uint32_t pixel = target.At(2, 2);
    EXPECT_NEAR(static_cast<int>(pixel >> 24), 220, 6);
    // Red, green and blue have to be equal to the bit, since they all come from the one component;
    // the margin above is for the brightness alone.
    EXPECT_EQ((pixel >> 24) & 255, (pixel >> 16) & 255);
    EXPECT_EQ((pixel >> 24) & 255, (pixel >> 8) & 255);
}

} // namespace
