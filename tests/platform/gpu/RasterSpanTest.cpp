/*
 * Checks span shading of textured pixels at two levels. The device tests draw a scene, present it
 * and compare the frame with one of the same scene that took another route through the rasterizer,
 * whose own counters and flags tell which route ran. The kernel tests need no device: they hand
 * chunks of pixel values straight to the kernels and compare with the scalar kernel, a
 * double-precision formula or known exact bytes. Random input comes from fixed seeds, so a failing
 * round can be repeated. The kernel choice is set outside the device and has to be put back after
 * a change.
 */
#include "DrawTestSupport.h"

#include "platform/gpu/raster/Rasterizer.h"
#include "platform/gpu/raster/SpanKernel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// The textured span path (one A8R8G8B8 texture times the diffuse colour, shaded by spans in
// fixed point) against the general per-pixel path, forced by a second stage that passes the
// colour on unchanged: the two pictures agree within one colour step per channel.
namespace amv::gpu::test {
namespace {

// One row of the parameter table. The filter serves for both minifying and magnifying; a row that
// leaves out mipFilter gets None and a texture with a single level.
struct SpanCase {
    const char* name;
    uint32_t filter;
    uint32_t address;
    bool blend;
    bool depth;
    bool perspective;
    uint32_t mipFilter = TextureFilter::None;
};

// Draw can run several times on one device within a test, so it sets again whatever state a case
// depends on and clears the target first. Two calls then differ just in the route taken, not in
// what an earlier call left behind.
class RasterSpanTest : public DeviceDrawTest, public ::testing::WithParamInterface<SpanCase> {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    // Two quads crossing in depth, drawn after a clear to a coloured background; the frame.
    std::vector<uint8_t> Draw(bool forceGeneral, uint64_t& spanPixels) {
        const SpanCase& c = GetParam();
        // Blending reads the target and the depth test reads the depth buffer, so both must start
        // from the same values in each call or the frames could not be compared.
        EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xc0306090,
                                  1.0f, 0),
                  Result::Ok);
        m_device->SetSamplerState(0, SamplerState::MinFilter, c.filter);
        m_device->SetSamplerState(0, SamplerState::MagFilter, c.filter);
        m_device->SetSamplerState(0, SamplerState::MipFilter, c.mipFilter);
        m_device->SetSamplerState(0, SamplerState::AddressU, c.address);
        m_device->SetSamplerState(0, SamplerState::AddressV, c.address);
        m_device->SetRenderState(RenderState::AlphaBlendEnable, c.blend ? 1 : 0);
        m_device->SetRenderState(RenderState::SrcBlend, 5);  // source alpha
        m_device->SetRenderState(RenderState::DestBlend, 6); // inverse source alpha
        m_device->SetRenderState(RenderState::ZEnable,
                                 c.depth ? ZBufferType::True : ZBufferType::False);
        m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::Modulate);
        m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
        m_device->SetTextureStageState(0, StageState::ColorArg2, TextureArg::Diffuse);
        m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::Modulate);
        m_device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Texture);
        m_device->SetTextureStageState(0, StageState::AlphaArg2, TextureArg::Diffuse);
        // Stage 1 is written in both cases because the state stays on the device: a later call
        // with forceGeneral false must switch off the stage that an earlier call switched on.
        const uint32_t next = forceGeneral ? TextureOp::SelectArg1 : TextureOp::Disable;
        m_device->SetTextureStageState(1, StageState::ColorOp, next);
        m_device->SetTextureStageState(1, StageState::ColorArg1, TextureArg::Current);
        m_device->SetTextureStageState(1, StageState::AlphaOp, next);
        m_device->SetTextureStageState(1, StageState::AlphaArg1, TextureArg::Current);

        const float w = kWidth;
        const float h = kHeight;
        // The fourth value of a vertex is its reciprocal w. With 0.25 against 1 the texture
        // coordinates are bent by perspective across the quad; with 1 at every corner they run
        // linearly over the screen.
        const float far = c.perspective ? 0.25f : 1.0f;
        // Both ranges leave 0 to 1 at either end, so the address mode matters on both sides.
        // Wrapping runs from -1.3 to 2.7, four repeats or 128 texels of a 32-texel side over about
        // 96 pixels; clamping shows the border texels before 0 and after 1.
        const float lo = c.address == TextureAddress::Clamp ? -0.4f : -1.3f;
        const float hi = c.address == TextureAddress::Clamp ? 1.3f : 2.7f;
        // Corners go top left, top right, bottom left, bottom right, as a strip needs. Across the
        // frame the first quad's depth goes from 0.2 to 0.8 and the second's from 0.9 to 0.1; 0.2
        // + 0.6t equals 0.9 - 0.8t at t = 0.5, so they cross about halfway and the depth test
        // changes its answer there. The fractional corners put edges between pixel boundaries.
        const TexturedVertex quads[2][4] = {
            {{0.3f, 0.6f, 0.2f, 1.0f, 0xffff8040u, lo, lo},
             {w, 0.0f, 0.8f, far, 0x80ffffffu, hi, lo},
             {0.0f, h, 0.2f, 1.0f, 0xc040c0ffu, lo, hi},
             {w - 0.7f, h, 0.8f, far, 0x40ff40ffu, hi, hi}},
            {{0.0f, 5.0f, 0.9f, far, 0xffffffffu, 0.1f, 0.0f},
             {w, 0.0f, 0.1f, 1.0f, 0xa0a0ffa0u, 1.9f, 0.2f},
             {0.0f, h - 3.0f, 0.9f, far, 0xff8080ffu, 0.0f, 1.7f},
             {w, h, 0.1f, 1.0f, 0x20ffffffu, 2.1f, 1.5f}},
        };
        Rasterizer& rasterizer = m_device->GetRasterizer();
        // The counters add up over draws, so they are cleared here to make spanPixels the count of
        // these two quads alone.
        rasterizer.ResetStats();
        EXPECT_EQ(m_device->BeginScene(), Result::Ok);
        for (const auto& quad : quads) {
            EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad,
                                                sizeof(TexturedVertex)),
                      Result::Ok);
        }
        EXPECT_EQ(m_device->EndScene(), Result::Ok);
        EXPECT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
        spanPixels = rasterizer.GetStats().pixelsSpanShaded;
        return m_device->GetPresentedFrame();
    }
};

