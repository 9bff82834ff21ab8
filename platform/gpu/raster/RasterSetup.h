#pragma once

#include "platform/gpu/raster/RasterOps.h"
#include "platform/gpu/raster/RasterWorkers.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

// What the rasteriser's front end hands to the pixel loops: primitives set up in fixed point
// with their attribute planes, and the draw's constant context. Internal to the rasteriser.

namespace amv::gpu {

// 8 bits of subpixel precision: positions snap to 1/256 pixel.
constexpr int kSubpixelBits = 8;
constexpr std::int64_t kSubpixelOne = std::int64_t{1} << kSubpixelBits;

// A triangle whose snapped corners span at most this much in x and in y is small: its edge
// values at every pixel of its bounds (and three pixels past them) fit 32 bits.
constexpr std::int64_t kSmallTriangleSide = 16 * kSubpixelOne;

enum class PrimitiveKind : std::uint8_t {
    Triangle,
    Line,
    Point,
};

// A primitive ready for the pixel loops. Every value a pixel sees is computed from its own row
// (never stepped in floating point from a neighbouring row; integer edge values are exact
// however they are reached), so the split of whole rows between threads cannot change a
// result.
struct Rasterizer::Setup {
    // The planes are left unset: only their first attributeCount values are ever written or
    // read, and clearing them all cost more than setting up a small triangle. The record's
    // lines past those values are never touched.
    Setup() {}
    void ClearPlanes() { std::memset(planes, 0, sizeof planes); }

    PrimitiveKind kind = PrimitiveKind::Triangle;
    bool frontFacing = true;
    bool clockwise = true;
    bool small = false; // see kSmallTriangleSide
    // Flat shading: the values of flatValues below are set, and read, only when this is.
    bool flat = false;
    // Pixel bounds, inclusive, already inside the draw's clip rectangle.
    int minX = 0;
    int minY = 0;
    int maxX = -1;
    int maxY = -1;

    // Triangle: edge k at pixel (i, j) is e0[k] + ex[k] * i + ey[k] * j, inside when adding
    // bias[k] (1 on top and left edges, else 0) gives a value above 0. Barycentric weights of
    // vertices 1 and 2 are edge 2 and edge 0 times invArea.
    std::int64_t e0[3] = {};
    std::int64_t ex[3] = {};
    std::int64_t ey[3] = {};
    std::int64_t bias[3] = {};
    double invArea = 0.0;

    // Planes over the weights (f1, f2): value = base + f1 * d1 + f2 * d2. Lines use f1 = t.
    float z0 = 0.0f;
    float dz1 = 0.0f;
    float dz2 = 0.0f;
    float iw0 = 1.0f;
    float diw1 = 0.0f;
    float diw2 = 0.0f;
    int attributeCount = 0;
    // The attributes' bases, then their d1, then their d2, each attributeCount long (set that
    // first): side by side, so that a setup of few attributes writes and reads few lines.
    float* Q0() { return planes; }
    float* D1() { return planes + attributeCount; }
    float* D2() { return planes + 2 * attributeCount; }
    const float* Q0() const { return planes; }
    const float* D1() const { return planes + attributeCount; }
    const float* D2() const { return planes + 2 * attributeCount; }
    float planes[3 * kMaxAttributes];

    // Past the planes, on lines only the primitives that use them touch.
    // Flat shading: the two colours of the provoking vertex, not interpolated.
    float flatValues[kFlatAttributeCount];

    // Line: steps along the major axis from pixel first to pixel last (inclusive) by step;
    // the minor coordinate follows from the snapped end points.
    bool xMajor = true;
    int first = 0;
    int last = -1;
    int step = 1;
    std::int64_t major0 = 0;
    std::int64_t minor0 = 0;
    std::int64_t majorDelta = 0;
    std::int64_t minorDelta = 0;

    // Point: the pixel is (minX, minY).
};

// Per-draw constants the pixel loops read.
struct RasterContext {
    std::uint8_t* colourBits = nullptr;
    int colourPitch = 0;
    int colourBytes = 0;
    ColourFormat colourFormat = ColourFormat::Unknown;
    bool normalised = true;

    std::uint8_t* depthBits = nullptr;
    int depthPitch = 0;
    DepthFormat depthFormat = DepthFormat::None;
    bool depthTest = false;  // depth buffer present and test on
    bool depthWrite = false; // depth buffer present, test on and writes on
    bool stencil = false;    // stencil buffer present and test on
    // Pixels of a row that exist in every target the draw uses, whether or not it draws them.
    int rowPixels = 0;

