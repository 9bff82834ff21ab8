// Pushing a material's parameter block into an effect against the same values set one by one
// on the effect (the floor), and decoding a run-length image against copying its pixels.

#include "core/memory/MallocHeapAllocator.h"
#include "platform/gpu/effects/Effect.h"
#include "platform/os/Window.h"
#include "render/ral/RALBlendImage.h"
#include "render/ral/RALRunLengthCodec.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/ral/d3d/RALEffectD3D.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Sets the number of declarations in the effect source, the size of the value block and the item
// counts together, so they cannot drift apart.
constexpr int kParameters = 40;

// A RAL device on a headless window with one effect of 40 float4 parameters, all in use.
struct EffectFixture {
    // A failure to start the device or create the effect leaves the effect pointer null and the
    // values empty. Each benchmark has to test the pointer before it uses the fixture.
    EffectFixture() {
        // Has to come before the window is opened, because SDL picks its video driver when video
        // starts up. The last argument replaces a value already in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window.Open("RalEffectBench", 64, 64, false);
        context.window = window.GetSdlWindow();
        settings.backBufferWidth = 64;
        settings.backBufferHeight = 64;
        device = std::make_unique<RALDeviceD3D>();
        if (device->Init(&context, &settings, false) != RALStatus::Ok) {
            return;
        }
        std::string source;
        for (int i = 0; i < kParameters; ++i) {
            source += "float4 P" + std::to_string(i) + " : PARAM" + std::to_string(i) + ";\n";
        }
        source += "technique T { pass { } }\n";
        effect = std::make_unique<RALEffectD3D>(device.get());
        RALEffectSource block;
        block.size = static_cast<uint32_t>(source.size());
        // Points into the local source string, which lives until the end of the constructor and so
        // covers the call to Create.
        block.bytes = source.data();
        if (!effect->Create(block)) {
            effect.reset();
            return;
        }
        effect->BuildParameterInfos();
        bool noRender = false;
        effect->SelectTechnique(0, &noRender);
        // Set by hand once the infos are built and the technique is chosen, so all parameters
        // count as in use whatever the technique reads; its only pass is empty.
        for (uint32_t i = 0; i < effect->GetParamCount(); ++i) {
            effect->GetParam(i)->used = true;
        }
        // One float4 of 16 bytes for each parameter, 640 bytes in all. The bytes simply count up
        // and start again at 0 after 255; they are not meant as sensible floats.
        values.assign(kParameters * 16, 0);
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<uint8_t>(i);
        }
    }
    // The effect goes first because it was built on the device, and the window last because the
    // device was started with its handle. The effect may be null here after a failed start.
    ~EffectFixture() {
        if (effect) {
            effect->Release();
            effect.reset();
        }
        device->Release();
        device.reset();
        window.Close();
    }

    amv::os::Window window;
    RALWindowContext context;
    RALDeviceSettings settings;
    std::unique_ptr<RALDeviceD3D> device;
    std::unique_ptr<RALEffectD3D> effect;
    std::vector<uint8_t> values;
};

