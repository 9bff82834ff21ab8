/*
 * Draws tiny quads with the software rasterizer into plain memory buffers and checks the exact
 * bits left behind by the depth, stencil, alpha, blend, write mask, format and clear stages. Most
 * tests build a fresh PixelBench per case, seed one pixel, change its pipeline state, call Draw
 * and read that pixel back. The state is handed to the rasterizer inside Draw, so changes made to
 * it take effect at the next Draw. The last tests drive Rasterizer directly, for a callback that
 * colours or discards pixels and for clears clipped to the target. Expected values are written as
 * stored integers, so a change in rounding shows up as a failure.
 */
#include "platform/gpu/raster/ColourCodec.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace amv::gpu;

namespace {

constexpr int kSize = 4;
// Row 1 starts at index 4, so column 1 of that row is index 5.
constexpr int kPixel = 1 + kSize; // index of pixel (1, 1)

// One pixel (1, 1) of a 4 x 4 A8R8G8B8 frame with a D24S8 buffer cleared to the far plane.
struct PixelBench {
    // The rasterizer is given raw pointers into these two vectors. Tests may change elements
    // between draws but must not resize the vectors, or the targets would point at freed memory.
    std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(kSize * kSize, 0u);
    // The depth value fills the upper 24 bits and the stencil value the low byte, so 0xffffff00 is
    // the farthest depth with stencil 0.
    std::vector<std::uint32_t> depth = std::vector<std::uint32_t>(kSize * kSize, 0xffffff00u);
    Rasterizer raster;
    PipelineState state;

    PixelBench() {
        // The second value is the row pitch in bytes: four pixels of four bytes make 16.
        raster.SetColourTarget({colour.data(), kSize * 4, kSize, kSize, ColourFormat::A8R8G8B8});
        raster.SetDepthTarget({depth.data(), kSize * 4, kSize, kSize, DepthFormat::D24S8});
        raster.SetViewport({0, 0, kSize, kSize, 0.0f, 1.0f});
        // Draw can reverse the winding, so culling has to be off for both windings to reach the
        // pixel.
        state.cull = CullMode::None;
    }

