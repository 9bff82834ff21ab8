/*
 * Times one frame of effect and spawner controllers and sets it against a loop of empty virtual
 * updates, which shows the cost of the calls alone. EffectFrame builds a small world once: stub
 * services, one shared description, and an owner entity for each controller, with six factories
 * taking turns. Each timed pass moves the clock on and then updates the controllers in the order
 * they were made. The stubs answer with fixed values, so frames do not differ through them. The
 * allocation counter is read around each frame to report allocations beside the time.
 */
#include "CountingAllocator.h"
#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "core/util/IRandomGenerator.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"
#include "world/controllers/DirtController.h"
#include "world/controllers/MotionEffectControllers.h"
#include "world/controllers/SpawnerControllers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Used by both benchmarks, so the floor makes as many calls as a full frame. Dealt out by i % 6,
// 1000 leaves 167 for each of the first four factories and 166 for the last two.
constexpr uint32_t kControllers = 1000;

class BenchClock final : public FrameClock {
public:
    BenchClock() : FrameClock(nullptr, 0) {}
    // Keeps the two readings in step: 33 adds 33 to the running milliseconds and sets the delta to
    // 0.033 seconds.
    void Advance(uint32_t milliseconds) {
        SetRunningMilliseconds(GetRunningMilliseconds() + milliseconds);
        SetDeltaTime(static_cast<float>(milliseconds) / 1000.0f);
    }
};

class MovingBody final : public NullPhysicsComponent {
public:
    // The length of this velocity is about 3.16, which lies above both the MinSpeed of 1 and the
    // FastSpeed of 3 in the description.
    Vector3 AverageLinearVelocity() const override { return {3.0f, 0.0f, 1.0f}; }
};

// Hits grass straight below, every cast.
class FlatGround final : public IGroundRayService {
public:
    Vector3 GetGravity() const override { return {0.0f, -9.8f, 0.0f}; }
    bool Cast(int32_t, const Vector3& from, const Vector3&, GroundHit& hit) override {
        hit.point = Vector3(from.x, 0.0f, from.z);
        hit.normal = Vector3(0.0f, 1.0f, 0.0f);
        hit.surfaceType = 3;
        hit.soundSurfaceType = 33;
        return true;
    }
};

class FixedRandom final : public IRandomGenerator {
public:
    // Returning the first argument makes each draw the same on every run.
    int32_t RandomInt(int32_t a, int32_t) override { return a; }
    int32_t Rand() override { return 0; }
    float RandomFloat(float a, float) override { return a; }
    float RandomUnit() override { return 0.0f; }
    int32_t RandomIndex(int32_t) override { return 0; }
};

class EmptyController final : public KRController {
public:
    EmptyController() : KRController(nullptr, 0) {}
    // The clobber counts as a write to memory, so the compiler cannot drop the empty update.
    void Update() override { benchmark::ClobberMemory(); }
};

// 1,000 controllers of the six types with a frame update, a sixth each, on moving owners in
// water.
struct EffectFrame {
    EffectFrame() {
        services.clock = &clock;
        services.random = &random;
        effects.ground = &ground;
        // The description and the factories last only until this constructor returns, while the
        // services handed to the factories are members and stay.
        KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
        KRPropertyMap::SetSharedObject(*description, StringToken("ParticleSystem"),
                                       UnicodeStringToken(u"fx/wake.psys"));
        KRPropertyMap::SetFloat(*description, StringToken("MinSpeed"), 1.0f);
        KRPropertyMap::SetFloat(*description, StringToken("FastSpeed"), 3.0f);
        WaterWakeEffectFactory wakes(services, effects);
        InWaterEffectsFactory inWater(services, effects);
        VelocityEffectFactory velocity(services, effects);
        FootstepParticleFactory footsteps(services, effects);
        SceneNodeSpawnerFactory sceneNodes(services, effects);
        RandomObjectSpawnerFactory drops(services, effects);
        KRControllerFactory* factories[] = {&wakes,     &inWater,    &velocity,
                                            &footsteps, &sceneNodes, &drops};
        for (uint32_t i = 0; i < kControllers; ++i) {
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), i + 1);
            KRIntrusivePointer<Entity> owner(new Entity(map.Get()));
            owner->Set(kKeyPhysicsComponent, PhysicsComponentValue::MakeHandle(new MovingBody()));
            KRPropertyMap::SetBool(*owner, StringToken("InWater"), true);
            const EntityHandle handle(owner.Get(), nullptr);
            KRController* made = factories[i % 6]->Create(&messages, handle, *description);
            // A factory's null result is left out, so Frame can call Update unchecked. The owner
            // is kept either way, and the item count goes by controllers.size().
            if (made != nullptr) {
                controllers.emplace_back(made);
            }
            owners.push_back(owner);
        }
    }
    void Frame() {
        // Moved on once, before the loop, so that the whole frame sees one time.
        clock.Advance(33);
        for (const auto& controller : controllers) {
            controller->Update();
        }
    }

    KRMessageManager messages;
    BenchClock clock;
    FixedRandom random;
    FlatGround ground;
    ControllerServices services;
    EffectControllerServices effects;
    std::vector<KRIntrusivePointer<Entity>> owners;
    // Declared last and so destroyed first, while the owners, services and message manager still
    // exist.
    std::vector<std::unique_ptr<KRController>> controllers;
};

void BM_EffectControllersFrame(benchmark::State& state) {
    EffectFrame frame;
    // An untimed frame first, so that work done only on a first update stays out of the figures.
    frame.Frame();
    int64_t allocations = 0;
    for (auto _ : state) {
        const int64_t before = g_allocations.load();
        frame.Frame();
        allocations += g_allocations.load() - before;
    }
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frame.controllers.size()));
}
BENCHMARK(BM_EffectControllersFrame);

// The floor: the same number of virtual updates over a bare vector.
void BM_BareVirtualLoopFloor(benchmark::State& state) {
    std::vector<std::unique_ptr<KRController>> controllers;
    for (uint32_t i = 0; i < kControllers; ++i) {
        controllers.push_back(std::make_unique<EmptyController>());
    }
    for (auto _ : state) {
        for (const auto& controller : controllers) {
            controller->Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kControllers);
}
BENCHMARK(BM_BareVirtualLoopFloor);

} // namespace

BENCHMARK_MAIN();
