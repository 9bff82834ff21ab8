#include "DrawTestSupport.h"

#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// A large target cleared whole and then drawn in constant colours alone, frame after frame (a
// shadow map), is drawn again only where the clear or the draws changed. Each frame is compared
// byte for byte with a second device whose clears cover the target in two halves, which clear
// and draw everything at once.

namespace amv::gpu::test {
namespace {

// 8 MB of 32-bit pixels: large enough for its frames to be kept.
constexpr uint32_t kWidth = 2048;
constexpr uint32_t kHeight = 1024;

struct FillDraw {
    uint32_t colour = 0;
    bool blended = false;
    std::vector<ScreenVertex> vertices;
};

struct FillFrame {
    uint32_t clear = 0xff000000u;
    std::vector<FillDraw> draws;
};

FillDraw RandomDraw(DrawRandom& random, int triangles, float size, bool blended = false) {
    FillDraw draw;
    draw.blended = blended;
    draw.colour = random.Next() | 0xff000000u;
    for (int i = 0; i < triangles; ++i) {
        const float x = random.Unit() * (kWidth + size) - size;
        const float y = random.Unit() * (kHeight + size) - size;
        for (int k = 0; k < 3; ++k) {
            draw.vertices.push_back(
                {x + random.Unit() * size, y + random.Unit() * size, 0.5f, 1.0f, 0xffffffffu});
        }
    }
    return draw;
}

class KeptDevice {
public:
    KeptDevice(Adapter* adapter, int threads) {
        SwapSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        EXPECT_EQ(adapter->CreateDevice(settings, &m_device), Result::Ok);
        if (m_device == nullptr) {
            return;
        }
        VertexDeclaration* declaration = nullptr;
        EXPECT_EQ(m_device->CreateVertexDeclaration(kScreenElements, &declaration), Result::Ok);
        m_device->SetVertexDeclaration(declaration);
        declaration->Release();
        m_device->GetRasterizer().SetThreadCount(threads);
        // A target of its own that the test can read and write through a lock.
        EXPECT_EQ(m_device->CreateRenderTarget(kWidth, kHeight, Format::A8R8G8B8, true, &m_target),
                  Result::Ok);
        if (m_target != nullptr) {
            EXPECT_EQ(m_device->SetRenderTarget(0, m_target), Result::Ok);
        }
        // Read back by copy: a lock, even to read, leaves the target's clear unknown.
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(kWidth, kHeight, Format::A8R8G8B8,
                                                        Pool::SystemMem, &m_copy),
                  Result::Ok);
        m_device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
        m_device->SetRenderState(RenderState::ZEnable, ZBufferType::False);
        m_device->SetRenderState(RenderState::Lighting, 0);
        m_device->SetRenderState(RenderState::SrcBlend,
                                 static_cast<uint32_t>(BlendFactor::SrcAlpha));
        m_device->SetRenderState(RenderState::DestBlend,
                                 static_cast<uint32_t>(BlendFactor::InvSrcAlpha));
        m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::TFactor);
        m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::TFactor);
    }
    ~KeptDevice() {
        if (m_target != nullptr) {
            m_target->Release();
        }
        if (m_copy != nullptr) {
            m_copy->Release();
        }
        if (m_device != nullptr) {
            m_device->Release();
        }
    }
    KeptDevice(const KeptDevice&) = delete;
    KeptDevice& operator=(const KeptDevice&) = delete;

    // The target's pixels after the frame, and the pixels its draws tested.
    std::vector<uint8_t> Draw(const FillFrame& frame, bool inHalves, uint64_t* tested = nullptr) {
        m_device->GetRasterizer().ResetStats();
        if (inHalves) {
            const Rect halves[2] = {
                {0, 0, static_cast<int32_t>(kWidth), 400},
                {0, 400, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)}};
            EXPECT_EQ(m_device->Clear(2, halves, ClearFlag::Target, frame.clear, 1.0f, 0),
                      Result::Ok);
        } else {
            EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, frame.clear, 1.0f, 0),
                      Result::Ok);
        }
        EXPECT_EQ(m_device->BeginScene(), Result::Ok);
        for (const FillDraw& draw : frame.draws) {
            m_device->SetRenderState(RenderState::TextureFactor,
                                     draw.blended ? draw.colour & 0x80ffffffu : draw.colour);
            m_device->SetRenderState(RenderState::AlphaBlendEnable, draw.blended ? 1 : 0);
            EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList,
                                                static_cast<uint32_t>(draw.vertices.size() / 3),
                                                draw.vertices.data(), sizeof(ScreenVertex)),
                      Result::Ok);
        }
        EXPECT_EQ(m_device->EndScene(), Result::Ok);
        if (tested != nullptr) {
            *tested = m_device->GetRasterizer().GetStats().pixelsTested;
        }
        std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
        EXPECT_EQ(m_device->GetRenderTargetData(m_target, m_copy), Result::Ok);
        LockedRect locked;
        EXPECT_EQ(m_copy->Lock(locked, nullptr, LockFlag::ReadOnly), Result::Ok);
        if (locked.bits != nullptr) {
            for (uint32_t y = 0; y < kHeight; ++y) {
                std::memcpy(pixels.data() + size_t{y} * kWidth * 4,
                            static_cast<const uint8_t*>(locked.bits) + size_t{y} * locked.pitch,
                            size_t{kWidth} * 4);
            }
            EXPECT_EQ(m_copy->Unlock(), Result::Ok);
        }
        return pixels;
    }

    Device* Get() { return m_device; }
    Surface* Target() { return m_target; }

