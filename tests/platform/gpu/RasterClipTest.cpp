/*
 * Drives the software rasterizer with geometry that crosses, exceeds or misses the visible area,
 * and with malformed input. Most tests draw into a GuardedFrame, whose canary border reveals stray
 * writes, then compare pixels, counters or return values with results worked out by hand or by a
 * ray cast. Pixel centres lie at whole coordinates, which the expected columns and counts rely on.
 * The last test compares frames drawn with different thread counts byte for byte.
 */
#include "platform/gpu/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace amv::gpu;

namespace {

constexpr std::uint32_t kCanary = 0xdeadbeefu;

// A frame inside a larger buffer whose border must never change, with a depth buffer laid out
// the same way.
struct GuardedFrame {
    // Wide enough to catch writes a few pixels outside any side while staying inside the vectors'
    // own memory.
    static constexpr int kBorder = 3;
    int width;
    int height;
    // Counted in pixels, borders included; the rasterizer wants bytes, hence stride * 4. The
    // declaration order matters, because colour is sized from stride and depth from colour.size().
    // A 32x8 frame has stride 38 and 38 * 14 = 532 entries.
    int stride;
    std::vector<std::uint32_t> colour;
    std::vector<std::uint32_t> depth;
    Rasterizer raster;
    PipelineState state;

    GuardedFrame(int w, int h)
        : width(w), height(h), stride(w + 2 * kBorder),
          colour(static_cast<std::size_t>(stride * (h + 2 * kBorder)), kCanary),
          depth(colour.size(), kCanary) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                Colour(x, y) = 0u;
                // The upper 24 bits hold the farthest depth and the low 8 bits a stencil of zero.
                Depth(x, y) = 0xffffff00u;
            }
        }
        EXPECT_TRUE(
            raster.SetColourTarget({&Colour(0, 0), stride * 4, w, h, ColourFormat::A8R8G8B8}));
        EXPECT_TRUE(raster.SetDepthTarget({&Depth(0, 0), stride * 4, w, h, DepthFormat::D24S8}));
        raster.SetViewport({0, 0, w, h, 0.0f, 1.0f});
        // Tests can then list vertices in either winding without losing triangles.
        state.cull = CullMode::None;
        raster.SetState(state);
    }
    // Takes frame coordinates and skips the border: in a 32x8 frame, (0, 0) is entry 3 * 38 + 3 =
    // 117.
    std::uint32_t& Colour(int x, int y) {
        return colour[static_cast<std::size_t>((y + kBorder) * stride + x + kBorder)];
    }
    std::uint32_t& Depth(int x, int y) {
        return depth[static_cast<std::size_t>((y + kBorder) * stride + x + kBorder)];
    }
    // Tests change state first and then call this to hand the settings to the rasterizer.
    void Apply() { raster.SetState(state); }
    int CountInside(std::uint32_t value) {
        int n = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                n += Colour(x, y) == value ? 1 : 0;
            }
        }
        return n;
    }
    // Walks the bordered area, skipping the frame itself. Colour and depth are counted separately,
    // so a pixel spoilt in both adds two.
    int BorderDamage() {
        int damaged = 0;
        for (int y = -kBorder; y < height + kBorder; ++y) {
            for (int x = -kBorder; x < width + kBorder; ++x) {
                if (x >= 0 && x < width && y >= 0 && y < height) {
                    continue;
                }
                const auto i = static_cast<std::size_t>((y + kBorder) * stride + x + kBorder);
                damaged += (colour[i] != kCanary ? 1 : 0) + (depth[i] != kCanary ? 1 : 0);
            }
        }
        return damaged;
    }
};

// The defaults give opaque white, which is why tests look for 0xffffffff. The attributes beyond
// the first four stay zero.
RasterVertex V(float x, float y, float z, float w, float r = 1.0f, float g = 1.0f, float b = 1.0f) {
    RasterVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.position[3] = w;
    v.attributes[0] = r;
    v.attributes[1] = g;
    v.attributes[2] = b;
    v.attributes[3] = 1.0f;
    return v;
}

