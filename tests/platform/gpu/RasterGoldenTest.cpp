/*
 * Draws small scenes into a 64 by 48 frame in memory and checks the pixels against stored images.
 * Each test builds a Frame, which binds and clears its colour and depth buffers, then sets the
 * pipeline state, draws vertices in clip or screen space and hands the frame to CompareWithGolden.
 * A changed state goes through SetState again before the draw that needs it. In update mode the
 * image is written instead of compared, so such a run says nothing about the pixels.
 */
#include "platform/gpu/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace amv::gpu;

// Small frames compared byte for byte with PNG files under fixtures/. Set AMV_UPDATE_GOLDENS=1
// to write them again after a deliberate change, and look at them before checking them in.

namespace {

constexpr int kW = 64;
constexpr int kH = 48;

// The rasterizer is given the addresses of both buffers, so the vectors must not be resized once
// the frame is built. Declared before it, they exist first and are destroyed last.
struct Frame {
    std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(kW * kH, 0u);
    std::vector<std::uint32_t> depth = std::vector<std::uint32_t>(kW * kH, 0u);
    Rasterizer raster;

    explicit Frame(std::uint32_t background) {
        // The pitch is in bytes: 64 pixels of 4 bytes make 256. The targets are bound before the
        // clears, which write into them.
        raster.SetColourTarget({colour.data(), kW * 4, kW, kH, ColourFormat::A8R8G8B8});
        raster.SetDepthTarget({depth.data(), kW * 4, kW, kH, DepthFormat::D24S8});
        raster.SetViewport({0, 0, kW, kH, 0.0f, 1.0f});
        raster.ClearColour({0, 0, kW, kH}, background);
        raster.ClearDepthStencil({0, 0, kW, kH}, true, 1.0f, true, 0);
    }
};

// Attributes 0 to 3 take red, green, blue and alpha as 0 to 1: 0x80ff8000 gives 1, 0.502, 0 and
// 0.502.
RasterVertex V(float x, float y, float z, float w, std::uint32_t argb) {
    RasterVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.position[3] = w;
    v.attributes[0] = static_cast<float>((argb >> 16) & 0xffu) / 255.0f;
    v.attributes[1] = static_cast<float>((argb >> 8) & 0xffu) / 255.0f;
    v.attributes[2] = static_cast<float>(argb & 0xffu) / 255.0f;
    v.attributes[3] = static_cast<float>(argb >> 24) / 255.0f;
    return v;
}

// Eye space (x right, y up, z ahead) through a 90-degree lens, near 0.5, far 50.
RasterVertex Eye(float x, float y, float z, std::uint32_t argb) {
    // w is the eye distance, so x is in view while it lies within -z to z. Depth after the
    // division is 0 at z 0.5 and 1 at z 50; z 3 gives 2.525 / 3, about 0.84. y * kW comes first to
    // stay in floating point, as kW / kH alone would be the integer 1.
    const float n = 0.5f;
    const float f = 50.0f;
    return V(x, y * kW / kH, (z - n) * f / (f - n), z, argb);
}

std::string FixturePath(const char* name) {
    return std::string(AMV_TEST_FIXTURES) + "/" + name;
}

// The ASSERT macros return from this function only, not from the test that called it, so it comes
// last in each test.
void CompareWithGolden(const Frame& frame, const char* name) {
    const std::string path = FixturePath(name);
    const char* update = std::getenv("AMV_UPDATE_GOLDENS");
    if (update != nullptr && std::string(update) == "1") {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = kW;
        image.height = kH;
        image.format = PNG_FORMAT_BGRA; // the frame's own byte order
        ASSERT_TRUE(
            png_image_write_to_file(&image, path.c_str(), 0, frame.colour.data(), kW * 4, nullptr))
            << image.message;
        return;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()))
        << path << ": " << image.message << " (AMV_UPDATE_GOLDENS=1 writes it)";
    // Reading the header filled in the file's own format; setting it here makes libpng convert the
    // pixels to the layout of the frame.
    image.format = PNG_FORMAT_BGRA;
    // The buffer below holds exactly 64 by 48 pixels, so a file of another size must stop here,
    // before its rows are read.
    ASSERT_EQ(image.width, static_cast<png_uint_32>(kW));
    ASSERT_EQ(image.height, static_cast<png_uint_32>(kH));
    std::vector<std::uint32_t> golden(kW * kH, 0u);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, golden.data(), kW * 4, nullptr))
        << image.message;
    int wrong = 0;
    for (int i = 0; i < kW * kH; ++i) {
        // The count goes up for each differing pixel, but only the first five are printed: with 7
        // wrong there are five messages and a final count of 7.
        if (golden[i] != frame.colour[i] && wrong++ < 5) {
            ADD_FAILURE() << name << " pixel " << i % kW << "," << i / kW << ": " << std::hex
                          << frame.colour[i] << " golden " << golden[i];
        }
    }
    EXPECT_EQ(wrong, 0) << name;
}