private:
    Device* m_device = nullptr;
    Surface* m_target = nullptr;
    Surface* m_copy = nullptr;
};

class RasterKeptFrameTest : public GpuTest, public ::testing::WithParamInterface<int> {
protected:
    // A device that keeps frames, on the test's thread count, and the reference beside it.
    void SetUp() override {
        m_adapter = Adapter::Create(FaultPlan{});
        ASSERT_NE(m_adapter, nullptr);
        m_kept = std::make_unique<KeptDevice>(m_adapter, GetParam());
        m_reference = std::make_unique<KeptDevice>(m_adapter, 1);
        ASSERT_NE(m_kept->Get(), nullptr);
        ASSERT_NE(m_reference->Get(), nullptr);
    }
    // The devices go before the adapter.
    void TearDown() override {
        m_kept.reset();
        m_reference.reset();
        GpuTest::TearDown();
    }

    std::unique_ptr<KeptDevice> m_kept;
    std::unique_ptr<KeptDevice> m_reference;
};

TEST_P(RasterKeptFrameTest, FramesMatchClearingAndDrawingEverything) {
    KeptDevice& kept = *m_kept;
    KeptDevice& reference = *m_reference;

    DrawRandom random{11u};
    FillFrame frame;
    frame.draws.push_back(RandomDraw(random, 300, 60.0f));
    frame.draws.push_back(RandomDraw(random, 40, 400.0f)); // many bands, over the edges
    frame.draws.push_back(RandomDraw(random, 900, 12.0f));
    frame.draws.push_back(RandomDraw(random, 8, 900.0f));
    // A small object of its own, as a moving animal is.
    FillDraw small = RandomDraw(random, 12, 40.0f);
    for (ScreenVertex& v : small.vertices) {
        v.x = 500.0f + v.x * 0.05f;
        v.y = 300.0f + v.y * 0.05f;
    }
    frame.draws.push_back(small);

    // Each step changes the frame before it is drawn, or leaves it as it was; the kept device
    // then draws no pixel, a small part of what the first frame drew, or any amount.
    enum class Drawn { Nothing, Little, Any };
    struct Step {
        const char* what;
        void (*change)(FillFrame&, DrawRandom&);
        Drawn drawn;
    };
    const Step steps[] = {
        {"first frame", [](FillFrame&, DrawRandom&) {}, Drawn::Any},
        {"the same frame", [](FillFrame&, DrawRandom&) {}, Drawn::Nothing},
        {"one triangle moved",
         [](FillFrame& f, DrawRandom&) {
             for (int k = 0; k < 3; ++k) {
                 f.draws[2].vertices[30 + k].x += 5.0f;
                 f.draws[2].vertices[30 + k].y += 37.0f;
             }
         },
         Drawn::Any},
        {"the same again", [](FillFrame&, DrawRandom&) {}, Drawn::Nothing},
        {"the small object moved",
         [](FillFrame& f, DrawRandom&) {
             for (ScreenVertex& v : f.draws[4].vertices) {
                 v.y += 200.0f;
             }
         },
         Drawn::Little},
        {"a draw's colour", [](FillFrame& f, DrawRandom&) { f.draws[1].colour ^= 0x00ff00ffu; },
         Drawn::Any},
        {"a draw more",
         [](FillFrame& f, DrawRandom& r) { f.draws.push_back(RandomDraw(r, 20, 150.0f)); },
         Drawn::Any},
        {"a draw fewer", [](FillFrame& f, DrawRandom&) { f.draws.erase(f.draws.begin()); },
         Drawn::Any},
        {"another clear colour", [](FillFrame& f, DrawRandom&) { f.clear = 0xff405060u; },
         Drawn::Any},
        {"a blended draw among them",
         [](FillFrame& f, DrawRandom& r) {
             f.draws.insert(f.draws.begin() + 1, RandomDraw(r, 30, 300.0f, true));
         },
         Drawn::Any},
        {"the blended draw gone",
         [](FillFrame& f, DrawRandom&) { f.draws.erase(f.draws.begin() + 1); }, Drawn::Any},
        {"a blended draw last",
         [](FillFrame& f, DrawRandom& r) { f.draws.push_back(RandomDraw(r, 30, 300.0f, true)); },
         Drawn::Any},
        {"the last draw gone", [](FillFrame& f, DrawRandom&) { f.draws.pop_back(); }, Drawn::Any},
        {"the same at last", [](FillFrame&, DrawRandom&) {}, Drawn::Nothing},
        {"every draw moved",
         [](FillFrame& f, DrawRandom&) {
             for (FillDraw& draw : f.draws) {
                 for (ScreenVertex& v : draw.vertices) {
                     v.x -= 3.5f;
                 }
             }
         },
         Drawn::Any},
    };
    uint64_t first = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(frame, random);
        uint64_t tested = 0;
        const std::vector<uint8_t> drawn = kept.Draw(frame, false, &tested);
        const std::vector<uint8_t> expected = reference.Draw(frame, true);
        ASSERT_EQ(drawn.size(), expected.size());
        EXPECT_TRUE(drawn == expected);
        first = first == 0 ? tested : first;
        if (step.drawn == Drawn::Nothing) {
            EXPECT_EQ(tested, 0u);
        } else if (step.drawn == Drawn::Little) {
            EXPECT_GT(tested, 0u);
            EXPECT_LT(tested, first / 4);
        } else {
            EXPECT_GT(tested, 0u);
        }
    }
}

