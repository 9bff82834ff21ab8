/*
 * Draws small scenes through the whole device and checks the pixels that come out, covering stages
 * without a texture, texture coordinates, fog, lighting and one combined scene. Each test calls
 * Start with a frame size and vertex layout, sets state, draws triangle strips from user memory,
 * then calls Show before reading pixels. State stays in force from one draw to the next, so the
 * order of the calls matters, and drawing again after Show needs a new BeginScene. The last test
 * compares its entire frame with a stored PNG.
 */
#include "DrawTestSupport.h"

#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace amv::gpu::test {
namespace {

using ShadingDrawTest = DeviceDrawTest;

// Channels of an A R G B pixel within one step of the expected bytes.
void ExpectNear(uint32_t got, uint32_t expected, const char* what) {
    // Shifts 0, 8 and 16 cover blue, green and red; the alpha byte is not compared.
    for (int shift = 0; shift < 24; shift += 8) {
        // The channels become signed before the subtraction, since an unsigned difference would
        // wrap round when the pixel is darker than expected.
        const int a = static_cast<int>((got >> shift) & 0xffu);
        const int b = static_cast<int>((expected >> shift) & 0xffu);
        EXPECT_LE(std::abs(a - b), 1)
            << what << std::hex << " got " << got << " expected " << expected;
    }
}

TEST_F(ShadingDrawTest, AStageWithoutItsTextureShowsTheDiffuseColourAndAlpha) {
    Start(16, 16, kScreenElements);
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    m_device->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(BlendFactor::SrcAlpha));
    m_device->SetRenderState(RenderState::DestBlend,
                             static_cast<uint32_t>(BlendFactor::InvSrcAlpha));
    // Default stage 0: texture times diffuse, alpha from the texture; no texture bound.
    const ScreenVertex quad[4] = {{0, 0, 0.5f, 1, 0x80ff0000},
                                  {8, 0, 0.5f, 1, 0x80ff0000},
                                  {0, 8, 0.5f, 1, 0x80ff0000},
                                  {8, 8, 0.5f, 1, 0x80ff0000}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    Show();
    // Alpha 0x80 is 128 / 255, so red over black comes to 255 * 128 / 255 = 128, or 0x80. Full red
    // here would mean that the diffuse alpha was lost along with the missing texture.
    ExpectNear(Pixel(4, 4), 0xff800000u, "half-transparent red over black");
    ExpectNear(Pixel(12, 12), 0xff000000u, "untouched");
}

TEST_F(ShadingDrawTest, TexCoordIndexAndTextureTransformChooseAndMoveTheCoordinates) {
    Start(64, 48, kLitElements);
    m_device->SetTransform(TransformState::Projection, Orthographic(64, 48));
    m_device->SetRenderState(RenderState::Lighting, 0);
    // Left texel red, right texel green; point filtered and clamped.
    Texture* texture = MakeTexture(
        2, 1, 1, [](uint32_t, uint32_t x, uint32_t) { return x == 0 ? 0xffff0000u : 0xff00ff00u; });
    ASSERT_NE(texture, nullptr);
    m_device->SetTexture(0, texture);
    // Clamping matters for the shifted quad: near its right edge u is about 0.89 + 0.5 = 1.39,
    // which clamps to the green texel but would wrap to 0.39 and come out red.
    m_device->SetSamplerState(0, SamplerState::AddressU, TextureAddress::Clamp);
    m_device->SetTextureStageState(0, StageState::TexCoordIndex, 1);
    LitVertex quad[4];
    // World y runs upwards while pixel rows run downwards, so y 0 to 16 in a frame 48 high lands
    // on rows 32 to 48.
    Quad(0, 0, 32, 16, 50, 0xffffffff, quad); // rows 32..48, columns 0..32
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    // The same quad moved up, its coordinates shifted by half a texture: a 2D coordinate is
    // padded as (u, v, 1, 0), so the shift sits in the matrix's third row.
    Matrix shift;
    shift.m[2][0] = 0.5f;
    m_device->SetTransform(TransformState::Texture0, shift);
    // Count2 turns the matrix on for two coordinates. At column 4 the shift takes u from about
    // 0.14 to 0.64, so the red half of the first quad is green in the second.
    m_device->SetTextureStageState(0, StageState::TextureTransformFlags,
                                   TextureTransformFlag::Count2);
    Quad(0, 24, 32, 40, 50, 0xffffffff, quad); // rows 8..24
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    Show();
    EXPECT_EQ(Pixel(4, 40), 0xffff0000u);
    EXPECT_EQ(Pixel(28, 40), 0xff00ff00u);
    EXPECT_EQ(Pixel(4, 16), 0xff00ff00u);
    EXPECT_EQ(Pixel(28, 16), 0xff00ff00u);
    // Set 0 holds zeros: with the index back at 0 the quad is all red.
    m_device->SetTextureStageState(0, StageState::TexCoordIndex, 0);
    // The shift has to go as well: left on, it would move the zero coordinate to u = 0.5, which is
    // the green texel.
    m_device->SetTextureStageState(0, StageState::TextureTransformFlags, 0);
    ASSERT_EQ(m_device->BeginScene(), Result::Ok);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    Show();
    EXPECT_EQ(Pixel(28, 16), 0xffff0000u);
}

TEST_F(ShadingDrawTest, VertexAndTableFogMixTheFogColourIn) {
    Start(64, 48, kLitElements);
    m_device->SetRenderState(RenderState::Lighting, 0);
    m_device->SetRenderState(RenderState::FogEnable, 1);
    m_device->SetRenderState(RenderState::FogColor, 0xffffffffu);
    // Render states are 32-bit integers, so float settings are passed as their bit patterns; a
    // plain conversion would store the number 10 instead.
    m_device->SetRenderState(RenderState::FogStart, FloatBits(10.0f));
    m_device->SetRenderState(RenderState::FogEnd, FloatBits(20.0f));
    LitVertex quad[4];

    // Vertex fog over camera-space z: z 15 is halfway.
    m_device->SetTransform(TransformState::Projection, Orthographic(64, 48));
    m_device->SetRenderState(RenderState::FogVertexMode, FogMode::Linear);
    // Linear fog keeps (20 - 15) / (20 - 10) = 0.5 of the surface colour. Black under white fog
    // therefore reads directly as the fog's share, here 0x80.
    Quad(0, 0, 16, 16, 15, 0xff000000, quad);
    m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    // Exponential vertex fog, density 0.05 at z 20: e^-1.
    m_device->SetRenderState(RenderState::FogVertexMode, FogMode::Exp);
    m_device->SetRenderState(RenderState::FogDensity, FloatBits(0.05f));
    Quad(16, 0, 32, 16, 20, 0xff000000, quad);
    m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    // Vertex fog is switched off so that the second half of the test measures table fog alone.
    m_device->SetRenderState(RenderState::FogVertexMode, FogMode::None);
    Show();
    ExpectNear(Pixel(8, 40), 0xff808080u, "linear vertex fog");
    // The fog's share is what the exponential leaves over, 1 - 0.368 = 0.632, and 0.632 * 255
    // rounds to 161. The same byte goes into all three colour channels.
    const uint32_t e = static_cast<uint32_t>((1.0f - std::exp(-1.0f)) * 255.0f + 0.5f);
    ExpectNear(Pixel(24, 40), 0xff000000u | e << 16 | e << 8 | e, "exp vertex fog");

    // Table fog under a perspective projection reads eye depth: a wall at 15 is half fogged,
    // one at 12.5 a quarter.
    ASSERT_EQ(m_device->BeginScene(), Result::Ok);
    // The depth buffer is cleared too, because the depths left by the orthographic quads mean
    // nothing under the perspective projection that follows.
    m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff000000, 1.0f, 0);
    m_device->SetTransform(TransformState::Projection, Perspective(1.0f, 64.0f / 48.0f, 1, 100));
    m_device->SetRenderState(RenderState::FogTableMode, FogMode::Linear);
    // The two walls meet at x = 0, the middle column of the frame, and reach far beyond its edges,
    // so each fills one half of the picture.
    Quad(-50, -50, 0, 50, 15, 0xff000000, quad);
    m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    // At depth 12.5 the surface keeps (20 - 12.5) / 10 = 0.75, leaving a fog share of 0.25, or
    // 0x40. Screen depth is not linear in distance under this projection, so using it in place of
    // eye depth would miss both values.
    Quad(0, -50, 50, 50, 12.5f, 0xff000000, quad);
    m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
    Show();
    ExpectNear(Pixel(8, 24), 0xff808080u, "table fog at 15");
    ExpectNear(Pixel(56, 24), 0xff404040u, "table fog at 12.5");
}