TEST_P(RasterSpanTest, SpansMatchTheGeneralPathWithinOneStep) {
    // Draw opens a scene of its own, so the one open after Start is ended first.
    Start(kWidth, kHeight, kTexturedElements);
    ASSERT_EQ(m_device->EndScene(), Result::Ok);
    uint32_t seed = 11u;
    // A full chain when mip-mapped: levels 32 x 16 down to 1 x 1, each its own noise.
    const uint32_t levels = GetParam().mipFilter == TextureFilter::None ? 1 : 0;
    Texture* texture = MakeTexture(32, 16, levels, [&seed](uint32_t, uint32_t, uint32_t) {
        // The generator lives outside the callback and goes on from texel to texel. The texture is
        // filled once and shared by the three draws below, so differences between frames cannot
        // come from the texels.
        seed = seed * 1664525u + 1013904223u;
        return seed;
    });
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);

    uint64_t spanPixels = 0;
    const std::vector<uint8_t> spans = Draw(false, spanPixels);
    // The vector kernels give the scalar one's bytes.
    SetSpanKernelWidest(false);
    uint64_t scalarSpanPixels = 0;
    const std::vector<uint8_t> scalar = Draw(false, scalarSpanPixels);
    // The choice of kernel would outlast this test, so it goes back to the widest before the
    // checks and before the next draw.
    SetSpanKernelWidest(true);
    // The kernel decides how a chunk is computed, not which pixels go to the span path, so the
    // counts must be equal too.
    EXPECT_EQ(scalarSpanPixels, spanPixels);
    EXPECT_TRUE(scalar == spans);
    if (GetParam().filter == TextureFilter::Linear) {
        // One quad can cover at most 96 x 64 = 6144 pixels, so a larger count proves that both
        // quads went through the spans.
        EXPECT_GT(spanPixels, uint64_t{kWidth * kHeight});
    } else {
        EXPECT_EQ(spanPixels, 0u); // point sampling stays with the general path
    }
    uint64_t generalSpanPixels = 0;
    const std::vector<uint8_t> general = Draw(true, generalSpanPixels);
    // Without this check a forced draw that still used spans would compare the span path with
    // itself and pass.
    EXPECT_EQ(generalSpanPixels, 0u);

    // The loop below indexes both frames by the size of the first, so a difference in size has to
    // end the test here.
    ASSERT_EQ(spans.size(), general.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const int d = std::abs(int{spans[i]} - int{general[i]});
        // The strict comparison keeps the first byte that shows the largest difference, which is
        // the one the message reports.
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    // A frame has four bytes to a pixel and rows of kWidth pixels. Byte 1550 is pixel 387, that is
    // x = 387 % 96 = 3 and y = 387 / 96 = 4, channel 1550 % 4 = 2, which is red in the byte order
    // blue, green, red, alpha.
    EXPECT_LE(worst, 1) << "pixel " << worstAt / 4 % kWidth << ", " << worstAt / 4 / kWidth
                        << " channel " << worstAt % 4;
}

