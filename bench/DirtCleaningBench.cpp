// An animal's dirt: one brush stroke (a disc of radius 0.05 on a 512 x 512 dirt texture) and
// a uniform change of a 1024 x 1024 one, each against the floor of a plain byte loop doing the
// same arithmetic over the same bytes.
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/WeakRef.h"
#include "input/tools/DirtCleaner.h"
#include "platform/os/Window.h"
#include "properties/KRPropertyMap.h"
#include "render/ral/RALTypes.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/ProceduralTexture.h"
#include "world/Entity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Reported beside the median with repetitions.
double Fastest(const std::vector<double>& runs) {
    // Needs at least one run, as the result of min_element is dereferenced directly.
    return *std::min_element(runs.begin(), runs.end());
}

// A world of one fully dirty animal that acts as its own resolver. The handle holds this object's
// address, so the object must stay where it was built, as it does as a member of DirtFixture.
class OneAnimal final : public IEntityResolver {
public:
    OneAnimal() {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 1);
        KRPropertyMap::SetFloat(*map, StringToken("PctDirty"), 1.0f);
        entity = KRIntrusivePointer<Entity>(new Entity(map.Get()));
        handle = EntityHandle(entity.Get(), this);
    }
    // Ignores the handle asked for, since there is only one entity to give.
    IEntityIdentity* FindEntity(const EntityHandle&) override { return entity.Get(); }
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }
    KRIntrusivePointer<Entity> entity;
    EntityHandle handle;

private:
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
};

struct DirtFixture {
    // Each failure returns early and leaves cleaner null, which is what the two cleaner benchmarks
    // test before they start.
    explicit DirtFixture(uint32_t size) {
        // SDL reads this when its video starts, so it must be set before the window opens. The
        // dummy driver needs no display.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        window.Open("DirtCleaningBench", 64, 64, false);
        context.window = window.GetSdlWindow();
        settings.backBufferWidth = 64;
        settings.backBufferHeight = 64;
        device = std::make_unique<RALDeviceD3D>();
        if (device->Init(&context, &settings, false) != RALStatus::Ok) {
            return;
        }
        full = CreateProceduralTexture(device.get(), nullptr, size, size, 1, RALFormat::A8R8G8B8,
                                       false, false);
        if (full == nullptr) {
            return;
        }
        int32_t pitch = 0;
        auto* bytes = static_cast<uint8_t*>(full->Lock(0, &pitch));
        // Covers pitch * size bytes, so any padding at the end of a row is filled too.
        for (uint32_t i = 0; i < static_cast<uint32_t>(pitch) * size; ++i) {
            // Gives a repeating run from 150 to 249: byte 99 gets 249 and byte 100 is back at 150.
            bytes[i] = static_cast<uint8_t>(150 + i % 100);
        }
        // The texture is filled and unlocked before the cleaner is created from it.
        full->Unlock();
        cleaner = DirtCleaner::Create(UnicodeStringToken(u"BenchDirt"), nullptr, animal.handle,
                                      full, {}, device.get(), nullptr);
        // The floor's bytes: a copy of both textures.
        floorFull.assign(static_cast<size_t>(pitch) * size, 0);
        bytes = static_cast<uint8_t*>(full->Lock(0, &pitch));
        std::copy(bytes, bytes + floorFull.size(), floorFull.begin());
        full->Unlock();
        // The dirty copy starts equal to the full one, which is the fully dirty state.
        floorDirty = floorFull;
        floorPitch = pitch;
    }
    ~DirtFixture() {
        // The cleaner and texture are let go before the device that made them, and the device
        // before its window. Device is set even when Init failed, so it is released in that case
        // too.
        cleaner = nullptr;
        full = nullptr;
        if (device != nullptr) {
            device->Release();
            device.reset();
        }
        window.Close();
    }

    amv::os::Window window;
    RALWindowContext context;
    RALDeviceSettings settings;
    std::unique_ptr<RALDeviceD3D> device;
    OneAnimal animal;
    KRIntrusivePointer<ProceduralTexture> full;
    KRIntrusivePointer<DirtCleaner> cleaner;
    std::vector<uint8_t> floorFull;
    std::vector<uint8_t> floorDirty;
    int32_t floorPitch = 0;
};

constexpr float kRadius = 0.05f;
constexpr float kStrength = 0.1f;

