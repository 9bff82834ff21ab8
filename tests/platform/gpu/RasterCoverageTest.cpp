/*
 * Draws small screen-space shapes into an in-memory frame and checks which pixels were lit, and
 * how often. Most checks rest on one sum: with additive blending a pixel drawn once holds
 * 0x40404040, a pixel drawn twice holds 0x80808080 and an untouched one stays 0. A test builds a
 * Canvas, changes its state and hands it over with Apply, draws vertices made by S, then compares
 * the frame through ExpectRect, Count or At. A canvas used for another additive draw has to be
 * refilled with zero first, or the earlier colour adds to the new one.
 */
#include "platform/gpu/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace amv::gpu;

namespace {

// A 32-bit A8R8G8B8 frame with a D24S8 buffer, cleared to zero, drawn with no depth test, no
// culling and additive blending, so any pixel drawn twice shows it.
struct Canvas {
    int width;
    int height;
    // Both buffers are row-major with no padding, so the pitch is width * 4 bytes. The rasterizer
    // is given raw pointers into them, so they must not be resized, and a copied Canvas would have
    // a rasterizer that still points at the source's pixels. Tests therefore clear the frame in
    // place with std::fill.
    std::vector<std::uint32_t> colour;
    std::vector<std::uint32_t> depth;
    Rasterizer raster;
    PipelineState state;