TEST_F(ShadingDrawTest, LitQuadTakesTheLightsColour) {
    Start(64, 48, kLitElements);
    m_device->SetTransform(TransformState::Projection, Orthographic(64, 48));
    Material material;
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m_device->SetMaterial(material);
    Light light;
    light.type = LightType::Directional;
    light.diffuse = {0.5f, 0.25f, 0.0f, 0.5f}; // colour (1, 0.5, 0, 1) at intensity 0.5
    // The light travels along +z, straight on to the quad, so its diffuse colour arrives in full:
    // 0.5 * 255 rounds to 0x80 and 0.25 * 255 to 0x40.
    light.direction = {0.0f, 0.0f, 1.0f};
    m_device->SetLight(0, light);
    m_device->LightEnable(0, true);
    LitVertex quad[4];
    Quad(0, 0, 16, 16, 50, 0xffffffff, quad);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]),
              Result::Ok);
    Show();
    ExpectNear(Pixel(8, 40), 0xff804000u, "lit by half-intensity orange");
}

// AMV_TEST_FIXTURES has to be defined as a string literal by the build, naming the folder without
// a closing slash.
std::string FixturePath(const char* name) {
    return std::string(AMV_TEST_FIXTURES) + "/" + name;
}

// A checker floor under a perspective camera, lit by a low sun and a point light, with table
// fog into a sky colour, and a DXT1 sign modulated by its lit colour in front. Compared byte
// for byte with fixtures/shading_scene.png (AMV_UPDATE_GOLDENS=1 writes it again; look at it
// before checking it in). The frame is also left beside the test program as a PNG.
TEST_F(ShadingDrawTest, TexturedLitFoggedSceneMatchesItsGolden) {
    constexpr uint32_t kW = 128;
    constexpr uint32_t kH = 96;
    Start(kW, kH, kLitElements);
    // The background and the fog share this colour, so the far end of the floor fades into the sky
    // without an edge.
    const uint32_t sky = 0xff8fb4d8u;
    ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, sky, 1.0f, 0),
              Result::Ok);
    m_device->SetRenderState(RenderState::CullMode,
                             static_cast<uint32_t>(CullMode::CounterClockwise));
    // Camera two units up looking slightly down.
    Matrix view;
    const float pitch = 0.15f;
    view.m[1][1] = std::cos(pitch);
    view.m[1][2] = std::sin(pitch);
    view.m[2][1] = -std::sin(pitch);
    view.m[2][2] = std::cos(pitch);
    // Row 3 holds the translation: the camera's position, negated and put through the same
    // rotation. The point (0, 2, 0) then lands on the origin, 2 * cos - 2 * cos in y and 2 * sin -
    // 2 * sin in z. A change to the height has to go into both lines.
    view.m[3][1] = -2.0f * std::cos(pitch);
    view.m[3][2] = -2.0f * std::sin(pitch);
    m_device->SetTransform(TransformState::View, view);
    m_device->SetTransform(TransformState::Projection,
                           Perspective(1.0f, static_cast<float>(kW) / kH, 0.5f, 100.0f));

    Material material;
    material.diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material.specular = {1.0f, 1.0f, 1.0f, 1.0f};
    material.power = 16.0f;
    m_device->SetMaterial(material);
    m_device->SetRenderState(RenderState::Ambient, 0xff303040u);
    m_device->SetRenderState(RenderState::NormalizeNormals, 1);
    Light sun;
    sun.type = LightType::Directional;
    sun.diffuse = {0.9f, 0.8f, 0.6f, 1.0f};
    sun.specular = {0.3f, 0.3f, 0.3f, 1.0f};
    sun.direction = {0.4f, -0.6f, 0.7f};
    m_device->SetLight(0, sun);
    m_device->LightEnable(0, true);
    Light lamp;
    lamp.type = LightType::Point;
    lamp.diffuse = {0.2f, 0.6f, 1.0f, 1.0f};
    lamp.position = {-3.0f, 1.0f, 6.0f};
    lamp.range = 12.0f;
    // The lamp's falloff is one over a polynomial in distance, with 0.2 as its constant part and
    // 0.1 on the squared distance; beyond the range of 12 it adds nothing.
    lamp.attenuation0 = 0.2f;
    lamp.attenuation2 = 0.1f;
    m_device->SetLight(1, lamp);
    m_device->LightEnable(1, true);
    m_device->SetRenderState(RenderState::FogEnable, 1);
    m_device->SetRenderState(RenderState::FogColor, sky);
    m_device->SetRenderState(RenderState::FogTableMode, FogMode::Linear);
    // The fog begins at eye depth 8, is half mixed in at 24 and complete at 40. The floor runs on
    // to z = 60, so its far edge is hidden.
    m_device->SetRenderState(RenderState::FogStart, FloatBits(8.0f));
    m_device->SetRenderState(RenderState::FogEnd, FloatBits(40.0f));

    // Floor: a 64-texel checker with its full chain (the small levels fade to grey), repeated,
    // trilinear.
    Texture* checker = MakeTexture(64, 64, 0, [](uint32_t level, uint32_t x, uint32_t y) {
        // The pattern shrinks with the level, so a square covers the same part of the texture
        // throughout: squares are 8 texels at level 0, then 4, 2, and 1 at level 3.
        const uint32_t period = 16u >> level;
        // From level 4 on the period is 1 or 0, and half of it would be a division by zero below.
        // These levels get the average of the two checker colours instead: 0xf0 and 0x50 give
        // 0xa0, and 0xe0 and 0x20 give 0x80.
        if (period < 2) {
            return 0xffa0a080u;
        }
        return ((x / (period / 2)) + (y / (period / 2))) % 2 == 0 ? 0xfff0f0e0u : 0xff505020u;
    });
    ASSERT_NE(checker, nullptr);
    // The full chain of a 64-texel side is 64, 32, 16, 8, 4, 2 and 1.
    ASSERT_EQ(checker->GetLevelCount(), 7u);
    m_device->SetTexture(0, checker);
    m_device->SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
    m_device->SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
    m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Linear);
    // The texture repeats ten times each way, so one repeat covers 4 units across the 40-unit
    // width and 6 along the 60-unit depth.
    const float r = 10.0f;
    // Each row is position, normal, colour and two coordinate sets, the second left at zero. The
    // strip goes near left, far left, near right, far right, which is clockwise seen from above;
    // another order would flip the winding and bring the cull mode into play.
    const LitVertex floor[4] = {
        {-20, 0, 0, 0, 1, 0, 0xffffffff, 0, r, 0, 0},
        {-20, 0, 60, 0, 1, 0, 0xffffffff, 0, 0, 0, 0},
        {20, 0, 0, 0, 1, 0, 0xffffffff, r, r, 0, 0},
        {20, 0, 60, 0, 1, 0, 0xffffffff, r, 0, 0, 0},
    };
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, floor, sizeof floor[0]),
              Result::Ok);

    // The sign: a DXT1 texture of four solid blocks, colour times lit diffuse, doubled, with
    // specular added.
    Texture* sign = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, Format::Dxt1, Pool::Managed, &sign), Result::Ok);
    // The fixture's list takes the texture, so no Release follows here, and an assertion that
    // leaves the test early does not have to deal with it.
    m_owned.push_back(sign);
    LockedRect locked;
    ASSERT_EQ(sign->LockRect(0, locked, nullptr, 0), Result::Ok);
    // Each pair is a block's two 16-bit endpoint colours, and in DXT1 their order selects the
    // mode. Blocks 1 and 3 have the larger value first and interpolate two colours between the
    // ends; blocks 0 and 2 have the smaller first, which gives one midpoint and makes code 3
    // transparent black. Swapping a pair would change the mode as well as the colours.
    const uint16_t blocks[4][2] = {
        {0xF800, 0xFFE0}, {0x07E0, 0x001F}, {0x001F, 0xF81F}, {0xFFFF, 0x0000}};
    for (int b = 0; b < 4; ++b) {
        // The pitch counts bytes per row of blocks, 2 * 8 = 16 here, so block 3 starts at 16 + 8 =
        // 24.
        uint8_t* block = static_cast<uint8_t*>(locked.bits) + (b / 2) * locked.pitch + (b % 2) * 8;
        std::memcpy(block, blocks[b], 4);
        const uint32_t codes = 0x1b1b1b1bu; // a gradient of the four codes along each row
        // The code of the leftmost texel sits in the lowest two bits, so the byte 0x1b gives codes
        // 3, 2, 1, 0 from left to right.
        std::memcpy(block + 4, &codes, 4);
    }
    sign->UnlockRect(0);
    // From here on the changes apply to the sign only; the floor has been drawn with trilinear
    // filtering and the default colour operation. The sign has a single level, so mip filtering is
    // turned off.
    m_device->SetTexture(0, sign);
    m_device->SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Point);
    m_device->SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Point);
    m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::None);
    m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::Modulate2x);
    m_device->SetRenderState(RenderState::SpecularEnable, 1);
    // Turns the sign about the vertical axis and places it at (1, 0.3, 6). The floor was drawn
    // before any world matrix was set, so its vertices are already in world space.
    Matrix world;
    const float yaw = 0.5f;
    world.m[0][0] = std::cos(yaw);
    world.m[0][2] = -std::sin(yaw);
    world.m[2][0] = std::sin(yaw);
    world.m[2][2] = std::cos(yaw);
    world.m[3][0] = 1.0f;
    world.m[3][1] = 0.3f;
    world.m[3][2] = 6.0f;
    m_device->SetTransform(TransformState::World, world);
    // v is 1 at the bottom and 0 at the top, which puts the first row of blocks at the top of the
    // sign.
    const LitVertex signQuad[4] = {
        {-1.5f, 0, 0, 0, 0, -1, 0xffffffff, 0, 1, 0, 0},
        {-1.5f, 2, 0, 0, 0, -1, 0xffffffff, 0, 0, 0, 0},
        {1.5f, 0, 0, 0, 0, -1, 0xffffffff, 1, 1, 0, 0},
        {1.5f, 2, 0, 0, 0, -1, 0xffffffff, 1, 0, 0, 0},
    };
    ASSERT_EQ(
        m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, signQuad, sizeof signQuad[0]),
        Result::Ok);
    Show();

    char self[4096] = {};
    // readlink does not end its result with a zero byte, so the string is built from the returned
    // length. If the call fails, the stand-by path "./x" is cut after its last slash to "./", the
    // working directory.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, static_cast<size_t>(length)) : "./x";
    folder.erase(folder.rfind('/') + 1);
    // Saved before the comparison, so a failing run still leaves its picture to look at.
    EXPECT_TRUE(m_device->SavePresentedFrame((folder + "gpu_shading_scene.png").c_str()));

    const std::string golden = FixturePath("shading_scene.png");
    const char* update = std::getenv("AMV_UPDATE_GOLDENS");
    // Only the exact value 1 rewrites the golden, and the test then returns without comparing
    // anything.
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(m_device->SavePresentedFrame(golden.c_str()));
        return;
    }
    png_image image{};
    // libpng requires the version to be set in an otherwise zeroed structure before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, golden.c_str()))
        << golden << ": " << image.message << " (AMV_UPDATE_GOLDENS=1 writes it)";
    // This has to follow the begin call, which fills in the file's own format. BGRA matches the
    // byte order of the presented frame, so the two buffers can be compared directly.
    image.format = PNG_FORMAT_BGRA;
    // The buffer below is sized from kW and kH, so a golden with other dimensions has to stop the
    // test before its pixels are read.
    ASSERT_EQ(image.width, kW);
    ASSERT_EQ(image.height, kH);
    std::vector<uint8_t> expected(size_t{kW} * kH * 4);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, expected.data(), kW * 4, nullptr))
        << image.message;
    const std::vector<uint8_t>& frame = m_device->GetPresentedFrame();
    ASSERT_EQ(frame.size(), expected.size());
    int wrong = 0;
    for (size_t i = 0; i < frame.size(); i += 4) {
        // The counter goes up for every differing pixel, but only the first five are reported,
        // which keeps a wholly different frame from flooding the log. Four bytes make a pixel:
        // offset 520 is pixel 130, at column 2 of row 1.
        if (std::memcmp(frame.data() + i, expected.data() + i, 4) != 0 && wrong++ < 5) {
            ADD_FAILURE() << "pixel " << (i / 4) % kW << "," << (i / 4) / kW;
        }
    }
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace amv::gpu::test
