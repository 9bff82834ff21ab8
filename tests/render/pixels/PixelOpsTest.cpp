/*
 * Checks pixel functions that work on plain byte arrays described by a format, a size and a pitch,
 * so no device is needed. A texel of the four-channel format lies in memory as blue, green, red,
 * alpha, while colours are given as floats from 0 to 1. Blending, expanding, filling and swapping
 * treat whole images; the texel functions take a texture for its size and a separate pointer to
 * the pixels. A refused call returns false, or 0 from AdjustTexel.
 */
#include "../ral/TextureDescs.h"
#include "render/ral/RALPixelView.h"
#include "render/ral/d3d/RALTextureD3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A description the texel functions can ask for size and channels; no device behind it.
struct TexelTexture {
    explicit TexelTexture(uint32_t width, uint32_t height, RALFormat format = RALFormat::A8R8G8B8)
        : texture(nullptr), pixels(static_cast<size_t>(width) * height * 4, 0) {
        texture.SetDesc(Desc(width, height, format));
    }
    uint8_t* Pixel(uint32_t x, uint32_t y) { return pixels.data() + (y * Pitch() + x * 4); }
    int32_t Pitch() const { return static_cast<int32_t>(texture.GetDesc().width * 4); }

    RALTextureD3D texture;
    std::vector<uint8_t> pixels;
};

TEST(PixelOpsTest, MaskThresholdRoundsAndPaintsFromIt) {
    // Two pixels; rows padded to 12 bytes to prove the pitch is used.
    const RALTextureDesc target = Desc(2, 2, RALFormat::A8R8G8B8);
    const RALTextureDesc maskDesc = Desc(2, 2, RALFormat::L8);
    std::vector<uint8_t> pixels(24, 0);
    for (int i = 0; i < 2; ++i) {
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = pixels.data() + i * 12 + x * 4;
            p[0] = 0; // blue
            p[1] = 0;
            p[2] = 0; // red
            p[3] = 9;
        }
    }
    // The third byte of each row is padding: row 0 is 127, 128 and row 1 is 255, 0.
    const uint8_t mask[2 * 3] = {127, 128, 0, 255, 0, 0}; // pitch 3
    const RALColor white{1.0f, 1.0f, 1.0f, 1.0f};
    // The threshold 0.5 becomes 127.5 and rounds up to 128. A mask value equal to it is painted.
    ASSERT_TRUE(RALBlend(pixels.data(), 12, target, mask, 3, maskDesc, 0.5f, white));
    EXPECT_EQ(pixels[0 * 4 + 2], 0); // 127 < 128: left
    EXPECT_EQ(pixels[0 * 4 + 3], 9);
    EXPECT_EQ(pixels[1 * 4 + 2], 128); // about half and half
    EXPECT_EQ(pixels[1 * 4 + 3], 255);
    EXPECT_EQ(pixels[12 + 0], 255); // 255: the colour exactly
    EXPECT_EQ(pixels[12 + 3], 255);
    EXPECT_EQ(pixels[12 + 4 + 3], 9) << "mask 0 below the threshold";
    EXPECT_EQ(pixels[8], 0) << "padding untouched";

    // Threshold 0 paints even a zero mask's alpha, and nothing else.
    std::vector<uint8_t> one(4, 7);
    const uint8_t zero = 0;
    // The negative threshold acts as 0, so the mask value 0 passes. Its weight of 0 leaves the
    // colour bytes at 7, while alpha is still set to 255.
    ASSERT_TRUE(RALBlend(one.data(), 4, Desc(1, 1, RALFormat::A8R8G8B8), &zero, 1,
                         Desc(1, 1, RALFormat::L8), -3.0f, white));
    EXPECT_EQ(one, (std::vector<uint8_t>{7, 7, 7, 255}));
}

TEST(PixelOpsTest, BlendCopiesOnlyRgbSourcesAndChecksShapes) {
    const RALTextureDesc target = Desc(1, 1, RALFormat::A8R8G8B8);
    uint8_t out[4] = {};
    const uint8_t source[4] = {1, 2, 3, 4};
    // The three bytes are copied in the order they have, and alpha is filled in as 255.
    EXPECT_TRUE(RALBlend(out, 4, target, source, 4, Desc(1, 1, RALFormat::R8G8B8), 0, {}));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{1, 2, 3, 255}));
    // An A8R8G8B8 source takes the copy path, which copies only R8G8B8 sources.
    EXPECT_FALSE(RALBlend(out, 4, target, source, 4, Desc(1, 1, RALFormat::A8R8G8B8), 0, {}));
    EXPECT_FALSE(RALBlend(out, 4, target, source, 4, Desc(1, 1, RALFormat::A8), 0, {}));
    // Source and target must have the same size; there is no scaling.
    EXPECT_FALSE(RALBlend(out, 4, target, source, 4, Desc(2, 1, RALFormat::R8G8B8), 0, {}));
    EXPECT_FALSE(
        RALBlend(out, 4, Desc(1, 1, RALFormat::L8), source, 4, Desc(1, 1, RALFormat::L8), 0, {}));
    EXPECT_FALSE(RALBlend(nullptr, 4, target, source, 4, Desc(1, 1, RALFormat::R8G8B8), 0, {}));
}

