/*
 * Checks how textures are read for shading, from texel addressing and filtering to mip choice,
 * cube faces and decoding. AddressTexel, the block decoders and ReadTexel are called directly on
 * hand-made data, while the device tests bind a texture to a TextureView and call Sample with a
 * SamplerSetup, coordinates and two derivatives. Textures that a test locks itself are unlocked
 * again before they are bound. The coverage test has no fixed colours to expect: it compares one
 * sampling path with two others.
 */
#include "DrawTestSupport.h"

#include "platform/gpu/Texture.h"
#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/shading/TexelDecode.h"
#include "platform/gpu/shading/TextureSampler.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace amv::gpu::test {
namespace {

// A little under half an 8-bit step (1/255 is about 0.0039, this is about 0.0020), so rounding
// noise passes but a channel off by one 8-bit level fails.
constexpr float kTolerance = 1.0f / 512.0f;

void ExpectColour(const float got[4], float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(got[0], r, kTolerance) << what;
    EXPECT_NEAR(got[1], g, kTolerance) << what;
    EXPECT_NEAR(got[2], b, kTolerance) << what;
    EXPECT_NEAR(got[3], a, kTolerance) << what;
}

// The assertion in SetUp is fatal, so when no device can be made the test body is skipped instead
// of running with a null device.
class SamplerTest : public DeviceDrawTest {
protected:
    void SetUp() override { ASSERT_NE(MakeDevice(16, 16), nullptr); }
};

TEST(SamplerAddressing, EveryModeMapsTexelIndicesAsDocumented) {
    struct Case {
        uint32_t mode;
        // -1 means that the index lies outside and the border colour applies.
        int32_t expected[9]; // for i = -6, -5, -1, 0, 3, 4, 5, 8, 9 with 4 texels
    };
    const int64_t indices[9] = {-6, -5, -1, 0, 3, 4, 5, 8, 9};
    // Mirror repeats the edge texel: index 4 gives 3, 5 gives 2, and 8 starts forward again at 0.
    // MirrorOnce reflects about zero and then clamps, so -1 gives 0, while -5 reflects to 4 and
    // stops at 3.
    const Case cases[] = {
        {TextureAddress::Wrap, {2, 3, 3, 0, 3, 0, 1, 0, 1}},
        {TextureAddress::Mirror, {2, 3, 0, 0, 3, 3, 2, 0, 1}},
        {TextureAddress::Clamp, {0, 0, 0, 0, 3, 3, 3, 3, 3}},
        {TextureAddress::Border, {-1, -1, -1, 0, 3, -1, -1, -1, -1}},
        {TextureAddress::MirrorOnce, {3, 3, 0, 0, 3, 3, 3, 3, 3}},
        {99, {2, 3, 3, 0, 3, 0, 1, 0, 1}}, // unknown modes wrap, the default
    };
    for (const Case& c : cases) {
        for (int k = 0; k < 9; ++k) {
            EXPECT_EQ(AddressTexel(c.mode, indices[k], 4), c.expected[k])
                << "mode " << c.mode << " index " << indices[k];
        }
    }
    // Powers of two take a path without division: every size agrees with the plain remainder.
    for (const uint32_t n : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 256u}) {
        const int64_t size = n;
        for (int64_t i = -600; i <= 600; ++i) {
            // The C++ remainder takes the sign of the dividend, so the size is added before a
            // second remainder: for -5 and size 4, -1 becomes 3.
            const int64_t wrap = ((i % size) + size) % size;
            const int64_t twice = ((i % (2 * size)) + 2 * size) % (2 * size);
            // Mirroring repeats after twice the size, and the second half runs backwards: index 5
            // with size 4 gives 8 - 1 - 5 = 2.
            const int64_t mirror = twice < size ? twice : 2 * size - 1 - twice;
            ASSERT_EQ(AddressTexel(TextureAddress::Wrap, i, n), wrap) << n << " " << i;
            ASSERT_EQ(AddressTexel(TextureAddress::Mirror, i, n), mirror) << n << " " << i;
        }
    }
}

