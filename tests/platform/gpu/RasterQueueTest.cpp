/*
 * Builds one long, repeatable frame through the device and requires the same bytes and counters
 * whether the rasterizer runs with one thread or with 2, 3 or 8. DrawFrame starts a device, sets
 * the thread count and issues the draws, helped by small methods that set state or submit
 * geometry. Between draws it changes or releases what earlier draws use, so a queue that read such
 * things too late would alter the picture. Restart tears the device down between runs, while the
 * program registry stays with the fixture. Random numbers come from fixed seeds in a fixed order,
 * which makes the runs comparable.
 */
#include "DrawTestSupport.h"

#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Surface.h"
#include "platform/gpu/effects/ShadingProgram.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// A frame of many draws, the way the game draws one: with several threads the draws are queued
// and drawn band by band while the caller goes on, so everything a queued draw reads (textures,
// their texels, the pixel program's constants, a target drawn into and then sampled) must give
// the picture of drawing each at once. The frame is compared with the one-thread frame byte for
// byte, together with the counts.

namespace amv::gpu::test {
namespace {

constexpr int kQueueWidth = 640; // clears and presents of several row ranges
constexpr int kQueueHeight = 360;
constexpr uint32_t kTargetSide = 64;

// The colour times pixel register c0.
class QueueTintProgram final : public ShadingProgram {
public:
    // The entry name is the key by which DrawFrame finds the program in the registry.
    QueueTintProgram() : ShadingProgram(ProgramKind::Pixel, "QueueTintPS", "", {}) {}
    bool RunPixel(const float* attributes, const ProgramConstants& c, const ISamplerAccess&,
                  float colour[4]) const override {
        for (int k = 0; k < 4; ++k) {
            // The first four floats are register c0. They are read when the pixel is shaded, which
            // for a queued draw may be after the caller has set new constants, so the draw needs
            // the values from its own submission.
            colour[k] = attributes[kAttrDiffuse + k] * c.floats[k];
        }
        return true;
    }
};

// What one run leaves for comparison. DrawFrame may return it empty after a failed setup step,
// which the test catches by checking both byte arrays.
struct QueueFrame {
    std::vector<uint8_t> presented;
    std::vector<uint8_t> copied; // the back buffer read back before the frame ends
    RasterStats stats;
};

class RasterQueueTest : public DeviceDrawTest {
protected:
    // Registers the program once per test, and the registry keeps ownership, so pointers found in
    // it stay usable across Restart.
    void SetUp() override { m_registry.Register(std::make_unique<QueueTintProgram>()); }

    void Triangles(DrawRandom& random, int count, float size, uint32_t alpha, float w, float h) {
        std::vector<TexturedVertex> v;
        for (int i = 0; i < count; ++i) {
            // With Unit running from 0 to 1, corners start up to one size beyond the left and top
            // edges, so some triangles are cut by the edges of the target.
            const float x = random.Unit() * (w + size) - size;
            const float y = random.Unit() * (h + size) - size;
            // There are just four depths, 0, 0.25, 0.5 and 0.75, so overlapping triangles often
            // tie. Under less-equal the later one wins, and drawing out of order would change the
            // picture.
            const float z = static_cast<float>(random.Next() % 4) * 0.25f;
            for (int k = 0; k < 3; ++k) {
                // Values in a braced list are evaluated from left to right, which fixes the order
                // of the random calls. As separate arguments in parentheses they could be taken in
                // a different order by another compiler.
                v.push_back({x + random.Unit() * size, y + random.Unit() * size, z, 1,
                             (random.Next() & 0x00ffffffu) | alpha, random.Unit() * 3,
                             random.Unit() * 3});
            }
        }
        // The vertices live in a local vector that is gone when this method returns, so a queued
        // draw cannot go on reading the caller's memory.
        EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList,
                                            static_cast<uint32_t>(count), v.data(),
                                            sizeof(TexturedVertex)),
                  Result::Ok);
    }

