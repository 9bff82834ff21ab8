/*
 * Times a frame of four kinds of behaviour controller, with a loop of empty virtual updates as the
 * floor. Park sets up the clock, a grid of animals and one description per kind, then makes the
 * controllers in rounds of four, one of each kind, so that neighbours in the update order differ
 * in type. Each frame steps the clock and updates them in that order. Two frames run before the
 * allocation count starts, and the total over the timed loop is divided by the frames run. The
 * message types have to be registered before the benchmarks start, which is why the program has
 * its own main.
 */
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/RenderTransformControllers.h"
#include "world/controllers/SmallBehaviorControllers.h"

#include "CountingAllocator.h"

#include "GameMessageTypesMain.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kPerKind = 250; // four kinds: 1,000 controllers
// Laid out by i % 5 and i / 5 as a grid of five by four, one unit apart.
constexpr int kAnimals = 20;

class SteppedClock final : public FrameClock {
public:
    // The delta is set here as well because the controllers are made before the first Advance, and
    // would otherwise be built beside a clock without this step.
    SteppedClock() : FrameClock(nullptr, 0) { SetDeltaTime(0.016f); }
    void Advance() {
        SetRunningMilliseconds(GetRunningMilliseconds() + 16);
        SetDeltaTime(0.016f);
    }
};

class Spinning final : public NullPhysicsComponent {
public:
    // The same rate on every call, so the spin does not change from one frame to the next.
    Vector3 AverageAngularVelocity() const override { return {0.0f, 2.0f, 0.0f}; }
};

class Herd final : public IAnimalList {
public:
    int32_t Count() const override { return static_cast<int32_t>(animals.size()); }
    // The index is used unchecked and must lie from 0 up to, but not including, Count().
    Entity* At(int32_t index) const override { return animals[static_cast<size_t>(index)].Get(); }
    std::vector<KRIntrusivePointer<Entity>> animals;
};

class NoOperation final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer& container) override {
        // Makes the container count as used, so that the call cannot be optimised away, though
        // nothing in it is changed.
        benchmark::DoNotOptimize(&container);
        return true;
    }
};

KRIntrusivePointer<Entity> MakeThing(uint32_t guid, float x, float z) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    entity->SetPosition(x, 0.0f, z);
    return entity;
}