// The three flags of a row are blend, depth and perspective, in that order. The two rows with a
// Point filter check that the span path is left alone; the last row still filters linearly within
// a level and picks the level by point. The names become part of the test names, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RasterSpanTest,
    ::testing::Values(SpanCase{"BilinearWrapBlended", TextureFilter::Linear, TextureAddress::Wrap,
                               true, false, false},
                      SpanCase{"BilinearClampDepth", TextureFilter::Linear, TextureAddress::Clamp,
                               false, true, false},
                      SpanCase{"PointWrapBlendedDepth", TextureFilter::Point, TextureAddress::Wrap,
                               true, true, false},
                      SpanCase{"PointClamp", TextureFilter::Point, TextureAddress::Clamp, false,
                               false, false},
                      SpanCase{"BilinearWrapPerspective", TextureFilter::Linear,
                               TextureAddress::Wrap, true, true, true},
                      SpanCase{"TrilinearWrapPerspective", TextureFilter::Linear,
                               TextureAddress::Wrap, true, true, true, TextureFilter::Linear},
                      SpanCase{"TrilinearClamp", TextureFilter::Linear, TextureAddress::Clamp,
                               false, false, false, TextureFilter::Linear},
                      SpanCase{"MipPointWrapPerspective", TextureFilter::Linear,
                               TextureAddress::Wrap, true, false, true, TextureFilter::Point}),
    [](const ::testing::TestParamInfo<SpanCase>& param) { return std::string(param.param.name); });

