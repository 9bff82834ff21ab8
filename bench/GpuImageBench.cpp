// Load of a 1024x1024 DXT1 DDS with its full chain into a managed texture, and of the same
// picture without mips, whose chain is filtered and encoded on load.
#include "platform/gpu/Adapter.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/images/TextureLoader.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace amv::gpu;

// Appends the low byte first, as DDS files store their integers, whatever the machine's own byte
// order: 124 becomes 7c 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The parts before the pixel data add up to 128 bytes: 4 for the magic, then 28, 44, 32 and 20 for
// the four groups of integers.
std::vector<uint8_t> MakeDxt1Dds(uint32_t edge, uint32_t levels) {
    std::vector<uint8_t> out = {'D', 'D', 'S', ' '};
    const uint32_t header[] = {124, 0x1007 | 0x20000, edge, edge, 0, 0, levels};
    for (uint32_t v : header) {
        Put32(out, v);
    }
    for (int i = 0; i < 11; ++i) {
        Put32(out, 0);
    }
    const uint32_t pixelFormat[] = {32, 0x4, 0x31545844, 0, 0, 0, 0, 0};
    for (uint32_t v : pixelFormat) {
        Put32(out, v);
    }
    for (uint32_t v : {0x1000u, 0u, 0u, 0u, 0u}) {
        Put32(out, v);
    }
    uint32_t seed = 12345;
    for (uint32_t level = 0; level < levels; ++level) {
        // The size is held at 1 so that further halving cannot reach 0. It is then rounded up to
        // whole 4 x 4 blocks of 8 bytes: 1024 gives 256 * 256 blocks, 524,288 bytes, and 2 still
        // takes one block.
        const uint32_t size = edge >> level > 0 ? edge >> level : 1;
        const size_t blocks = size_t{(size + 3) / 4} * ((size + 3) / 4);
        for (size_t i = 0; i < blocks * 8; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Takes bits 16 to 23, because the lowest bits of such a generator repeat after short
            // periods.
            out.push_back(static_cast<uint8_t>(seed >> 16));
        }
    }
    return out;
}

struct BenchDevice {
    Adapter* adapter = nullptr;
    Device* device = nullptr;
    BenchDevice() {
        adapter = Adapter::Create(FaultPlan{});
        SwapSettings settings;
        settings.width = 64;
        settings.height = 64;
        adapter->CreateDevice(settings, &device);
    }
    ~BenchDevice() {
        device->Release();
        adapter->Release();
    }
};

void Load(benchmark::State& state, uint32_t levels) {
    BenchDevice bench;
    // Built before the loop, so making the file is not timed.
    const std::vector<uint8_t> file = MakeDxt1Dds(1024, levels);
    for (auto _ : state) {
        Texture* texture = nullptr;
        if (CreateTextureFromMemory(bench.device, file.data(), file.size(), {}, &texture) !=
            Result::Ok) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(texture);
        texture->Release();
    }
    // Counts file bytes, 699,192 with 11 levels and 524,416 with one, so the two benchmarks
    // compare better by time than by byte rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(file.size()));
}

void BM_LoadDxt1WithMips(benchmark::State& state) {
    Load(state, 11);
}
void BM_LoadDxt1MakingMips(benchmark::State& state) {
    Load(state, 1);
}

BENCHMARK(BM_LoadDxt1WithMips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDxt1MakingMips)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
