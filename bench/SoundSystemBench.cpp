// Positioned events and moving game objects through the sound system, against the same calls
// made on the kit directly (the floor): what the pool, the coordinate conversions and the name
// buffers cost.
#include "audio/wwise/SoundGameObjectRegistry.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "platform/sound/Engine.h"
#include "platform/sound/SoundIds.h"
#include "tools/soundbank/SoundBankWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const char* const kBench = R"(<Bank name="Bench">
  <Attenuation name="Near" reference="1" maximum="50"/>
  <Sound name="Blip" plugin="sine" frequency="440" duration="0.01" positioned="true" attenuation="Near"/>
  <Event name="Play_Blip"><Play target="Blip"/></Event>
</Bank>)";

// The kit renders a frame's worth of sound between frames, so that its queues do not grow and
// the frame's short sounds end (handing the system's temporary objects back).
void RenderFrame(amv::sound::Engine& engine) {
    static std::vector<float> samples(2 * 1024);
    engine.RenderAudio();
    engine.RenderSamples(samples.data(), 1024);
}

// A started system on the loopback output with the bench bank.
struct BenchSystem {
    BenchSystem() {
        setenv("ALSOFT_DRIVERS", "none", 1);
        WwiseSoundSystem::UseLoopbackOutput(true);
        system = std::make_unique<WwiseSoundSystem>(nullptr, nullptr, nullptr);
        ok = system->Init(nullptr, nullptr, nullptr);
        std::vector<uint8_t> bytes;
        std::string error;
        uint32_t bank = 0;
        ok = ok && amv::tools::soundbank::BuildBank(kBench, "Bench.xml", ".", bytes, error) &&
             system->GetEngine()->LoadBankMemory(bytes.data(), bytes.size(), bank) ==
                 amv::sound::Result::Success;
    }
    ~BenchSystem() { system->Term(); }
    std::unique_ptr<WwiseSoundSystem> system;
    bool ok = false;
};

// 1,000 positioned posts a frame; the pool holds 50, so the rest are refused at once as in a
// crowded frame of the game.
void BM_PostEventAtThroughTheSystem(benchmark::State& state) {
    BenchSystem bench;
    if (!bench.ok) {
        state.SkipWithError("no sound system");
        return;
    }
    const StringToken name("Play_Blip");
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            bench.system->PostEventAt(name, Vector3(static_cast<float>(i), 0.0f, 1.0f),
                                      Vector3(0.0f, 0.0f, 1.0f));
        }
        RenderFrame(*bench.system->GetEngine());
    }
}
BENCHMARK(BM_PostEventAtThroughTheSystem)->Unit(benchmark::kMicrosecond);

void BM_PostEventAtOnTheKit(benchmark::State& state) {
    BenchSystem bench;
    if (!bench.ok) {
        state.SkipWithError("no sound system");
        return;
    }
    amv::sound::Engine& engine = *bench.system->GetEngine();
    const uint32_t event = amv::sound::IdFromString("Play_Blip");
    for (auto _ : state) {
        // As many plays as the system's pool lets through; the rest cost the kit nothing.
        for (uint32_t i = 0; i < 50; ++i) {
            const amv::sound::GameObjectId id = 3 + i;
            engine.RegisterGameObject(id);
            amv::sound::ObjectPosition place;
            place.position = {static_cast<float>(i), 0.0f, -1.0f};
            engine.SetPosition(id, place);
            if (engine.PostEvent(event, id, amv::sound::kEndOfEventFlag) == 0) {
                engine.UnregisterGameObject(id);
            }
        }
        RenderFrame(engine);
    }
}
BENCHMARK(BM_PostEventAtOnTheKit)->Unit(benchmark::kMicrosecond);

// 200 entities moved a frame, then the frame's update.
void BM_MoveEntitiesThroughTheSystem(benchmark::State& state) {
    BenchSystem bench;
    if (!bench.ok) {
        state.SkipWithError("no sound system");
        return;
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.01f;
        for (uint32_t key = 1; key <= 200; ++key) {
            bench.system->SetEntityPosition(key, Vector3(t, 0.0f, static_cast<float>(key)),
                                            Vector3(0.0f, 0.0f, 1.0f));
        }
        bench.system->Update();
        RenderFrame(*bench.system->GetEngine());
    }
}
BENCHMARK(BM_MoveEntitiesThroughTheSystem)->Unit(benchmark::kMicrosecond);

void BM_MoveEntitiesOnTheKit(benchmark::State& state) {
    BenchSystem bench;
    if (!bench.ok) {
        state.SkipWithError("no sound system");
        return;
    }
    amv::sound::Engine& engine = *bench.system->GetEngine();
    for (uint32_t id = 5000; id < 5200; ++id) {
        engine.RegisterGameObject(id);
    }
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.01f;
        for (uint32_t id = 5000; id < 5200; ++id) {
            amv::sound::ObjectPosition place;
            place.position = {t, 0.0f, -static_cast<float>(id)};
            engine.SetPosition(id, place);
        }
        RenderFrame(engine);
    }
}
BENCHMARK(BM_MoveEntitiesOnTheKit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