// Writes the kept frame does not know of: a part clear and pixels written through a lock. The
// next whole clear draws everything again.
TEST_P(RasterKeptFrameTest, OtherWritesAreDrawnOver) {
    KeptDevice& kept = *m_kept;
    KeptDevice& reference = *m_reference;
    DrawRandom random{29u};
    FillFrame frame;
    frame.draws.push_back(RandomDraw(random, 200, 80.0f));
    kept.Draw(frame, false);
    reference.Draw(frame, true);

    // A part clear between frames, in a colour the frame's own clear does not use.
    const Rect corner{100, 100, 700, 500};
    ASSERT_EQ(kept.Get()->Clear(1, &corner, ClearFlag::Target, 0xff00ff00u, 1.0f, 0), Result::Ok);
    EXPECT_TRUE(kept.Draw(frame, false) == reference.Draw(frame, true));

    // The target written through a lock.
    LockedRect locked;
    ASSERT_EQ(kept.Target()->Lock(locked, nullptr, 0), Result::Ok);
    auto* bytes = static_cast<uint8_t*>(locked.bits);
    for (uint32_t y = 0; y < kHeight; y += 3) {
        std::memset(bytes + static_cast<size_t>(locked.pitch) * y, 0x7f, size_t{kWidth} * 4);
    }
    ASSERT_EQ(kept.Target()->Unlock(), Result::Ok);
    EXPECT_TRUE(kept.Draw(frame, false) == reference.Draw(frame, true));

    // A draw the frame does not keep, after the frame has been drawn.
    kept.Draw(frame, false);
    const FillDraw extra = RandomDraw(random, 10, 500.0f);
    ASSERT_EQ(kept.Get()->BeginScene(), Result::Ok);
    kept.Get()->SetRenderState(RenderState::TextureFactor, 0x80ff0000u);
    kept.Get()->SetRenderState(RenderState::AlphaBlendEnable, 1);
    ASSERT_EQ(kept.Get()->DrawPrimitiveUP(PrimitiveType::TriangleList, 10, extra.vertices.data(),
                                          sizeof(ScreenVertex)),
              Result::Ok);
    ASSERT_EQ(kept.Get()->EndScene(), Result::Ok);
    EXPECT_TRUE(kept.Draw(frame, false) == reference.Draw(frame, true));
}

INSTANTIATE_TEST_SUITE_P(Threads, RasterKeptFrameTest, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 1 ? std::string("OneThread")
                                                    : std::string("FourThreads");
                         });

} // namespace
} // namespace amv::gpu::test
