#include "DrawTestSupport.h"

#include "platform/gpu/Surface.h"

#include <cstdlib>
#include <cstring>

// Cases where the real platform's drivers draw something a straightforward reading of the
// states would not: each draws the case and reads back the colour those drivers give.
namespace amv::gpu::test {
namespace {

class DrawRulesTest : public DeviceDrawTest {
protected:
    // A screen-space rectangle as a strip, one colour, one depth and one rhw.
    void Rectangle(float x0, float y0, float x1, float y1, float z, uint32_t colour,
                   float rhw = 1.0f) {
        const ScreenVertex quad[4] = {{x0, y0, z, rhw, colour},
                                      {x1, y0, z, rhw, colour},
                                      {x0, y1, z, rhw, colour},
                                      {x1, y1, z, rhw, colour}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
                  Result::Ok);
    }
    void Stage(uint32_t stage, uint32_t type, uint32_t value) {
        m_device->SetTextureStageState(stage, type, value);
    }
    void State(uint32_t state, uint32_t value) { m_device->SetRenderState(state, value); }
    template <typename T>
    void State(uint32_t state, T value) {
        m_device->SetRenderState(state, static_cast<uint32_t>(value));
    }
    uint32_t StencilAt(int x, int y) const {
        Surface* depth = nullptr;
        EXPECT_EQ(m_device->GetDepthStencilSurface(&depth), Result::Ok);
        uint32_t word = 0;
        std::memcpy(&word, depth->Bits() + y * depth->GetPitch() + x * 4, 4);
        depth->Release();
        return word & 0xffu;
    }
};

// Channels (R G B) within `step` of the expected bytes.
void ExpectRgb(uint32_t got, uint32_t expected, const char* what, int step = 1) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((got >> shift) & 0xffu);
        const int b = static_cast<int>((expected >> shift) & 0xffu);
        EXPECT_LE(std::abs(a - b), step)
            << what << std::hex << ": got " << (got & 0xffffffu) << " expected " << expected;
    }
}

// With no texture anywhere, stage 0's default alpha argument (its texture) no longer ends the
// cascade: the texture factor, a stage constant, the temporary register and the stages after
// one that reads a missing texture all reach the output.
TEST_F(DrawRulesTest, AMissingTextureEndsNoCascade) {
    Start(64, 16, kScreenElements);
    State(RenderState::TextureFactor, 0xff00ff00u);
    Stage(0, StageState::ColorOp, TextureOp::SelectArg1);
    Stage(0, StageState::ColorArg1, TextureArg::TFactor);
    Rectangle(0, 0, 8, 16, 0.5f, 0xffff0000u); // the factor's green

    // Factor into the temporary register, diffuse into current, their sum out of stage 2.
    Stage(0, StageState::ResultArg, TextureArg::Temp);
    Stage(1, StageState::ColorOp, TextureOp::SelectArg1);
    Stage(1, StageState::ColorArg1, TextureArg::Diffuse);
    Stage(2, StageState::ColorOp, TextureOp::Add);
    Stage(2, StageState::ColorArg1, TextureArg::Current);
    Stage(2, StageState::ColorArg2, TextureArg::Temp);
    Rectangle(8, 0, 16, 16, 0.5f, 0xffff0000u); // red plus green
    Stage(0, StageState::ResultArg, TextureArg::Current);
    Stage(1, StageState::ColorOp, TextureOp::Disable);
    Stage(2, StageState::ColorOp, TextureOp::Disable);

    // A stage constant, its alpha replicated.
    Stage(0, StageState::Constant, 0x80a1b2c3u);
    Stage(0, StageState::ColorArg1, TextureArg::Constant | TextureArg::AlphaReplicate);
    Rectangle(16, 0, 24, 16, 0.5f, 0xffff0000u);
    Stage(0, StageState::ColorArg1, TextureArg::Constant | TextureArg::Complement);
    Rectangle(24, 0, 32, 16, 0.5f, 0xffff0000u);

    // Default stage 0 (texture times current) with a stage 1 that reads its missing texture
    // with the factor: both pass the current colour on, and stage 2 still adds the factor.
    Stage(0, StageState::ColorOp, TextureOp::Modulate);
    Stage(0, StageState::ColorArg1, TextureArg::Texture);
    Stage(1, StageState::ColorOp, TextureOp::Modulate);
    Stage(1, StageState::ColorArg1, TextureArg::Texture);
    Stage(1, StageState::ColorArg2, TextureArg::TFactor);
    Stage(2, StageState::ColorOp, TextureOp::Add);
    Stage(2, StageState::ColorArg1, TextureArg::Current);
    Stage(2, StageState::ColorArg2, TextureArg::TFactor);
    State(RenderState::TextureFactor, 0xff000040u);
    Rectangle(32, 0, 40, 16, 0.5f, 0xff806000u);
    Show();
    ExpectRgb(Pixel(4, 8), 0x00ff00u, "texture factor");
    ExpectRgb(Pixel(12, 8), 0xffff00u, "temporary register added in a later stage");
    ExpectRgb(Pixel(20, 8), 0x808080u, "constant alpha replicated");
    ExpectRgb(Pixel(28, 8), 0x5e4d3cu, "constant complemented");
    ExpectRgb(Pixel(36, 8), 0x806040u, "untextured stages pass the colour on");
}