TEST_F(SamplerTest, PointLinearBorderAndClampOnKnownTexels) {
    // 4 x 2: top row black, grey, white, red; bottom row all blue.
    const uint32_t top[4] = {0xff000000, 0xff808080, 0xffffffff, 0xffff0000};
    Texture* texture = MakeTexture(
        4, 2, 1, [&](uint32_t, uint32_t x, uint32_t y) { return y == 0 ? top[x] : 0x800000ffu; });
    ASSERT_NE(texture, nullptr);
    TextureView view;
    view.Bind(texture);
    ASSERT_FALSE(view.IsEmpty());
    SamplerSetup sampler;
    sampler.addressU = sampler.addressV = TextureAddress::Clamp;
    const float zero[2] = {0.0f, 0.0f};
    float out[4];

    struct Case {
        uint32_t filter;
        uint32_t address;
        float u, v;
        float r, g, b, a;
        const char* what;
    };
    const float grey = 128.0f / 255.0f;
    const float half = 128.0f / 255.0f; // the bottom row's alpha
    // A coordinate times the size gives a texel position, with centres at halves. Point takes the
    // whole part: 0.375 * 4 = 1.5 is texel 1, and 0.5 * 4 = 2 is already texel 2. Linear first
    // subtracts a half: 0.75 * 4 - 0.5 = 2.5 weighs texels 2 and 3 equally. At v = 0.25 the
    // position is the top row's centre, so the other row gets no weight.
    const Case cases[] = {
        {TextureFilter::Point, TextureAddress::Clamp, 0.375f, 0.25f, grey, grey, grey, 1, "centre"},
        {TextureFilter::Point, TextureAddress::Clamp, 0.4999f, 0.0f, grey, grey, grey, 1, "edge"},
        {TextureFilter::Point, TextureAddress::Clamp, 0.5f, 0.0f, 1, 1, 1, 1, "next texel"},
        {TextureFilter::Point, TextureAddress::Clamp, 0.5f, 0.75f, 0, 0, 1, half, "bottom row"},
        {TextureFilter::Point, TextureAddress::Wrap, 1.125f, 0.25f, 0, 0, 0, 1, "wraps"},
        {TextureFilter::Point, TextureAddress::Clamp, 7.0f, 0.25f, 1, 0, 0, 1, "clamps"},
        // Halfway between the centres of white and red, top row.
        {TextureFilter::Linear, TextureAddress::Clamp, 0.75f, 0.25f, 1, 0.5f, 0.5f, 1, "linear"},
        // Halfway between rows at the grey texel's centre.
        {TextureFilter::Linear, TextureAddress::Clamp, 0.375f, 0.5f, grey * 0.5f, grey * 0.5f,
         (grey + 1) * 0.5f, (1 + half) * 0.5f, "linear rows"},
        // At the left edge, clamp repeats the first texel.
        {TextureFilter::Linear, TextureAddress::Clamp, 0.0f, 0.25f, 0, 0, 0, 1, "clamped edge"},
        // Wrapping blends the last texel into the first.
        {TextureFilter::Linear, TextureAddress::Wrap, 0.0f, 0.25f, 0.5f, 0, 0, 1, "wrapped edge"},
        // Border: outside is the border colour, the edge blends half of it in.
        {TextureFilter::Point, TextureAddress::Border, -0.1f, 0.25f, 0, 1, 0, 0.25f, "border"},
        {TextureFilter::Linear, TextureAddress::Border, 0.0f, 0.25f, 0, 0.5f, 0, 0.625f,
         "border blend"},
    };
    UnpackArgb(0x4000ff00u, sampler.border);
    for (const Case& c : cases) {
        sampler.addressU = sampler.addressV = c.address;
        // Both filters are set alike, so the result does not depend on whether the read counts as
        // magnified or minified.
        sampler.magFilter = sampler.minFilter = c.filter;
        const float coords[3] = {c.u, c.v, 0.0f};
        view.Sample(sampler, coords, zero, zero, out);
        ExpectColour(out, c.r, c.g, c.b, c.a, c.what);
    }

    // Coordinates that are not numbers or are huge never read outside the texture.
    const float odd[][3] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f},
                            {1.0e30f, -1.0e30f, 0.0f},
                            {std::numeric_limits<float>::infinity(), 0.5f, 0.0f}};
    // The filter left by the last case is linear, so neighbouring texels are fetched as well. The
    // results are not compared, because such coordinates have no meaningful colour to expect.
    for (uint32_t address = 1; address <= 5; ++address) {
        sampler.addressU = sampler.addressV = address;
        for (const auto& coords : odd) {
            view.Sample(sampler, coords, zero, zero, out);
        }
    }
}