    // Each depth word starts with its upper 24 bits set and its low 8 clear, which is the farthest
    // depth with a stencil of zero.
    Canvas(int w, int h) : width(w), height(h), colour(w * h, 0u), depth(w * h, 0xffffff00u) {
        // EXPECT is used because the ASSERT macros return from the enclosing function, which a
        // constructor does not allow.
        EXPECT_TRUE(raster.SetColourTarget({colour.data(), w * 4, w, h, ColourFormat::A8R8G8B8}));
        EXPECT_TRUE(raster.SetDepthTarget({depth.data(), w * 4, w, h, DepthFormat::D24S8}));
        raster.SetViewport({0, 0, w, h, 0.0f, 1.0f});
        state.depthEnable = false;
        state.cull = CullMode::None;
        state.blendEnable = true;
        state.srcBlend = BlendFactor::One;
        state.destBlend = BlendFactor::One;
        raster.SetState(state);
    }
    // An edit to state must be followed by this call before the next draw, so that the rasterizer
    // is given the new values.
    void Apply() { raster.SetState(state); }
    // There is no range check: x must be in 0 to width - 1 and y in 0 to height - 1.
    std::uint32_t At(int x, int y) const { return colour[y * width + x]; }
    // Compares whole pixels, so one blended twice matches neither kGrey nor 0. When those two
    // counts add up to the frame's size, no pixel was drawn twice.
    int Count(std::uint32_t value) const {
        int n = 0;
        for (std::uint32_t c : colour) {
            n += c == value ? 1 : 0;
        }
        return n;
    }
};

// Screen-space vertex with a grey level 0-255 in every channel.
RasterVertex S(float x, float y, int grey = 0x40) {
    RasterVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = 0.5f;
    v.position[3] = 1.0f;
    for (int c = 0; c < 4; ++c) {
        // Dividing by 255 makes the level come back as the same byte in the frame: 0x40 becomes
        // 64/255 and is stored as 0x40.
        v.attributes[c] = static_cast<float>(grey) / 255.0f;
    }
    return v;
}

// What S's default grey leaves when a pixel is drawn once over zero, in all four channels.
constexpr std::uint32_t kGrey = 0x40404040u;

// The rectangle is half-open: left and top are inside, right and bottom are not. Pixels outside it
// must still be 0, so spill is caught as well as gaps.
void ExpectRect(const Canvas& canvas, int left, int top, int right, int bottom,
                std::uint32_t inside) {
    int wrong = 0;
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const bool in = x >= left && x < right && y >= top && y < bottom;
            const std::uint32_t expected = in ? inside : 0u;
            // The increment runs only for a mismatch, so wrong counts all of them while only the
            // first five are printed.
            if (canvas.At(x, y) != expected && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << canvas.At(x, y)
                              << " not " << expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(RasterCoverage, PretransformedQuadFillsExactlySixteenBySixteen) {
    // Two triangles sharing the diagonal, as list, strip, fan and indexed list.
    const RasterVertex list[] = {S(0, 0), S(16, 0), S(0, 16), S(16, 0), S(16, 16), S(0, 16)};
    const RasterVertex strip[] = {S(0, 0), S(16, 0), S(0, 16), S(16, 16)};
    const RasterVertex fan[] = {S(0, 0), S(16, 0), S(16, 16), S(0, 16)};
    // Indexes the strip array: 0, 1, 2 and 1, 3, 2 both run clockwise on screen, so culling
    // counter-clockwise triangles must keep the two of them.
    const std::uint16_t indices[] = {0, 1, 2, 1, 3, 2};
    struct Case {
        const char* name;
        PrimitiveType type;
        const RasterVertex* vertices;
        // Counts vertices, also in the indexed case, where the six indices are passed separately.
        std::uint32_t count;
        bool indexed;
    } cases[] = {
        {"list", PrimitiveType::TriangleList, list, 6, false},
        {"strip", PrimitiveType::TriangleStrip, strip, 4, false},
        {"fan", PrimitiveType::TriangleFan, fan, 4, false},
        {"indexed", PrimitiveType::TriangleList, strip, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(24, 24);
        for (CullMode cull : {CullMode::None, CullMode::CounterClockwise}) {
            canvas.state.cull = cull;
            canvas.Apply();
            // The canvas serves both cull modes, so without this the second draw would add up to
            // 0x80808080.
            std::fill(canvas.colour.begin(), canvas.colour.end(), 0u);
            const bool ok =
                c.indexed ? canvas.raster.DrawIndexed(c.type, c.vertices, c.count, indices, 6,
                                                      VertexSpace::Screen)
                          : canvas.raster.Draw(c.type, c.vertices, c.count, VertexSpace::Screen);
            ASSERT_TRUE(ok);
            ExpectRect(canvas, 0, 0, 16, 16, kGrey);
        }
    }
}

TEST(RasterCoverage, StripFacingIsConstantSoCullingKeepsOrDropsItWhole) {
    // A clockwise strip of six triangles: culling clockwise drops all, the other keeps all.
    std::vector<RasterVertex> strip;
    // Four pairs at x = 0, 4, 8 and 12 give eight vertices, hence six triangles covering 12 x 8
    // pixels.
    for (int i = 0; i <= 6; i += 2) {
        strip.push_back(S(static_cast<float>(i) * 2.0f, 0));
        strip.push_back(S(static_cast<float>(i) * 2.0f, 8));
    }
    // The first triangle (0,0) (0,8) (4,0) runs counter-clockwise on screen.
    struct Case {
        // Vertex order alternates along a strip, so facing has to be flipped for every second
        // triangle. Judging each by its raw order would leave about half the strip under either
        // culling mode, instead of all or nothing.
        CullMode cull;
        int pixels;
    } cases[] = {
        {CullMode::None, 12 * 8}, {CullMode::CounterClockwise, 0}, {CullMode::Clockwise, 12 * 8}};
    for (const Case& c : cases) {
        Canvas canvas(16, 16);
        canvas.state.cull = c.cull;
        canvas.Apply();
        ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleStrip, strip.data(),
                                       static_cast<std::uint32_t>(strip.size()),
                                       VertexSpace::Screen));
        EXPECT_EQ(canvas.Count(kGrey), c.pixels) << static_cast<int>(c.cull);
        EXPECT_EQ(canvas.Count(0u), 16 * 16 - c.pixels);
    }
}

// A small generator of our own for the jitter (the game never uses the C library's).
struct Lcg {
    std::uint32_t state;
    float Next() {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on each run.
        state = state * 1664525u + 1013904223u;
        // Keeps the top 24 bits, which a float holds exactly, and divides by 2^24. The result is
        // at least 0 and below 1.
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

TEST(RasterCoverage, JitteredMeshCoversEveryPixelExactlyOnce) {
    // A 10 x 8 grid of quads over (and past) a 64 x 48 frame, inner vertices moved by up to a
    // pixel (never enough to fold a quad), triangles split along alternating diagonals: no gap, no
    // overlap.
    constexpr int kCols = 11;
    constexpr int kRows = 9;
    for (std::uint32_t seed : {12345u, 2024u, 77u}) {
        Canvas canvas(64, 48);
        Lcg lcg{seed};
        std::vector<RasterVertex> grid;
        for (int j = 0; j < kRows; ++j) {
            for (int i = 0; i < kCols; ++i) {
                float x = -3.0f + static_cast<float>(i) * 7.0f;
                float y = -2.0f + static_cast<float>(j) * 6.5f;
                // The outer columns keep x at -3 and 67, and the outer rows keep y at -2 and 50,
                // so the mesh still reaches past the frame on all sides after the jitter.
                if (i > 0 && i < kCols - 1) {
                    x += (lcg.Next() - 0.5f) * 2.0f;
                }
                if (j > 0 && j < kRows - 1) {
                    y += (lcg.Next() - 0.5f) * 2.0f;
                }
                grid.push_back(S(x, y));
            }
        }
        std::vector<std::uint16_t> indices;
        for (int j = 0; j + 1 < kRows; ++j) {
            for (int i = 0; i + 1 < kCols; ++i) {
                const auto a = static_cast<std::uint16_t>(j * kCols + i);
                const auto b = static_cast<std::uint16_t>(a + 1);
                const auto c = static_cast<std::uint16_t>(a + kCols);
                const auto d = static_cast<std::uint16_t>(c + 1);
                // Even cells are split along a-d and odd ones along b-c. For the first cell a, b,
                // c, d are 0, 1, 11, 12, giving triangles 0, 1, 12 and 0, 12, 11.
                if ((i + j) % 2 == 0) {
                    indices.insert(indices.end(), {a, b, d, a, d, c});
                } else {
                    indices.insert(indices.end(), {a, b, c, b, d, c});
                }
            }
        }
        ASSERT_TRUE(canvas.raster.DrawIndexed(
            PrimitiveType::TriangleList, grid.data(), static_cast<std::uint32_t>(grid.size()),
            indices.data(), static_cast<std::uint32_t>(indices.size()), VertexSpace::Screen));
        // A gap leaves 0 and an overlap leaves a brighter value, so a full count of kGrey rules
        // out both.
        EXPECT_EQ(canvas.Count(kGrey), 64 * 48) << "seed " << seed;
    }
}

TEST(RasterCoverage, FanAroundAnOffCentrePointHasNoDoubleEdges) {
    // Thirteen slices meeting at a subpixel centre; spokes pass through pixel centres too.
    Canvas canvas(40, 40);
    std::vector<RasterVertex> fan{S(19.37f, 20.0f)};
    // The last rim point repeats the first to close the fan. The spokes to (38, 20) and (1, 20)
    // lie exactly on the centres of row 20, where the tie rule must give each pixel to one slice
    // only.
    const float rim[][2] = {{2, 2},       {20, 1.5f}, {37, 2}, {38, 20}, {37, 37},
                            {20, 38.25f}, {2, 37},    {1, 20}, {2, 2}};
    for (const auto& p : rim) {
        fan.push_back(S(p[0], p[1]));
    }
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleFan, fan.data(),
                                   static_cast<std::uint32_t>(fan.size()), VertexSpace::Screen));
    EXPECT_EQ(canvas.Count(kGrey) + canvas.Count(0u), 40 * 40);
    // Guards against an empty or mostly empty draw, which would pass the sum above.
    EXPECT_GT(canvas.Count(kGrey), 30 * 30);
    // The centre column and row are inside.
    EXPECT_EQ(canvas.At(19, 20), kGrey);
    EXPECT_EQ(canvas.At(20, 20), kGrey);
}

// Pixel centres sit at whole coordinates, and a pixel is covered when x0 <= x < x1, and likewise
// in y. Each expected bound is thus the coordinate rounded up: 0.5 to 4.5 covers columns 1 to 4,
// and an edge at 4 + 1/256 takes in column 4 as well.
TEST(RasterCoverage, TopLeftRuleOnSubpixelAndPixelCentreEdges) {
    struct Case {
        float x0, y0, x1, y1;
        int left, top, right, bottom;
    } cases[] = {
        {0.0f, 0.0f, 4.0f, 4.0f, 0, 0, 4, 4},       // edges through centres: left/top only
        {0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 5, 5},       // edges between centres
        {-0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 4, 4},     // the pixel-aligned quad of the period
        {1.0f / 256, 0.0f, 4.0f, 4.0f, 1, 0, 4, 4}, // one subpixel right of column 0
        {0.0f, 0.0f, 4.0f + 1.0f / 256, 4.0f, 0, 0, 5, 4},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        const RasterVertex quad[] = {S(c.x0, c.y0), S(c.x1, c.y0), S(c.x0, c.y1), S(c.x1, c.y1)};
        ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Screen));
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
        ExpectRect(canvas, c.left, c.top, c.right, c.bottom, kGrey);
    }
}