// Stages that only pass the diffuse colour on skip the colour callback: the same bytes as a
// stage that computes the same colour through it (diffuse times a white factor), under depth,
// blending and perspective.
TEST_F(DeviceDrawTest, DiffuseOnlyStagesGiveTheCallbacksBytes) {
    constexpr int kSize = 48;
    Start(kSize, kSize, kScreenElements);
    ASSERT_EQ(m_device->EndScene(), Result::Ok);
    // The first two triangles vary in depth and in reciprocal w from corner to corner; the third
    // is flat at depth 0.45 and overlaps them, so depth test and blending both have work to do.
    // The alphas differ as well, from 0x20 to 0xff.
    const ScreenVertex triangles[] = {
        {0.5f, 0.5f, 0.1f, 1.0f, 0xffff0000u},    {47.0f, 3.0f, 0.9f, 0.2f, 0x8000ff00u},
        {2.0f, 46.0f, 0.5f, 0.7f, 0x200000ffu},   {40.0f, 44.0f, 0.0f, 1.0f, 0xc0ffffffu},
        {5.0f, 10.0f, 0.8f, 0.3f, 0x60808080u},   {30.0f, 1.0f, 0.3f, 0.9f, 0xff102030u},
        {24.0f, 24.0f, 0.45f, 1.0f, 0x80ff80ffu}, {47.5f, 40.0f, 0.45f, 1.0f, 0x40ffff00u},
        {10.0f, 47.5f, 0.45f, 1.0f, 0xffffffffu},
    };
    struct Stages {
        uint32_t colourOp, colourArg1, colourArg2, alphaOp, alphaArg1, alphaArg2;
        bool diffuseOnly;
    };
    // In stage 0 Current stands for the diffuse colour, so SelectArg2 of Current passes it on just
    // as SelectArg1 of Diffuse does. A disabled colour operation ends the stages at once and
    // leaves the diffuse colour. The reference has to stay last, since the comparison below takes
    // frames.back().
    const Stages cases[] = {
        {TextureOp::SelectArg1, TextureArg::Diffuse, TextureArg::Current, TextureOp::SelectArg1,
         TextureArg::Diffuse, TextureArg::Current, true},
        {TextureOp::SelectArg2, TextureArg::Texture, TextureArg::Current, TextureOp::Disable,
         TextureArg::Texture, TextureArg::Current, true},
        {TextureOp::Disable, TextureArg::Texture, TextureArg::Current, TextureOp::Disable,
         TextureArg::Texture, TextureArg::Current, true},
        // The reference: the same colour computed by the callback.
        {TextureOp::Modulate, TextureArg::Diffuse, TextureArg::TFactor, TextureOp::Modulate,
         TextureArg::Diffuse, TextureArg::TFactor, false},
    };
    // White makes each channel of the factor 255 / 255 = 1, so the reference's Modulate returns
    // the diffuse colour unchanged while still needing the callback.
    m_device->SetRenderState(RenderState::TextureFactor, 0xffffffffu);
    m_device->SetRenderState(RenderState::ZEnable, ZBufferType::True);
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    m_device->SetRenderState(RenderState::SrcBlend, 5);  // source alpha
    m_device->SetRenderState(RenderState::DestBlend, 6); // inverse source alpha
    std::vector<std::vector<uint8_t>> frames;
    for (const Stages& c : cases) {
        m_device->SetTextureStageState(0, StageState::ColorOp, c.colourOp);
        m_device->SetTextureStageState(0, StageState::ColorArg1, c.colourArg1);
        m_device->SetTextureStageState(0, StageState::ColorArg2, c.colourArg2);
        m_device->SetTextureStageState(0, StageState::AlphaOp, c.alphaOp);
        m_device->SetTextureStageState(0, StageState::AlphaArg1, c.alphaArg1);
        m_device->SetTextureStageState(0, StageState::AlphaArg2, c.alphaArg2);
        ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff336699u,
                                  1.0f, 0),
                  Result::Ok);
        ASSERT_EQ(m_device->BeginScene(), Result::Ok);
        ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 3, triangles,
                                            sizeof(ScreenVertex)),
                  Result::Ok);
        ASSERT_EQ(m_device->EndScene(), Result::Ok);
        // The flag belongs to the draw just made, so it is read before the next case. The frame is
        // added further down, which makes frames.size() the index of the current case in the
        // message.
        EXPECT_EQ(m_device->GetRasterizer().GetDiffuseOnly(), c.diffuseOnly) << frames.size();
        ASSERT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
        frames.push_back(m_device->GetPresentedFrame());
    }
    // Writing k + 1 < size stops before the reference, which need not be compared with itself, and
    // cannot wrap below zero as size - 1 would for an empty list.
    for (size_t k = 0; k + 1 < frames.size(); ++k) {
        EXPECT_TRUE(frames[k] == frames.back()) << "case " << k;
    }

    // Specular added or fog on take the callback.
    m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
    // The loop ended on the Modulate reference, which needs the callback anyway. With SelectArg1
    // back in both operations, and Diffuse still in both first arguments, a false flag below can
    // come just from specular or fog.
    m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::SelectArg1);
    for (const uint32_t state : {RenderState::SpecularEnable, RenderState::FogEnable}) {
        m_device->SetRenderState(state, 1);
        ASSERT_EQ(m_device->BeginScene(), Result::Ok);
        ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, triangles,
                                            sizeof(ScreenVertex)),
                  Result::Ok);
        ASSERT_EQ(m_device->EndScene(), Result::Ok);
        EXPECT_FALSE(m_device->GetRasterizer().GetDiffuseOnly());
        // Switched off again so that the fog pass is not answered by specular still being on.
        m_device->SetRenderState(state, 0);
    }
}