TEST_F(SamplerTest, MipChainIsPickedByTheDerivativesAndTheSamplerStates) {
    // Each level one solid colour: red, green, blue, white.
    const uint32_t colours[4] = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    Texture* texture =
        MakeTexture(8, 8, 4, [&](uint32_t level, uint32_t, uint32_t) { return colours[level]; });
    ASSERT_NE(texture, nullptr);
    TextureView view;
    view.Bind(texture);
    ASSERT_EQ(view.GetLevelCount(), 4u);
    const float coords[3] = {0.3f, 0.6f, 0.0f};
    float out[4];
    // One pixel step covers 2^lod texels of level 0 (8 texels wide).
    auto derivatives = [](float lod, float du[2], float dv[2]) {
        // For level 1 the step is 2 / 8 = 0.25 of the texture, which is two texels of level 0.
        du[0] = std::exp2(lod) / 8.0f;
        du[1] = 0.0f;
        dv[0] = 0.0f;
        dv[1] = std::exp2(lod) / 8.0f;
    };
    float du[2];
    float dv[2];
    derivatives(1.0f, du, dv);
    EXPECT_NEAR(view.ComputeLod(du, dv), 1.0f, 1e-5f);

    SamplerSetup sampler;
    sampler.mipFilter = TextureFilter::Point;
    struct Case {
        uint32_t mipFilter;
        float lod;
        float bias;
        uint32_t maxMipLevel;
        float r, g, b;
        const char* what;
    };
    // Point rounds to the nearest level, and 0.5 plus a bias of 1 is 1.5, for which level 2 is
    // expected. Linear mixes by the fraction: 1.25 is three quarters green and one quarter blue.
    // maxMipLevel is the index of the most detailed level allowed, so 2 turns a level of 0.2 into
    // blue. Without a mip filter, level 0 is read even at 3.
    const Case cases[] = {
        {TextureFilter::Point, -2.0f, 0.0f, 0, 1, 0, 0, "magnified"},
        {TextureFilter::Point, 1.0f, 0.0f, 0, 0, 1, 0, "level 1"},
        {TextureFilter::Point, 1.4f, 0.0f, 0, 0, 1, 0, "nearest level 1"},
        {TextureFilter::Point, 1.6f, 0.0f, 0, 0, 0, 1, "nearest level 2"},
        {TextureFilter::Point, 9.0f, 0.0f, 0, 1, 1, 1, "past the chain"},
        {TextureFilter::Linear, 1.5f, 0.0f, 0, 0, 0.5f, 0.5f, "between 1 and 2"},
        {TextureFilter::Linear, 1.25f, 0.0f, 0, 0, 0.75f, 0.25f, "a quarter on"},
        {TextureFilter::Point, 0.5f, 1.0f, 0, 0, 0, 1, "bias"},
        {TextureFilter::Point, 0.2f, 0.0f, 2, 0, 0, 1, "largest level 2"},
        {TextureFilter::None, 3.0f, 0.0f, 0, 1, 0, 0, "no mip filter"},
    };
    for (const Case& c : cases) {
        sampler.mipFilter = c.mipFilter;
        sampler.lodBias = c.bias;
        sampler.maxMipLevel = c.maxMipLevel;
        derivatives(c.lod, du, dv);
        view.Sample(sampler, coords, du, dv, out);
        ExpectColour(out, c.r, c.g, c.b, 1.0f, c.what);
    }
}