    // Draws a small quad over pixel (1, 1) only; clockwise unless asked otherwise.
    void Draw(const float rgba[4], float z = 0.5f, bool clockwise = true) {
        // Pixel centres lie on whole coordinates, so a quad from 0.5 to 1.5 holds the centre of
        // (1, 1) and no other. Swapping x and y mirrors the quad across its diagonal: the same
        // square is covered, but the winding is reversed.
        RasterVertex v[4] = {};
        const float xy[4][2] = {{0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}, {1.5f, 1.5f}};
        for (int i = 0; i < 4; ++i) {
            v[i].position[0] = clockwise ? xy[i][0] : xy[i][1];
            v[i].position[1] = clockwise ? xy[i][1] : xy[i][0];
            v[i].position[2] = z;
            v[i].position[3] = 1.0f;
            // The colour goes into the first four attributes, alike at all four corners, so
            // interpolation leaves it unchanged over the quad.
            std::memcpy(v[i].attributes, rgba, sizeof(float) * 4);
        }
        raster.SetState(state);
        // A failed assertion here returns from Draw but not from the calling test, which goes on
        // to its own checks.
        ASSERT_TRUE(raster.Draw(PrimitiveType::TriangleStrip, v, 4, VertexSpace::Screen));
    }
    std::uint32_t Colour() const { return colour[kPixel]; }
    // Drops the stencil byte, leaving the depth as an integer from 0 to 0xffffff.
    std::uint32_t Depth() const { return depth[kPixel] >> 8; }
    std::uint32_t Stencil() const { return depth[kPixel] & 0xffu; }
};

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

TEST(RasterOutput, DepthFunctionsAgainstAStoredHalf) {
    // 0.5 * 16777215 is 8388607.5, which rounds up to 8388608. The drawn 0.5 must quantise to this
    // same integer, or the Equal cases would fail.
    const std::uint32_t half = 8388608; // 0.5 of 2^24 - 1, rounded
    struct Case {
        CompareFunc func;
        bool lessPasses, equalPasses, greaterPasses;
    } cases[] = {
        {CompareFunc::Never, false, false, false},      {CompareFunc::Less, true, false, false},
        {CompareFunc::Equal, false, true, false},       {CompareFunc::LessEqual, true, true, false},
        {CompareFunc::Greater, false, false, true},     {CompareFunc::NotEqual, true, false, true},
        {CompareFunc::GreaterEqual, false, true, true}, {CompareFunc::Always, true, true, true},
    };
    for (const Case& c : cases) {
        const float zs[3] = {0.25f, 0.5f, 0.75f};
        // 0.25 * 16777215 is 4194303.75 and rounds up to 4194304, while 0.75 gives 12582911.25 and
        // rounds down to 12582911.
        const std::uint32_t quantised[3] = {4194304, half, 12582911};
        const bool passes[3] = {c.lessPasses, c.equalPasses, c.greaterPasses};
        for (int i = 0; i < 3; ++i) {
            for (bool write : {true, false}) {
                PixelBench b;
                // The stencil byte starts at a nonzero pattern so that a depth write spilling into
                // the low eight bits would be noticed.
                b.depth[kPixel] = (half << 8) | 0x5a;
                b.state.depthFunc = c.func;
                b.state.depthWrite = write;
                b.Draw(kWhite, zs[i]);
                SCOPED_TRACE(testing::Message() << "func " << static_cast<int>(c.func) << " z "
                                                << zs[i] << " write " << write);
                EXPECT_EQ(b.Colour(), passes[i] ? 0xffffffffu : 0u);
                // The depth changes only when the test passes and writing is on. With writing off,
                // a passing pixel still gets its colour but the stored half stays.
                EXPECT_EQ(b.Depth(), passes[i] && write ? quantised[i] : half);
                EXPECT_EQ(b.Stencil(), 0x5au); // depth writes keep the stencil byte
            }
        }
    }
}

TEST(RasterOutput, DepthOffOrD16) {
    PixelBench b;
    // A stored 0 is the nearest depth, so a pixel at 0.75 would be rejected by a less-equal test
    // and would change the value if it were written.
    b.depth[kPixel] = 0;
    b.state.depthEnable = false;
    b.Draw(kWhite, 0.75f);
    EXPECT_EQ(b.Colour(), 0xffffffffu);
    EXPECT_EQ(b.depth[kPixel], 0u); // no test and no write without the depth enable

    // 0x8000 is about half of the 16-bit range, so a pixel at 0.25 passes Less. The pitch given
    // below is eight bytes, as a depth value takes two.
    std::vector<std::uint16_t> d16(kSize * kSize, 0x8000u);
    PixelBench c;
    ASSERT_TRUE(c.raster.SetDepthTarget({d16.data(), kSize * 2, kSize, kSize, DepthFormat::D16}));
    c.state.depthFunc = CompareFunc::Less;
    c.Draw(kWhite, 0.25f);
    EXPECT_EQ(c.Colour(), 0xffffffffu);
    // 0.25 * 65535 is 16383.75, hence 16384. The check on element 0 shows that the neighbouring
    // values keep their contents.
    EXPECT_EQ(d16[kPixel], 16384u); // 0.25 * 65535 rounded
    EXPECT_EQ(d16[0], 0x8000u);
}

TEST(RasterOutput, DepthBiasMovesTheTestedAndStoredDepth) {
    PixelBench b;
    b.state.depthBias = -0.25f;
    b.Draw(kWhite, 0.5f);
    // 0.5 - 0.25 is 0.25, which is stored as 4194304; the bias therefore reaches the buffer and
    // not just the comparison.
    EXPECT_EQ(b.Depth(), 4194304u);
    // Biased below zero clamps to the near plane.
    b.state.depthBias = -2.0f;
    // This draw meets the 0.25 left by the first one. 0.5 - 2.0 is -1.5, which clamps to 0 and is
    // still nearer than the stored value, so the pixel passes.
    b.Draw(kWhite, 0.5f);
    EXPECT_EQ(b.Depth(), 0u);
}

TEST(RasterOutput, StencilOperationsAndMasks) {
    // The Sat operations stop at 0 and 255, while plain Incr and Decr wrap round: 255 becomes 0
    // and 0 becomes 255. Invert flips all eight bits, so 5 becomes 250, and Replace stores the
    // reference 7.
    struct Case {
        StencilOp op;
        std::uint32_t before, after;
    } cases[] = {
        {StencilOp::Keep, 5, 5},    {StencilOp::Zero, 5, 0},        {StencilOp::Replace, 5, 7},
        {StencilOp::IncrSat, 5, 6}, {StencilOp::IncrSat, 255, 255}, {StencilOp::DecrSat, 5, 4},
        {StencilOp::DecrSat, 0, 0}, {StencilOp::Invert, 5, 250},    {StencilOp::Incr, 255, 0},
        {StencilOp::Decr, 0, 255},
    };
    for (const Case& c : cases) {
        PixelBench b;
        b.depth[kPixel] = 0xffffff00u | c.before;
        b.state.stencilEnable = true;
        b.state.stencilRef = 7;
        b.state.stencilFront.pass = c.op;
        b.Draw(kWhite);
        EXPECT_EQ(b.Stencil(), c.after) << static_cast<int>(c.op) << " from " << c.before;
        // The colour check shows that the pixel passed, so the stencil change came from the pass
        // operation and not from one of the fail operations.
        EXPECT_EQ(b.Colour(), 0xffffffffu);
    }

    // The write mask keeps the bits it does not name; the read mask applies to both sides.
    PixelBench b;
    // 0xa5 and the reference 0x15 differ as whole bytes but are both 5 under the read mask 0x0f,
    // so Equal passes only if the mask is applied to both.
    b.depth[kPixel] = 0xffffff00u | 0xa5u;
    b.state.stencilEnable = true;
    b.state.stencilRef = 0x15; // 0x05 under the mask
    b.state.stencilMask = 0x0f;
    b.state.stencilWriteMask = 0xf0;
    b.state.stencilFront.func = CompareFunc::Equal;
    b.state.stencilFront.pass = StencilOp::Zero;
    b.Draw(kWhite);
    EXPECT_EQ(b.Colour(), 0xffffffffu);
    // Zero may clear just the high four bits named by 0xf0, so 0xa5 becomes 0x05.
    EXPECT_EQ(b.Stencil(), 0x05u);
}

TEST(RasterOutput, StencilPicksFailDepthFailOrPassAndTheFaceBySide) {
    struct Case {
        CompareFunc stencilFunc;
        float z; // against a stored 0.5 with less-equal
        bool clockwise;
        std::uint32_t stencil;
        std::uint32_t colour;
    } cases[] = {
        {CompareFunc::Never, 0.25f, true, 1, 0u},               // fail op: Replace -> ref 1
        {CompareFunc::Always, 0.75f, true, 2, 0u},              // depth fail: Incr -> 2... of 1
        {CompareFunc::Always, 0.25f, true, 0, 0xffffffffu},     // pass: Zero
        {CompareFunc::Always, 0.25f, false, 0xfe, 0xffffffffu}, // back face pass: Invert
    };
    for (const Case& c : cases) {
        PixelBench b;
        // Starts at depth 0.5 and stencil 1, from which the four outcomes give four different
        // values: 1, 2, 0 and 0xfe.
        b.depth[kPixel] = (8388608u << 8) | 1u;
        b.state.stencilEnable = true;
        b.state.twoSidedStencil = true;
        b.state.stencilRef = 1;
        // The operations are listed as stencil fail, depth fail, pass, followed by the comparison.
        // The front and back sets have different pass operations, so using the wrong side for a
        // winding gives 0 where 0xfe is expected, or the reverse.
        b.state.stencilFront = {StencilOp::Replace, StencilOp::Incr, StencilOp::Zero,
                                c.stencilFunc};
        b.state.stencilBack = {StencilOp::Keep, StencilOp::Keep, StencilOp::Invert, c.stencilFunc};
        b.Draw(kWhite, c.z, c.clockwise);
        // Replace with reference 1 leaves the stored 1 as it was, so in the first case it is the
        // unchanged colour that shows the rejection.
        EXPECT_EQ(b.Stencil(), c.stencil);
        EXPECT_EQ(b.Colour(), c.colour);
    }
}

TEST(RasterOutput, AlphaTestAgainsTheEightBitReference) {
    struct Case {
        CompareFunc func;
        bool at7f, at80, at81; // pixel alpha 0x80 against these references
    } cases[] = {
        {CompareFunc::Never, false, false, false},      {CompareFunc::Less, false, false, true},
        {CompareFunc::Equal, false, true, false},       {CompareFunc::LessEqual, false, true, true},
        {CompareFunc::Greater, true, false, false},     {CompareFunc::NotEqual, true, false, true},
        {CompareFunc::GreaterEqual, true, true, false}, {CompareFunc::Always, true, true, true},
    };
    // 128 / 255 converts to exactly 0x80, so the equality cases against the 8-bit reference do not
    // hang on rounding.
    const float colour[4] = {1.0f, 0.0f, 0.0f, 128.0f / 255.0f};
    for (const Case& c : cases) {
        const std::uint32_t refs[3] = {0x7f, 0x80, 0x81};
        const bool passes[3] = {c.at7f, c.at80, c.at81};
        for (int i = 0; i < 3; ++i) {
            PixelBench b;
            b.state.alphaTestEnable = true;
            b.state.alphaFunc = c.func;
            // The pixel's alpha is the left side of the comparison: 0x80 is greater than 0x7f, so
            // Greater passes with that reference and fails with 0x80 and 0x81.
            b.state.alphaRef = refs[i];
            b.Draw(colour, 0.25f);
            EXPECT_EQ(b.Colour(), passes[i] ? 0x80ff0000u : 0u)
                << static_cast<int>(c.func) << " ref " << refs[i];
            // A pixel that fails the alpha test leaves the depth buffer alone.
            EXPECT_EQ(b.Depth(), passes[i] ? 4194304u : 0xffffffu);
        }
    }
}

TEST(RasterOutput, BlendTableExactBytes) {
    // Source (1, 0.5, 0.25, 0.75) over A R G B 0x402090ff, constant factor 0x80402010.
    const float src[4] = {1.0f, 0.5f, 0.25f, 0.75f};
    // For SrcAlpha with InvSrcAlpha, red is 255 * 0.75 + 32 * 0.25 = 199.25, stored as 0xC7. Sums
    // are clamped before storing: One with One gives alpha 191.25 + 64 = 255.25, which becomes
    // 0xFF. Subtract takes the destination from the source, so green 127.5 - 144 ends at 0, and
    // RevSubtract gives 16.5, rounded to 0x11.
    struct Case {
        BlendFactor src, dest;
        BlendOp op;
        std::uint32_t expected;
    } cases[] = {
        {BlendFactor::One, BlendFactor::Zero, BlendOp::Add, 0xBFFF8040u},
        {BlendFactor::Zero, BlendFactor::One, BlendOp::Add, 0x402090FFu},
        {BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, BlendOp::Add, 0x9FC78470u},
        {BlendFactor::One, BlendFactor::One, BlendOp::Add, 0xFFFFFFFFu},
        {BlendFactor::DestColour, BlendFactor::Zero, BlendOp::Add, 0x30204840u},
        {BlendFactor::Zero, BlendFactor::SrcColour, BlendOp::Add, 0x30204840u},
        {BlendFactor::InvSrcColour, BlendFactor::InvDestColour, BlendOp::Add, 0x601C7E30u},
        {BlendFactor::SrcAlphaSat, BlendFactor::One, BlendOp::Add, 0xFFDFF0FFu},
        // The "both" factors override whatever destination factor is set.
        {BlendFactor::BothSrcAlpha, BlendFactor::One, BlendOp::Add, 0x9FC78470u},
        {BlendFactor::BothInvSrcAlpha, BlendFactor::Zero, BlendOp::Add, 0x60588CCFu},
        {BlendFactor::BlendFactor, BlendFactor::InvBlendFactor, BlendOp::Add, 0x80588EF3u},
        {BlendFactor::DestAlpha, BlendFactor::InvDestAlpha, BlendOp::Add, 0x60588CCFu},
        {BlendFactor::One, BlendFactor::One, BlendOp::Subtract, 0x7FDF0000u},
        {BlendFactor::One, BlendFactor::One, BlendOp::RevSubtract, 0x000011BFu},
        // Min and max ignore the factors.
        {BlendFactor::Zero, BlendFactor::Zero, BlendOp::Min, 0x40208040u},
        {BlendFactor::Zero, BlendFactor::Zero, BlendOp::Max, 0xBFFF90FFu},
    };
    for (const Case& c : cases) {
        PixelBench b;
        b.colour[kPixel] = 0x402090ffu;
        // With depth testing off, the result depends on blending alone.
        b.state.depthEnable = false;
        b.state.blendEnable = true;
        b.state.srcBlend = c.src;
        b.state.destBlend = c.dest;
        b.state.blendOp = c.op;
        b.state.blendFactor = 0x80402010u;
        b.Draw(src);
        EXPECT_EQ(b.Colour(), c.expected)
            << std::hex << static_cast<int>(c.src) << " " << static_cast<int>(c.dest) << " "
            << static_cast<int>(c.op);
    }

    // Separate alpha factors: colour replaced, alpha kept; then alpha by max.
    struct Separate {
        BlendFactor src, dest;
        BlendOp op;
        BlendFactor srcAlpha, destAlpha;
        BlendOp alphaOp;
        std::uint32_t expected;
    } separate[] = {
        {BlendFactor::One, BlendFactor::Zero, BlendOp::Add, BlendFactor::Zero, BlendFactor::One,
         BlendOp::Add, 0x40FF8040u},
        {BlendFactor::SrcAlpha, BlendFactor::InvSrcAlpha, BlendOp::Add, BlendFactor::One,
         BlendFactor::Zero, BlendOp::Max, 0xBFC78470u},
    };
    for (const Separate& c : separate) {
        PixelBench b;
        b.colour[kPixel] = 0x402090ffu;
        b.state.depthEnable = false;
        b.state.blendEnable = true;
        // Without this switch the alpha channel would follow the colour factors, giving 0xBF in
        // place of 0x40 in the first case.
        b.state.separateAlphaBlend = true;
        b.state.srcBlend = c.src;
        b.state.destBlend = c.dest;
        b.state.blendOp = c.op;
        b.state.srcBlendAlpha = c.srcAlpha;
        b.state.destBlendAlpha = c.destAlpha;
        b.state.blendOpAlpha = c.alphaOp;
        b.Draw(src);
        EXPECT_EQ(b.Colour(), c.expected);
    }
}

TEST(RasterOutput, ColourWriteMaskKeepsUnnamedChannels) {
    // White over 0x11223344 turns the named channels to 0xff and leaves the others readable in
    // place. 7 names red, green and blue together, and 15 adds alpha.
    struct Case {
        std::uint32_t mask, expected;
    } cases[] = {
        {0, 0x11223344u},          {kWriteRed, 0x11ff3344u},   {kWriteGreen, 0x1122ff44u},
        {kWriteBlue, 0x112233ffu}, {kWriteAlpha, 0xff223344u}, {7, 0x11ffffffu},
        {15, 0xffffffffu},
    };
    for (const Case& c : cases) {
        PixelBench b;
        b.colour[kPixel] = 0x11223344u;
        b.state.colourWriteMask = c.mask;
        b.Draw(kWhite, 0.25f);
        EXPECT_EQ(b.Colour(), c.expected) << c.mask;
        EXPECT_EQ(b.Depth(), 4194304u); // depth is written whatever the mask
    }
}

TEST(RasterOutput, EveryTargetFormatStoresItsOwnLayout) {
    const float colour[4] = {1.0f, 0.5f, 0.0f, 0.5f};
    // Bytes are listed in memory order, lowest first, so A8R8G8B8 reads blue, green, red, alpha.
    // 0.5 rounds up in the normalised formats: 127.5 to 0x80 in eight bits, 31.5 to 32 in six,
    // 15.5 to 16 in five and 7.5 to 8 in four. The unused bits of the X formats are stored as
    // ones, and L8 takes the red channel.
    struct Case {
        ColourFormat format;
        std::vector<std::uint8_t> bytes; // of pixel (1, 1), from a zeroed target
    } cases[] = {
        {ColourFormat::A8R8G8B8, {0x00, 0x80, 0xff, 0x80}},
        {ColourFormat::X8R8G8B8, {0x00, 0x80, 0xff, 0xff}},
        {ColourFormat::A8B8G8R8, {0xff, 0x80, 0x00, 0x80}},
        {ColourFormat::R5G6B5, {0x00, 0xfc}},   // 11111 100000 00000
        {ColourFormat::X1R5G5B5, {0x00, 0xfe}}, // 1 11111 10000 00000
        {ColourFormat::A1R5G5B5, {0x00, 0xfe}}, // alpha 0.5 rounds up to 1
        {ColourFormat::A4R4G4B4, {0x80, 0x8f}},
        {ColourFormat::A8, {0x80}},
        {ColourFormat::L8, {0xff}},
        {ColourFormat::R16F, {0x00, 0x3c}},
        {ColourFormat::R32F, {0x00, 0x00, 0x80, 0x3f}},
        {ColourFormat::A16B16G16R16F, {0x00, 0x3c, 0x00, 0x38, 0x00, 0x00, 0x00, 0x38}},
    };
    for (const Case& c : cases) {
        const int bytes = ColourFormatBytes(c.format);
        // The size must agree before going on, since it sets the target's length, its pitch and
        // the range of bytes copied out below.
        ASSERT_EQ(bytes, static_cast<int>(c.bytes.size()));
        std::vector<std::uint8_t> target(static_cast<std::size_t>(kSize * kSize * bytes), 0);
        PixelBench b;
        ASSERT_TRUE(
            b.raster.SetColourTarget({target.data(), kSize * bytes, kSize, kSize, c.format}));
        b.Draw(colour);
        const std::vector<std::uint8_t> got(target.begin() + kPixel * bytes,
                                            target.begin() + (kPixel + 1) * bytes);
        EXPECT_EQ(got, c.bytes) << static_cast<int>(c.format);
        // Read back what was written: normalised channels within one step.
        float back[4];
        ReadColour(c.format, got.data(), back);
        // Red is drawn as 1, which the formats holding red can store exactly, so the tolerance can
        // be tight. A8 keeps no red and reads back as 0.
        EXPECT_NEAR(back[0], c.format == ColourFormat::A8 ? 0.0f : 1.0f, 1e-6f);
    }
}

TEST(RasterOutput, FloatTargetsKeepRangeAndHalvesRoundToNearestEven) {
    std::vector<float> target(kSize * kSize, 0.0f);
    PixelBench b;
    ASSERT_TRUE(
        b.raster.SetColourTarget({target.data(), kSize * 4, kSize, kSize, ColourFormat::R32F}));
    const float depthLike[4] = {2.5f, 0.0f, 0.0f, 1.0f};
    b.Draw(depthLike);
    EXPECT_EQ(target[kPixel], 2.5f); // no clamp on float targets

    // 65504 is the largest finite half, and 65520 lies midway to the next step, so it goes to
    // infinity. 6.103515625e-05 is the smallest normal half and 5.9604645e-08 the smallest
    // subnormal; 2.98e-08 is just under half of that and drops to zero. Negative zero keeps its
    // sign bit.
    struct Case {
        float value;
        std::uint16_t half;
    } cases[] = {
        {1.0f, 0x3c00},           {-2.0f, 0xc000},          {65504.0f, 0x7bff},
        {65520.0f, 0x7c00},       {0.1f, 0x2e66},           {6.103515625e-05f, 0x0400},
        {5.9604645e-08f, 0x0001}, {2.98e-08f, 0x0000},      {-0.0f, 0x8000},
        {1.0009765625f, 0x3c01},  {1.00048828125f, 0x3c00}, // a tie rounds to even
        {INFINITY, 0x7c00},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
        // Values that became infinity, were flushed to zero or were rounded at a tie cannot come
        // back as they went in, so they skip the return trip.
        if (c.half != 0x7c00 && c.value != 2.98e-08f && c.value != 1.00048828125f) {
            EXPECT_EQ(HalfToFloat(c.half), c.value == 0.1f ? HalfToFloat(0x2e66) : c.value);
        }
    }
    // NaN is not equal to itself, so it needs isnan in place of a comparison.
    EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(NAN))));
}

