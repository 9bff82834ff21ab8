/*
 * Measures how fast the device fills a 1024 x 768 frame with one textured, coloured and fogged
 * quad. The benchmark builds the device, vertex declaration and texture, sets the states and then
 * repeats the same strip draw, waiting for it to finish within each iteration. Every registered
 * run differs from the linear, one-thread, A8R8G8B8, texture-stage run in at most one argument, so
 * a pair of timings shows the cost of that choice.
 */
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/ShaderProgram.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/effects/ShadingProgramRegistry.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace amv::gpu;

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;

struct TexturedVertex {
    float x, y, z, w;
    uint32_t colour;
    float u, v;
};

// Offsets follow TexturedVertex: four floats take bytes 0 to 15, the colour 16 to 19 and the
// coordinates 20 to 27, which gives the 28-byte stride of the draw. A change to the struct has to
// be made here too.
const VertexElement kElements[] = {
    {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
    {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    {0, 20, DeclType::Float2, DeclMethod::Default, DeclUsage::TexCoord, 0},
    kDeclEnd,
};

// A whole 1024 x 768 frame covered by one textured quad, modulated by the vertex colour and
// fogged by depth: the fill rate of the shaded path. Arguments: threads, filter (1 point,
// 2 linear with linear mips), texture format (0 A8R8G8B8, 1 DXT1), shading (0 the texture
// stages, 1 the generic textured pixel program).
void BM_TexturedFoggedFill(benchmark::State& state) {
    Adapter* adapter = Adapter::Create();
    Device* device = nullptr;
    SwapSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    if (adapter == nullptr || adapter->CreateDevice(settings, &device) != Result::Ok) {
        state.SkipWithError("no device");
        if (adapter != nullptr) {
            adapter->Release();
        }
        return;
    }
    VertexDeclaration* declaration = nullptr;
    Texture* texture = nullptr;
    const Format format = state.range(2) == 0 ? Format::A8R8G8B8 : Format::Dxt1;
    // The texture is only asked for once the declaration exists, so on this failure path the
    // declaration is the one resource that may need releasing.
    if (device->CreateVertexDeclaration(kElements, &declaration) != Result::Ok ||
        device->CreateTexture(256, 256, 0, 0, format, Pool::Managed, &texture) != Result::Ok) {
        state.SkipWithError("no resources");
        if (declaration != nullptr) {
            declaration->Release();
        }
        device->Release();
        adapter->Release();
        return;
    }
    // Any pattern will do; the cost does not depend on the texel values.
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        LockedRect locked;
        SurfaceDesc desc;
        texture->GetLevelDesc(level, desc);
        if (texture->LockRect(level, locked, nullptr, 0) == Result::Ok) {
            // DXT1 keeps 4 x 4 texels in a block, so a locked row is a row of blocks: 256 texels
            // give 64 rows, and the levels 2 and 1 texel high still give one, because the division
            // rounds up.
            const uint32_t rows = format == Format::Dxt1 ? (desc.height + 3) / 4 : desc.height;
            uint8_t* bits = static_cast<uint8_t*>(locked.bits);
            for (uint32_t i = 0; i < rows * static_cast<uint32_t>(locked.pitch); ++i) {
                // The product wraps at 32 bits before the shift takes its top byte: i = 1 gives
                // 158 and i = 2 gives 60.
                bits[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
            }
            texture->UnlockRect(level);
        }
    }
    device->GetRasterizer().SetThreadCount(static_cast<int>(state.range(0)));
    device->SetVertexDeclaration(declaration);
    device->SetTexture(0, texture);
    const auto filter = static_cast<uint32_t>(state.range(1));
    device->SetSamplerState(0, SamplerState::MinFilter, filter);
    device->SetSamplerState(0, SamplerState::MagFilter, filter);
    device->SetSamplerState(0, SamplerState::MipFilter, filter);
    device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
    device->SetRenderState(RenderState::FogEnable, 1);
    device->SetRenderState(RenderState::FogTableMode, FogMode::Linear);
    device->SetRenderState(RenderState::FogColor, 0xff8fb4d8u);
    // Render states carry 32-bit integers, so the floats travel as bit patterns. With the quad's
    // depths the bottom edge at 0.1 lies before the start and stays clear, while the top edge at
    // 0.9 reaches the end and is all fog.
    device->SetRenderState(RenderState::FogStart, FloatBits(0.2f));
    device->SetRenderState(RenderState::FogEnd, FloatBits(0.9f));
    const float w = static_cast<float>(kWidth);
    const float h = static_cast<float>(kHeight);
    // Receding towards the top, so that the level changes across the frame.
    const TexturedVertex quad[4] = {
        {0, 0, 0.9f, 0.1f, 0xffffffff, 0, 0},
        {w, 0, 0.9f, 0.1f, 0xffffffff, 8, 0},
        {0, h, 0.1f, 1.0f, 0xffc0c0c0, 0, 8},
        {w, h, 0.1f, 1.0f, 0xffc0c0c0, 8, 8},
    };
    ShaderProgram* pixelProgram = nullptr;
    if (state.range(3) != 0) {
        const std::vector<uint8_t> code =
            EncodeProgramCode(*ShadingProgramRegistry::Get().GetGeneric(ProgramKind::Pixel), {});
        device->CreatePixelShader(code.data(), code.size(), &pixelProgram);
        device->SetPixelShader(pixelProgram);
    }
    device->BeginScene();
    for (auto _ : state) {
        device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(TexturedVertex));
        // Queued draws: the time is the drawing's, not the hand-over's.
        device->FinishDrawing();
    }
    device->EndScene();
    // One iteration covers 1024 * 768 = 786,432 pixels, so the reported item rate is pixels per
    // second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWidth * kHeight));
    state.SetLabel("items = pixels");
    // The shader is taken off the device before its reference is given up.
    if (pixelProgram != nullptr) {
        device->SetPixelShader(nullptr);
        pixelProgram->Release();
    }
    texture->Release();
    declaration->Release();
    device->Release();
    adapter->Release();
}
BENCHMARK(BM_TexturedFoggedFill)
    ->Args({1, TextureFilter::Point, 0, 0})
    ->Args({1, TextureFilter::Linear, 0, 0})
    ->Args({2, TextureFilter::Linear, 0, 0})
    ->Args({1, TextureFilter::Linear, 1, 0})
    ->Args({1, TextureFilter::Linear, 0, 1})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