// AddressV and MagFilter are left alone, so that their defaults, wrap and point, are checked
// together with the states set here.
TEST_F(SamplerTest, SamplerStatesAreReadFromTheDevice) {
    m_device->SetSamplerState(2, SamplerState::AddressU, TextureAddress::Border);
    m_device->SetSamplerState(2, SamplerState::MinFilter, TextureFilter::Linear);
    m_device->SetSamplerState(2, SamplerState::MipFilter, TextureFilter::Point);
    // States are passed as integers, so a float travels as its bit pattern; the exact comparison
    // below relies on it coming back unchanged.
    m_device->SetSamplerState(2, SamplerState::MipMapLodBias, FloatBits(-0.5f));
    m_device->SetSamplerState(2, SamplerState::MaxMipLevel, 3);
    m_device->SetSamplerState(2, SamplerState::BorderColor, 0xff102030u);
    const SamplerSetup s = SamplerSetup::FromDevice(*m_device, 2);
    EXPECT_EQ(s.addressU, TextureAddress::Border);
    EXPECT_EQ(s.addressV, TextureAddress::Wrap);
    EXPECT_EQ(s.magFilter, TextureFilter::Point);
    EXPECT_EQ(s.minFilter, TextureFilter::Linear);
    EXPECT_EQ(s.mipFilter, TextureFilter::Point);
    EXPECT_EQ(s.lodBias, -0.5f);
    EXPECT_EQ(s.maxMipLevel, 3u);
    ExpectColour(s.border, 0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f, 1.0f, "border");
}

TEST(SamplerEmpty, AnUnboundSamplerReadsOpaqueBlack) {
    TextureView view;
    view.Bind(nullptr);
    EXPECT_TRUE(view.IsEmpty());
    const float coords[3] = {0.5f, 0.5f, 0.0f};
    const float zero[2] = {0.0f, 0.0f};
    // Starts with values no colour here has, so an output that Sample left untouched would fail.
    float out[4] = {9, 9, 9, 9};
    view.Sample(SamplerSetup{}, coords, zero, zero, out);
    ExpectColour(out, 0, 0, 0, 1, "empty");
}

TEST_F(SamplerTest, CubeDirectionsPickTheirFaces) {
    CubeTexture* cube = nullptr;
    ASSERT_EQ(m_device->CreateCubeTexture(4, 1, 0, Format::A8R8G8B8, Pool::Managed, &cube),
              Result::Ok);
    m_owned.push_back(cube);
    // Opposite faces have complementary colours, red against cyan for example, so a mistaken sign
    // flips each colour channel.
    const uint32_t faceColours[6] = {0xffff0000, 0xff00ffff, 0xff00ff00,
                                     0xffff00ff, 0xff0000ff, 0xffffff00};
    for (uint32_t face = 0; face < 6; ++face) {
        LockedRect locked;
        ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(face), 0, locked, nullptr, 0), Result::Ok);
        for (int i = 0; i < 16; ++i) {
            std::memcpy(static_cast<uint8_t*>(locked.bits) + i * 4, &faceColours[face], 4);
        }
        cube->UnlockRect(static_cast<CubeFace>(face), 0);
    }
    TextureView view;
    view.Bind(cube);
    ASSERT_TRUE(view.IsCube());
    // One direction per face, in the order +X, -X, +Y, -Y, +Z, -Z. They are not unit vectors: what
    // matters is which component is largest in size, so {0.2, 0.1, -5} picks -Z.
    const float directions[6][3] = {{2, 0.5f, -0.3f}, {-1, 0.2f, 0.1f}, {0.1f, 3, 0.2f},
                                    {0.3f, -1, 0},    {0, 0.4f, 1},     {0.2f, 0.1f, -5}};
    const float zero[2] = {0.0f, 0.0f};
    for (uint32_t face = 0; face < 6; ++face) {
        float out[4];
        view.Sample(SamplerSetup{}, directions[face], zero, zero, out);
        float expected[4];
        UnpackArgb(faceColours[face], expected);
        ExpectColour(out, expected[0], expected[1], expected[2], 1.0f, "face");
    }
}