    const PipelineState* state = nullptr;
    BlendSetup blend{};
    // Source alpha over its inverse, added, for colour and alpha alike: Blend's commonest form.
    bool alphaOver = false;
    PixelColourFn pixelFn = nullptr;
    void* pixelContext = nullptr;
    const TexturedSpan* span = nullptr; // set when the draw's triangles may shade by spans
    // Triangles write constantPixel (a 32-bit target's bytes, or nothing when
    // constantWrites is off) wherever they pass the depth test: a colour the same at every
    // pixel with nothing but the depth test and a whole write after it.
    bool constant = false;
    bool constantWrites = false;
    std::uint32_t constantPixel = 0;
    // The depth surface's run bounds, for constant draws that only lower stored depths.
    DepthBounds* depthBounds = nullptr;
    // Set when the draw's triangles take their colours a run at a time (and span is not).
    SpanColourFn spanFn = nullptr;
    const void* spanContext = nullptr;
    bool spanMip = false; // spanFn samples a mip-mapped texture
    // Triangles take the diffuse colour with nothing but depth and blending after it; with
    // stencilTest, the stencil test too (its operations all keep it), and with formed, the
    // diffuse colour as the form makes it.
    bool gouraud = false;
    bool stencilTest = false;
    bool formed = false;
    DiffuseForm form{};
    // Triangles change only the stencil and the depth: nothing writes their colour and nothing
    // discards their pixels.
    bool stencilOnly = false;
    // Vectors wider than SSE2 may be used where the processor has them.
    bool wideVectors = true;
};

struct RasterCounters {
    std::uint64_t tested = 0;
    std::uint64_t written = 0;
    std::uint64_t spanShaded = 0;
    std::uint64_t mipSpanShaded = 0;
    std::uint64_t general = 0; // tested pixels shaded one at a time by the general path

    void Add(const RasterCounters& other) {
        tested += other.tested;
        written += other.written;
        spanShaded += other.spanShaded;
        mipSpanShaded += other.mipSpanShaded;
        general += other.general;
    }
};

// A run of consecutive primitives of a batch, set up by one thread, and for each band of rows
// the setups that touch it, in order. Aligned so that two threads' lanes share no cache line.
struct alignas(64) Rasterizer::Lane {
    std::vector<Setup> setups;
    std::vector<std::vector<std::uint32_t>> bands;
    // The setups' order when they are drawn nearest first (see OrderFree), and its keys.
    std::vector<std::uint32_t> order;
    std::vector<float> nearest;
    RasterStats stats;
    std::uint64_t pixelArea = 0; // bounds area, to decide whether more threads pay
    // The bounds of all its setups, empty when it has none.
    RasterRect touched;
    void Touch(const Setup& s) {
        if (touched.left >= touched.right) {
            touched = {s.minX, s.minY, s.maxX + 1, s.maxY + 1};
            return;
        }
        touched.left = s.minX < touched.left ? s.minX : touched.left;
        touched.top = s.minY < touched.top ? s.minY : touched.top;
        touched.right = s.maxX + 1 > touched.right ? s.maxX + 1 : touched.right;
        touched.bottom = s.maxY + 1 > touched.bottom ? s.maxY + 1 : touched.bottom;
    }
};

struct Rasterizer::Bin {
    std::vector<Lane> lanes;
    int laneCount = 0;
    int bandRows = 1;
    int bandCount = 0;
    // What the threads take next, and how many lanes are set up: on a line of their own, as
    // every thread bumps them while reading the fields above.
    WorkShares laneShares;
    WorkShares bandShares;
    alignas(64) std::atomic<int> lanesDone{0};
    struct alignas(64) ThreadCounters {
        RasterCounters counts;
    };
    ThreadCounters counters[kMaxThreads];
};

// Whether a draw leaves the same picture whatever order its triangles are drawn in: a constant
// colour written wherever a lowering depth test passes, the depth written too, leaves at every
// pixel the nearest depth of all and, where any passed, that colour. Drawn nearest first, the
// triangles behind then fail whole runs at a time.
inline bool OrderFree(const RasterContext& c) {
    return c.constant && c.depthTest && c.depthWrite && !c.stencil &&
           c.state->fill == FillMode::Solid &&
           (c.state->depthFunc == CompareFunc::Less ||
            c.state->depthFunc == CompareFunc::LessEqual);
}

// Draws count setups, setups[0] onwards or setups[order[0]] onwards when order is given, one
// after the other, on rows [rowBegin, rowEnd).
void RasterizeSetups(const RasterContext& context, const Rasterizer::Setup* setups,
                     const std::uint32_t* order, std::size_t count, int rowBegin, int rowEnd,
                     RasterCounters& counters);

} // namespace amv::gpu
