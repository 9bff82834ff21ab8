/*
 * Drives the Rasterizer directly, without a device, to measure clears, full-screen fills and small
 * triangles in memory the benchmark owns. Target joins a colour and a depth buffer to a rasterizer
 * and sets its thread count. The drawing benchmarks then set a PipelineState and repeat one Draw
 * call over vertices prepared before the timed loop. The fills pass screen positions built by S,
 * while the triangles pass clip-space positions with varying w.
 */
#include "platform/gpu/raster/Rasterizer.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace amv::gpu;

// Fill rate and triangle rate of the CPU rasteriser at 1024 x 768, against the floor of simply
// writing the frame's bytes.

namespace {

constexpr int kW = 1024;
constexpr int kH = 768;
constexpr std::int64_t kPixels = std::int64_t{kW} * kH;

// The rasterizer is given raw pointers into the two vectors, so they must not be resized
// afterwards. They are declared before it and therefore destroyed after it. Depth starts with its
// 24 bits all set, the far end, and stencil at 0.
struct Target {
    std::vector<std::uint32_t> colour = std::vector<std::uint32_t>(kPixels, 0xff000000u);
    std::vector<std::uint32_t> depth = std::vector<std::uint32_t>(kPixels, 0xffffff00u);
    Rasterizer raster;

    explicit Target(int threads) {
        raster.SetColourTarget({colour.data(), kW * 4, kW, kH, ColourFormat::A8R8G8B8});
        raster.SetDepthTarget({depth.data(), kW * 4, kW, kH, DepthFormat::D24S8});
        raster.SetViewport({0, 0, kW, kH, 0.0f, 1.0f});
        raster.SetThreadCount(threads);
    }
};

RasterVertex S(float x, float y, float z, float r, float g, float b, float a) {
    RasterVertex v{};
    v.position[0] = x;
    v.position[1] = y;
    v.position[2] = z;
    v.position[3] = 1.0f;
    v.attributes[0] = r;
    v.attributes[1] = g;
    v.attributes[2] = b;
    v.attributes[3] = a;
    return v;
}

void BM_MemsetFrame(benchmark::State& state) {
    std::vector<std::uint32_t> frame(kPixels);
    int value = 0;
    for (auto _ : state) {
        // The fill byte changes with each pass, and the mask takes it back to 0 after 255.
        std::memset(frame.data(), value++ & 0xff, frame.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_MemsetFrame);

void BM_ClearFrame(benchmark::State& state) {
    Target target(1);
    for (auto _ : state) {
        target.raster.ClearColour({0, 0, kW, kH}, 0xff204060u);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ClearFrame);

// A full-screen Gouraud quad: opaque, or alpha-blended over the last frame.
void FullScreenFill(benchmark::State& state, bool blended) {
    Target target(static_cast<int>(state.range(0)));
    PipelineState ps;
    ps.cull = CullMode::None;
    ps.depthEnable = false;
    ps.blendEnable = blended;
    ps.srcBlend = BlendFactor::SrcAlpha;
    ps.destBlend = BlendFactor::InvSrcAlpha;
    target.raster.SetState(ps);
    // The edges lie at -0.5 and 1023.5 across, half a pixel beyond the integer positions 0 and
    // 1023, and likewise down, so none of those positions falls on the outline.
    const RasterVertex quad[] = {
        S(-0.5f, -0.5f, 0.5f, 1, 0, 0, 0.5f), S(kW - 0.5f, -0.5f, 0.5f, 0, 1, 0, 0.5f),
        S(-0.5f, kH - 0.5f, 0.5f, 0, 0, 1, 0.5f), S(kW - 0.5f, kH - 0.5f, 0.5f, 1, 1, 1, 0.5f)};
    for (auto _ : state) {
        target.raster.Draw(PrimitiveType::TriangleStrip, quad, 4, VertexSpace::Screen);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}

void BM_FillOpaque(benchmark::State& state) {
    FullScreenFill(state, false);
}
BENCHMARK(BM_FillOpaque)->Arg(1)->Arg(2)->UseRealTime();

void BM_FillBlended(benchmark::State& state) {
    FullScreenFill(state, true);
}
BENCHMARK(BM_FillBlended)->Arg(1)->Arg(2)->UseRealTime();

// Many small depth-tested perspective triangles (about 30 pixels each) over the frame.
void BM_Triangles(benchmark::State& state) {
    Target target(static_cast<int>(state.range(0)));
    PipelineState ps;
    ps.cull = CullMode::CounterClockwise;
    target.raster.SetState(ps);
    std::vector<RasterVertex> v;
    std::uint32_t seed = 7u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    constexpr int kTriangles = 20000;
    for (int i = 0; i < kTriangles; ++i) {
        // w runs from 1 to just below 4. Scaling x, y, z and size by it cancels the perspective
        // division, so the legs come out as 0.02 * 512 = 10.24 by 0.02 * 384 = 7.68 pixels
        // whatever w is.
        const float w = 1.0f + next() * 3.0f;
        const float x = (next() * 2.0f - 1.0f) * w;
        const float y = (next() * 2.0f - 1.0f) * w;
        const float z = next() * w;
        const float size = 0.02f * w;
        auto clip = [&](float dx, float dy) {
            RasterVertex p{};
            p.position[0] = x + dx;
            p.position[1] = y + dy;
            p.position[2] = z;
            p.position[3] = w;
            p.attributes[0] = next();
            p.attributes[1] = next();
            p.attributes[2] = next();
            p.attributes[3] = 1.0f;
            return p;
        };
        // Clockwise on screen, so the default culling keeps them.
        v.push_back(clip(0, 0));
        v.push_back(clip(size, 0));
        // y points up in clip space, so minus size goes down the screen: start, right, down is
        // clockwise.
        v.push_back(clip(0, -size));
    }
    for (auto _ : state) {
        // Without this reset, later passes would test against depths left by the first. The fill
        // counts towards the measured time.
        std::fill(target.depth.begin(), target.depth.end(), 0xffffff00u);
        target.raster.Draw(PrimitiveType::TriangleList, v.data(),
                           static_cast<std::uint32_t>(v.size()), VertexSpace::Clip);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kTriangles);
    // Both totals become doubles before the division, which keeps the fraction of the average.
    state.counters["pixels/tri"] = static_cast<double>(target.raster.GetStats().pixelsWritten) /
                                   static_cast<double>(target.raster.GetStats().primitivesDrawn);
}
BENCHMARK(BM_Triangles)->Arg(1)->Arg(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
