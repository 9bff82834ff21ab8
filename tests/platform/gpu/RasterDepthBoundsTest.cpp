#include "DrawTestSupport.h"

#include "platform/gpu/Surface.h"
#include "platform/gpu/raster/DepthBounds.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Constant-colour draws skip the runs of a row that lie wholly behind the depth stored there.
// The frame and the depth they leave are the ones the path without the skip leaves, and the
// run bounds stay above every stored depth through draws, clears and resets.
namespace amv::gpu::test {
namespace {

constexpr int kWidth = 203; // runs of 64 and a part run at the right edge
constexpr int kHeight = 61;

struct DepthCase {
    const char* name;
    Format format;
    CompareFunc func;
};

const DepthCase kCases[] = {
    {"D16Less", Format::D16, CompareFunc::Less},
    {"D16LessEqual", Format::D16, CompareFunc::LessEqual},
    {"D24S8Less", Format::D24S8, CompareFunc::Less},
    {"D24X8LessEqual", Format::D24X8, CompareFunc::LessEqual},
};

class RasterDepthBoundsTest : public DeviceDrawTest,
                              public ::testing::WithParamInterface<DepthCase> {
protected:
    void SetUp() override {
        Start(kWidth, kHeight, kScreenElements);
        ASSERT_EQ(m_device->CreateDepthStencilSurface(kWidth, kHeight, GetParam().format, &m_depth),
                  Result::Ok);
        m_owned.push_back(m_depth);
        ASSERT_EQ(m_device->SetDepthStencilSurface(m_depth), Result::Ok);
        m_device->SetRenderState(RenderState::ZEnable, ZBufferType::True);
        m_device->SetRenderState(RenderState::ZWriteEnable, 1);
        m_device->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(GetParam().func));
        // One colour over the whole triangle and nothing but the depth test after it.
        m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::TFactor);
        m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::TFactor);
    }

    // Quads and slanted triangles of their own colours, far ones and near ones mixed, each
    // covering many runs in part and some whole: the frame and the depth they leave.
    // Narrow ones, each within a run or two, leave bounds that only a fresh read tightens.
    std::vector<uint8_t> DrawHeap(bool wide, bool narrow = false) {
        Rasterizer& rasterizer = m_device->GetRasterizer();
        rasterizer.SetWideVectors(wide);
        EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff000000,
                                  1.0f, 0),
                  Result::Ok);
        uint32_t seed = 17u;
        const auto next = [&seed](uint32_t range) {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % range;
        };
        for (int i = 0; i < 90; ++i) {
            const auto x = static_cast<float>(next(kWidth)) - 30.0f;
            const auto y = static_cast<float>(next(kHeight)) - 10.0f;
            const float w = narrow ? 4.0f + static_cast<float>(next(40))
                                   : 20.0f + static_cast<float>(next(150));
            const float h = 8.0f + static_cast<float>(next(40));
            // Depths from 0.05 to 0.95, some slanted across the quad, some the same as others.
            const float z0 = 0.05f + 0.01f * static_cast<float>(next(91));
            const float z1 = i % 3 == 0 ? z0 : 0.05f + 0.01f * static_cast<float>(next(91));
            const uint32_t colour = 0xff000000u | (seed & 0x00ffffffu) | 0x10u;
            m_device->SetRenderState(RenderState::TextureFactor, colour);
            const ScreenVertex quad[4] = {{x, y, z0, 1.0f, colour},
                                          {x + w, y, z1, 1.0f, colour},
                                          {x, y + h, z0, 1.0f, colour},
                                          {x + w, y + h, z1, 1.0f, colour}};
            EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad,
                                                sizeof(ScreenVertex)),
                      Result::Ok);
        }
        EXPECT_EQ(m_device->EndScene(), Result::Ok);
        EXPECT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
        EXPECT_EQ(m_device->BeginScene(), Result::Ok);
        rasterizer.SetWideVectors(true);
        std::vector<uint8_t> result = m_device->GetPresentedFrame();
        result.insert(result.end(), m_depth->Bits(), m_depth->Bits() + m_depth->ByteSize());
        return result;
    }

    // Triangles of one colour piled from far to near, crossing and slanted, drawn in one call
    // (which the device may draw in any order that leaves the same picture) or one call each:
    // the frame and the depth they leave.
    std::vector<uint8_t> DrawPile(bool oneCall, int threads) {
        Rasterizer& rasterizer = m_device->GetRasterizer();
        rasterizer.SetThreadCount(threads);
        EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff204060,
                                  0.9f, 0),
                  Result::Ok);
        m_device->SetRenderState(RenderState::TextureFactor, 0xffe0c0a0u);
        std::vector<ScreenVertex> pile;
        uint32_t seed = 5u;
        const auto next = [&seed](uint32_t range) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>((seed >> 8) % range);
        };
        constexpr int kTriangles = 120;
        for (int i = 0; i < kTriangles; ++i) {
            // Nearer as i grows, some beyond the clear's depth, some at the same depth as
            // their neighbours.
            const float z = 1.0f - 0.008f * static_cast<float>(i / 2 * 2);
            const float x = next(kWidth) - 40.0f;
            const float y = next(kHeight) - 20.0f;
            pile.push_back({x, y, z, 1.0f, 0xffffffffu});
            pile.push_back({x + 30.0f + next(120), y + next(20), z - 0.1f, 1.0f, 0xffffffffu});
            pile.push_back({x + next(60), y + 10.0f + next(50), z, 1.0f, 0xffffffffu});
        }
        if (oneCall) {
            EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, kTriangles,
                                                pile.data(), sizeof(ScreenVertex)),
                      Result::Ok);
        } else {
            for (int i = 0; i < kTriangles; ++i) {
                EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, &pile[3 * i],
                                                    sizeof(ScreenVertex)),
                          Result::Ok);
            }
        }
        EXPECT_EQ(m_device->EndScene(), Result::Ok);
        EXPECT_EQ(m_device->Present(nullptr, nullptr), Result::Ok);
        EXPECT_EQ(m_device->BeginScene(), Result::Ok);
        rasterizer.SetThreadCount(1);
        std::vector<uint8_t> result = m_device->GetPresentedFrame();
        result.insert(result.end(), m_depth->Bits(), m_depth->Bits() + m_depth->ByteSize());
        return result;
    }

    uint32_t StoredDepth(int x, int y) const {
        const uint8_t* row = m_depth->Bits() + static_cast<size_t>(y) * m_depth->GetPitch();
        if (GetParam().format == Format::D16) {
            uint16_t v = 0;
            std::memcpy(&v, row + size_t{2} * x, 2);
            return v;
        }
        uint32_t v = 0;
        std::memcpy(&v, row + size_t{4} * x, 4);
        return v >> 8;
    }

    // Every run's bound is at or above every depth stored in it; how many runs are bounded
    // below the far clear.
    int CheckBoundsHold(uint32_t farValue) {
        DepthBounds& bounds = m_depth->GetDepthBounds();
        EXPECT_TRUE(bounds.IsValid());
        if (!bounds.IsValid()) {
            return 0;
        }
        int tightened = 0;
        for (int y = 0; y < kHeight; ++y) {
            const uint32_t* runs = bounds.Row(y);
            for (int x = 0; x < kWidth; ++x) {
                const uint32_t bound = runs[x >> DepthBounds::kRunShift] & DepthBounds::kValueMask;
                EXPECT_GE(bound, StoredDepth(x, y)) << "pixel " << x << ", " << y;
                if (bound < StoredDepth(x, y)) {
                    return tightened;
                }
            }
            for (int run = 0; run < bounds.RunsPerRow(); ++run) {
                tightened += (runs[run] & DepthBounds::kValueMask) < farValue ? 1 : 0;
            }
        }
        return tightened;
    }

    uint32_t FarValue() const { return GetParam().format == Format::D16 ? 65535u : 16777215u; }

    Surface* m_depth = nullptr;
};