TEST(PixelOpsTest, ExpandFillAndSwap) {
    const RALTextureDesc desc = Desc(2, 1, RALFormat::A8R8G8B8);
    const uint8_t rgb[6] = {10, 20, 30, 40, 50, 60};
    uint8_t out[8] = {};
    // The input is red, green, blue, so 10 20 30 comes out as 30 20 10 with an alpha of 255. The
    // pitch of 8 is that of the output.
    ASSERT_TRUE(ExpandRGBImage(desc, out, rgb, 8));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
              (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 255}));
    EXPECT_FALSE(ExpandRGBImage(Desc(2, 1, RALFormat::L8), out, rgb, 8));

    RALPixelView view(&desc, out, 8);
    const std::vector<uint8_t> before(out, out + 8);
    // Swapping twice must give back the starting bytes, which also shows that green and alpha are
    // left alone.
    ASSERT_TRUE(view.SwapRedBlue());
    EXPECT_EQ(out[0], 10);
    ASSERT_TRUE(view.SwapRedBlue());
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), before);

    // 0.5 becomes 127.5 and is rounded up to 128, and the red value 1 lands in the third byte.
    ASSERT_TRUE(FillImage({1.0f, 0.5f, 0.0f, 1.0f}, desc, out, 8));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 128, 255, 255}));
    EXPECT_FALSE(FillImage({}, Desc(2, 1, RALFormat::R8G8B8), out, 8));
}

TEST(PixelOpsTest, AdjustTexelRemovesAndRestores) {
    TexelTexture t(2, 2);
    uint8_t* p = t.Pixel(1, 1);
    p[2] = 20;  // red
    p[1] = 240; // green
    p[0] = 100; // blue
    p[3] = 50;  // alpha
    // Positive amounts take away from a channel and negative ones add to it. The result is what
    // was taken minus what was added, in byte steps summed over the channels.
    const RALColor amounts{0.1f, -0.2f, 0.0f, -0.5f};
    const RALColor floors{0.05f, 0.0f, 0.0f, 0.0f};
    // Red: 25 > 20 → 0 (+20). Green: 51 wanted, 15 fits → 255 (−15). Alpha: 127 → 177 (−127).
    EXPECT_EQ(AdjustTexel(&t.texture, t.pixels.data(), t.Pitch(), RALFormat::A8R8G8B8, 1, 1,
                          amounts, floors, nullptr),
              20 - 15 - 127);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[0], 100);
    EXPECT_EQ(p[3], 177);

    // Removal that leaves less than the floor takes the rest too.
    p[2] = 100;
    // 0.2 takes 51 of 100 and would leave 49. The floor of 0.3 is about 76, so the remaining 49 go
    // as well and the result is 100.
    EXPECT_EQ(AdjustTexel(&t.texture, t.pixels.data(), t.Pitch(), RALFormat::A8R8G8B8, 1, 1,
                          {0.2f, 0, 0, 0}, {0.3f, 0, 0, 0}, nullptr),
              100);
    EXPECT_EQ(p[2], 0);

    // A channel above its reference gets nothing back rather than wrapping.
    TexelTexture reference(2, 2);
    reference.Pixel(1, 1)[2] = 30;
    p[2] = 200;
    // The reference limits what can be restored. 200 is already above 30, and the difference must
    // not turn into a negative or wrapped step.
    EXPECT_EQ(AdjustTexel(&t.texture, t.pixels.data(), t.Pitch(), RALFormat::A8R8G8B8, 1, 1,
                          {-1.0f, 0, 0, 0}, {}, reference.pixels.data()),
              0);
    EXPECT_EQ(p[2], 200);
    p[2] = 10;
    // 255 is asked for, but the reference stops it at 30, so 20 are added and the result is -20.
    EXPECT_EQ(AdjustTexel(&t.texture, t.pixels.data(), t.Pitch(), RALFormat::A8R8G8B8, 1, 1,
                          {-1.0f, 0, 0, 0}, {}, reference.pixels.data()),
              -20);
    EXPECT_EQ(p[2], 30);
}

TEST(PixelOpsTest, TexelFunctionsRefuseWhatTheyCannotReach) {
    TexelTexture t(2, 2);
    RALColor color;
    // Outside the texture, and formats without four channels.
    EXPECT_FALSE(SampleTexelColor(&t.texture, t.pixels.data(), t.Pitch(), RALFormat::A8R8G8B8, 2, 0,
                                  &color));
    EXPECT_FALSE(
        WriteTexelColor(&t.texture, t.pixels.data(), t.Pitch(), RALFormat::A8R8G8B8, 0, 5, color));
    for (RALFormat format : {RALFormat::R8G8B8, RALFormat::L8, RALFormat::A8, RALFormat::DXT1}) {
        EXPECT_FALSE(
            SampleTexelColor(&t.texture, t.pixels.data(), t.Pitch(), format, 0, 0, &color));
        // Even the largest amounts change nothing in these formats, and the result is 0.
        EXPECT_EQ(AdjustTexel(&t.texture, t.pixels.data(), t.Pitch(), format, 0, 0, {1, 1, 1, 1},
                              {}, nullptr),
                  0);
    }
    EXPECT_TRUE(std::all_of(t.pixels.begin(), t.pixels.end(), [](uint8_t b) { return b == 0; }));

    // Values past 0..1 are clamped, not wrapped.
    ASSERT_TRUE(WriteTexelColor(&t.texture, t.pixels.data(), t.Pitch(), RALFormat::A8R8G8B8, 1, 0,
                                {2.0f, -1.0f, 0.5f, 1.0f}));
    EXPECT_EQ(std::vector<uint8_t>(t.Pixel(1, 0), t.Pixel(1, 0) + 4),
              (std::vector<uint8_t>{127, 0, 255, 255}));
    ASSERT_TRUE(SampleTexelColor(&t.texture, t.pixels.data(), t.Pitch(), RALFormat::A8R8G8B8, 1, 0,
                                 &color));
    EXPECT_FLOAT_EQ(color.r, 1.0f);
    // Reading divides the byte by 255, so the 0.5 written comes back as about 0.498.
    EXPECT_FLOAT_EQ(color.b, 127.0f / 255.0f);
}

} // namespace