// Passed to the callback as its untyped context, so it must outlive the draws made while the
// callback is set.
struct Checker {
    int calls = 0;
};

// Colours from the first texture coordinate, discarding the odd columns.
bool CheckerPixel(void* context, const PixelInput& in, float colour[4]) {
    // Counted before the discard, so rejected pixels are included in the total.
    ++static_cast<Checker*>(context)->calls;
    if ((in.x & 1) != 0) {
        return false;
    }
    colour[0] = in.attributes[kAttrTexCoord0];
    colour[1] = in.attributes[kAttrTexCoord0 + 1];
    colour[2] = 0.0f;
    colour[3] = 1.0f;
    return true;
}

TEST(RasterOutput, PixelColourCallbackReplacesDiffuseAndMayDiscard) {
    std::vector<std::uint32_t> colour(8 * 4, 0u);
    std::vector<std::uint32_t> depth(8 * 4, 0xffffff00u);
    Rasterizer raster;
    raster.SetColourTarget({colour.data(), 32, 8, 4, ColourFormat::A8R8G8B8});
    raster.SetDepthTarget({depth.data(), 32, 8, 4, DepthFormat::D24S8});
    raster.SetViewport({0, 0, 8, 4, 0.0f, 1.0f});
    PipelineState state;
    state.cull = CullMode::None;
    // The count has to reach past both texture coordinates that the callback reads.
    state.attributeCount = kAttrTexCoord0 + 2;
    state.stencilEnable = true;
    state.stencilFront.pass = StencilOp::Incr;
    raster.SetState(state);
    Checker checker;
    raster.SetPixelColour(CheckerPixel, &checker);
    RasterVertex quad[4] = {};
    // The edges lie half a pixel outside the centres of the first and last rows and columns, so
    // all 8 * 4 pixels are covered.
    const float corners[4][2] = {{-0.5f, -0.5f}, {7.5f, -0.5f}, {-0.5f, 3.5f}, {7.5f, 3.5f}};
    for (int i = 0; i < 4; ++i) {
        quad[i].position[0] = corners[i][0];
        quad[i].position[1] = corners[i][1];
        quad[i].position[2] = 0.25f;
        quad[i].position[3] = 1.0f;
        quad[i].attributes[kAttrTexCoord0] = 1.0f;
        quad[i].attributes[kAttrTexCoord0 + 1] = 0.5f;
    }
    ASSERT_TRUE(raster.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Screen));
    // 32 calls for 32 pixels also means that the diagonal shared by the two triangles is not
    // shaded twice.
    EXPECT_EQ(checker.calls, 32);
    for (int x = 0; x < 8; ++x) {
        const bool kept = (x & 1) == 0;
        EXPECT_EQ(colour[x], kept ? 0xffff8000u : 0u) << x;
        // A discarded pixel writes neither depth nor stencil.
        EXPECT_EQ(depth[x], kept ? (4194304u << 8) | 1u : 0xffffff00u) << x;
    }
    // Clearing the callback stops the calls: a second draw of the same quad leaves the count at
    // 32.
    raster.SetPixelColour(nullptr, nullptr);
    ASSERT_TRUE(raster.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Screen));
    EXPECT_EQ(checker.calls, 32);
}