// 5:6:5 colours of the blocks below.
constexpr uint16_t kRed565 = 0xF800;
constexpr uint16_t kBlue565 = 0x001F;

// Writes an eight-byte colour block: two end points, then two bits for each of 16 texels, with
// texel 0 in the lowest bits. So 0xe4, binary 11 10 01 00, gives the first four texels the codes
// 0, 1, 2 and 3. The order of c0 and c1 as plain numbers chooses the palette in DXT1.
void PutColourBlock(uint8_t* block, uint16_t c0, uint16_t c1, uint32_t codes) {
    std::memcpy(block, &c0, 2);
    std::memcpy(block + 2, &c1, 2);
    std::memcpy(block + 4, &codes, 4);
}

TEST(DxtDecode, Dxt1FourAndThreeColourBlocks) {
    // Codes 0, 1, 2, 3 along the first row, then 3 everywhere else.
    const uint32_t codes = 0xffffffe4u;
    uint8_t block[8];
    uint8_t texels[16][4];

    PutColourBlock(block, kRed565, kBlue565, codes); // c0 > c1: four colours
    DecodeDxt1Block(block, texels);
    // Decoded texels are in B, G, R, A order. Code 2 is two thirds of c0 and one third of c1, so
    // red and blue give red 170 and blue 85; code 3 is the reverse.
    const uint8_t four[4][4] = {
        {0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(texels[i], four[i], 4), 0) << "four-colour code " << i;
    }

    PutColourBlock(block, kBlue565, kRed565, codes); // c0 <= c1: three colours and transparent
    DecodeDxt1Block(block, texels);
    // Code 2 is now the average, 127.5 rounded up to 128, and code 3 is zero in each channel, not
    // just in alpha.
    const uint8_t three[4][4] = {
        {255, 0, 0, 255}, {0, 0, 255, 255}, {128, 0, 128, 255}, {0, 0, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(texels[i], three[i], 4), 0) << "three-colour code " << i;
    }
    EXPECT_EQ(texels[15][3], 0);

    // Equal end points are a three-colour block too.
    PutColourBlock(block, 0x07E0, 0x07E0, 0xffffffffu);
    DecodeDxt1Block(block, texels);
    EXPECT_EQ(texels[5][3], 0);
}

TEST(DxtDecode, Dxt3AndDxt5Alpha) {
    uint8_t block[16] = {};
    uint8_t texels[16][4];
    // DXT3: explicit 4-bit alpha, texel i in nibble i; the colour block never has three colours.
    for (int i = 0; i < 8; ++i) {
        // Texel 2i goes in the low nibble and 2i + 1 in the high one: byte 3 holds 6 and 7 and
        // becomes 0x76.
        block[i] = static_cast<uint8_t>((2 * i) | ((2 * i + 1) << 4));
    }
    // These end points are in the order that would mean three colours in DXT1; DXT3 has to ignore
    // it.
    PutColourBlock(block + 8, kBlue565, kRed565, 0xe4u);
    DecodeDxt3Block(block, texels);
    for (int i = 0; i < 16; ++i) {
        // Multiplying by 17 spreads 4 bits over 8: 15 becomes 255 and 5 becomes 85.
        EXPECT_EQ(texels[i][3], i * 17) << "texel " << i;
    }
    EXPECT_EQ(texels[3][2], 170); // fourth code is a colour here, not transparent
    EXPECT_EQ(texels[3][0], 85);

    // DXT5, eight-value mode (a0 > a1): codes 0..7 on the first eight texels.
    uint8_t five[16] = {};
    five[0] = 210;
    five[1] = 70;
    uint64_t bits = 0;
    for (uint64_t i = 0; i < 8; ++i) {
        // Three bits per texel, texel i getting code i. These fill 24 of the 48 bits, so the
        // remaining eight texels have code 0.
        bits |= i << (3 * i);
    }
    for (int k = 0; k < 6; ++k) {
        five[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
    PutColourBlock(five + 8, kRed565, kBlue565, 0);
    DecodeDxt5Block(five, texels);
    // Codes 0 and 1 are the end points, and the others walk from a0 to a1 in sevenths: (210 - 70)
    // / 7 = 20, so code 2 is 190 and code 7 is 90.
    const int eight[8] = {210, 70, 190, 170, 150, 130, 110, 90};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(texels[i][3], eight[i]) << "code " << i;
    }
    // Six-value mode (a0 <= a1): codes 6 and 7 are 0 and 255.
    five[0] = 50;
    five[1] = 100;
    DecodeDxt5Block(five, texels);
    // The codes are unchanged. Four values now lie between the end points, in fifths: (100 - 50) /
    // 5 = 10, so code 2 is 60 and code 5 is 90.
    const int six[8] = {50, 100, 60, 70, 80, 90, 0, 255};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(texels[i][3], six[i]) << "code " << i;
    }
}

