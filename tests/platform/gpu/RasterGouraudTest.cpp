#include "DrawTestSupport.h"

#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

// The diffuse-only rows and small-triangle blocks, four pixels at a time, against the colour
// callback's pixel by pixel: the same bytes for every depth test, with and without depth
// writes, blending and perspective, for rows of every length and position (the frame's last
// pixels included) and edges through pixel centres.

namespace amv::gpu::test {
namespace {

constexpr int kSize = 61; // not a multiple of four: chunks meet the right edge every way

std::vector<ScreenVertex> Triangles() {
    std::vector<ScreenVertex> v;
    uint32_t seed = 3u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    auto unit = [&next] { return static_cast<float>(next() >> 8) / 16777216.0f; };
    for (int i = 0; i < 300; ++i) {
        // Large triangles go by rows, small ones by blocks; 16.5 pixels falls on both sides.
        const float sizes[3] = {40.0f, 7.0f, 16.5f};
        const float size = sizes[i % 3];
        const float x = unit() * (kSize + size) - size * 0.5f;
        const float y = unit() * (kSize + size) - size * 0.5f;
        for (int k = 0; k < 3; ++k) {
            // Few depth values, so that equal depths are common; rhw varies for perspective
            // but for every fourth triangle.
            const float z = static_cast<float>(next() % 3) * 0.4f;
            const float rhw = i % 4 == 0 ? 0.75f : 0.3f + unit();
            float px = x + unit() * size;
            float py = y + unit() * size;
            if (i % 5 == 1) {
                // Corners on pixel centres: edges through them, level and upright edges.
                px = std::floor(px);
                py = std::floor(py);
            }
            v.push_back({px, py, z, rhw, next()});
        }
    }
    return v;
}

TEST_F(DeviceDrawTest, DiffuseRowsGiveTheCallbacksBytesUnderEveryDepthTest) {
    Start(kSize, kSize, kScreenElements);
    ASSERT_EQ(m_device->EndScene(), Result::Ok);
    const std::vector<ScreenVertex> triangles = Triangles();
    m_device->SetRenderState(RenderState::TextureFactor, 0xffffffffu);
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 0);
    m_device->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(BlendFactor::SrcAlpha));
    m_device->SetRenderState(RenderState::DestBlend,
                             static_cast<uint32_t>(BlendFactor::InvSrcAlpha));
    const uint32_t funcs[] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int run = 0; run < 16; ++run) {
        // Every test with the processor's widest vectors and with SSE2 alone.
        const uint32_t func = funcs[run % 8];
        const bool wide = run < 8;
        m_device->GetRasterizer().SetWideVectors(wide);
        for (const uint32_t write : {0u, 1u}) {
            // Blending only with the test that lets the most pixels through.
            m_device->SetRenderState(RenderState::AlphaBlendEnable, func == 8 ? write : 0u);
            std::vector<uint8_t> frames[2];
            for (int reference = 0; reference < 2; ++reference) {
                // The reference computes the same colour through the callback.
                const uint32_t op = reference != 0 ? TextureOp::Modulate : TextureOp::SelectArg1;
                m_device->SetTextureStageState(0, StageState::ColorOp, op);
                m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Diffuse);
                m_device->SetTextureStageState(0, StageState::ColorArg2, TextureArg::TFactor);
                m_device->SetTextureStageState(0, StageState::AlphaOp, op);
                m_device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Diffuse);
                m_device->SetTextureStageState(0, StageState::AlphaArg2, TextureArg::TFactor);
                m_device->SetRenderState(RenderState::ZEnable, ZBufferType::True);
                m_device->SetRenderState(RenderState::ZFunc, func);
                m_device->SetRenderState(RenderState::ZWriteEnable, write);
                ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer,
                                          0xff336699u, 0.4f, 0),
                          Result::Ok);
                ASSERT_EQ(m_device->BeginScene(), Result::Ok);
                ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList,
                                                    static_cast<uint32_t>(triangles.size() / 3),
                                                    triangles.data(), sizeof(ScreenVertex)),
                          Result::Ok);
                ASSERT_EQ(m_device->EndScene(), Result::Ok);
                EXPECT_EQ(m_device->GetRasterizer().GetDiffuseOnly(), reference == 0);
                ASSERT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
                frames[reference] = m_device->GetPresentedFrame();
            }
            EXPECT_TRUE(frames[0] == frames[1])
                << "depth test " << func << " write " << write << " wide " << wide;
        }
    }
}

} // namespace
} // namespace amv::gpu::test