TEST(RasterCoverage, ViewportAndScissorBoundTheDrawing) {
    Canvas canvas(32, 32);
    const RasterVertex quad[] = {S(-10, -10), S(50, -10), S(-10, 50), S(50, 50)};
    // The viewport is given as origin and size, so it ends at column 4 + 20 = 24 and row 6 + 16 =
    // 22, both exclusive.
    canvas.raster.SetViewport({4, 6, 20, 16, 0.0f, 1.0f});
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Screen));
    ExpectRect(canvas, 4, 6, 24, 22, kGrey);

    std::fill(canvas.colour.begin(), canvas.colour.end(), 0u);
    canvas.state.scissorEnable = true;
    // Only the overlap with the viewport may be drawn: the scissor moves the left edge to 10 and
    // the bottom to 12, while the viewport still sets top 6 and right 24.
    canvas.state.scissor = {10, 0, 40, 12};
    canvas.Apply();
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Screen));
    ExpectRect(canvas, 10, 6, 24, 12, kGrey);
}

TEST(RasterCoverage, LinesStepTheMajorAxisWithHalfOpenEnds) {
    struct Case {
        float x0, y0, x1, y1;
        // When false, the pixel at the line's second vertex is left out, whichever way the line
        // runs: 5 to 1 omits column 1, not column 5.
        bool lastPixel;
        std::vector<std::pair<int, int>> pixels;
    } cases[] = {
        {1, 2, 5, 2, false, {{1, 2}, {2, 2}, {3, 2}, {4, 2}}},
        {1, 2, 5, 2, true, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}},
        {5, 2, 1, 2, false, {{5, 2}, {4, 2}, {3, 2}, {2, 2}}},
        {3, 0, 3, 3, false, {{3, 0}, {3, 1}, {3, 2}}},
        {0, 0, 4, 2, false, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}}, // (1, 0.5) rounds down-right
        {0.6f, 1, 3.4f, 1, true, {{1, 1}, {2, 1}, {3, 1}}},
    };
    for (const Case& c : cases) {
        Canvas canvas(8, 8);
        canvas.state.lastPixel = c.lastPixel;
        canvas.Apply();
        const RasterVertex line[] = {S(c.x0, c.y0), S(c.x1, c.y1)};
        ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::LineList, line, 2, VertexSpace::Screen));
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        // Together with the loop below this proves the exact set: the listed pixels are all lit,
        // and no others are.
        EXPECT_EQ(canvas.Count(kGrey), static_cast<int>(c.pixels.size()));
        for (auto [x, y] : c.pixels) {
            EXPECT_EQ(canvas.At(x, y), kGrey) << x << "," << y;
        }
    }
}