    // Four strip vertices make the two triangles, with the texture stretched once over the
    // rectangle.
    void TexturedQuad(float x0, float y0, float x1, float y1, float z, uint32_t colour) {
        const TexturedVertex quad[4] = {{x0, y0, z, 1, colour, 0, 0},
                                        {x1, y0, z, 1, colour, 1, 0},
                                        {x0, y1, z, 1, colour, 0, 1},
                                        {x1, y1, z, 1, colour, 1, 1}};
        EXPECT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad,
                                            sizeof(TexturedVertex)),
                  Result::Ok);
    }

    void Modulate(Resource* texture) {
        m_device->SetTexture(0, texture);
        // Without a texture the stage passes on the second argument, the vertex colour. With one
        // it multiplies the two, for colour and alpha alike.
        const uint32_t op = texture != nullptr ? TextureOp::Modulate : TextureOp::SelectArg2;
        m_device->SetTextureStageState(0, StageState::ColorOp, op);
        m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
        m_device->SetTextureStageState(0, StageState::ColorArg2, TextureArg::Diffuse);
        m_device->SetTextureStageState(0, StageState::AlphaOp, op);
        m_device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Texture);
        m_device->SetTextureStageState(0, StageState::AlphaArg2, TextureArg::Diffuse);
    }

    // Source-alpha blending depends on what is already in the target, so overlapping blended draws
    // reveal a wrong order even with no depth test.
    void Blend(bool on) {
        m_device->SetRenderState(RenderState::AlphaBlendEnable, on ? 1 : 0);
        m_device->SetRenderState(RenderState::SrcBlend,
                                 static_cast<uint32_t>(BlendFactor::SrcAlpha));
        m_device->SetRenderState(RenderState::DestBlend,
                                 static_cast<uint32_t>(BlendFactor::InvSrcAlpha));
    }

    static void Fill(Texture* texture, uint32_t seed) {
        DrawRandom random{seed};
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(0, locked, nullptr, 0), Result::Ok);
        SurfaceDesc desc;
        texture->GetLevelDesc(0, desc);
        for (uint32_t y = 0; y < desc.height; ++y) {
            for (uint32_t x = 0; x < desc.width; ++x) {
                // Setting this bit keeps alpha at 0x40 or more, so no texel vanishes completely
                // when blended.
                const uint32_t argb = random.Next() | 0x40000000u;
                // Rows are found by the pitch the lock returns, which may be larger than the width
                // times four.
                std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &argb,
                            4);
            }
        }
        texture->UnlockRect(0);
    }

    // The thread count must not influence which calls are made or how many random numbers are
    // drawn. Checks here are EXPECT, because the fatal ASSERT forms need a function returning
    // void; pointers that could be null are tested by hand where the code can go on without them.
    QueueFrame DrawFrame(int threads) {
        QueueFrame frame;
        Start(kQueueWidth, kQueueHeight, kTexturedElements);
        // Set before the first draw, and the counters are reset with it, so the whole frame runs
        // and is counted under one setting.
        m_device->GetRasterizer().SetThreadCount(threads);
        m_device->GetRasterizer().ResetStats();
        m_device->SetRenderState(RenderState::Lighting, 0);
        m_device->SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
        m_device->SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
        DrawRandom random{7u};
        const float w = kQueueWidth;
        const float h = kQueueHeight;

        // A texture drawn into first, then sampled by the frame.
        Texture* target = nullptr;
        EXPECT_EQ(m_device->CreateTexture(kTargetSide, kTargetSide, 1, Usage::RenderTarget,
                                          Format::A8R8G8B8, Pool::Default, &target),
                  Result::Ok);
        if (target == nullptr) {
            return frame;
        }
        Surface* back = nullptr;
        EXPECT_EQ(m_device->GetRenderTarget(0, &back), Result::Ok);
        // This reference and the one from GetRenderTarget belong to the caller, and both are
        // released once the back buffer is the target again.
        Surface* level = target->GetSurfaceLevel(0);
        EXPECT_EQ(m_device->SetRenderTarget(0, level), Result::Ok);
        EXPECT_EQ(m_device->Clear(0, nullptr, ClearFlag::Target, 0xff102030u, 1.0f, 0), Result::Ok);
        m_device->SetRenderState(RenderState::ZEnable, ZBufferType::False);
        Blend(true);
        // Uses the vertex colour alone while drawing into the texture, so the texture is not
        // sampled while it is the target.
        Modulate(nullptr);
        Triangles(random, 300, 40.0f, 0x80000000u, kTargetSide, kTargetSide);
        EXPECT_EQ(m_device->SetRenderTarget(0, back), Result::Ok);
        level->Release();
        back->Release();

        // Depth-tested opaque triangles in many small draws, ties decided by order.
        m_device->SetRenderState(RenderState::ZEnable, ZBufferType::True);
        m_device->SetRenderState(RenderState::ZFunc, static_cast<uint32_t>(CompareFunc::LessEqual));
        Blend(false);
        for (int draw = 0; draw < 60; ++draw) {
            // Every third draw has 40 triangles and the others 3, so 20 * 40 + 40 * 3 = 920 in
            // all; every fifth draw uses the large size. Big and small draws are thus mixed in the
            // queue.
            Triangles(random, draw % 3 == 0 ? 40 : 3, draw % 5 == 0 ? 120.0f : 20.0f, 0xff000000u,
                      w, h);
        }

        // The rendered texture over much of the frame.
        Modulate(target);
        // All 300 triangles drawn into the texture must be finished before this quad samples it.
        // At depth 0.1 the quad covers the triangles at 0.25 and beyond, while those at 0 stay in
        // front.
        TexturedQuad(10, 10, w - 30, h - 20, 0.1f, 0xffffffffu);
        target->Release(); // the queued draw still reads it

        // A texture drawn, its texels changed, drawn again: each draw shows its own texels.
        Texture* changing = MakeTexture(32, 16, 1, [](uint32_t, uint32_t x, uint32_t y) {
            // The largest terms are 31 * 0x081020 = 0xf9f3e0 and 15 * 0x100804 = 0xf0783c. Both
            // stay below the top byte, so alpha is 0x80 throughout.
            return 0x80000000u | (x * 0x081020u) | (y * 0x100804u);
        });
        Blend(true);
        m_device->SetRenderState(RenderState::ZEnable, ZBufferType::False);
        Modulate(changing);
        TexturedQuad(0, 0, w * 0.6f, h * 0.7f, 0.5f, 0xc0ffffffu);
        Triangles(random, 200, 60.0f, 0x60000000u, w, h);
        // The two draws above may still be waiting at this point. They must show the old texels,
        // and the quad below the new ones.
        Fill(changing, 11u);
        TexturedQuad(w * 0.3f, h * 0.2f, w, h, 0.5f, 0xc0ffffffu);

        // A texture the caller lets go of as soon as it is drawn.
        Texture* brief = nullptr;
        EXPECT_EQ(m_device->CreateTexture(16, 16, 1, 0, Format::A8R8G8B8, Pool::Managed, &brief),
                  Result::Ok);
        if (brief != nullptr) {
            Fill(brief, 13u);
            Modulate(brief);
            TexturedQuad(w * 0.1f, h * 0.5f, w * 0.9f, h * 0.95f, 0.5f, 0xa0ffffffu);
            // Unbinding first means that neither the texture stage nor the caller holds the
            // texture after the release, so a waiting draw depends on a hold of its own.
            m_device->SetTexture(0, nullptr);
            brief->Release();
        }

        // A pixel program whose constant changes between its draws.
        const ShadingProgram* tint = m_registry.FindByEntry(ProgramKind::Pixel, "QueueTintPS");
        EXPECT_NE(tint, nullptr);
        const std::vector<uint8_t> code = EncodeProgramCode(*tint, {});
        ShaderProgram* program =
            ShaderProgram::Create(ProgramKind::Pixel, code.data(), code.size(), tint);
        m_device->SetPixelShader(program);
        const float red[4] = {1.0f, 0.2f, 0.2f, 0.7f};
        const float green[4] = {0.1f, 1.0f, 0.3f, 0.5f};
        m_device->SetPixelShaderConstantF(0, red, 1);
        TexturedQuad(w * 0.05f, h * 0.05f, w * 0.7f, h * 0.6f, 0.5f, 0xffffffffu);
        // The two quads overlap between 0.4 and 0.7 of the width and 0.3 and 0.6 of the height.
        // Blending is still on, so the result there depends on both constants and on their order.
        m_device->SetPixelShaderConstantF(0, green, 1);
        TexturedQuad(w * 0.4f, h * 0.3f, w * 0.95f, h * 0.9f, 0.5f, 0xffffffffu);
        m_device->SetPixelShader(nullptr);
        program->Release();

        // Read back in the middle of the frame, then more draws.
        Surface* copy = nullptr;
        EXPECT_EQ(m_device->CreateOffscreenPlainSurface(kQueueWidth, kQueueHeight, Format::X8R8G8B8,
                                                        Pool::SystemMem, &copy),
                  Result::Ok);
        Surface* backBuffer = nullptr;
        EXPECT_EQ(m_device->GetRenderTarget(0, &backBuffer), Result::Ok);
        if (copy != nullptr && backBuffer != nullptr) {
            // The copy must contain the draws issued so far and none of the later ones, so the
            // waiting work has to be complete before the bytes are taken.
            EXPECT_EQ(m_device->GetRenderTargetData(backBuffer, copy), Result::Ok);
            LockedRect locked;
            EXPECT_EQ(copy->Lock(locked, nullptr, LockFlag::ReadOnly), Result::Ok);
            const auto* bytes = static_cast<const uint8_t*>(locked.bits);
            // Copies full rows by pitch, including padding if the surface has some.
            frame.copied.assign(bytes, bytes + static_cast<size_t>(locked.pitch) * kQueueHeight);
            copy->Unlock();
        }
        if (copy != nullptr) {
            copy->Release();
        }
        if (backBuffer != nullptr) {
            backBuffer->Release();
        }
        Modulate(changing);
        Triangles(random, 500, 30.0f, 0x90000000u, w, h);
        Show();
        frame.presented = m_device->GetPresentedFrame();
        // Read after the frame has been shown, so that the counts cover the draws that were still
        // queued until then.
        frame.stats = m_device->GetRasterizer().GetStats();
        return frame;
    }

    // Objects are released before the device goes, and the list is emptied so that the teardown at
    // the end of the test does not release them again. The null pointers leave the fixture ready
    // for the next Start.
    void Restart() {
        for (RefCounted* r : m_owned) {
            r->Release();
        }
        m_owned.clear();
        GpuTest::TearDown();
        m_device = nullptr;
        m_adapter = nullptr;
    }

    ShadingProgramRegistry m_registry;
};