TEST_P(RasterDepthBoundsTest, SkippingRunsLeavesTheFrameAndDepthOfTheFullTest) {
    const std::vector<uint8_t> skipping = DrawHeap(true);
    const int tightened = CheckBoundsHold(FarValue());
    // Runs covered whole by near quads were bounded, so later far ones were skipped there.
    EXPECT_GT(tightened, 0);
    const std::vector<uint8_t> full = DrawHeap(false);
    ASSERT_EQ(skipping.size(), full.size());
    const auto mismatch = std::mismatch(skipping.begin(), skipping.end(), full.begin());
    EXPECT_TRUE(mismatch.first == skipping.end())
        << "first difference at byte " << (mismatch.first - skipping.begin());
}

TEST_P(RasterDepthBoundsTest, NarrowHeapsReadTheirRunsAgainAndLeaveTheFrameOfTheFullTest) {
    const std::vector<uint8_t> skipping = DrawHeap(true, true);
    // No quad covers a run whole, so only the runs read again were bounded.
    EXPECT_GT(CheckBoundsHold(FarValue()), 0);
    const std::vector<uint8_t> full = DrawHeap(false, true);
    ASSERT_EQ(skipping.size(), full.size());
    const auto mismatch = std::mismatch(skipping.begin(), skipping.end(), full.begin());
    EXPECT_TRUE(mismatch.first == skipping.end())
        << "first difference at byte " << (mismatch.first - skipping.begin());
}