TEST_F(SamplerTest, BlockTexturesSampleAsTheirDecodedBlocks) {
    // An 8 x 4 DXT1 texture: two blocks, the second transparent in its three-colour code 3.
    Texture* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 4, 1, 0, Format::Dxt1, Pool::Managed, &texture),
              Result::Ok);
    m_owned.push_back(texture);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Result::Ok);
    uint8_t* bits = static_cast<uint8_t*>(locked.bits);
    PutColourBlock(bits, kRed565, kBlue565, 0x000000e4u);
    // Blocks lie side by side at eight bytes each, so this one covers columns 4 to 7. With c0
    // below c1 and code 3 throughout, it is fully transparent.
    PutColourBlock(bits + 8, kBlue565, kRed565, 0xffffffffu);
    texture->UnlockRect(0);
    TextureView view;
    view.Bind(texture);
    const float zero[2] = {0.0f, 0.0f};
    float out[4];
    const float red[3] = {0.5f / 8.0f, 0.5f / 4.0f, 0.0f};
    view.Sample(SamplerSetup{}, red, zero, zero, out);
    ExpectColour(out, 1, 0, 0, 1, "code 0");
    const float third[3] = {2.5f / 8.0f, 0.5f / 4.0f, 0.0f};
    view.Sample(SamplerSetup{}, third, zero, zero, out);
    ExpectColour(out, 170 / 255.0f, 0, 85 / 255.0f, 1, "code 2");
    const float clear[3] = {5.5f / 8.0f, 3.5f / 4.0f, 0.0f};
    view.Sample(SamplerSetup{}, clear, zero, zero, out);
    ExpectColour(out, 0, 0, 0, 0, "transparent");
}

TEST(TexelRead, HalfFloatAndSmallFormats) {
    struct Case {
        Format format;
        // Bytes as they lie in memory, lowest first: A4R4G4B4 stored as 5f aa is the word 0xaa5f,
        // so alpha 10, red 10, green 5 and blue 15.
        std::vector<uint8_t> bytes;
        // Channels that a format lacks are expected as 1, except that A8 gives colour 0 and the
        // luminance formats repeat their value in red, green and blue.
        float r, g, b, a;
    };
    // Halves 1.0, 0.5, -2.0 and 65504 in R, G, B, A order (A16B16G16R16F: R first in memory).
    const Case cases[] = {
        {Format::A16B16G16R16F,
         {0x00, 0x3c, 0x00, 0x38, 0x00, 0xc0, 0xff, 0x7b},
         1.0f,
         0.5f,
         -2.0f,
         65504.0f},
        {Format::R16F, {0x00, 0x3a}, 0.75f, 1, 1, 1},
        {Format::R32F, {0x00, 0x00, 0x20, 0x41}, 10.0f, 1, 1, 1},
        {Format::L8, {51}, 0.2f, 0.2f, 0.2f, 1},
        {Format::A8, {102}, 0, 0, 0, 0.4f},
        {Format::A8L8, {255, 51}, 1, 1, 1, 0.2f},
        {Format::A4R4G4B4, {0x5f, 0xaa}, 10 / 15.0f, 5 / 15.0f, 1, 10 / 15.0f},
        {Format::X8R8G8B8, {1, 2, 3, 0}, 3 / 255.0f, 2 / 255.0f, 1 / 255.0f, 1},
        {Format::A8B8G8R8, {1, 2, 3, 4}, 1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f},
    };
    for (const Case& c : cases) {
        float out[4];
        ASSERT_TRUE(IsSampleableFormat(c.format));
        ReadTexel(c.format, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), 0, 0, out);
        EXPECT_FLOAT_EQ(out[0], c.r) << static_cast<uint32_t>(c.format);
        EXPECT_FLOAT_EQ(out[1], c.g) << static_cast<uint32_t>(c.format);
        EXPECT_FLOAT_EQ(out[2], c.b) << static_cast<uint32_t>(c.format);
        EXPECT_FLOAT_EQ(out[3], c.a) << static_cast<uint32_t>(c.format);
    }
    EXPECT_FALSE(IsSampleableFormat(Format::D24S8));
}

} // namespace
} // namespace amv::gpu::test

