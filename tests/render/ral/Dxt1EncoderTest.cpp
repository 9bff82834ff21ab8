#include "render/ral/RALDXT1Encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Block = std::array<uint8_t, 8>;
using Pixels = std::array<uint8_t, 64>;

Pixels Flat(uint8_t r, uint8_t g, uint8_t b) {
    Pixels pixels{};
    for (int i = 0; i < 16; ++i) {
        pixels[4 * i] = r;
        pixels[4 * i + 1] = g;
        pixels[4 * i + 2] = b;
        pixels[4 * i + 3] = static_cast<uint8_t>(i * 17);
    }
    return pixels;
}

void SetPixel(Pixels& pixels, int i, uint8_t r, uint8_t g, uint8_t b) {
    pixels[4 * i] = r;
    pixels[4 * i + 1] = g;
    pixels[4 * i + 2] = b;
}

Block Encode(const Pixels& pixels) {
    Block block{};
    RALDXT1Encoder::EncodeBlock(pixels.data(), block.data());
    return block;
}

TEST(Dxt1EncoderTest, GoldenBlocks) {
    // One colour: equal end colours, every distance equal, so every pixel keeps colour 0.
    EXPECT_EQ(Encode(Flat(200, 100, 50)), (Block{0x26, 0xcb, 0x26, 0xcb, 0, 0, 0, 0}));

    // Black and white: both ends pulled in by 255 >> 4 = 15, to 240 and 15.
    Pixels extremes = Flat(255, 255, 255);
    for (int i = 1; i < 16; i += 2) {
        SetPixel(extremes, i, 0, 0, 0);
    }
    EXPECT_EQ(Encode(extremes), (Block{0x9e, 0xf7, 0x61, 0x08, 0x44, 0x44, 0x44, 0x44}));

    // The two blends of the expanded palette (247, 243, 247) and (8, 12, 8).
    Pixels four = Flat(255, 255, 255);
    SetPixel(four, 1, 0, 0, 0);
    SetPixel(four, 2, 167, 166, 167);
    SetPixel(four, 3, 87, 89, 87);
    EXPECT_EQ(Encode(four), (Block{0x9e, 0xf7, 0x61, 0x08, 0xe4, 0, 0, 0}));

    // The fourth byte plays no part.
    Pixels other = four;
    for (int i = 0; i < 16; ++i) {
        other[4 * i + 3] = static_cast<uint8_t>(255 - i);
    }
    EXPECT_EQ(Encode(other), Encode(four));
}

TEST(Dxt1EncoderTest, EncodesWholeImagesBlockByBlock) {
    std::vector<uint8_t> image(64 * 64 * 4, 0);
    // The block at column 1, row 2 is flat (200, 100, 50); the rest black.
    for (int y = 8; y < 12; ++y) {
        for (int x = 4; x < 8; ++x) {
            uint8_t* p = &image[(y * 64 + x) * 4];
            p[0] = 200;
            p[1] = 100;
            p[2] = 50;
        }
    }
    std::vector<uint8_t> out(2048, 0xcd);
    RALDXT1Encoder encoder(64, 64, 0);
    EXPECT_EQ(encoder.ElementSize(), 1u);
    ASSERT_EQ(encoder.Encode(out.data(), static_cast<uint32_t>(out.size()), image.data(), 0),
              2048u);
    const size_t block = (2 * 16 + 1) * 8;
    EXPECT_EQ(out[block], 0x26);
    EXPECT_EQ(out[block + 1], 0xcb);
    EXPECT_EQ(out[0], 0);

    RALDXT1Encoder small(4, 4, 0);
    Block one{};
    EXPECT_EQ(small.Encode(one.data(), 8, Flat(1, 2, 3).data(), 16), 8u);
    EXPECT_EQ(small.Encode(one.data(), 0, Flat(1, 2, 3).data(), 16), 0u);
    // Room too small, or sizes that are no multiple of 4: nothing written.
    EXPECT_EQ(small.Encode(one.data(), 4, Flat(1, 2, 3).data(), 16), 0u);
    RALDXT1Encoder odd(6, 4, 0);
    EXPECT_EQ(odd.Encode(out.data(), 2048, image.data(), 0), 0u);
    EXPECT_EQ(odd.Decode(out.data(), 2048, image.data(), 1), 0u);
    EXPECT_EQ(odd.PassThrough(1, 2, 3), 3u);
}

} // namespace