// The stencil test and its writes run with the depth test off, one-sided and two-sided, and
// culling still removes the faces it names.
TEST_F(DrawRulesTest, StencilWorksWithTheDepthTestOff) {
    Start(32, 16, kScreenElements);
    ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Stencil, 0, 1.0f, 0), Result::Ok);
    State(RenderState::ZEnable, ZBufferType::False);
    State(RenderState::StencilEnable, 1u);
    State(RenderState::StencilRef, 5u);
    State(RenderState::StencilPass, StencilOp::Replace);
    State(RenderState::TwoSidedStencilMode, 1u);
    State(RenderState::CcwStencilPass, StencilOp::Incr);
    // Clockwise on screen (front), then counter-clockwise (back); black, as the frame is.
    const ScreenVertex clockwise[3] = {
        {0, 0, 0.5f, 1, 0xff000000u}, {8, 0, 0.5f, 1, 0xff000000u}, {0, 8, 0.5f, 1, 0xff000000u}};
    const ScreenVertex counter[3] = {{16, 0, 0.5f, 1, 0xff000000u},
                                     {16, 8, 0.5f, 1, 0xff000000u},
                                     {24, 0, 0.5f, 1, 0xff000000u}};
    ASSERT_EQ(
        m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, clockwise, sizeof clockwise[0]),
        Result::Ok);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, counter, sizeof counter[0]),
              Result::Ok);
    EXPECT_EQ(StencilAt(2, 2), 5u);
    EXPECT_EQ(StencilAt(18, 2), 1u);
    EXPECT_EQ(StencilAt(12, 12), 0u);

    // Culled faces leave the stencil alone.
    State(RenderState::TwoSidedStencilMode, 0u);
    State(RenderState::CullMode, CullMode::CounterClockwise);
    State(RenderState::StencilRef, 9u);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, counter, sizeof counter[0]),
              Result::Ok);
    EXPECT_EQ(StencilAt(18, 2), 1u);

    // The test itself: only where the stencil holds 5 does the white rectangle land.
    State(RenderState::CullMode, CullMode::None);
    State(RenderState::StencilPass, StencilOp::Keep);
    State(RenderState::StencilFunc, CompareFunc::Equal);
    State(RenderState::StencilRef, 5u);
    Rectangle(0, 0, 32, 16, 0.5f, 0xffffffffu);
    Show();
    ExpectRgb(Pixel(2, 2), 0xffffffu, "stencil 5");
    ExpectRgb(Pixel(18, 2), 0x000000u, "stencil 1");
    ExpectRgb(Pixel(12, 12), 0x000000u, "stencil 0");
}