TEST(RasterOutput, ClearsRoundLikeDrawsAndStayInside) {
    std::vector<std::uint16_t> colour(6 * 5, 0x1234u);
    std::vector<std::uint32_t> depth(6 * 5, 0x000000abu);
    Rasterizer raster;
    ASSERT_TRUE(raster.SetColourTarget({colour.data(), 12, 6, 5, ColourFormat::R5G6B5}));
    ASSERT_TRUE(raster.SetDepthTarget({depth.data(), 24, 6, 5, DepthFormat::D24S8}));
    // Rectangles are left, top, right, bottom with the last two exclusive, and are cut to the
    // target. Here columns 4 and 5 of rows 3 and 4 remain, and pure red becomes 0xf800 in R5G6B5.
    raster.ClearColour({4, 3, 100, 100}, 0xffff0000u);
    // After cutting, only pixel (0, 0) is left. The stencil flag is off, so its 0xab stays under
    // the new depth.
    raster.ClearDepthStencil({-5, -5, 1, 1}, true, 1.0f, false, 0);
    // Clears the stencil of the last pixel, index 4 * 6 + 5 = 29. Just the low eight bits of 0x1ff
    // fit, giving 0xff, and the depth bits are kept.
    raster.ClearDepthStencil({5, 4, 6, 5}, false, 0.0f, true, 0x1ff);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(colour[y * 6 + x], x >= 4 && y >= 3 ? 0xf800u : 0x1234u) << x << "," << y;
        }
    }
    EXPECT_EQ(depth[0], 0xffffffabu);
    EXPECT_EQ(depth[1], 0x000000abu);
    EXPECT_EQ(depth[29], 0x000000ffu);
}

} // namespace