void BM_ApplyParameterBlock(benchmark::State& state) {
    EffectFixture f;
    if (!f.effect) {
        state.SkipWithError("no effect");
        return;
    }
    for (auto _ : state) {
        f.effect->ApplyParameterBlock(f.values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_ApplyParameterBlock);

void BM_BareSetValueFloor(benchmark::State& state) {
    EffectFixture f;
    if (!f.effect) {
        state.SkipWithError("no effect");
        return;
    }
    amv::gpu::Effect* native = f.effect->GetNative();
    std::vector<amv::gpu::EffectHandle> handles;
    for (int i = 0; i < kParameters; ++i) {
        // Handles are fetched by index before the loop, so finding a parameter is not part of the
        // floor.
        handles.push_back(native->GetParameter(amv::gpu::kNoHandle, static_cast<uint32_t>(i)));
    }
    for (auto _ : state) {
        for (int i = 0; i < kParameters; ++i) {
            // Each parameter takes its own 16 bytes of the same block: parameter 2 reads bytes 32
            // to 47.
            native->SetValue(handles[i], f.values.data() + i * 16, 16);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParameters);
}
BENCHMARK(BM_BareSetValueFloor);

// A 1024 x 1024 L8 mask: runs of clear and full coverage with soft edges, as painted masks are.
struct RunLengthFixture {
    static constexpr uint32_t kEdge = 1024;

    RunLengthFixture() {
        pixels.resize(kEdge * kEdge);
        for (uint32_t y = 0; y < kEdge; ++y) {
            for (uint32_t x = 0; x < kEdge; ++x) {
                // The pattern repeats every 96 pixels and shifts by one pixel every four rows. In
                // a period, 40 pixels are 0, four rise through 200, 205, 210 and 215, 46 are 255,
                // and the last six hold 90 to 95.
                const uint32_t band = (x + y / 4) % 96;
                pixels[y * kEdge + x] = band < 40   ? 0
                                        : band < 44 ? static_cast<uint8_t>(band * 5)
                                        : band < 90 ? 255
                                                    : static_cast<uint8_t>(band);
            }
        }
        // The two values that fill the long runs of the mask.
        const uint32_t markers[2] = {0, 255};
        // Leaves room for two encoded bytes per pixel, 2 MiB for this image.
        const uint32_t capacity = kEdge * kEdge * 2;
        const size_t headerBytes = RALRunLengthHeader::kFixedBytes + sizeof markers;
        block = KRIntrusivePointer<TextureDataBlock>(
            new TextureDataBlock(&heap, headerBytes + capacity));
        // Nine words of 32 bits take 36 bytes, and the markers are copied directly behind them.
        // The last word is the number of markers and has to change with that array.
        const uint32_t words[9] = {
            static_cast<uint32_t>(RALFormat::L8), 1, 0, kEdge, kEdge, 0, capacity, 0, 2};
        std::memcpy(block->GetBytes(), words, sizeof words);
        std::memcpy(block->GetBytes() + sizeof words, markers, sizeof markers);
        RALTextureDesc desc;
        image.reset(static_cast<RALBlendImage*>(loader.Load(block.Get(), desc)));
        // Kept as a member because the pixel views take its address, both here and later in the
        // decode benchmark.
        description = desc;
        // The block holds only a header until now; encoding the mask through the image's own
        // source gives the benchmark its data to decode.
        image->GetPixelSource()->EncodeFrom(
            RALPixelView(&description, pixels.data(), static_cast<int32_t>(kEdge)));
        out.resize(pixels.size());
    }

    MallocHeapAllocator heap;
    KRIntrusivePointer<TextureDataBlock> block;
    RALRunLengthTextureLoader loader;
    std::unique_ptr<RALBlendImage> image;
    RALTextureDesc description;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> out;
};

void BM_DecodeRunLength1024L8(benchmark::State& state) {
    RunLengthFixture f;
    RALRunLengthSource* source = f.image->GetPixelSource();
    for (auto _ : state) {
        const bool ok = source->DecodeInto(
            RALPixelView(&f.description, f.out.data(), static_cast<int32_t>(f.kEdge)));
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    // Checked once, after the timing. The output buffer starts out as zeros, so a decode that
    // wrote nothing would be caught here too.
    if (f.out != f.pixels) {
        state.SkipWithError("decode differs");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.out.size()));
}
BENCHMARK(BM_DecodeRunLength1024L8);

// Copies between the same two buffers that the decoder is judged by, so both rates are per byte of
// plain pixels.
void BM_Memcpy1MiBFloor(benchmark::State& state) {
    RunLengthFixture f;
    for (auto _ : state) {
        std::memcpy(f.out.data(), f.pixels.data(), f.pixels.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.out.size()));
}
BENCHMARK(BM_Memcpy1MiBFloor);

} // namespace

BENCHMARK_MAIN();
