/*
 * Runs the same work on one thread and on several and demands identical results, at three depths.
 * The fixture draws whole frames through the device and compares bytes and counters with a
 * single-threaded run. The second test drives a rasterizer directly and lets its threads fill the
 * vertices through a callback while they draw. The third takes the sharing out of items by itself,
 * with plain calls and no threads. The input is rebuilt from fixed seeds or made once and shared,
 * so a difference comes from the threading and not from the data.
 */
#include "DrawTestSupport.h"

#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/raster/RasterWorkers.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The device's frames whatever the number of threads: the same bytes and the same counts for
// the fill, trilinear and small-triangle workloads and for overlapping blended triangles whose
// result depends on the order of the writes to each pixel.

namespace amv::gpu::test {
namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 168;

// The value selects the vertices, the device state and the test's name. A new one must be handled
// in Vertices, in Draw and in the switch at the end; left out of Vertices it would quietly get the
// large translucent triangles.
enum class Workload { Fill, Trilinear, SmallTriangles, BlendedOverlap };

class RasterThreadsTest : public DeviceDrawTest, public ::testing::WithParamInterface<Workload> {
protected:
    void SetUp() override {
        Start(kWidth, kHeight, kTexturedElements);
        ASSERT_EQ(m_device->EndScene(), Result::Ok);
        DrawRandom random{5u};
        m_texture = MakeTexture(64, 32, 0, [&random](uint32_t, uint32_t, uint32_t) {
            // Forces two alpha bits on, so a texel's alpha is at least 0x30 and no texel vanishes
            // completely when blended.
            return random.Next() | 0x30000000u;
        });
        ASSERT_NE(m_texture, nullptr);
    }

    // The workload's vertices: triangle lists, except the quads' strips.
    std::vector<TexturedVertex> Vertices(Workload workload) const {
        const float w = kWidth;
        const float h = kHeight;
        if (workload == Workload::Fill) {
            // Four repeats of a 64-texel side over 256 pixels make one texel per pixel across.
            // Reciprocal w is 1 at all corners, so there is no perspective.
            return {{0, 0, 0.5f, 1, 0x80ff8040u, 0, 0},
                    {w, 0, 0.5f, 1, 0xc040ff80u, 4, 0},
                    {0, h, 0.5f, 1, 0xa08040ffu, 0, 3},
                    {w, h, 0.5f, 1, 0x60ffffffu, 4, 3}};
        }
        if (workload == Workload::Trilinear) {
            // Reciprocal w grows from 0.05 at the top to 1 at the bottom, a ratio of 20, so the
            // texture is squeezed far more in some rows than in others and the mip level changes
            // down the frame.
            return {{0, 0, 0.9f, 0.05f, 0x80ffffffu, 0, 0},
                    {w, 0, 0.9f, 0.05f, 0x80ffffffu, 8, 0},
                    {0, h, 0.1f, 1.0f, 0xc0c0c0c0u, 0, 8},
                    {w, h, 0.1f, 1.0f, 0xc0c0c0c0u, 8, 8}};
        }
        std::vector<TexturedVertex> v;
        // Made anew in each call, so every thread count is given the same triangles.
        DrawRandom random{workload == Workload::SmallTriangles ? 17u : 23u};
        // Enough triangles for several setup lanes and two batches; small ones pile up on
        // few depth values so that ties (decided by order) are common, large translucent
        // ones overlap many times and reach past the frame on every side.
        const int count = workload == Workload::SmallTriangles ? 9000 : 1200;
        const float size = workload == Workload::SmallTriangles ? 12.0f : 90.0f;
        for (int i = 0; i < count; ++i) {
            // With Unit between 0 and 1, the corner x runs from -size to w and the vertices reach
            // up to size further. For size 90 that is -90 to 346 on a frame 256 wide.
            const float x = random.Unit() * (w + size) - size;
            const float y = random.Unit() * (h + size) - size;
            const float z = static_cast<float>(random.Next() % 4) * 0.25f;
            for (int k = 0; k < 3; ++k) {
                // An alpha of 0x60 is 96 / 255, about 0.38, so many layers stay visible in a pixel
                // and their order changes its colour.
                const uint32_t alpha =
                    workload == Workload::SmallTriangles ? 0xff000000u : 0x60000000u;
                // The values stand in braces, which fixes their evaluation from left to right. In
                // a plain argument list the order of the random calls would be up to the compiler.
                v.push_back({x + random.Unit() * size, y + random.Unit() * size, z, 1,
                             (random.Next() & 0x00ffffffu) | alpha, 0, 0});
            }
        }
        return v;
    }