TEST(RasterGolden, InterpenetratingShadedTriangles) {
    Frame frame(0xff102040u);
    PipelineState state;
    state.cull = CullMode::None;
    frame.raster.SetState(state);
    // The first triangle is nearer on the left (z 3 against 8) and the second on the right (z 3
    // against 8), so the depth test has to change sides between them.
    const RasterVertex tris[] = {
        // Two triangles that cut through each other in depth.
        Eye(-3.0f, -2.0f, 3.0f, 0xffff0000u), Eye(3.0f, -1.0f, 8.0f, 0xff00ff00u),
        Eye(-1.0f, 2.5f, 5.0f, 0xff0000ffu),  Eye(-3.0f, 1.5f, 8.0f, 0xffffff00u),
        Eye(3.0f, 2.0f, 3.0f, 0xff00ffffu),   Eye(1.0f, -2.5f, 4.0f, 0xffff00ffu)};
    ASSERT_TRUE(frame.raster.Draw(PrimitiveType::TriangleList, tris, 6, VertexSpace::Clip));
    // A flat-shaded strip in front along the bottom.
    state.shade = ShadeMode::Flat;
    frame.raster.SetState(state);
    // Depth 0.1 lies in front of the triangles, whose nearest corners are at about 0.84. All six
    // colours differ, so a flat triangle that took its colour from another corner would show.
    const RasterVertex strip[] = {V(2, 40, 0.1f, 1, 0xffffffffu),  V(2, 46, 0.1f, 1, 0xff808080u),
                                  V(20, 38, 0.1f, 1, 0xffff8000u), V(20, 46, 0.1f, 1, 0xff0080ffu),
                                  V(40, 40, 0.1f, 1, 0xff80ff00u), V(40, 46, 0.1f, 1, 0xffff0080u)};
    ASSERT_TRUE(frame.raster.Draw(PrimitiveType::TriangleStrip, strip, 6, VertexSpace::Screen));
    CompareWithGolden(frame, "raster_shaded.png");
}

