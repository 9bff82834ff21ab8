#include "platform/gpu/images/BlockCodec.h"
#include "platform/gpu/images/PixelCodec.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace amv::gpu::test {
namespace {

using Texels = std::array<uint8_t, 64>;

Texels Decode1(const std::array<uint8_t, 8>& block) {
    Texels out{};
    DecodeDxt1Block(block.data(), out.data());
    return out;
}

void ExpectTexel(const Texels& t, int i, int r, int g, int b, int a) {
    SCOPED_TRACE(i);
    EXPECT_EQ(t[4 * i], r);
    EXPECT_EQ(t[4 * i + 1], g);
    EXPECT_EQ(t[4 * i + 2], b);
    EXPECT_EQ(t[4 * i + 3], a);
}

TEST(ImageBlockCodecTest, Dxt1FourAndThreeColourBlocks) {
    // c0 = white (0xffff) > c1 = black: four colours, indices 0 1 2 3 in the first row.
    Texels t = Decode1({0xff, 0xff, 0x00, 0x00, 0xe4, 0, 0, 0});
    ExpectTexel(t, 0, 255, 255, 255, 255);
    ExpectTexel(t, 1, 0, 0, 0, 255);
    ExpectTexel(t, 2, 170, 170, 170, 255);
    ExpectTexel(t, 3, 85, 85, 85, 255);
    ExpectTexel(t, 4, 255, 255, 255, 255); // index 0 for the rest

    // c0 = black <= c1 = pure red: three colours and transparent black.
    t = Decode1({0x00, 0x00, 0x00, 0xf8, 0xe4, 0, 0, 0});
    ExpectTexel(t, 0, 0, 0, 0, 255);
    ExpectTexel(t, 1, 255, 0, 0, 255);
    ExpectTexel(t, 2, 128, 0, 0, 255);
    ExpectTexel(t, 3, 0, 0, 0, 0);
}

TEST(ImageBlockCodecTest, Dxt3AndDxt5Alpha) {
    // DXT3: explicit nibbles 0..15 in texel order; colours always four-colour.
    uint8_t block[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                         0x00, 0x00, 0xff, 0xff, 0,    0,    0,    0};
    Texels t{};
    DecodeDxt3Block(block, t.data());
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(t[4 * i + 3], i * 17);
    }
    // c0 = black < c1 = white would be three-colour in DXT1; here index 3 is a grey.
    block[8 + 4] = 0x03;
    DecodeDxt3Block(block, t.data());
    ExpectTexel(t, 1, 0, 0, 0, 17);
    ExpectTexel(t, 0, 170, 170, 170, 0);

    // DXT5, a0 > a1: eight entries. Indices 0..7 for the first eight texels.
    uint8_t five[16] = {200, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint64_t indices = 0x00fac688ull; // 0,1,2,3,4,5,6,7 in three-bit fields
    for (int b = 0; b < 6; ++b) {
        five[2 + b] = static_cast<uint8_t>(indices >> (8 * b));
    }
    DecodeDxt5Block(five, t.data());
    const int eight[8] = {200, 60, 180, 160, 140, 120, 100, 80};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t[4 * i + 3], eight[i]) << i;
    }
    // a0 <= a1: six entries, then 0 and 255.
    five[0] = 50;
    five[1] = 100;
    DecodeDxt5Block(five, t.data());
    const int six[8] = {50, 100, 60, 70, 80, 90, 0, 255};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(t[4 * i + 3], six[i]) << i;
    }
}

TEST(ImageBlockCodecTest, EncodedBlocksDecodeBack) {
    // Two colours exact in 5-6-5, alpha in two levels: every format keeps them.
    Texels in{};
    for (int i = 0; i < 16; ++i) {
        const bool first = (i % 3) == 0;
        in[4 * i] = first ? 255 : 0;
        in[4 * i + 1] = first ? 0 : 255;
        in[4 * i + 2] = 0;
        in[4 * i + 3] = first ? 255 : 0;
    }
    Texels out{};
    uint8_t block[16];
    EncodeDxt5Block(in.data(), block);
    DecodeDxt5Block(block, out.data());
    EXPECT_EQ(in, out);
    EncodeDxt3Block(in.data(), block);
    DecodeDxt3Block(block, out.data());
    EXPECT_EQ(in, out);

    // DXT1 keeps transparent texels transparent and opaque ones exact.
    EncodeDxt1Block(in.data(), block);
    DecodeDxt1Block(block, out.data());
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        if (in[4 * i + 3] == 0) {
            EXPECT_EQ(out[4 * i + 3], 0);
        } else {
            ExpectTexel(out, i, 255, 0, 0, 255);
        }
    }
    // A flat opaque block stays flat.
    for (int i = 0; i < 16; ++i) {
        in[4 * i] = 66;
        in[4 * i + 1] = 130;
        in[4 * i + 2] = 198;
        in[4 * i + 3] = 255;
    }
    EncodeDxt1Block(in.data(), block);
    DecodeDxt1Block(block, out.data());
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(out[4 * i], 66, 4);
        EXPECT_NEAR(out[4 * i + 1], 130, 2);
        EXPECT_NEAR(out[4 * i + 2], 198, 4);
        EXPECT_EQ(out[4 * i + 3], 255);
    }
}

TEST(ImageBlockCodecTest, BoxDownsampleAveragesPairsAtThinEdges) {
    // 4x1: averages of pairs only, never reads a second row.
    const float row[16] = {0, 0, 0, 0, 1, 1, 1, 1, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0};
    float out[8];
    BoxDownsample(row, 4, 1, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[4], 0.5f);
    EXPECT_FLOAT_EQ(out[5], 0.0f);
    // 2x2 to 1x1.
    const float square[16] = {1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1};
    BoxDownsample(square, 2, 2, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[3], 1.0f);
}

} // namespace
} // namespace amv::gpu::test