    std::vector<uint8_t> Draw(Workload workload, int threads, RasterStats& stats) {
        Rasterizer& rasterizer = m_device->GetRasterizer();
        // The count stays set on the device's rasterizer until the next Draw changes it, just like
        // the states below, which is why each of them is written for every workload.
        rasterizer.SetThreadCount(threads);
        const bool textured = workload == Workload::Fill || workload == Workload::Trilinear;
        m_device->SetRenderState(RenderState::Lighting, 0);
        m_device->SetRenderState(RenderState::ZEnable, workload == Workload::SmallTriangles
                                                           ? ZBufferType::True
                                                           : ZBufferType::False);
        // With LessEqual a later triangle at equal depth replaces the earlier one, so ties show
        // whether the order of the draw was kept.
        m_device->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(CompareFunc::LessEqual));
        m_device->SetRenderState(RenderState::AlphaBlendEnable,
                                 workload == Workload::SmallTriangles ? 0 : 1);
        m_device->SetRenderState(RenderState::SrcBlend,
                                 static_cast<uint32_t>(BlendFactor::SrcAlpha));
        m_device->SetRenderState(RenderState::DestBlend,
                                 static_cast<uint32_t>(BlendFactor::InvSrcAlpha));
        // The triangle workloads unbind the texture that an earlier textured draw could have left,
        // and take the diffuse colour alone.
        m_device->SetTexture(0, textured ? m_texture : nullptr);
        m_device->SetTextureStageState(0, StageState::ColorOp,
                                       textured ? TextureOp::Modulate : TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::ColorArg1,
                                       textured ? TextureArg::Texture : TextureArg::Diffuse);
        m_device->SetTextureStageState(0, StageState::ColorArg2, TextureArg::Diffuse);
        m_device->SetTextureStageState(0, StageState::AlphaOp,
                                       textured ? TextureOp::Modulate : TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::AlphaArg1,
                                       textured ? TextureArg::Texture : TextureArg::Diffuse);
        m_device->SetTextureStageState(0, StageState::AlphaArg2, TextureArg::Diffuse);
        m_device->SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
        m_device->SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
        m_device->SetSamplerState(0, SamplerState::MipFilter,
                                  workload == Workload::Trilinear ? TextureFilter::Linear
                                                                  : TextureFilter::None);
        EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff204060u,
                                  1.0f, 0),
                  Result::Ok);
        const std::vector<TexturedVertex> vertices = Vertices(workload);
        rasterizer.ResetStats();
        EXPECT_EQ(m_device->BeginScene(), Result::Ok);
        if (textured) {
            EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, vertices.data(),
                                                sizeof(TexturedVertex)),
                      Result::Ok);
        } else {
            EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList,
                                                static_cast<uint32_t>(vertices.size() / 3),
                                                vertices.data(), sizeof(TexturedVertex)),
                      Result::Ok);
        }
        EXPECT_EQ(m_device->EndScene(), Result::Ok);
        EXPECT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
        // A copy, so the caller's figures survive the reset in the next Draw.
        stats = rasterizer.GetStats();
        return m_device->GetPresentedFrame();
    }

    Texture* m_texture = nullptr;
};