TEST_F(RasterQueueTest, QueuedFramesAreTheOneThreadFrame) {
    const QueueFrame one = DrawFrame(1);
    ASSERT_FALSE(one.presented.empty());
    ASSERT_FALSE(one.copied.empty());
    // More writes than the 640 * 360 = 230400 pixels of the frame mean that pixels were overdrawn,
    // so the order of the draws has an effect.
    EXPECT_GT(one.stats.pixelsWritten, static_cast<uint64_t>(kQueueWidth * kQueueHeight));
    // Rules out a copy filled with a single byte value, which could match between runs without
    // showing that something was drawn.
    EXPECT_FALSE(one.copied == std::vector<uint8_t>(one.copied.size(), one.copied[0]));
    for (int threads : {2, 3, 8}) {
        Restart();
        const QueueFrame many = DrawFrame(threads);
        EXPECT_TRUE(many.presented == one.presented) << threads << " threads";
        EXPECT_TRUE(many.copied == one.copied) << threads << " threads";
        // A triangle crossing several bands must still count once, and the pixel counts summed
        // over the bands must equal those of the single-thread run.
        EXPECT_EQ(many.stats.primitivesIn, one.stats.primitivesIn) << threads;
        EXPECT_EQ(many.stats.primitivesDrawn, one.stats.primitivesDrawn) << threads;
        EXPECT_EQ(many.stats.pixelsTested, one.stats.pixelsTested) << threads;
        EXPECT_EQ(many.stats.pixelsWritten, one.stats.pixelsWritten) << threads;
        EXPECT_EQ(many.stats.pixelsSpanShaded, one.stats.pixelsSpanShaded) << threads;
        EXPECT_EQ(many.stats.pixelsMipSpanShaded, one.stats.pixelsMipSpanShaded) << threads;
        EXPECT_EQ(many.stats.pixelsGeneral, one.stats.pixelsGeneral) << threads;
    }
}

} // namespace
} // namespace amv::gpu::test