// Every vector kernel against the scalar one on random chunks, extremes mixed in, over every
// run of pixels a chunk can be cut into, wrapped or clamped, blended or not, on both targets.
TEST(SpanKernelTest, VectorKernelsGiveTheScalarBytes) {
    std::vector<std::pair<const char*, SpanKernelFn>> kernels = {{"sse2", &ShadeChunkSse2}};
    // The function returns the kernel itself, or null when there is none to use, in which case the
    // SSE2 kernel alone is compared.
    if (ShadeChunkAvx2() != nullptr) {
        kernels.emplace_back("avx2", ShadeChunkAvx2());
    }
    uint32_t seed = 5u;
    // The low bits of such a generator repeat after a few steps: the lowest merely alternates.
    // Dropping eight of them keeps the small remainders taken below from falling into a short
    // pattern and leaves a 24-bit value.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Byte values biased toward 0 and 255, where rounding and saturation bite.
    auto byte = [&next] {
        const uint32_t r = next();
        return static_cast<uint8_t>(r % 4 == 0 ? 0 : (r % 4 == 1 ? 255 : (r >> 4) & 255));
    };
    // An 8 x 4 level in rows of 40 bytes (padded past the 32 its texels take).
    constexpr int kPitch = 40;
    // The eight spare bytes at the end of a row get random values too, so a kernel that stepped by
    // width times 4 instead of the pitch would read the wrong texels and show it.
    std::vector<uint8_t> texels(kPitch * 4);
    for (int round = 0; round < 200; ++round) {
        for (uint8_t& b : texels) {
            b = byte();
        }
        TexturedSpan texture;
        texture.bits = texels.data();
        texture.pitch = kPitch;
        texture.width = 8;
        texture.height = 4;
        texture.bilinear = true;
        // Four rounds go through the combinations: round 0 wraps both ways, 1 clamps u, 2 clamps v
        // and 3 clamps both.
        texture.clampU = round % 2 == 1;
        texture.clampV = round % 4 >= 2;
        SpanChunk chunk;
        for (int i = 0; i < kSpanChunk; ++i) {
            // Up to three texture sizes either side of 0, whole texels now and then.
            const auto position = [&next](int size) {
                // Positions are texels times 65536. For a width of 8 the range is 3 x 8 x 65536 =
                // 1572864, so p lies from -24 texels to just under 24; the 24-bit random value is
                // large enough to reach the whole of it.
                const int32_t range = 3 * size * 65536;
                const auto p =
                    static_cast<int32_t>(next() % static_cast<uint32_t>(2 * range)) - range;
                // Clearing the low 16 bits rounds down, for negative values too: -1 becomes
                // -65536, one whole texel below 0.
                return next() % 4 == 0 ? p & ~0xffff : p;
            };
            chunk.u[i] = position(texture.width);
            chunk.v[i] = position(texture.height);
            for (uint16_t& d : chunk.diffuse[i]) {
                const uint32_t r = next();
                d = static_cast<uint16_t>(r % 3 == 0 ? 65535 : (r % 3 == 1 ? 0 : r >> 4));
            }
        }
        std::vector<uint8_t> frame(kSpanChunk * 4);
        for (uint8_t& b : frame) {
            b = byte();
        }
        for (int blend = 0; blend < 2; ++blend) {
            for (int opaque = 0; opaque < 2; ++opaque) {
                // Runs start at every pixel and have every length that still fits, so each split
                // between full vectors and leftover pixels gets tried. N pixels give N(N + 1) / 2
                // runs.
                for (int first = 0; first < kSpanChunk; ++first) {
                    for (int count = 1; first + count <= kSpanChunk; ++count) {
                        std::vector<uint8_t> expected = frame;
                        // The frame pointer is already moved to the first pixel of the run, while
                        // the chunk is passed whole together with first.
                        ShadeChunkScalar(texture, chunk, first, count, blend != 0, opaque != 0,
                                         expected.data() + first * 4);
                        for (const auto& [name, kernel] : kernels) {
                            // Each kernel starts from a fresh copy since blending reads what is
                            // there. The whole frame is compared, not just the run, so a write
                            // before or after the run is caught as well.
                            std::vector<uint8_t> got = frame;
                            kernel(texture, chunk, first, count, blend != 0, opaque != 0,
                                   got.data() + first * 4);
                            ASSERT_EQ(got, expected) << name << " round " << round << " first "
                                                     << first << " count " << count;
                        }
                    }
                }
            }
        }
    }
}