// Clears keep to the scissor rectangle when the scissor test is on; a null list clears the
// viewport whatever the count, an empty list nothing.
TEST_F(DrawRulesTest, ClearFollowsTheScissorAndItsList) {
    Start(32, 16, kScreenElements);
    const Rect scissor{4, 4, 12, 12};
    ASSERT_EQ(m_device->SetScissorRect(scissor), Result::Ok);
    State(RenderState::ScissorTestEnable, 1u);
    ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xffff0000u, 1.0f, 0), Result::Ok);
    State(RenderState::ScissorTestEnable, 0u);
    const Rect right{16, 0, 32, 16};
    ASSERT_EQ(m_device->Clear(0, &right, ClearFlag::Target, 0xff00ff00u, 1.0f, 0), Result::Ok);
    Show();
    ExpectRgb(Pixel(8, 8), 0xff0000u, "inside the scissor");
    ExpectRgb(Pixel(2, 2), 0x000000u, "outside the scissor");
    ExpectRgb(Pixel(20, 8), 0x000000u, "an empty list");

    ASSERT_EQ(m_device->BeginScene(), Result::Ok);
    ASSERT_EQ(m_device->Clear(1, nullptr, ClearFlag::Target, 0xff0000ffu, 1.0f, 0), Result::Ok);
    Show();
    ExpectRgb(Pixel(2, 2), 0x0000ffu, "count 1, no list");
    ExpectRgb(Pixel(30, 14), 0x0000ffu, "count 1, no list");
}

// Table fog on pre-transformed quads: a reversed linear range applies the formula as it
// stands, a range of no length fogs everything, depth is read before it is clamped to 0-1,
// and a quad with rhw 0 is drawn (its depth fogged like any other).
TEST_F(DrawRulesTest, TableFogRangesDepthAndZeroRhw) {
    Start(64, 16, kScreenElements);
    State(RenderState::FogEnable, 1u);
    State(RenderState::FogColor, 0xff00ff00u);
    State(RenderState::FogTableMode, FogMode::Linear);
    State(RenderState::FogStart, FloatBits(0.8f));
    State(RenderState::FogEnd, FloatBits(0.2f));
    const float depths[4] = {0.1f, 0.4f, 0.7f, 0.9f};
    for (int i = 0; i < 4; ++i) {
        const auto x = static_cast<float>(8 * i);
        Rectangle(x, 0, x + 8, 16, depths[i], 0xffff0000u);
    }
    State(RenderState::FogStart, FloatBits(0.5f));
    State(RenderState::FogEnd, FloatBits(0.5f));
    Rectangle(32, 0, 40, 16, 0.25f, 0xffff0000u);
    State(RenderState::FogStart, FloatBits(-1.0f));
    State(RenderState::FogEnd, FloatBits(0.0f));
    Rectangle(40, 0, 48, 16, -0.5f, 0xffff0000u);
    State(RenderState::FogStart, FloatBits(0.0f));
    State(RenderState::FogEnd, FloatBits(1.0f));
    Rectangle(48, 0, 56, 16, 0.5f, 0xffff0000u, 0.0f);
    State(RenderState::FogEnable, 0u);
    Rectangle(56, 0, 64, 16, 0.5f, 0xff0000ffu, 0.0f);
    Show();
    ExpectRgb(Pixel(4, 8), 0x00ff00u, "reversed range, depth 0.1");
    ExpectRgb(Pixel(12, 8), 0x55aa00u, "reversed range, depth 0.4");
    ExpectRgb(Pixel(20, 8), 0xd52a00u, "reversed range, depth 0.7");
    ExpectRgb(Pixel(28, 8), 0xff0000u, "reversed range, depth 0.9");
    ExpectRgb(Pixel(36, 8), 0x00ff00u, "start equal to end");
    ExpectRgb(Pixel(44, 8), 0x808000u, "depth -0.5 in a range -1..0");
    ExpectRgb(Pixel(52, 8), 0x808000u, "rhw 0, depth 0.5");
    ExpectRgb(Pixel(60, 8), 0x0000ffu, "rhw 0, unfogged");
}

