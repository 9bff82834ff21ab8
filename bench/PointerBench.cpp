// The player's pointer in the sample park against its floors (the game booted on the sample
// data, the setting loaded and its simulation started, the cursor over the sample animal):
//
// BM_PointerHitScannerUpdate  PointerHitScanner::Update: the pick ray through the game's
//                             camera at the cursor, every hit on the scan map's live layer
//                             ordered by distance and kept as hit records;
// BM_CastAllFloor             RayCastService::CastAll with the same ray on the same layer alone.
// BM_ActionAdapterUpdate      ControllerActionAdapter::Update over its pointer target (the
//                             interactions behind it stubbed out), 1,000 frames of scripted
//                             clicks, holds, secondary and both-button presses a iteration;
// BM_ActionAdapterFloor       the same 1,000 frames with the target tracked and the same
//                             actions, recorded once, dispatched straight to it.
// Every benchmark reports its allocations per iteration ("allocs"; none expected of the
// adapter) and its min and median over five runs; run on a quiet core (taskset -c N), with
// --benchmark_enable_random_interleaving=true where the machine is busy.
#include "CountingAllocator.h"
#include "SampleParkBoot.h"
#include "tests/support/StepClock.h"

#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "core/math/Ray.h"
#include "core/math/Vector3.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/ControllerActionAdapter.h"
#include "input/pointer/PointerHits.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "physics/PhysicsWorld.h"
#include "physics/RayQuery.h"
#include "render/scene/ActiveCameraHolder.h"
#include "render/scene/RenderCamera.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kFrames = 1000;
constexpr uint32_t kLeftMouseKey = 256;
constexpr uint32_t kRightMouseKey = 258;

double MinOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void CountAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// The 2D cursor shown at a back-buffer pixel.
class ShownCursor final : public IPointerCursorState {
public:
    bool IsCursorShown() const override { return true; }
    void GetCursorPosition(int32_t& outX, int32_t& outY) const override {
        outX = x;
        outY = y;
    }
    int32_t x = 0;
    int32_t y = 0;
};

// The game on the sample data with the sample park running, undrawn, and a pointer of the
// game's own classes over its camera, physics and scan settings, aimed at the sample animal.
class PointerPark {
    // First, so that it goes last.
    SampleParkBoot m_boot;

public:
    PointerPark() : m_boot(800, 600) {
        if (!m_boot.IsLoaded()) {
            return;
        }
        m_boot.DrawFrames(false);
        // A setting change stops the simulation; the game's play story starts it again.
        KRMessage start(MsgType::StartGameSimulation);
        Game().GetMessageManager()->Send(&start);
        for (int frames = 0; frames < 10; ++frames) {
            Game().RunOneFrame();
        }
        auto* entities = dynamic_cast<EntityManager*>(
            Game().GetSettingManager()->GetSettingContent()->GetEntityManager());
        InputConfiguration* input = Game().GetInputConfiguration();
        cameras = Game().GetCameraHolder();
        if (entities == nullptr || input == nullptr || cameras == nullptr ||
            cameras->GetCurrentCamera() == nullptr) {
            return;
        }
        animal = entities->FindEntityByName(StringToken("SampleAnimal"));
        Entity* seen = animal.Get();
        if (seen == nullptr) {
            return;
        }
        Vector3 at;
        seen->GetPosition(at.x, at.y, at.z);
        float x = 0.0f;
        float y = 0.0f;
        if (!cameras->GetCurrentCamera()->ProjectToScreen(at + Vector3(0.0f, 0.3f, 0.0f), x, y)) {
            return;
        }
        cursor.x = static_cast<int32_t>(x);
        cursor.y = static_cast<int32_t>(y);
        // The mouse is over the window.
        device.SetFlag0(true);
        device.SetCursorPosition(cursor.x, cursor.y);
        casts = std::make_unique<RayCastService>(GetPhysicsWorld(), entities, nullptr);
        rays = std::make_unique<PointerRaySource>(&device, &cursor, cameras);
        scanMap = input->GetPointerScanMap(0);
        scanner = KRIntrusivePointer<PointerHitScanner>(
            new PointerHitScanner(cameras, rays.get(), scanMap, casts.get()));
        scanner->Update();
        ready = !scanner->GetHits().empty();
    }
    ~PointerPark() {
        scanner = KRIntrusivePointer<PointerHitScanner>();
        rays.reset();
        casts.reset();
        animal = EntityHandle();
    }

    GameBootstrap& Game() { return m_boot.Game(); }

    bool ready = false;
    ActiveCameraHolder* cameras = nullptr;
    EntityHandle animal;
    ShownCursor cursor;
    PlayerInputDevice device;
    std::unique_ptr<RayCastService> casts;
    std::unique_ptr<PointerRaySource> rays;
    IKRPropertyContainer* scanMap = nullptr;
    KRIntrusivePointer<PointerHitScanner> scanner;
};

// The park with its pointer on the animal; null, and the benchmark skipped, when there is none.
PointerPark* ReadyPark(benchmark::State& state) {
    static PointerPark park;
    if (!park.ready) {
        state.SkipWithError("the park's pointer found nothing under the cursor");
        return nullptr;
    }
    return &park;
}

void BM_PointerHitScannerUpdate(benchmark::State& state) {
    PointerPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    PointerPark& park = *ready;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        park.scanner->Update();
        benchmark::DoNotOptimize(park.scanner->GetHits().data());
    }
    CountAllocations(state, before);
    state.counters["hits"] = static_cast<double>(park.scanner->GetHits().size());
}

