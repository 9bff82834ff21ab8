// The RAL's state cache against bare device calls, and its DXT1 compressor against the
// device's own block encoder on the same blocks.

#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/StateNumbers.h"
#include "platform/gpu/images/BlockCodec.h"
#include "render/ral/RALDXT1Encoder.h"
#include "render/ral/d3d/RALStateCache.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace amv::gpu;

// Twenty states a material batch typically touches.
constexpr uint32_t kStates[20] = {
    RenderState::ZEnable,
    RenderState::ZWriteEnable,
    RenderState::AlphaTestEnable,
    RenderState::SrcBlend,
    RenderState::DestBlend,
    RenderState::CullMode,
    RenderState::ZFunc,
    RenderState::AlphaRef,
    RenderState::AlphaFunc,
    RenderState::AlphaBlendEnable,
    RenderState::FogEnable,
    RenderState::SpecularEnable,
    RenderState::FogColor,
    RenderState::StencilEnable,
    RenderState::TextureFactor,
    RenderState::Lighting,
    RenderState::Ambient,
    RenderState::ColorVertex,
    RenderState::ColorWriteEnable,
    RenderState::BlendOp,
};

// A small 64 x 64 device made without handing over any window, owned together with its adapter for
// the length of one benchmark.
struct HeadlessDevice {
    HeadlessDevice() {
        adapter = Adapter::Create();
        SwapSettings settings;
        settings.width = 64;
        settings.height = 64;
        adapter->CreateDevice(settings, &device);
    }
    // Released in the reverse order of creation, since the device was made by the adapter.
    ~HeadlessDevice() {
        device->Release();
        adapter->Release();
    }
    Adapter* adapter = nullptr;
    Device* device = nullptr;
};

// Every batch changes all twenty states, so every set reaches the device, and the commit
// walks the tables.
void BM_CacheCommitChanging(benchmark::State& state) {
    HeadlessDevice gpu;
    // Declared after the device holder and so destroyed before it; the cache is built on that
    // device's pointer.
    RALStateCache cache(gpu.device);
    uint32_t flip = 0;
    for (auto _ : state) {
        // Flips between 1 and 0, so the values alternate between 0x11 and 0x10 and no batch
        // repeats the one before it.
        flip ^= 1;
        for (uint32_t s : kStates) {
            cache.SetRenderState(s, 0x10 + flip);
        }
        cache.Commit();
    }
}
BENCHMARK(BM_CacheCommitChanging);

// Every batch sets the same values: the cache drops them all.
void BM_CacheCommitRedundant(benchmark::State& state) {
    HeadlessDevice gpu;
    RALStateCache cache(gpu.device);
    // Only the first batch can bring anything new; from the second on, each set repeats the 0x10
    // already there. Commit is still called, so its cost with nothing changed is included.
    for (auto _ : state) {
        for (uint32_t s : kStates) {
            cache.SetRenderState(s, 0x10);
        }
        cache.Commit();
    }
}
BENCHMARK(BM_CacheCommitRedundant);

// The floor: twenty bare device calls.
void BM_DeviceSetRenderStateBare(benchmark::State& state) {
    HeadlessDevice gpu;
    uint32_t flip = 0;
    for (auto _ : state) {
        flip ^= 1;
        for (uint32_t s : kStates) {
            // The same alternating values as in BM_CacheCommitChanging, so the gap between the two
            // is what the cache adds when it can save nothing.
            gpu.device->SetRenderState(s, 0x10 + flip);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DeviceSetRenderStateBare);

constexpr int kEdge = 1024;

// The seed is fixed, so both encoders get exactly the same pixels on every run.
std::vector<uint8_t> TestImage() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kEdge) * kEdge * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // Smooth gradients with noise, like a painted texture.
        const size_t p = i / 4;
        seed = seed * 1103515245u + 12345u;
        // Four bits of the generator's state, a value from 0 to 15.
        const auto noise = static_cast<uint8_t>((seed >> 16) & 15);
        // The gradient reaches 255 at the last column, so with noise the sum can pass the range of
        // a byte and wraps: 255 + 15 is 270, stored as 14. The third channel has no noise and ends
        // at (1023 + 1023) / 8 = 255, which fits.
        pixels[i] = static_cast<uint8_t>((p % kEdge) / 4 + noise);
        pixels[i + 1] = static_cast<uint8_t>((p / kEdge) / 4 + noise);
        pixels[i + 2] = static_cast<uint8_t>(((p % kEdge) + (p / kEdge)) / 8);
        pixels[i + 3] = 255;
    }
    return pixels;
}

void BM_Dxt1Ral(benchmark::State& state) {
    const std::vector<uint8_t> pixels = TestImage();
    // DXT1 packs 16 pixels into 8 bytes, half a byte for each pixel: 256 x 256 blocks of 8 bytes
    // make 524,288.
    std::vector<uint8_t> out(static_cast<size_t>(kEdge) * kEdge / 2);
    RALDXT1Encoder encoder(kEdge, kEdge, 0);
    for (auto _ : state) {
        encoder.Encode(out.data(), static_cast<uint32_t>(out.size()), pixels.data(), 0);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts the uncompressed input, 4 MiB for each image, not the compressed output. The peer
    // below counts the same way.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEdge * kEdge * 4);
}
BENCHMARK(BM_Dxt1Ral)->Unit(benchmark::kMillisecond);

// The peer: the device's block encoder on the same blocks, gathered the same way.
void BM_Dxt1DeviceEncoder(benchmark::State& state) {
    const std::vector<uint8_t> pixels = TestImage();
    std::vector<uint8_t> out(static_cast<size_t>(kEdge) * kEdge / 2);
    for (auto _ : state) {
        uint8_t block[64];
        uint8_t* target = out.data();
        for (int y = 0; y < kEdge; y += 4) {
            for (int x = 0; x < kEdge; x += 4) {
                // The first pixel of the block: for x = 8, y = 4 it lies at byte (4 * 1024 + 8) *
                // 4 = 16,416.
                const uint8_t* source = pixels.data() + (static_cast<size_t>(y) * kEdge + x) * 4;
                for (int row = 0; row < 4; ++row) {
                    // Four pixels of 4 bytes are 16 bytes, and the next row of the block starts a
                    // whole image row, 4,096 bytes, further on. The copy packs the four pieces
                    // into 64 bytes in a row.
                    std::memcpy(block + row * 16, source + static_cast<size_t>(row) * kEdge * 4,
                                16);
                }
                EncodeDxt1Block(block, target);
                // Blocks are written left to right, then top to bottom, and the last one ends
                // exactly at the end of the buffer. That needs an edge divisible by 4.
                target += 8;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEdge * kEdge * 4);
}
BENCHMARK(BM_Dxt1DeviceEncoder)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
