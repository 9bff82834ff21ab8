/*
 * Times the graphics device through its own calls at 1024 x 768: clearing, presenting, blending a
 * whole-frame quad and drawing a grid of small transformed triangles. Two plain memory loops give
 * a lower bound to set those figures against. A device benchmark builds its own BenchDevice,
 * reports an error and returns if that failed, and sets its state once outside the timed loop. The
 * two that draw do so between BeginScene and EndScene and end each pass with FinishDrawing,
 * because draws are queued and would otherwise still be pending when the clock stops.
 */
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/VertexDeclaration.h"
#include "platform/gpu/raster/Rasterizer.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using namespace amv::gpu;

constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;
// Widening kWidth first makes the whole product a size_t: 1024 * 768 * 4 = 3,145,728 bytes, four
// to a pixel.
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// A headless 1024 x 768 device for one benchmark run.
class BenchDevice {
public:
    // A failed start is not reported here. Without an adapter m_device stays null, so callers must
    // test operator bool before they use the arrow operator, which returns the pointer unchecked.
    BenchDevice() {
        m_adapter = Adapter::Create();
        SwapSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        if (m_adapter != nullptr) {
            m_adapter->CreateDevice(settings, &m_device);
        }
    }
    // Releases the device before the adapter that created it; either may be null after a failed
    // start.
    ~BenchDevice() {
        if (m_device != nullptr) {
            m_device->Release();
        }
        if (m_adapter != nullptr) {
            m_adapter->Release();
        }
    }
    // A copy would hold the same two pointers and release them a second time.
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;
    Device* operator->() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }

private:
    Adapter* m_adapter = nullptr;
    Device* m_device = nullptr;
};

// The floor: writing one frame of bytes.
void BM_MemsetFrame(benchmark::State& state) {
    std::vector<uint8_t> frame(kFrameBytes);
    for (auto _ : state) {
        std::memset(frame.data(), 0x40, frame.size());
        // These two calls make the compiler treat the written bytes as used; without them it could
        // drop a memset whose result is not read.
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_MemsetFrame);

// The floor of a present: copying one frame.
void BM_MemcpyFrame(benchmark::State& state) {
    std::vector<uint8_t> source(kFrameBytes, 0x40);
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_MemcpyFrame);

void BM_Clear(benchmark::State& state) {
    BenchDevice device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        device->Clear(0, nullptr, ClearFlag::Target, 0xff204060, 1.0f, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(BM_Clear);

void BM_ClearPresent(benchmark::State& state) {
    BenchDevice device;
    if (!device) {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state) {
        device->Clear(0, nullptr, ClearFlag::Target | ClearFlag::ZBuffer, 0xff204060, 1.0f, 0);
        device->Present(nullptr, nullptr);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_ClearPresent);

struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t colour;
};

// The offsets follow ScreenVertex: four floats take bytes 0 to 15, so the colour starts at 16. A
// change to the struct must be repeated here.
const VertexElement kScreenElements[] = {
    {0, 0, DeclType::Float4, DeclMethod::Default, DeclUsage::PositionT, 0},
    {0, 16, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
    kDeclEnd,
};

// A whole-frame quad blended over the frame: the fill rate of the blended path.
void BM_BlendedFill(benchmark::State& state) {
    BenchDevice device;
    VertexDeclaration* declaration = nullptr;
    // The device test comes first, so a null device is not dereferenced. On either failure
    // BenchDevice still cleans up as it leaves scope.
    if (!device || device->CreateVertexDeclaration(kScreenElements, &declaration) != Result::Ok) {
        state.SkipWithError("no device");
        return;
    }
    device->GetRasterizer().SetThreadCount(static_cast<int>(state.range(0)));
    device->SetVertexDeclaration(declaration);
    device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
    device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(BlendFactor::SrcAlpha));
    device->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(BlendFactor::InvSrcAlpha));
    const float w = static_cast<float>(kWidth);
    const float h = static_cast<float>(kHeight);
    // Strip order (top left, top right, bottom left, bottom right) makes two triangles that cover
    // the frame. Alpha is 0x80 at each corner, 128 / 255 or about 0.5, so a pass mixes roughly
    // half the new colour with half the old.
    const ScreenVertex quad[4] = {
        {0, 0, 0.5f, 1, 0x80ff8040},
        {w, 0, 0.5f, 1, 0x8040ff80},
        {0, h, 0.5f, 1, 0x808040ff},
        {w, h, 0.5f, 1, 0x80ffffff},
    };
    device->BeginScene();
    for (auto _ : state) {
        device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex));
        // Queued draws: the time is the drawing's, not the hand-over's.
        device->FinishDrawing();
    }
    device->EndScene();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWidth * kHeight));
    state.SetLabel("items = pixels");
    declaration->Release();
}
BENCHMARK(BM_BlendedFill)->Arg(1)->Arg(2);

// Small depth-tested triangles transformed by world * view * projection.
void BM_Triangles(benchmark::State& state) {
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    };
    const VertexElement elements[] = {
        {0, 0, DeclType::Float3, DeclMethod::Default, DeclUsage::Position, 0},
        {0, 12, DeclType::Color, DeclMethod::Default, DeclUsage::Color, 0},
        kDeclEnd,
    };
    BenchDevice device;
    VertexDeclaration* declaration = nullptr;
    if (!device || device->CreateVertexDeclaration(elements, &declaration) != Result::Ok) {
        state.SkipWithError("no device");
        return;
    }
    device->SetVertexDeclaration(declaration);
    Matrix projection;
    // Maps pixel units to clip space: x = 0 gives -1 and x = 1024 gives 1024 * 2 / 1024 - 1 = 1,
    // and y does the same over 768. The offsets sit in row 3 because positions are multiplied as
    // row vectors.
    projection.m[0][0] = 2.0f / static_cast<float>(kWidth);
    projection.m[1][1] = 2.0f / static_cast<float>(kHeight);
    projection.m[3][0] = -1.0f;
    projection.m[3][1] = -1.0f;
    device->SetTransform(TransformState::Projection, projection);
    device->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(CullMode::None));
    // A grid of 8-pixel triangles over the frame.
    std::vector<Vertex> triangles;
    // Steps of 8 give 128 columns and 96 rows, 12,288 triangles; the + 8 in the tests keeps a cell
    // from crossing the frame's edge.
    for (uint32_t y = 0; y + 8 <= kHeight; y += 8) {
        for (uint32_t x = 0; x + 8 <= kWidth; x += 8) {
            const float fx = static_cast<float>(x);
            const float fy = static_cast<float>(y);
            triangles.push_back({fx, fy, 0.5f, 0xffff0000});
            triangles.push_back({fx + 8, fy, 0.5f, 0xff00ff00});
            triangles.push_back({fx, fy + 8, 0.5f, 0xff0000ff});
        }
    }
    const uint32_t count = static_cast<uint32_t>(triangles.size() / 3);
    device->BeginScene();
    for (auto _ : state) {
        // Depth returns to 1.0 in each pass, so the triangles at 0.5 meet the same contents every
        // time. The clear is part of the measured time.
        device->Clear(0, nullptr, ClearFlag::ZBuffer, 0, 1.0f, 0);
        device->DrawPrimitiveUP(PrimitiveType::TriangleList, count, triangles.data(),
                                sizeof(Vertex));
        device->FinishDrawing();
    }
    device->EndScene();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
    state.SetLabel("items = triangles");
    declaration->Release();
}
BENCHMARK(BM_Triangles);

} // namespace

BENCHMARK_MAIN();