TEST_P(RasterDepthBoundsTest, APileDrawnInOneCallLeavesTheFrameAndDepthOfItsTrianglesInTurn) {
    // The lowering tests leave the nearest depth whatever the order; the others must keep the
    // order given.
    const CompareFunc funcs[] = {GetParam().func, CompareFunc::Always, CompareFunc::NotEqual,
                                 CompareFunc::Greater};
    for (const CompareFunc func : funcs) {
        m_device->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(func));
        const std::vector<uint8_t> inTurn = DrawPile(false, 1);
        for (const int threads : {1, 3}) {
            const std::vector<uint8_t> together = DrawPile(true, threads);
            ASSERT_EQ(together.size(), inTurn.size());
            const auto mismatch = std::mismatch(together.begin(), together.end(), inTurn.begin());
            EXPECT_TRUE(mismatch.first == together.end())
                << "depth test " << static_cast<int>(func) << ", " << threads
                << " threads: first difference at byte " << (mismatch.first - together.begin());
        }
    }
}

TEST_P(RasterDepthBoundsTest, BoundsFollowClearsAndEndWithWritesTheyCannotFollow) {
    DrawHeap(true);
    DepthBounds& bounds = m_depth->GetDepthBounds();
    // A clear of part of the surface keeps them true: runs it covers in part keep the higher.
    const Rect part{30, 7, 150, 40};
    ASSERT_EQ(m_device->Clear(1, &part, ClearFlag::ZBuffer, 0, 0.97f, 0), Result::Ok);
    CheckBoundsHold(FarValue());
    if (GetParam().format == Format::D24S8) {
        // Stencil alone leaves depth and bounds as they were.
        ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::Stencil, 0, 0.0f, 3), Result::Ok);
        CheckBoundsHold(FarValue());
    }

    // A test that lets a farther depth through ends them until the next whole clear.
    m_device->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(CompareFunc::Always));
    const ScreenVertex far[3] = {{0.0f, 0.0f, 0.99f, 1.0f, 0xffffffffu},
                                 {kWidth, 0.0f, 0.99f, 1.0f, 0xffffffffu},
                                 {0.0f, kHeight, 0.99f, 1.0f, 0xffffffffu}};
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, far, sizeof(ScreenVertex)),
              Result::Ok);
    EXPECT_FALSE(bounds.IsValid());
    ASSERT_EQ(m_device->Clear(1, &part, ClearFlag::ZBuffer, 0, 0.5f, 0), Result::Ok);
    EXPECT_FALSE(bounds.IsValid()) << "a clear of part of the surface knows nothing of the rest";
    m_device->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(GetParam().func));
    ASSERT_EQ(m_device->Clear(0, nullptr, ClearFlag::ZBuffer, 0, 0.25f, 0), Result::Ok);
    ASSERT_TRUE(bounds.IsValid());
    const uint32_t quarter = static_cast<uint32_t>(0.25 * FarValue() + 0.5);
    EXPECT_EQ(bounds.Row(kHeight - 1)[0], quarter | DepthBounds::kExact);
    CheckBoundsHold(FarValue());

    // With the test off nothing is written, so they stay.
    m_device->SetRenderState(RenderState::ZEnable, ZBufferType::False);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 1, far, sizeof(ScreenVertex)),
              Result::Ok);
    EXPECT_TRUE(bounds.IsValid()) << "with the test off nothing is written";
}

INSTANTIATE_TEST_SUITE_P(Formats, RasterDepthBoundsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace amv::gpu::test