TEST(RasterCoverage, LineStripJointsAndWireframeCornersAreDrawnOnce) {
    // A closed strip without the last pixel: the start pixel is not drawn again at the end.
    Canvas canvas(16, 16);
    canvas.state.lastPixel = false;
    canvas.Apply();
    const RasterVertex strip[] = {S(1, 1), S(8, 1), S(8, 8), S(1, 8), S(1, 1)};
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::LineStrip, strip, 5, VertexSpace::Screen));
    // Each side steps 7 pixels and leaves its end to the next side, so 4 * 7 = 28.
    EXPECT_EQ(canvas.Count(kGrey), 28); // a 8 x 8 outline
    EXPECT_EQ(canvas.Count(0u), 16 * 16 - 28);

    std::fill(canvas.colour.begin(), canvas.colour.end(), 0u);
    canvas.state.fill = FillMode::Wireframe;
    canvas.Apply();
    const RasterVertex triangle[] = {S(1, 1), S(9, 1), S(1, 9)};
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleList, triangle, 3, VertexSpace::Screen));
    EXPECT_EQ(canvas.Count(kGrey) + canvas.Count(0u), 16 * 16);
    EXPECT_EQ(canvas.At(1, 1), kGrey);
    EXPECT_EQ(canvas.At(9, 1), kGrey);
    EXPECT_EQ(canvas.At(1, 9), kGrey);
    EXPECT_EQ(canvas.At(4, 4), 0u); // hollow
    // Each edge, the diagonal included, takes 8 steps along its major axis and omits its end
    // pixel, so every corner is drawn by one edge only.
    EXPECT_EQ(canvas.Count(kGrey), 8 + 8 + 8);

    std::fill(canvas.colour.begin(), canvas.colour.end(), 0u);
    canvas.state.fill = FillMode::Point;
    canvas.Apply();
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleList, triangle, 3, VertexSpace::Screen));
    // One pixel for each corner of the triangle.
    EXPECT_EQ(canvas.Count(kGrey), 3);
}