void BM_RemoveDirtAtPoint(benchmark::State& state) {
    DirtFixture fixture(512);
    if (fixture.cleaner == nullptr) {
        state.SkipWithError("no dirt texture");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Puts the dirt back outside the timing. Without it, later strokes would land on a disc
        // already brushed clean.
        fixture.cleaner->SetDirtLevel(100, true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            fixture.cleaner->RemoveDirtAtPoint(0.5f, 0.5f, kRadius, kStrength));
    }
}
BENCHMARK(BM_RemoveDirtAtPoint)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// The same disc's spans and strengths, each byte losing its share with the snap floor.
void BM_RemoveDiscFloor(benchmark::State& state) {
    DirtFixture fixture(512);
    const int64_t size = 512;
    // 0.05 * 511 is 25.55, cut to a radius of 25 texels. The centre, 255.5, is cut to 255.
    const int64_t r = static_cast<int64_t>(kRadius * static_cast<float>(size - 1));
    const int64_t cx = static_cast<int64_t>(0.5f * static_cast<float>(size - 1));
    const int64_t cy = cx;
    std::vector<int64_t> half(static_cast<size_t>(r) + 1, 0);
    // Walks an eighth of a circle in whole numbers and mirrors it, leaving in half[k] the
    // half-width of the row k away from the centre. The same j comes up for several i, so max
    // keeps the widest. For r = 25, half[0] is 25 and half[25] is 4: 51 texels in the middle row
    // and 9 in the outermost.
    for (int64_t i = 0, j = r, d = 3 - 2 * r; i <= j; ++i) {
        half[static_cast<size_t>(j)] = std::max(half[static_cast<size_t>(j)], i);
        half[static_cast<size_t>(i)] = std::max(half[static_cast<size_t>(i)], j);
        d += d < 0 ? 4 * i + 6 : 4 * (i - j--) + 10;
    }
    const float rim = 0.15f * kStrength;
    // Strength falls in a straight line from 0.1 at the centre to 0.015 at the rim, which is 0.085
    // / 25 = 0.0034 a row.
    const float step = (kStrength - rim) / static_cast<float>(r);
    for (auto _ : state) {
        state.PauseTiming();
        fixture.floorDirty = fixture.floorFull;
        state.ResumeTiming();
        int64_t removed = 0;
        for (int64_t k = -r; k <= r; ++k) {
            const float row = kStrength - static_cast<float>(k < 0 ? -k : k) * step;
            const int64_t w = half[static_cast<size_t>(k < 0 ? -k : k)];
            // The second fall-off, along the row, again ends at the rim strength. A row of
            // half-width 0 has no slope, and the test avoids dividing by it.
            const float fall = w > 0 ? (row - rim) / static_cast<float>(w) : 0.0f;
            uint8_t* line = fixture.floorDirty.data() + (cy + k) * fixture.floorPitch;
            for (int64_t x = cx - w; x <= cx + w; ++x) {
                const float s = row - static_cast<float>(x < cx ? cx - x : x - cx) * fall;
                // The cut drops the fraction: the centre takes 25 (from 25.5) and the rim takes 3
                // (from 3.825).
                const int32_t take = static_cast<int32_t>(std::clamp(s, 0.0f, 1.0f) * 255.0f);
                for (int c = 0; c < 4; ++c) {
                    uint8_t& byte = line[4 * x + c];
                    int32_t now = byte > take ? byte - take : 0;
                    int32_t gone = byte - now;
                    // What is left below 25 goes as well and counts as removed: 30 less 25 leaves
                    // 5, so 30 are gone. The bytes here start at 150 or more and lose at most 25,
                    // so the test costs time but is not met.
                    if (now < 25) {
                        gone += now;
                        now = 0;
                    }
                    byte = static_cast<uint8_t>(now);
                    removed += gone;
                }
            }
        }
        benchmark::DoNotOptimize(removed);
    }
}
BENCHMARK(BM_RemoveDiscFloor)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

void BM_AddDirt(benchmark::State& state) {
    DirtFixture fixture(1024);
    if (fixture.cleaner == nullptr) {
        state.SkipWithError("no dirt texture");
        return;
    }
    for (auto _ : state) {
        // The dirt is not reset between passes, so each one adds to the last.
        fixture.cleaner->AddDirt(1);
    }
}
BENCHMARK(BM_AddDirt)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

// Every byte gains its full-dirt share, up to 255, and is summed.
void BM_AddDirtFloor(benchmark::State& state) {
    DirtFixture fixture(1024);
    for (auto _ : state) {
        int64_t sum = 0;
        const size_t count = fixture.floorDirty.size();
        uint8_t* dirty = fixture.floorDirty.data();
        const uint8_t* full = fixture.floorFull.data();
        for (size_t i = 0; i < count; ++i) {
            // A full value of 150 adds 1 a pass and 249 adds 2. The cap at 255 keeps the cast back
            // to a byte from wrapping. The slowest bytes reach it after 105 passes, and the
            // arithmetic goes on unchanged from there.
            const int32_t next =
                std::min(dirty[i] + static_cast<int32_t>(static_cast<float>(full[i]) * 0.01f), 255);
            dirty[i] = static_cast<uint8_t>(next);
            sum += next;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_AddDirtFloor)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", Fastest);

} // namespace

BENCHMARK_MAIN();