TEST_P(RasterThreadsTest, AnyThreadCountGivesTheSameBytesAndCounts) {
    RasterStats oneStats;
    const std::vector<uint8_t> one = Draw(GetParam(), 1, oneStats);
    // Half of the frame is 256 x 168 / 2 = 21504 pixels. An empty picture would be the same for
    // any thread count, so the reference has to prove first that it holds something.
    EXPECT_GT(oneStats.pixelsWritten, static_cast<uint64_t>(kWidth * kHeight / 2));
    // Something was drawn over most of the clear colour.
    size_t cleared = 0;
    for (size_t i = 0; i + 4 <= one.size(); i += 4) {
        // The clear colour 0xff204060 lies in memory as blue 0x60, green 0x40, red 0x20. Alpha is
        // left out of the comparison.
        cleared += one[i] == 0x60 && one[i + 1] == 0x40 && one[i + 2] == 0x20 ? 1 : 0;
    }
    EXPECT_LT(cleared, one.size() / 4 / 2);
    // Counts that divide the bands evenly and unevenly, and more threads than cores.
    for (int threads : {2, 3, 8, 1}) {
        RasterStats stats;
        // The final 1 in the list returns to a single thread after several, which shows that
        // nothing from the threaded runs lingers.
        const std::vector<uint8_t> frame = Draw(GetParam(), threads, stats);
        EXPECT_TRUE(frame == one) << threads << " threads";
        // Equal bytes are not enough: a pixel worked on twice with the same opaque colour leaves
        // the same picture but raises the counts.
        EXPECT_EQ(stats.primitivesIn, oneStats.primitivesIn) << threads;
        EXPECT_EQ(stats.primitivesDrawn, oneStats.primitivesDrawn) << threads;
        EXPECT_EQ(stats.clippedAway, oneStats.clippedAway) << threads;
        EXPECT_EQ(stats.pixelsTested, oneStats.pixelsTested) << threads;
        EXPECT_EQ(stats.pixelsWritten, oneStats.pixelsWritten) << threads;
        EXPECT_EQ(stats.pixelsSpanShaded, oneStats.pixelsSpanShaded) << threads;
    }
}

// Vertices written by the draw's own threads as it goes: every one written once, before any
// primitive reads it, whatever the kind of primitive and the number of threads, so the picture
// is that of vertices written beforehand.
TEST(RasterPreparedVertices, WrittenOnceAndDrawnAsGivenOnes) {
    constexpr int kSide = 64;
    // 1500 divides by both 2 and 3, so the lists leave no vertex without a primitive: 750 lines or
    // 500 triangles.
    constexpr std::uint32_t kCount = 1500; // several setup lanes of every kind
    DrawRandom random{31u};
    std::vector<RasterVertex> given(kCount);
    for (RasterVertex& v : given) {
        v = {};
        // Positions run from -4 to 68 on a target of 64, so some primitives cross the border.
        v.position[0] = random.Unit() * (kSide + 8) - 4;
        v.position[1] = random.Unit() * (kSide + 8) - 4;
        v.position[2] = random.Unit();
        v.position[3] = 1.0f;
        for (int k = 0; k < 4; ++k) {
            v.attributes[kAttrDiffuse + k] = random.Unit();
        }
    }
    PipelineState state;
    // Random corners wind either way, and culling would drop part of the triangles.
    state.cull = CullMode::None;
    state.depthEnable = true;
    state.depthWrite = true;
    state.attributeCount = kAttrSpecular + 4;
    const auto draw = [&](PrimitiveType type, int threads, const RasterVertex* vertices,
                          const Rasterizer::VertexPrepare* prepare) {
        // The buffers are declared before the rasterizer and so are destroyed after it; its
        // targets stay valid for its whole life. A new rasterizer for each call carries nothing
        // over.
        std::vector<std::uint32_t> colour(kSide * kSide, 0u);
        // The depth sits in the upper 24 bits and starts at its largest value; the stencil byte
        // below it is 0.
        std::vector<std::uint32_t> depth(kSide * kSide, 0xffffff00u);
        Rasterizer raster;
        raster.SetThreadCount(threads);
        raster.SetColourTarget({colour.data(), kSide * 4, kSide, kSide, ColourFormat::A8R8G8B8});
        raster.SetDepthTarget({depth.data(), kSide * 4, kSide, kSide, DepthFormat::D24S8});
        raster.SetViewport({0, 0, kSide, kSide, 0.0f, 1.0f});
        raster.SetState(state);
        EXPECT_TRUE(raster.Draw(type, vertices, kCount, VertexSpace::Screen, prepare));
        // Depth is appended to colour, 4096 words each, so one comparison covers both buffers.
        colour.insert(colour.end(), depth.begin(), depth.end());
        return colour;
    };
    for (PrimitiveType type :
         {PrimitiveType::PointList, PrimitiveType::LineList, PrimitiveType::LineStrip,
          PrimitiveType::TriangleList, PrimitiveType::TriangleStrip, PrimitiveType::TriangleFan}) {
        const std::vector<std::uint32_t> expected = draw(type, 1, given.data(), nullptr);
        for (int threads : {1, 3}) {
            // Starts out zeroed, so a primitive that read a vertex before it was written would use
            // zeros and could spoil the picture.
            std::vector<RasterVertex> written(kCount, RasterVertex{});
            // The elements start at 0. A vector could not hold them as it must be able to move its
            // elements, and atomics cannot be moved.
            const auto times = std::make_unique<std::atomic<int>[]>(kCount);
            // The range is half open: last itself is not written. Threads store into separate
            // elements without a lock, which is sound as long as no vertex is given out twice, and
            // the counts below check that.
            const Rasterizer::VertexPrepare prepare = [&](std::uint32_t first, std::uint32_t last) {
                for (std::uint32_t v = first; v < last; ++v) {
                    written[v] = given[v];
                    // Relaxed order will do because just the total matters, and it is read after
                    // Draw has returned.
                    times[v].fetch_add(1, std::memory_order_relaxed);
                }
            };
            const std::vector<std::uint32_t> frame = draw(type, threads, written.data(), &prepare);
            EXPECT_TRUE(frame == expected) << static_cast<int>(type) << ", " << threads;
            for (std::uint32_t v = 0; v < kCount; ++v) {
                // A 0 here means a vertex that was never prepared, a 2 one that was prepared
                // twice.
                ASSERT_EQ(times[v].load(), 1)
                    << static_cast<int>(type) << ", " << threads << ", " << v;
            }
        }
    }
}