TEST(RasterCoverage, PointsLandOnTheNearestPixelCentre) {
    Canvas canvas(8, 8);
    const RasterVertex points[] = {S(3.4f, 5.6f), S(0.0f, 0.0f), S(7.49f, 7.5f), S(-0.6f, 2.0f)};
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::PointList, points, 4, VertexSpace::Screen));
    EXPECT_EQ(canvas.At(3, 6), kGrey);
    EXPECT_EQ(canvas.At(0, 0), kGrey);
    EXPECT_EQ(canvas.Count(kGrey), 2); // (7.49, 7.5) rounds to row 8, (-0.6) to column -1
}

TEST(RasterCoverage, FlatShadingTakesTheProvokingVertexColour) {
    Canvas canvas(16, 8);
    // With blending off a pixel holds the shaded colour itself, and the second draw below can
    // overwrite the first without a clear.
    canvas.state.blendEnable = false;
    canvas.state.shade = ShadeMode::Flat;
    canvas.Apply();
    const RasterVertex strip[] = {S(0, 0, 0x10), S(0, 8, 0x20), S(8, 0, 0x30), S(8, 8, 0x40)};
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleStrip, strip, 4, VertexSpace::Screen));
    // First triangle takes vertex 0, the second vertex 1.
    EXPECT_EQ(canvas.At(1, 1), 0x10101010u);
    // The shared diagonal runs along x + y = 8, so (1, 1) lies in the first triangle and (6, 6) in
    // the second.
    EXPECT_EQ(canvas.At(6, 6), 0x20202020u);

    canvas.state.shade = ShadeMode::Gouraud;
    canvas.Apply();
    ASSERT_TRUE(canvas.raster.Draw(PrimitiveType::TriangleStrip, strip, 4, VertexSpace::Screen));
    // Interpolation adds an eighth of the way towards each of the other two corners: 16 + 32/8 +
    // 16/8 = 22, or 0x16, instead of 0x10.
    EXPECT_NE(canvas.At(1, 1), 0x10101010u);
}

} // namespace