TEST(RasterClip, NearAndFarPlanesCutAlongTheirPixelColumn) {
    // Full-viewport quads whose depth runs across x: only the part with 0 <= z <= w remains,
    // cut exactly at the middle column; the new edge follows the top-left rule.
    struct Case {
        float zLeft, zRight;
        // Half-open range. With z from -1 to 1, z reaches 0 at clip x = 0, which is screen column
        // 16. That pixel centre lies exactly on the cut: it belongs to the right-hand piece, where
        // the cut is a left edge, and not to the left-hand piece of the second case, so the ranges
        // are 16 to 31 and 0 to 15. The last two cases lie wholly outside.
        int firstColumn, endColumn;
    } cases[] = {
        {-1.0f, 1.0f, 16, 32}, {0.0f, 2.0f, 0, 16}, {-3.0f, -0.5f, 0, 0}, {1.5f, 4.0f, 0, 0}};
    for (const Case& c : cases) {
        GuardedFrame f(32, 8);
        // Without the depth test, clipping alone decides which pixels appear.
        f.state.depthEnable = false;
        f.Apply();
        const RasterVertex quad[] = {V(-1, 1, c.zLeft, 1), V(1, 1, c.zRight, 1),
                                     V(-1, -1, c.zLeft, 1), V(1, -1, c.zRight, 1)};
        ASSERT_TRUE(f.raster.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Clip));
        for (int x = 0; x < 32; ++x) {
            const bool in = x >= c.firstColumn && x < c.endColumn;
            EXPECT_EQ(f.Colour(x, 4), in ? 0xffffffffu : 0u) << c.zLeft << " column " << x;
        }
        // One row shows where the cut falls; the total shows that the other rows agree, for
        // example 16 * 8 = 128.
        EXPECT_EQ(f.CountInside(0xffffffffu), (c.endColumn - c.firstColumn) * 8);
    }
}

// Eye space looking down +z, near 1, far 100; a 64 x 48 viewport with a 90 degree view across.
RasterVertex Eye(float x, float y, float z, float r, float g, float b) {
    const float n = 1.0f;
    const float f = 100.0f;
    // w is the eye depth, so z = 1 maps to 0 and z = 100 maps to 99 * 100 / 99 = 100 = w, the two
    // clip limits. y is scaled by 64/48 because the 90 degrees are measured across the width.
    return V(x, y * 64.0f / 48.0f, (z - n) * f / (f - n), z, r, g, b);
}