// 250 each of dancing, bouncing, proximity and angular-sound controllers, each on its own
// entity, and 20 animals around them.
struct Park {
    Park() {
        services.clock = &clock;
        services.animals = &herd;
        for (int i = 0; i < kAnimals; ++i) {
            // Animal ids run from 9000 to 9019, clear of the owners' ids, which run from 1 to
            // 1000.
            herd.animals.push_back(MakeThing(9000 + static_cast<uint32_t>(i),
                                             static_cast<float>(i % 5), static_cast<float>(i / 5)));
        }
        KRIntrusivePointer<KRPropertyMap> dance(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*dance, StringToken("type"), StringToken("DefaultDance"));
        KRIntrusivePointer<KRPropertyVector> dances(new KRPropertyVector());
        dances->AppendValue(16, KRPropertyValueRef::Make(new MapPropertyValue(dance.Get())));
        KRIntrusivePointer<KRPropertyMap> danceDescription(new KRPropertyMap());
        KRPropertyMap::SetObject(*danceDescription, StringToken("DanceDescriptions"), dances.Get());
        KRIntrusivePointer<KRPropertyMap> bounceDescription(new KRPropertyMap());
        // Huge beside a clock that moves 16 ms a frame: a thousand frames come to only 16,000 ms.
        KRPropertyMap::SetFloat(*bounceDescription, StringToken("ScaleTime"), 1.0e9f);
        KRIntrusivePointer<KRPropertyMap> nearDescription(new KRPropertyMap());
        // Owners stand at x 0 to 6 and animals at x 0 to 4, over the same z values 0 to 3. An
        // owner at x = 5 has its nearest animal 1 away, and one at x = 6 has it exactly 2 away,
        // right at this limit.
        KRPropertyMap::SetFloat(*nearDescription, StringToken("MaxDistance"), 2.0f);
        nearDescription->Set(StringToken("Operator"),
                             KRPropertyValueRef::Make(new OperatorObjectValue(operation.Get())));
        KRIntrusivePointer<KRPropertyMap> soundDescription(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*soundDescription, StringToken("EntitySoundDataKey"),
                                      StringToken("Creak"));
        KRPropertyMap::SetFloat(*soundDescription, StringToken("MinChange"), 0.5f);

        // The bouncing factory gets the address of this flag. Declared before the factory, it also
        // outlives it.
        bool startAtOnce = true;
        BouncyDanceControllerFactory dancing(services);
        BounceControllerFactory bouncing(services, &startAtOnce);
        SmallBehaviorControllerFactory near(kControllerAnimalProximityOperator, services);
        SmallBehaviorControllerFactory sound(kControllerAngularChangeSound, services);
        uint32_t guid = 1;
        for (int i = 0; i < kPerKind; ++i) {
            const float x = static_cast<float>(i % 7);
            const float z = static_cast<float>(i % 4);
            Add(dancing, *danceDescription, MakeThing(guid++, x, z));
            Add(bouncing, *bounceDescription, MakeThing(guid++, x, z));
            Add(near, *nearDescription, MakeThing(guid++, x, z));
            // Only the sound controller's owner gets a physics component, and it has to be set
            // before Add creates the controller.
            KRIntrusivePointer<Entity> spinner = MakeThing(guid++, x, z);
            spinner->Set(StringToken("PhysicsComponent"),
                         KRPropertyValueRef::Make(new PhysicsComponentValue(spin.Get())));
            Add(sound, *soundDescription, spinner);
        }
    }
    // Taking the owner by value holds a reference to the entity while the controller is made, and
    // owners then keeps it for the life of the park. The factory must return a controller here, as
    // Frame calls Update on every entry without a test.
    void Add(KRControllerFactory& factory, IKRPropertyContainer& description,
             KRIntrusivePointer<Entity> owner) {
        controllers.emplace_back(
            factory.Create(&messages, EntityHandle(owner.Get(), nullptr), description));
        owners.push_back(owner);
    }
    void Frame() {
        clock.Advance();
        for (const auto& controller : controllers) {
            controller->Update();
        }
    }

    KRMessageManager messages;
    SteppedClock clock;
    Herd herd;
    KRIntrusivePointer<NoOperation> operation{new NoOperation()};
    // One body serves all 250 spinning owners, which works because it has no state of its own.
    KRIntrusivePointer<Spinning> spin{new Spinning()};
    ControllerServices services;
    std::vector<KRIntrusivePointer<Entity>> owners;
    // Declared last, so the controllers are destroyed before the owners, the stubs and the message
    // manager they were made with.
    std::vector<std::unique_ptr<KRController>> controllers;
};

void BM_BehaviorControllerFrame(benchmark::State& state) {
    Park park;
    // Steady state: every controller has written what it keeps writing.
    park.Frame();
    park.Frame();
    // Read once before the loop instead of around each frame, so the loop does no counting work
    // beyond adding to frames.
    const int64_t before = g_allocations.load();
    int64_t frames = 0;
    for (auto _ : state) {
        park.Frame();
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(park.controllers.size()));
}
BENCHMARK(BM_BehaviorControllerFrame);

class EmptyController final : public KRController {
public:
    EmptyController() : KRController(nullptr, 0) {}
    void Update() override { benchmark::ClobberMemory(); }
};

// The floor: the same number of virtual updates over a bare vector.
void BM_BareVirtualUpdatesFloor(benchmark::State& state) {
    std::vector<std::unique_ptr<KRController>> controllers;
    // Four kinds of kPerKind each gives 1000, the same number of updates as a Park frame.
    for (int i = 0; i < 4 * kPerKind; ++i) {
        controllers.push_back(std::make_unique<EmptyController>());
    }
    for (auto _ : state) {
        for (const auto& controller : controllers) {
            controller->Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(controllers.size()));
}
BENCHMARK(BM_BareVirtualUpdatesFloor);

} // namespace

// The program's message ids, as start-up registers them: without them every type is 0, and a
// bounce's own "ApplyRenderTransform" would read as a trigger.
int main(int argc, char** argv) {
    // Stands in place of BENCHMARK_MAIN, which would define a main of its own and clash with this
    // one.
    return RunWithGameMessageTypes(argc, argv);
}
