#include "DrawTestSupport.h"

#include "platform/gpu/raster/Rasterizer.h"

#include <cstdlib>
#include <string>
#include <vector>

// The textured span path (one A8R8G8B8 texture times the diffuse colour, shaded by spans in
// fixed point) against the general per-pixel path, forced by a second stage that passes the
// colour on unchanged: the two pictures agree within one colour step per channel.
namespace amv::gpu::test {
namespace {

struct TexturedVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

const VertexElement kTexturedElements[] = {
    {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
    {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    {0, 20, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
    kDeclEnd,
};

struct SpanCase {
    const char* name;
    uint32_t filter;
    uint32_t address;
    bool blend;
    bool depth;
    bool perspective;
};

class RasterSpanTest : public DeviceDrawTest, public ::testing::WithParamInterface<SpanCase> {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;

    // Two quads crossing in depth, drawn after a clear to a coloured background; the frame.
    std::vector<uint8_t> Draw(bool forceGeneral, uint64_t& spanPixels) {
        const SpanCase& c = GetParam();
        EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xc0306090,
                                  1.0f, 0),
                  Result::Ok);
        m_device->SetSamplerState(0, SamplerState::MinFilter, c.filter);
        m_device->SetSamplerState(0, SamplerState::MagFilter, c.filter);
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
        const uint32_t next = forceGeneral ? TextureOp::SelectArg1 : TextureOp::Disable;
        m_device->SetTextureStageState(1, StageState::ColorOp, next);
        m_device->SetTextureStageState(1, StageState::ColorArg1, TextureArg::Current);
        m_device->SetTextureStageState(1, StageState::AlphaOp, next);
        m_device->SetTextureStageState(1, StageState::AlphaArg1, TextureArg::Current);

        const float w = kWidth;
        const float h = kHeight;
        const float far = c.perspective ? 0.25f : 1.0f;
        const float lo = c.address == TextureAddress::Clamp ? -0.4f : -1.3f;
        const float hi = c.address == TextureAddress::Clamp ? 1.3f : 2.7f;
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
    Start(kWidth, kHeight, kTexturedElements);
    ASSERT_EQ(m_device->EndScene(), Result::Ok);
    uint32_t seed = 11u;
    Texture* texture = MakeTexture(32, 16, 1, [&seed](uint32_t, uint32_t, uint32_t) {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    });
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);

    uint64_t spanPixels = 0;
    const std::vector<uint8_t> spans = Draw(false, spanPixels);
    if (GetParam().filter == TextureFilter::Linear) {
        EXPECT_GT(spanPixels, uint64_t{kWidth * kHeight});
    } else {
        EXPECT_EQ(spanPixels, 0u); // point sampling stays with the general path
    }
    uint64_t generalSpanPixels = 0;
    const std::vector<uint8_t> general = Draw(true, generalSpanPixels);
    EXPECT_EQ(generalSpanPixels, 0u);

    ASSERT_EQ(spans.size(), general.size());
    int worst = 0;
    size_t worstAt = 0;
    for (size_t i = 0; i < spans.size(); ++i) {
        const int d = std::abs(int{spans[i]} - int{general[i]});
        if (d > worst) {
            worst = d;
            worstAt = i;
        }
    }
    EXPECT_LE(worst, 1) << "pixel " << worstAt / 4 % kWidth << ", " << worstAt / 4 / kWidth
                        << " channel " << worstAt % 4;
}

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
                               TextureAddress::Wrap, true, true, true}),
    [](const ::testing::TestParamInfo<SpanCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace amv::gpu::test