TEST(RasterClip, PerspectiveCorrectColoursAcrossANearPlaneCut) {
    // One corner is behind the eye. Every pixel is checked against a ray cast through the
    // triangle: covered exactly where the ray meets it in front of the near plane, with the
    // colour of the hit point.
    const float eye[3][3] = {{-3.0f, -2.0f, 2.0f}, {3.0f, -1.5f, 6.0f}, {0.5f, 2.5f, -4.0f}};
    const float rgb[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    RasterVertex tri[3];
    for (int i = 0; i < 3; ++i) {
        tri[i] = Eye(eye[i][0], eye[i][1], eye[i][2], rgb[i][0], rgb[i][1], rgb[i][2]);
    }
    GuardedFrame f(64, 48);
    f.state.depthEnable = false;
    f.Apply();
    ASSERT_TRUE(f.raster.Draw(PrimitiveType::TriangleList, tri, 3, VertexSpace::Clip));

    int covered = 0;
    int largestAffineGap = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The ray through the pixel centre: (dx t, dy t, t).
            const double dx = (x - 32.0) / 32.0;
            // Screen rows grow downwards and eye y upwards, hence the minus sign; 48/64 undoes the
            // scaling in Eye.
            const double dy = -(y - 24.0) / 24.0 * 48.0 / 64.0;
            // Solve o + t d = a + u (b - a) + v (c - a) by Cramer's rule.
            const double d[3] = {dx, dy, 1.0};
            double m[3][3];
            double rhs[3];
            for (int k = 0; k < 3; ++k) {
                // The eye is the origin, so the unknowns t, u and v are left on this side and
                // corner a alone forms the right-hand side.
                m[k][0] = d[k];
                m[k][1] = -(static_cast<double>(eye[1][k]) - eye[0][k]);
                m[k][2] = -(static_cast<double>(eye[2][k]) - eye[0][k]);
                rhs[k] = eye[0][k];
            }
            auto det = [](double q[3][3]) {
                return q[0][0] * (q[1][1] * q[2][2] - q[1][2] * q[2][1]) -
                       q[0][1] * (q[1][0] * q[2][2] - q[1][2] * q[2][0]) +
                       q[0][2] * (q[1][0] * q[2][1] - q[1][1] * q[2][0]);
            };
            const double dm = det(m);
            double sol[3];
            for (int col = 0; col < 3; ++col) {
                double q[3][3];
                // Each unknown needs a fresh copy of m, since one column is overwritten with the
                // right-hand side.
                std::memcpy(q, m, sizeof q);
                for (int k = 0; k < 3; ++k) {
                    q[k][col] = rhs[k];
                }
                sol[col] = det(q) / dm;
            }
            const double t = sol[0], u = sol[1], v = sol[2];
            const double w0 = 1.0 - u - v;
            // The smallest of the three weights and the distance past the near plane. As the ray's
            // z is 1, t equals eye depth, so t - 1 is positive only in front of the near plane.
            // One sign therefore answers the whole inside test.
            const double margin = std::min({w0, u, v, t - 1.0});
            const std::uint32_t got = f.Colour(x, y);
            if (std::fabs(margin) < 2e-3) {
                continue; // on an edge: either answer is right
            }
            const bool inside = margin > 0.0;
            // Alpha is 1 at all corners, so a covered pixel can't equal the zero background even
            // where its colour is dark.
            ASSERT_EQ(got != 0u, inside) << x << "," << y;
            if (!inside) {
                continue;
            }
            ++covered;
            // The corners are pure red, green and blue, so the weights are the colour itself: a
            // weight of 0.5 becomes 128.
            const int expected[3] = {static_cast<int>(w0 * 255.0 + 0.5),
                                     static_cast<int>(u * 255.0 + 0.5),
                                     static_cast<int>(v * 255.0 + 0.5)};
            const int channel[3] = {static_cast<int>((got >> 16) & 0xffu),
                                    static_cast<int>((got >> 8) & 0xffu),
                                    static_cast<int>(got & 0xffu)};
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(channel[k], expected[k], 1) << x << "," << y << " channel " << k;
            }
            // How far a screen-linear blend of the green weight would be off: the check has
            // teeth only if that is well beyond one step.
            const double affine = u * t / eye[1][2];
            largestAffineGap =
                std::max(largestAffineGap, static_cast<int>(std::fabs(affine - u) * 255.0));
        }
    }
    // Keeps the test from passing on a picture with hardly anything in it.
    EXPECT_GT(covered, 300);
    EXPECT_GT(largestAffineGap, 20);
    EXPECT_EQ(f.BorderDamage(), 0);
}