void BM_CastAllFloor(benchmark::State& state) {
    PointerPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    PointerPark& park = *ready;
    Ray ray;
    park.cameras->GetCurrentCamera()->ScreenPointToRay(static_cast<float>(park.cursor.x),
                                                       static_cast<float>(park.cursor.y), ray,
                                                       PointerHitScanner::kRayLength);
    const int32_t layer = park.scanner->GetLayer();
    const Vector3 to = ray.origin + ray.direction;
    std::vector<RayHitRecord> records;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        records.clear();
        park.casts->CastAll(layer, ray.origin, to, records);
        benchmark::DoNotOptimize(records.data());
    }
    CountAllocations(state, before);
    state.counters["hits"] = static_cast<double>(records.size());
}

// Interactions reach nothing: their responses are not the adapter's cost.
class StubDispatch final : public IInteractionDispatch {
public:
    bool Dispatch(Entity&, const StringToken&, int32_t, const StringToken&,
                  IKRPropertyContainer&) override {
        ++count;
        return true;
    }
    int64_t count = 0;
};

// Passes everything on to the real target and writes down the actions of each frame.
class ActionLog final : public IPointerActionTarget {
public:
    explicit ActionLog(IPointerActionTarget* target) : m_target(target) {}
    void Track() override { m_target->Track(); }
    bool Dispatch(const StringToken& action) override {
        frames.back().push_back(action);
        return m_target->Dispatch(action);
    }
    void Release() override { m_target->Release(); }
    uintptr_t GetTargetId() const override { return m_target->GetTargetId(); }
    void SetHoldPending(bool pending) override { m_target->SetHoldPending(pending); }
    std::vector<std::vector<StringToken>> frames;

private:
    IPointerActionTarget* m_target;
};

// 1,000 frames at 30 a second of a 40-frame round: a click, a hold, a secondary click, both
// buttons together.
constexpr int kRound = 40;
struct ScriptedKey {
    int frame;
    uint32_t key;
    bool down;
};
constexpr ScriptedKey kScript[] = {{0, kLeftMouseKey, true},   {3, kLeftMouseKey, false},
                                   {8, kLeftMouseKey, true},   {24, kLeftMouseKey, false},
                                   {28, kRightMouseKey, true}, {30, kRightMouseKey, false},
                                   {33, kLeftMouseKey, true},  {33, kRightMouseKey, true},
                                   {36, kLeftMouseKey, false}, {36, kRightMouseKey, false}};

// The adapter's world: the device, the clock and the park's pointer target over the scanner's
// hits on the animal, the cursor held still.
struct AdapterRig {
    explicit AdapterRig(PointerPark& park)
        : selector(park.scanner.Get()),
          target(&selector, &mode, park.Game().GetMessageManager(), 0, {}, &dispatch) {
        clock.SetStep(1.0f / 30.0f);
    }
    void Frame(int frame) {
        time += 1.0f / 30.0f;
        device.Update(time);
        for (const ScriptedKey& step : kScript) {
            if (step.frame == frame % kRound) {
                device.SetKeyDown(step.key, step.down, 0);
            }
        }
    }

    StepClock clock;
    PlayerInputDevice device;
    StringToken mode{"general"};
    StubDispatch dispatch;
    FirstHitSelector selector;
    PointerInteractionTarget target;
    float time = 0.0f;
};

void BM_ActionAdapterUpdate(benchmark::State& state) {
    PointerPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    PointerPark& park = *ready;
    AdapterRig rig(park);
    ControllerActionAdapter adapter(&rig.device, nullptr, &rig.clock, &rig.target);
    // One round first, so the target holds the animal and its click map is filled.
    for (int frame = 0; frame < kRound; ++frame) {
        rig.Frame(frame);
        adapter.Update();
    }
    const int64_t dispatched = rig.dispatch.count;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            rig.Frame(frame);
            adapter.Update();
        }
    }
    CountAllocations(state, before);
    state.counters["actions"] = benchmark::Counter(
        static_cast<double>(rig.dispatch.count - dispatched), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_ActionAdapterFloor(benchmark::State& state) {
    PointerPark* ready = ReadyPark(state);
    if (ready == nullptr) {
        return;
    }
    PointerPark& park = *ready;
    AdapterRig rig(park);
    // What the adapter dispatches in each frame, recorded once after the same first round.
    ActionLog log(&rig.target);
    {
        ControllerActionAdapter adapter(&rig.device, nullptr, &rig.clock, &log);
        for (int frame = 0; frame < kRound + kFrames; ++frame) {
            log.frames.emplace_back();
            rig.Frame(frame);
            adapter.Update();
        }
    }
    log.frames.erase(log.frames.begin(), log.frames.begin() + kRound);
    const int64_t dispatched = rig.dispatch.count;
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        for (int frame = 0; frame < kFrames; ++frame) {
            rig.Frame(frame);
            rig.target.Track();
            for (const StringToken& action : log.frames[frame]) {
                rig.target.Dispatch(action);
            }
        }
    }
    CountAllocations(state, before);
    state.counters["actions"] = benchmark::Counter(
        static_cast<double>(rig.dispatch.count - dispatched), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

BENCHMARK(BM_PointerHitScannerUpdate)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_CastAllFloor)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_ActionAdapterUpdate)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_ActionAdapterFloor)->Repetitions(5)->ComputeStatistics("min", MinOf);

BENCHMARK_MAIN();