TEST(RasterGolden, WireframeLinesPointsAndABlendedPane) {
    Frame frame(0xff000000u);
    PipelineState state;
    state.cull = CullMode::None;
    // Everything here lies at depth 0.5, so with the depth test off the order of the draws decides
    // what covers what.
    state.depthEnable = false;
    state.fill = FillMode::Wireframe;
    frame.raster.SetState(state);
    std::vector<RasterVertex> fan{V(20.3f, 24.1f, 0.5f, 1, 0xffffffffu)};
    // Thirteen rim points 30 degrees apart: the last falls on the first again and closes the
    // circle, giving twelve triangles. Red climbs by 20 a point to 240, still within its byte.
    for (int i = 0; i <= 12; ++i) {
        const float a = static_cast<float>(i) * 0.5235988f;
        fan.push_back(V(20.3f + 16.0f * std::cos(a), 24.1f + 16.0f * std::sin(a), 0.5f, 1,
                        0xff00ff00u | (static_cast<std::uint32_t>(i * 20) << 16)));
    }
    ASSERT_TRUE(frame.raster.Draw(PrimitiveType::TriangleFan, fan.data(),
                                  static_cast<std::uint32_t>(fan.size()), VertexSpace::Screen));
    state.fill = FillMode::Solid;
    frame.raster.SetState(state);
    const RasterVertex zigzag[] = {V(40, 4, 0.5f, 1, 0xffff0000u), V(62, 10, 0.5f, 1, 0xffffff00u),
                                   V(42, 20, 0.5f, 1, 0xff00ffffu),
                                   V(61, 44, 0.5f, 1, 0xffff00ffu)};
    ASSERT_TRUE(frame.raster.Draw(PrimitiveType::LineStrip, zigzag, 4, VertexSpace::Screen));
    std::vector<RasterVertex> points;
    for (int i = 0; i < 16; ++i) {
        // A step of 3.7 moves the points through different fractions of a pixel (2.0, 5.7, 9.4,
        // 13.1), so the rounding of positions shows.
        points.push_back(V(2.0f + static_cast<float>(i) * 3.7f, 45.6f, 0.5f, 1, 0xffffffffu));
    }
    ASSERT_TRUE(
        frame.raster.Draw(PrimitiveType::PointList, points.data(), 16, VertexSpace::Screen));
    // A half-transparent pane, cut by the scissor.
    state.blendEnable = true;
    state.srcBlend = BlendFactor::SrcAlpha;
    state.destBlend = BlendFactor::InvSrcAlpha;
    state.scissorEnable = true;
    state.scissor = {8, 8, 56, 30};
    frame.raster.SetState(state);
    // Alpha is 0x80 along the top and runs from 0x20 to 0xe0 along the bottom, so the weight of
    // the background changes in both directions.
    const RasterVertex pane[] = {V(4, 14, 0.5f, 1, 0x80ff8000u), V(60, 14, 0.5f, 1, 0x800080ffu),
                                 V(4, 34, 0.5f, 1, 0x20ff8000u), V(60, 34, 0.5f, 1, 0xe00080ffu)};
    ASSERT_TRUE(frame.raster.Draw(PrimitiveType::TriangleStrip, pane, 4, VertexSpace::Screen));
    CompareWithGolden(frame, "raster_lines.png");
}

bool Checker(void*, const PixelInput& in, float colour[4]) {
    const float u = in.attributes[kAttrTexCoord0];
    const float v = in.attributes[kAttrTexCoord0 + 1];
    // Rounding down rather than towards zero keeps the squares on both sides of 0 apart: -0.5 goes
    // to -1, not 0. At u 2.3 and v 5.7 the sum is 7, odd, so the shade is 0.9.
    const bool odd = ((static_cast<int>(std::floor(u)) + static_cast<int>(std::floor(v))) & 1) != 0;
    const float shade = odd ? 0.9f : 0.2f;
    colour[0] = shade * in.attributes[kAttrDiffuse];
    colour[1] = shade * in.attributes[kAttrDiffuse + 1];
    colour[2] = shade * in.attributes[kAttrDiffuse + 2];
    colour[3] = 1.0f;
    return true;
}

TEST(RasterGolden, PerspectiveCheckerFloorThroughTheNearPlane) {
    Frame frame(0xff6090c0u);
    PipelineState state;
    state.cull = CullMode::None;
    // The count has to reach past the two texture coordinates that Checker reads.
    state.attributeCount = kAttrTexCoord0 + 2;
    frame.raster.SetState(state);
    frame.raster.SetPixelColour(Checker, nullptr);
    // A floor from behind the eye to far ahead, eight squares across.
    RasterVertex floor[] = {
        Eye(-4.0f, -1.0f, -2.0f, 0xffffffffu), Eye(4.0f, -1.0f, -2.0f, 0xffffc080u),
        Eye(-4.0f, -1.0f, 30.0f, 0xff80c0ffu), Eye(4.0f, -1.0f, 30.0f, 0xffffffffu)};
    // u covers 8 units of width and v the 32 units from z -2 to 30, so each square is one unit on
    // a side.
    const float uv[4][2] = {{0, 0}, {8, 0}, {0, 32}, {8, 32}};
    for (int i = 0; i < 4; ++i) {
        floor[i].attributes[kAttrTexCoord0] = uv[i][0];
        floor[i].attributes[kAttrTexCoord0 + 1] = uv[i][1];
    }
    // The two near corners have w -2, where dividing by w would mirror them. The floor must first
    // be cut at z 0.5, where v is 2.5.
    ASSERT_TRUE(frame.raster.Draw(PrimitiveType::TriangleStrip, floor, 4, VertexSpace::Clip));
    CompareWithGolden(frame, "raster_checker.png");
}

} // namespace