TEST(RasterClip, HugeTrianglesAreClippedToTheGuardBandAndCoverOnce) {
    struct Case {
        const char* name;
        VertexSpace space;
        RasterVertex v[3];
    } cases[] = {
        {"screen",
         VertexSpace::Screen,
         {V(-1e7f, -1e7f, 0.5f, 1), V(3e7f, -1e7f, 0.5f, 1), V(-1e7f, 3e7f, 0.5f, 1)}},
        {"clip",
         VertexSpace::Clip,
         {V(-1e10f, -1e10f, 0.5f, 1), V(3e10f, -1e10f, 0.5f, 1), V(-1e10f, 3e10f, 0.5f, 1)}},
        {"tiny w",
         VertexSpace::Clip,
         {V(-1, -1, 1e-30f, 1e-30f), V(3, -1, 0.5f, 1), V(-1, 3, 0.5f, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedFrame f(40, 30);
        f.state.depthEnable = false;
        f.state.blendEnable = true;
        // Adding source to destination makes double coverage visible. One layer of 0.25 gives 0x40
        // per channel, while a pixel hit twice, say on the seam between two clipped pieces, would
        // give 0x80.
        f.state.srcBlend = BlendFactor::One;
        f.state.destBlend = BlendFactor::One;
        RasterVertex v[3];
        for (int i = 0; i < 3; ++i) {
            v[i] = c.v[i];
            for (int k = 0; k < 4; ++k) {
                v[i].attributes[k] = 0.25f;
            }
        }
        f.Apply();
        ASSERT_TRUE(f.raster.Draw(PrimitiveType::TriangleList, v, 3, c.space));
        EXPECT_EQ(f.BorderDamage(), 0);
        // Here the first corner divides out to -1e30, and only the border is checked; the other
        // two cases must fill all 1200 pixels exactly once.
        if (std::string(c.name) != "tiny w") {
            EXPECT_EQ(f.CountInside(0x40404040u), 40 * 30);
        }
    }
}

TEST(RasterClip, BadInputIsSkippedWithoutHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        VertexSpace space;
        RasterVertex v[3];
        // Covers input that is not finite, has no area on the subpixel grid, or is too large to
        // clip. The 1e30 corners are refused, whereas 1e10 in the test before must still draw.
        std::uint64_t rejected;
    } cases[] = {
        {"nan x", VertexSpace::Clip, {V(nan, 0, 0.5f, 1), V(1, 0, 0.5f, 1), V(0, 1, 0.5f, 1)}, 1},
        {"nan w", VertexSpace::Clip, {V(0, 0, 0.5f, nan), V(1, 0, 0.5f, 1), V(0, 1, 0.5f, 1)}, 1},
        {"inf y", VertexSpace::Clip, {V(0, inf, 0.5f, 1), V(1, 0, 0.5f, 1), V(0, 1, 0.5f, 1)}, 1},
        {"nan z", VertexSpace::Screen, {V(0, 0, nan, 1), V(9, 0, 0, 1), V(0, 9, 0, 1)}, 1},
        {"nan rhw", VertexSpace::Screen, {V(0, 0, 0, nan), V(9, 0, 0, 1), V(0, 9, 0, 1)}, 1},
        {"infinite rhw", VertexSpace::Screen, {V(0, 0, 0, inf), V(9, 0, 0, 1), V(0, 9, 0, 1)}, 1},
        {"negative rhw", VertexSpace::Screen, {V(0, 0, 0, -1), V(9, 0, 0, 1), V(0, 9, 0, 1)}, 1},
        {"one point", VertexSpace::Screen, {V(3, 3, 0, 1), V(3, 3, 0, 1), V(3, 3, 0, 1)}, 1},
        {"collinear", VertexSpace::Screen, {V(0, 0, 0, 1), V(4, 4, 0, 1), V(9, 9, 0, 1)}, 1},
        {"beyond any use",
         VertexSpace::Clip,
         {V(-1e30f, -1e30f, 0.5f, 1), V(3e30f, -1e30f, 0.5f, 1), V(-1e30f, 3e30f, 0.5f, 1)},
         1},
        {"below a subpixel",
         VertexSpace::Screen,
         {V(2, 2, 0, 1), V(2.001f, 2, 0, 1), V(2, 2.001f, 0, 1)},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedFrame f(16, 16);
        for (PrimitiveType type : {PrimitiveType::TriangleList, PrimitiveType::LineStrip}) {
            // Counters add up across draws, so they are cleared for each primitive type. Lines may
            // draw something from the same vertices, so for them only the return value and the
            // border count.
            f.raster.ResetStats();
            ASSERT_TRUE(f.raster.Draw(type, c.v, 3, c.space));
            if (type == PrimitiveType::TriangleList) {
                EXPECT_EQ(f.raster.GetStats().rejected, c.rejected);
                EXPECT_EQ(f.raster.GetStats().primitivesDrawn, 0u);
            }
        }
        EXPECT_EQ(f.BorderDamage(), 0);
    }

    // NaN colours draw as black; they never reach an integer conversion.
    GuardedFrame f(8, 8);
    RasterVertex nanColour[3] = {V(0, 0, 0, 1, nan, nan, nan), V(8, 0, 0, 1, nan, 0, 0),
                                 V(0, 8, 0, 1, 0, nan, 0)};
    for (RasterVertex& v : nanColour) {
        v.attributes[3] = nan;
    }
    ASSERT_TRUE(f.raster.Draw(PrimitiveType::TriangleList, nanColour, 3, VertexSpace::Screen));
    // The frame starts at zero, so black alone wouldn't prove that anything was drawn; the counter
    // does. Rows hold 8, 7, down to 1 pixels, 36 in all, because centres on the slanted edge are
    // left out.
    EXPECT_EQ(f.raster.GetStats().pixelsWritten, 36u);
    EXPECT_EQ(f.Colour(1, 1), 0u);
}

TEST(RasterClip, IndicesPastTheVertexCountSkipOnlyTheirPrimitive) {
    GuardedFrame f(16, 16);
    const RasterVertex v[] = {V(0, 0, 0, 1), V(8, 0, 0, 1), V(0, 8, 0, 1), V(8, 8, 0, 1)};
    // Four triangles: the second uses index 4 with only four vertices, and the last uses 65535.
    // The first and third are valid and together fill the 8x8 square, 64 pixels with the shared
    // diagonal drawn once.
    const std::uint16_t indices[] = {0, 1, 2, 1, 3, 4, 1, 3, 2, 65535, 0, 1};
    ASSERT_TRUE(
        f.raster.DrawIndexed(PrimitiveType::TriangleList, v, 4, indices, 12, VertexSpace::Screen));
    EXPECT_EQ(f.raster.GetStats().primitivesIn, 4u);
    EXPECT_EQ(f.raster.GetStats().rejected, 2u);
    EXPECT_EQ(f.CountInside(0xffffffffu), 64);
    // The same list, bad indices included, goes through the other assembly paths, which step
    // through indices differently.
    for (PrimitiveType type :
         {PrimitiveType::PointList, PrimitiveType::LineList, PrimitiveType::LineStrip,
          PrimitiveType::TriangleStrip, PrimitiveType::TriangleFan}) {
        EXPECT_TRUE(f.raster.DrawIndexed(type, v, 4, indices, 12, VertexSpace::Screen));
    }
    EXPECT_EQ(f.BorderDamage(), 0);
}

TEST(RasterClip, CallsThatCannotDrawAnswerFalse) {
    GuardedFrame f(8, 8);
    const RasterVertex v[] = {V(0, 0, 0, 1), V(8, 0, 0, 1), V(0, 8, 0, 1)};
    EXPECT_FALSE(f.raster.Draw(static_cast<PrimitiveType>(0), v, 3, VertexSpace::Screen));
    EXPECT_FALSE(f.raster.Draw(static_cast<PrimitiveType>(7), v, 3, VertexSpace::Screen));
    EXPECT_FALSE(f.raster.Draw(PrimitiveType::TriangleList, nullptr, 3, VertexSpace::Screen));
    EXPECT_FALSE(
        f.raster.DrawIndexed(PrimitiveType::TriangleList, v, 3, nullptr, 3, VertexSpace::Screen));
    // No vertices, or too few for one triangle, counts as success with nothing drawn, unlike a
    // null array with a nonzero count.
    EXPECT_TRUE(f.raster.Draw(PrimitiveType::TriangleList, v, 0, VertexSpace::Screen));
    EXPECT_TRUE(f.raster.Draw(PrimitiveType::TriangleList, v, 2, VertexSpace::Screen));

    // An empty viewport and an oversized one both make the draw itself fail.
    f.raster.SetViewport({0, 0, 0, 8, 0.0f, 1.0f});
    EXPECT_FALSE(f.raster.Draw(PrimitiveType::TriangleList, v, 3, VertexSpace::Screen));
    f.raster.SetViewport({0, 0, 100000, 8, 0.0f, 1.0f});
    EXPECT_FALSE(f.raster.Draw(PrimitiveType::TriangleList, v, 3, VertexSpace::Screen));
    // A viewport off the target draws nothing, and that is no failure.
    f.raster.SetViewport({100, 100, 8, 8, 0.0f, 1.0f});
    EXPECT_TRUE(f.raster.Draw(PrimitiveType::TriangleList, v, 3, VertexSpace::Screen));
    // All 64 pixels are still zero, which also covers the earlier calls on this frame.
    EXPECT_EQ(f.CountInside(0u), 64);

    std::uint32_t pixels[16] = {};
    Rasterizer r;
    // Four pixels of four bytes need a pitch of 16, and this one is 8.
    EXPECT_FALSE(r.SetColourTarget({pixels, 8, 4, 4, ColourFormat::A8R8G8B8})); // pitch short
    EXPECT_FALSE(r.SetColourTarget({pixels, 16, 0, 4, ColourFormat::A8R8G8B8}));
    EXPECT_FALSE(r.SetColourTarget({pixels, 16, 4, 4, ColourFormat::Unknown}));
    EXPECT_FALSE(r.SetColourTarget({pixels, 16, 4, 4, static_cast<ColourFormat>(99)}));
    EXPECT_FALSE(r.SetDepthTarget({pixels, 16, 4, 4, DepthFormat::None}));
    EXPECT_FALSE(r.SetDepthTarget({nullptr, 16, 4, 4, DepthFormat::D24S8}));
    EXPECT_TRUE(r.SetDepthTarget());
    // Nothing to draw into.
    r.SetViewport({0, 0, 4, 4, 0.0f, 1.0f});
    // No colour target was accepted above and the depth target is absent, so the draw must answer
    // false.
    EXPECT_FALSE(r.Draw(PrimitiveType::TriangleList, v, 3, VertexSpace::Screen));
}

TEST(RasterClip, ASmallerDepthBufferLimitsTheDrawing) {
    std::vector<std::uint32_t> colour(16 * 16, 0u);
    std::vector<std::uint32_t> depth(8 * 4, 0xffffff00u);
    Rasterizer r;
    ASSERT_TRUE(r.SetColourTarget({colour.data(), 64, 16, 16, ColourFormat::A8R8G8B8}));
    ASSERT_TRUE(r.SetDepthTarget({depth.data(), 32, 8, 4, DepthFormat::D24S8}));
    r.SetViewport({0, 0, 16, 16, 0.0f, 1.0f});
    // Reaches past the 16x16 target on all sides, so the buffers alone set the limits.
    const RasterVertex quad[] = {V(-1, -1, 0.5f, 1), V(17, -1, 0.5f, 1), V(-1, 17, 0.5f, 1),
                                 V(17, 17, 0.5f, 1)};
    PipelineState state;
    state.cull = CullMode::None;
    r.SetState(state);
    ASSERT_TRUE(r.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Screen));
    // Only the 8x4 area backed by depth memory may be drawn; going further would read past the
    // vector.
    EXPECT_EQ(r.GetStats().pixelsWritten, 32u);
    state.depthEnable = false;
    r.SetState(state);
    ASSERT_TRUE(r.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Screen));
    // With depth off the whole 16x16 target is open again. The counter runs on from the first
    // draw, hence the sum.
    EXPECT_EQ(r.GetStats().pixelsWritten, 32u + 256u);
}

// A busy frame: overlapping perspective triangles with depth, stencil and blending.
void DrawBusyFrame(Rasterizer& r) {
    PipelineState state;
    state.cull = CullMode::None;
    state.blendEnable = true;
    // This blend depends on drawing order, so threads that finish triangles out of order would
    // change the colours.
    state.srcBlend = BlendFactor::SrcAlpha;
    state.destBlend = BlendFactor::InvSrcAlpha;
    state.stencilEnable = true;
    // Stencil counts the overlaps that pass, and it shares the depth words, so the depth
    // comparison covers it too.
    state.stencilFront.pass = StencilOp::Incr;
    r.SetState(state);
    std::uint32_t seed = 99u;
    auto next = [&seed] {
        // Unsigned overflow wraps, so the fixed seed gives the same sequence on each call. Keeping
        // the top 24 bits and dividing by 2 to the 24th yields values from 0 up to but not
        // including 1, which a float holds exactly.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<RasterVertex> v;
    for (int i = 0; i < 600; ++i) {
        const float w = 0.5f + next() * 4.0f;
        // Scaling by w makes the range hold after the divide: x and y reach 1.2 and z runs from
        // -0.1 to 1.1, so triangles can cross any side of the view volume. 600 vertices make 200
        // triangles.
        RasterVertex p = V((next() * 2.4f - 1.2f) * w, (next() * 2.4f - 1.2f) * w,
                           (next() * 1.2f - 0.1f) * w, w, next(), next(), next());
        p.attributes[3] = next();
        v.push_back(p);
    }
    ASSERT_TRUE(r.Draw(PrimitiveType::TriangleList, v.data(), static_cast<std::uint32_t>(v.size()),
                       VertexSpace::Clip));
}

TEST(RasterClip, AnyThreadCountAndRepeatedRunsGiveTheSameBytes) {
    constexpr int kW = 160;
    constexpr int kH = 120;
    // Counts that divide the bands evenly and unevenly, more threads than some primitives have
    // bands, and the first count again.
    const int counts[] = {1, 2, 3, 8, 64, 1};
    constexpr int kRuns = 6;
    std::vector<std::uint32_t> frames[kRuns];
    std::vector<std::uint32_t> depths[kRuns];
    RasterStats stats[kRuns];
    for (int run = 0; run < kRuns; ++run) {
        // Each run gets its own buffers with equal starting contents and a new rasterizer, so
        // differences can only come from the drawing.
        frames[run].assign(kW * kH, 0xff000000u);
        depths[run].assign(kW * kH, 0xffffff00u);
        Rasterizer r;
        r.SetThreadCount(counts[run]);
        // The counts must stay within kMaxThreads, or the value read back would be the clamped
        // one.
        EXPECT_EQ(r.GetThreadCount(), counts[run]);
        r.SetColourTarget({frames[run].data(), kW * 4, kW, kH, ColourFormat::A8R8G8B8});
        r.SetDepthTarget({depths[run].data(), kW * 4, kW, kH, DepthFormat::D24S8});
        r.SetViewport({0, 0, kW, kH, 0.0f, 1.0f});
        DrawBusyFrame(r);
        stats[run] = r.GetStats();
    }
    // Equal blank frames would pass the comparisons below, so the reference run must have drawn
    // plenty.
    EXPECT_GT(stats[0].pixelsWritten, 10000u);
    // Run 0, with one thread, is the reference. The last run also uses one thread and so tests
    // plain repeatability.
    for (int run = 1; run < kRuns; ++run) {
        EXPECT_TRUE(frames[run] == frames[0]) << counts[run] << " threads";
        EXPECT_TRUE(depths[run] == depths[0]) << counts[run] << " threads";
        EXPECT_EQ(stats[run].pixelsTested, stats[0].pixelsTested);
        EXPECT_EQ(stats[run].pixelsWritten, stats[0].pixelsWritten);
        EXPECT_EQ(stats[run].clippedAway, stats[0].clippedAway);
    }
    Rasterizer clamped;
    clamped.SetThreadCount(0);
    EXPECT_EQ(clamped.GetThreadCount(), 1);
    clamped.SetThreadCount(1000);
    EXPECT_EQ(clamped.GetThreadCount(), Rasterizer::kMaxThreads);
}

} // namespace
