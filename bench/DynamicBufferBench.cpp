// A frame of transient geometry: 10,000 small appends (four 24-byte vertices each) into the
// shared dynamic vertex buffer over the CPU device, against the physical floor of the same
// bytes copied to the end of a reserved vector. The buffer pays for its locks (offset
// rounding, room check, the device's lock and unlock); the copies are the same.
#include "platform/os/Window.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/system/DynamicBuffers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kLocksPerFrame = 10000;
constexpr uint32_t kVerticesPerLock = 4;
constexpr uint32_t kStride = 24;
constexpr uint32_t kBytesPerLock = kVerticesPerLock * kStride;

struct DeviceFixture {
    DeviceFixture() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window.Open("DynamicBufferBench", 64, 64, false);
        context.window = window.GetSdlWindow();
        settings.backBufferWidth = 64;
        settings.backBufferHeight = 64;
        device = std::make_unique<RALDeviceD3D>();
        ready = device->Init(&context, &settings, false) == RALStatus::Ok;
    }
    ~DeviceFixture() {
        device->Release();
        device.reset();
        window.Close();
    }

    amv::os::Window window;
    RALWindowContext context;
    RALDeviceSettings settings;
    std::unique_ptr<RALDeviceD3D> device;
    bool ready = false;
};

std::vector<uint8_t> Quad() {
    std::vector<uint8_t> bytes(kBytesPerLock);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    return bytes;
}

void BM_DynamicBufferLocks(benchmark::State& state) {
    DeviceFixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("no device");
        return;
    }
    DynamicVertexBuffer buffer(fixture.device.get());
    // 10,000 x 96 bytes exceed the default half megabyte: size it for a frame, as the game
    // would after its first full frame.
    buffer.Resize(kLocksPerFrame * kBytesPerLock);
    const std::vector<uint8_t> quad = Quad();
    for (auto _ : state) {
        buffer.ResetOffset();
        for (int i = 0; i < kLocksPerFrame; ++i) {
            void* data = nullptr;
            const int32_t first = buffer.Lock(kVerticesPerLock, kStride, &data);
            if (first < 0) {
                state.SkipWithError("lock failed");
                return;
            }
            std::memcpy(data, quad.data(), kBytesPerLock);
            buffer.Unlock();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLocksPerFrame);
    state.SetBytesProcessed(state.iterations() * kLocksPerFrame * kBytesPerLock);
}
BENCHMARK(BM_DynamicBufferLocks)->Unit(benchmark::kMicrosecond);

void BM_VectorAppendFloor(benchmark::State& state) {
    std::vector<uint8_t> frame;
    frame.reserve(static_cast<size_t>(kLocksPerFrame) * kBytesPerLock);
    const std::vector<uint8_t> quad = Quad();
    for (auto _ : state) {
        frame.clear();
        for (int i = 0; i < kLocksPerFrame; ++i) {
            frame.insert(frame.end(), quad.begin(), quad.end());
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLocksPerFrame);
    state.SetBytesProcessed(state.iterations() * kLocksPerFrame * kBytesPerLock);
}
BENCHMARK(BM_VectorAppendFloor)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