// The two-level kernels in vectors against the scalar one: random levels of two sizes, weights
// at 0, the whole far level and between, mixed within a pair, over every run of a chunk; in
// some rounds a pixel on the far level alone (a chunk whose pixels do not share their levels).
TEST(SpanKernelTest, VectorMipKernelGivesTheScalarBytes) {
    std::vector<std::pair<const char*, MipKernelFn>> kernels = {{"sse2", &ShadeMipChunkSse2}};
    if (ShadeMipChunkAvx2() != nullptr) {
        kernels.emplace_back("avx2", ShadeMipChunkAvx2());
    }
    uint32_t seed = 9u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    std::vector<uint8_t> near(8 * 8 * 4);
    std::vector<uint8_t> far(4 * 4 * 4);
    TexturedSpan texture;
    // Just the filter and the clamp flags are set here. Texels, pitch and sizes reach the kernel
    // through the level pointers in the chunk.
    texture.bilinear = true;
    const SpanLevel levels[2] = {{near.data(), 32, 8, 8}, {far.data(), 16, 4, 4}};
    for (int round = 0; round < 200; ++round) {
        // The bytes are overwritten in place. Resizing these vectors could move their storage and
        // leave the pointers in levels dangling.
        for (uint8_t& b : near) {
            b = static_cast<uint8_t>(next());
        }
        for (uint8_t& b : far) {
            b = static_cast<uint8_t>(next());
        }
        texture.clampU = round % 2 == 1;
        texture.clampV = round % 4 >= 2;
        MipChunk chunk;
        for (int i = 0; i < kSpanChunk; ++i) {
            const uint32_t pick = next() % 4;
            // Weights are in 65536ths: 0 is the near level alone, 65536 the far level alone. A
            // quarter of the picks gives each end, and the rest fall between.
            chunk.weight[i] = pick == 0 ? 0u : (pick == 1 ? 65536u : next() % 65536u);
            chunk.near[i] = &levels[0];
            // A pixel of weight 0 names the near level twice and gets equal near and far positions
            // below, so both halves of its entry are valid to read.
            chunk.far[i] = &levels[chunk.weight[i] != 0 ? 1 : 0];
            const auto position = [&next](int size) {
                return static_cast<int32_t>(next() % static_cast<uint32_t>(4 * size * 65536)) -
                       2 * size * 65536;
            };
            chunk.nearU[i] = position(8);
            chunk.nearV[i] = position(8);
            chunk.farU[i] = chunk.weight[i] != 0 ? position(4) : chunk.nearU[i];
            chunk.farV[i] = chunk.weight[i] != 0 ? position(4) : chunk.nearV[i];
            for (uint16_t& d : chunk.diffuse[i]) {
                const uint32_t r = next();
                d = static_cast<uint16_t>(r % 3 == 0 ? 65535 : (r % 3 == 1 ? 0 : r >> 4));
            }
        }
        // The periods 4 for clamping, 3 for the flag passed to the kernels and 5 for this case
        // share no factor, so 60 rounds bring every combination of them.
        if (round % 5 == 4) {
            const int i = static_cast<int>(next() % kSpanChunk);
            chunk.near[i] = chunk.far[i] = &levels[1];
            chunk.weight[i] = 0;
            // The position was drawn for a side of 8 texels; half of it is the same place on the
            // level with a side of 4.
            chunk.nearU[i] = chunk.farU[i] = chunk.nearU[i] / 2;
            chunk.nearV[i] = chunk.farV[i] = chunk.nearV[i] / 2;
        }
        std::vector<uint8_t> frame(kSpanChunk * 4);
        for (uint8_t& b : frame) {
            b = static_cast<uint8_t>(next());
        }
        for (int blend = 0; blend < 2; ++blend) {
            for (int first = 0; first < kSpanChunk; ++first) {
                for (int count = 1; first + count <= kSpanChunk; ++count) {
                    std::vector<uint8_t> expected = frame;
                    ShadeMipChunkScalar(texture, chunk, first, count, blend != 0, round % 3 == 0,
                                        expected.data() + first * 4);
                    for (const auto& [name, kernel] : kernels) {
                        std::vector<uint8_t> got = frame;
                        kernel(texture, chunk, first, count, blend != 0, round % 3 == 0,
                               got.data() + first * 4);
                        ASSERT_EQ(got, expected) << name << " round " << round << " first " << first
                                                 << " count " << count;
                    }
                }
            }
        }
    }
}