// Vertex fog reads the eye-space z's magnitude: a quad at z -1 fogs as one at +1 would.
TEST_F(DrawRulesTest, VertexFogUsesTheMagnitudeOfEyeDepth) {
    Start(32, 16, kLitElements);
    State(RenderState::Lighting, 0u);
    // x 0..32 and y 0..16 across the frame; eye z -1..1 onto depth 0.5 +- 0.25.
    Matrix projection = Orthographic(32, 16);
    projection.m[2][2] = -0.25f;
    projection.m[3][2] = 0.5f;
    m_device->SetTransform(TransformState::Projection, projection);
    State(RenderState::FogEnable, 1u);
    State(RenderState::FogColor, 0xff00ff00u);
    State(RenderState::FogVertexMode, FogMode::Exp);
    State(RenderState::FogDensity, FloatBits(0.5f));
    LitVertex quad[4];
    Quad(0, 0, 16, 16, -1.0f, 0xffff0000u, quad);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    State(RenderState::FogVertexMode, FogMode::Linear);
    State(RenderState::FogStart, FloatBits(0.0f));
    State(RenderState::FogEnd, FloatBits(1.0f));
    Quad(16, 0, 32, 16, -0.5f, 0xffff0000u, quad);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    Show();
    ExpectRgb(Pixel(8, 8), 0x9b6400u, "exp fog at z -1");
    ExpectRgb(Pixel(24, 8), 0x808000u, "linear fog at z -0.5");
}

// Without a mip filter level 0 is sampled whatever the most detailed level allowed says.
TEST_F(DrawRulesTest, NoMipFilterSamplesLevelZero) {
    Start(16, 16, kLitElements);
    State(RenderState::Lighting, 0u);
    m_device->SetTransform(TransformState::Projection, Orthographic(16, 16));
    Texture* texture = MakeTexture(4, 4, 2, [](uint32_t level, uint32_t, uint32_t) {
        return level == 0 ? 0xffff0000u : 0xff00ff00u;
    });
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);
    Stage(0, StageState::TexCoordIndex, 1);
    m_device->SetSamplerState(0, SamplerState::MaxMipLevel, 1);
    m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::None);
    LitVertex quad[4];
    Quad(0, 0, 8, 16, 50, 0xffffffffu, quad);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    // With a mip filter the limit holds, magnified or not.
    m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Point);
    Quad(8, 0, 16, 16, 50, 0xffffffffu, quad);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    Show();
    ExpectRgb(Pixel(4, 8), 0xff0000u, "no mip filter");
    ExpectRgb(Pixel(12, 8), 0x00ff00u, "point mip filter, level 1 the most detailed");
}

// Normals go through the inverse transpose of the whole world-view matrix: under a world matrix
// whose last column is not (0, 0, 0, 1) the quad that faces the light in its own space turns
// black, while affine and singular matrices light it.
TEST_F(DrawRulesTest, NormalsFollowTheWholeWorldViewMatrix) {
    Start(16, 16, kLitElements);
    ASSERT_EQ(m_device->EndScene(), Result::Ok);
    Light light;
    light.type = LightType::Directional;
    light.diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    light.direction = {0.0f, 0.0f, 1.0f};
    ASSERT_EQ(m_device->SetLight(0, light), Result::Ok);
    ASSERT_EQ(m_device->LightEnable(0, true), Result::Ok);
    struct Case {
        const char* name;
        Matrix world;
        float x, y, z; // the quad's centre, two units wide
        uint32_t expected;
    };
    Matrix nonAffine;
    nonAffine.m[2][3] = -1.0f;
    nonAffine.m[3][0] = nonAffine.m[3][1] = nonAffine.m[3][2] = 10.0f;
    nonAffine.m[3][3] = 0.0f;
    Matrix singular;
    singular.m[0][2] = 1.0f;
    singular.m[2][0] = 1.0f;
    singular.m[3][2] = 0.5f;
    const Case cases[] = {
        {"identity", Matrix{}, 0.0f, 0.0f, 0.0f, 0x0000ffu},
        {"singular", singular, 0.0f, 0.0f, 0.0f, 0x0000ffu},
        {"non-affine", nonAffine, -10.0f, -10.0f, -10.0f, 0x000000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_device->BeginScene(), Result::Ok);
        ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xffffffffu,
                                  1.0f, 0),
                  Result::Ok);
        m_device->SetTransform(TransformState::World, c.world);
        LitVertex quad[4];
        Quad(c.x - 1.0f, c.y - 1.0f, c.x + 1.0f, c.y + 1.0f, c.z, 0xff0000ffu, quad);
        ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
                  Result::Ok);
        Show();
        ExpectRgb(Pixel(8, 8), c.expected, c.name);
    }
}

} // namespace
} // namespace amv::gpu::test