namespace amv::gpu::test {
namespace {

TEST_F(SamplerTest, CoverageTexturesGiveTheSameValuesOnEveryPath) {
    // A 5 x 3 coverage texture of uneven values: the movie planes' kind.
    Texture* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(5, 3, 1, 0, Format::A8, Pool::Managed, &texture), Result::Ok);
    m_owned.push_back(texture);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Result::Ok);
    auto* bits = static_cast<uint8_t*>(locked.bits);
    for (uint32_t y = 0; y < 3; ++y) {
        for (uint32_t x = 0; x < 5; ++x) {
            // Rows are found through the pitch, which may be wider than five bytes. The sum can
            // pass 255 and wraps in the cast: column 4 of row 2 is 406, stored as 150.
            bits[y * static_cast<uint32_t>(locked.pitch) + x] =
                static_cast<uint8_t>(x * 53 + y * 97);
        }
    }
    texture->UnlockRect(0);
    TextureView view;
    view.Bind(texture);
    SamplerSetup linear;
    linear.addressU = linear.addressV = TextureAddress::Clamp;
    linear.magFilter = linear.minFilter = TextureFilter::Linear;
    // Border addressing reads every texel through the general decode: the reference.
    SamplerSetup reference = linear;
    reference.addressU = reference.addressV = TextureAddress::Border;
    const float zero[2] = {0.0f, 0.0f};
    // The range keeps the blended texels inside the texture, where clamp and border must agree:
    // 0.11 * 5 - 0.5 = 0.05 is just past the first centre, and 0.9 * 5 - 0.5 = 4 is the last one.
    // Nearer the edge the border colour would mix into the reference.
    for (float u = 0.11f; u < 0.9f; u += 0.037f) {
        for (float v = 0.19f; v < 0.8f; v += 0.05f) {
            const float coords[3] = {u, v, 0.0f};
            float general[4];
            float fast[4];
            view.Sample(reference, coords, zero, zero, general);
            view.Sample(linear, coords, zero, zero, fast);
            float alpha = -1.0f;
            ASSERT_TRUE(view.SampleCoverage(linear, u, v, alpha));
            // Exact equality without a tolerance: the paths must give the same value, so
            // reordering the arithmetic in just one of them can break this.
            EXPECT_EQ(fast[3], general[3]) << u << " " << v;
            EXPECT_EQ(alpha, general[3]) << u << " " << v;
            EXPECT_EQ(fast[0] + fast[1] + fast[2], 0.0f);
        }
    }
    // Only linear, clamped coverage takes the short way.
    float alpha = -1.0f;
    EXPECT_FALSE(view.SampleCoverage(reference, 0.5f, 0.5f, alpha));
    SamplerSetup point = linear;
    point.magFilter = TextureFilter::Point;
    EXPECT_FALSE(view.SampleCoverage(point, 0.5f, 0.5f, alpha));
    // Both refusals must leave the output as it was.
    EXPECT_EQ(alpha, -1.0f);
}

} // namespace
} // namespace amv::gpu::test