// The fixed-point values of a pixel against the double-precision roundings they stand for:
// colours at every 4099th float from 0 to 1 and at 1, positions across the
// texel limit on power-of-two sides and on others.
TEST(SpanKernelTest, FixedValuesRoundAsInDoublePrecision) {
    // Positive floats sort like their bit patterns, so counting the bits up from 0 to those of
    // 1.0f walks through the values between in order.
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    for (const auto& [width, height] : {std::pair{256, 64}, std::pair{24, 10}}) {
        TexturedSpan texture;
        texture.width = width;
        texture.height = height;
        // The 4099 numbers from one to one + 4098 hold exactly one multiple of the step, so the
        // loop ends with a single sample at or past one, which the next line turns into 1.0f.
        for (uint32_t bits = 0; bits <= one + 4098; bits += 4099) {
            const float c = std::bit_cast<float>(bits < one ? bits : one);
            // As c goes from 0 to 1, coord times the width goes from -kSpanTexelLimit to
            // +kSpanTexelLimit texels. The second position has the opposite sign and the smaller
            // height, so it stays inside that limit.
            const float coord = (c - 0.5f) * 2.0f * kSpanTexelLimit / static_cast<float>(width);
            const float values[6] = {coord, -coord, c, 1.0f - c, c * 0.5f, c};
            int32_t out[6];
            SpanFixedValues(texture, values, out);
            const auto fixed = [](float v, int size) {
                // Rounds towards minus infinity, as a cast alone would not: a position of -0.5 /
                // 65536 texel gives -1, not 0.
                return static_cast<int32_t>(std::floor(static_cast<double>(v) * size * 65536.0));
            };
            ASSERT_EQ(out[0], fixed(values[0], width)) << values[0];
            ASSERT_EQ(out[1], fixed(values[1], height)) << values[1];
            // The first and third colour values change places on the way out: out[2] comes from
            // values[4] and out[4] from values[2], the blue-first order of the frame's bytes.
            const int channel[4] = {4, 3, 2, 5};
            for (int k = 0; k < 4; ++k) {
                // Rounds to nearest: 0.5 gives 32767.5 + 0.5 = 32768.
                ASSERT_EQ(out[2 + k], static_cast<int32_t>(
                                          static_cast<double>(values[channel[k]]) * 65535.0 + 0.5))
                    << values[channel[k]];
            }
        }
    }
}

// Fixed-point corner values: an opaque white texel times full diffuse writes 255 whatever the
// weights, full transparency leaves the frame exactly, and a zero diffuse writes 0.
TEST(SpanKernelTest, ExtremesComeOutExact) {
    const std::vector<uint8_t> white(2 * 2 * 4, 255);
    TexturedSpan texture;
    texture.bits = white.data();
    texture.pitch = 8;
    texture.width = 2;
    texture.height = 2;
    texture.bilinear = true;
    SpanChunk chunk{};
    for (int i = 0; i < kSpanChunk; ++i) {
        // Steps of 37 / 256 and 91 / 256 of a texel give neighbouring pixels different filter
        // weights. On a white texture the weights must cancel out exactly, and a sum one short
        // would show as 254.
        chunk.u[i] = i * 37 * 256;
        chunk.v[i] = i * 91 * 256;
        std::fill(std::begin(chunk.diffuse[i]), std::end(chunk.diffuse[i]), uint16_t{65535});
    }
    for (SpanKernelFn kernel : {&ShadeChunkScalar, ActiveSpanKernel()}) {
        std::vector<uint8_t> frame(kSpanChunk * 4, 17);
        kernel(texture, chunk, 0, kSpanChunk, true, false, frame.data());
        EXPECT_EQ(frame, std::vector<uint8_t>(kSpanChunk * 4, 255));
    }

    for (int i = 0; i < kSpanChunk; ++i) {
        chunk.diffuse[i][3] = 0;
    }
    std::vector<uint8_t> frame(kSpanChunk * 4, 17);
    ShadeChunkScalar(texture, chunk, 0, kSpanChunk, true, false, frame.data());
    EXPECT_EQ(frame, std::vector<uint8_t>(kSpanChunk * 4, 17));

    for (int i = 0; i < kSpanChunk; ++i) {
        std::fill(std::begin(chunk.diffuse[i]), std::end(chunk.diffuse[i]), uint16_t{0});
    }
    // The frame still holds 17 in every byte, so the zeros and the 255 below must have been
    // written by this call. Diffuse alpha is 0 here, which means that 255 comes from the opaque
    // flag and not from the colour.
    ShadeChunkScalar(texture, chunk, 0, kSpanChunk, false, true, frame.data());
    for (int i = 0; i < kSpanChunk; ++i) {
        EXPECT_EQ(frame[i * 4], 0);
        EXPECT_EQ(frame[i * 4 + 3], 255) << "the unused byte reads back opaque";
    }
}

} // namespace
} // namespace amv::gpu::test