// Every item handed out once, each thread's own run first, whatever order the threads ask in
// and however few items there are for the threads.
TEST(RasterWorkShares, EveryItemOnceOwnRunFirst) {
    // The pairs cover no items at all, fewer items than threads, even and uneven splits and a
    // single thread.
    struct Case {
        int count;
        int threads;
    } cases[] = {{0, 3}, {1, 8}, {5, 8}, {32, 3}, {48, 8}, {7, 1}, {100, 64}, {10, 99}};
    for (const Case& c : cases) {
        WorkShares shares;
        shares.Reset(c.count, c.threads);
        // Reset is given the requested number as it stands. The test limits its own copy because
        // thread indices, and the split expected below, go by the limited number.
        const int threads =
            c.threads > WorkShares::kMaxThreads ? WorkShares::kMaxThreads : c.threads;
        std::vector<int> times(static_cast<size_t>(c.count), 0);
        // The last thread asks first: it still gets the start of its own run.
        const int first = shares.Next(threads - 1);
        if (c.count > 0) {
            // The run of thread t starts at count x t / threads, rounded down. For 32 items and 3
            // threads the last run starts at 32 x 2 / 3 = 21.
            EXPECT_EQ(first, static_cast<int>(int64_t{c.count} * (threads - 1) / threads) % c.count)
                << c.count << "/" << c.threads;
            ++times[static_cast<size_t>(first)];
        } else {
            EXPECT_EQ(first, -1);
        }
        for (int taken = 1; taken < c.count; ++taken) {
            // Threads ask in turn, and each request must succeed while items remain, even if the
            // asker's own run is empty. For 5 items and 8 threads the same formula puts thread 2
            // at 10 / 8 = 1 up to 15 / 8 = 1, nothing of its own, so it has to be given another
            // thread's item.
            const int item = shares.Next(taken % threads);
            ASSERT_GE(item, 0) << c.count << "/" << c.threads;
            ASSERT_LT(item, c.count);
            ++times[static_cast<size_t>(item)];
        }
        for (int t = 0; t < threads; ++t) {
            // Once the items are gone each thread gets -1, whichever run it began with.
            EXPECT_EQ(shares.Next(t), -1) << c.count << "/" << c.threads;
        }
        for (int n : times) {
            EXPECT_EQ(n, 1) << c.count << "/" << c.threads;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Workloads, RasterThreadsTest,
                         ::testing::Values(Workload::Fill, Workload::Trilinear,
                                           Workload::SmallTriangles, Workload::BlendedOverlap),
                         [](const ::testing::TestParamInfo<Workload>& info) {
                             switch (info.param) {
                             case Workload::Fill:
                                 return "Fill";
                             case Workload::Trilinear:
                                 return "Trilinear";
                             case Workload::SmallTriangles:
                                 return "SmallTriangles";
                             case Workload::BlendedOverlap:
                                 return "BlendedOverlap";
                             }
                             // Reached just for a value outside the enumeration; it gives the
                             // lambda a result on every path.
                             return "Unknown";
                         });

} // namespace
} // namespace amv::gpu::test
