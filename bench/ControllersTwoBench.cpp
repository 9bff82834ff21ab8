// One frame of a park's worth of toy, build, weather and cursor controllers against a bare
// loop of as many virtual updates, and the mouse-over over a frame's contacts against a plain
// walk of them.
#include "CountingAllocator.h"
#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "core/util/RandomGenerator.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/MessageTypeIds.h"
#include "messages/MessageTypeModuleList.h"
#include "properties/KRPropertyMap.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/NullWorldServices.h"
#include "world/SettingServices.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/BuildWeatherControllers.h"
#include "world/controllers/ToyControllers.h"
#include "world/controllers/TriggerControllers.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The static's initialiser runs on the first call only, so each benchmark can call this and any of
// them may run first, as happens when a filter picks some out. The list is never deleted and lasts
// as long as the program.
void EnsureMessageTypes() {
    static MessageTypeModuleList* modules = [] {
        auto* list = new MessageTypeModuleList();
        list->Build(nullptr, nullptr, nullptr);
        list->RegisterAll(KRMessageTypeRegistry::Instance(), KRMessageFactory::Instance());
        return list;
    }();
    benchmark::DoNotOptimize(modules);
}

class StillClock final : public FrameClock {
public:
    // The delta stays at a thirtieth of a second throughout. Only the running total moves, by 33
    // ms a Tick.
    StillClock() : FrameClock(nullptr, 0) { SetDeltaTime(1.0f / 30.0f); }
    // Moves the total on so that the blockers open now and then.
    void Tick() { SetRunningMilliseconds(GetRunningMilliseconds() + 33); }
};

class BenchPhysics final : public NullPhysicsComponent {
public:
    // Summing the vertical part gives each call a small write to do, as a real body would have.
    void ApplyVelocityChange(const Vector3& change) override { sum = sum + change.y; }
    float GetGroundProbeLength() const override { return 0.5f; }
    float sum = 0.0f;
};

class BenchCaster final : public IPhysicsCaster {
public:
    // Reports a hit at fraction 0.5 whatever the ray, so no time goes into geometry and every
    // caller takes its hit path.
    bool Cast(int32_t, const Vector3&, const Vector3&, float& fraction) override {
        fraction = 0.5f;
        return true;
    }
};

// Stands for a search that has already found its animal: Update does nothing and the answer never
// changes.
class BenchProximity final : public IAnimalProximityTracker {
public:
    explicit BenchProximity(const EntityHandle& animal) : m_animal(animal) {}
    void Update() override {}
    const EntityHandle& GetAnimal() const override { return m_animal; }

private:
    EntityHandle m_animal;
};

class BenchProximityMaker final : public IAnimalProximityTrackerMaker {
public:
    EntityHandle animal;
    std::unique_ptr<IAnimalProximityTracker> Make(KRMessageManager*, uint32_t, const EntityHandle&,
                                                  IAnimalList*, float, float) override {
        // The handle is copied into the tracker at this moment, so animal must be set before a
        // controller asks for one. The BenchPark constructor sets it, and Fill runs only
        // afterwards.
        return std::make_unique<BenchProximity>(animal);
    }
};

class EveryMember final : public IEntityMembershipTest {
public:
    // Accepts whatever is offered, so that the animal offered to the group passes the test.
    bool Test(Entity&) override { return true; }
};

// The park's animals, in list order.
class BenchAnimals final : public IAnimalList {
public:
    int32_t Count() const override { return static_cast<int32_t>(handles.size()); }
    // No range check: the index must be at least 0 and below Count().
    Entity* At(int32_t index) const override { return handles[static_cast<size_t>(index)].Get(); }
    std::vector<EntityHandle> handles;
};

class EmptyUpdate final : public KRController {
public:
    EmptyUpdate() : KRController(nullptr, 0) {}
    // Kept out of line so that the floor pays for a real call on each controller.
    [[gnu::noinline]] void Update() override { benchmark::ClobberMemory(); }
};

// Makes an entity with the given id, moved along the x axis only. The id is what the cursor
// contacts are matched against, so the two have to agree where a hit is wanted.
KRIntrusivePointer<Entity> BenchEntity(uint32_t guid, float x) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    Matrix44 at;
    at.Translation(x, 0.0f, 0.0f);
    entity->SetWorldMatrix(at, false);
    return entity;
}

// A park's controllers: balls, bubbles, weather machines, build and cleaning, cursor.
struct BenchPark {
    BenchPark() : groups(&messages, nullptr) {
        // Runs before any message is built or any controller made, since both depend on registered
        // type ids.
        EnsureMessageTypes();
        services.clock = &clock;
        services.random = &random;
        setting.caster = &caster;
        setting.proximity = &proximity;
        services.animals = &animals;
        setting.groups = &groups;
        setting.cursor = &cursor;
        groups.Add(StringToken("Slides"), std::make_unique<TrackedEntityGroup>(
                                              &messages, std::make_unique<EveryMember>(), 8));
        animal = BenchEntity(5000, 3.0f);
        // The animal at x = 3 is used in three places: as the trackers' answer, as the only entry
        // in the animal list and as the entity offered to the group.
        proximity.animal = EntityHandle(animal.Get(), nullptr);
        animals.handles.push_back(proximity.animal);
        // Find is used without a null test because the group was added under the same name just
        // above.
        groups.Find(StringToken("Slides"))->Offer(proximity.animal);
        for (int i = 0; i < 4; ++i) {
            CursorContact contact;
            // Ids 100 to 103 are those Fill gives its first four owners. The fourth, 103, has a
            // mouse-over controller, so one of those controllers finds a contact of its own and
            // the others walk the list without a match.
            contact.entityId = 100 + static_cast<uint32_t>(i);
            contact.hit = Vector3(0.0f, 1.0f + static_cast<float>(i), 0.0f);
            contact.shapeHeight = 5.0f;
            cursor.contacts.push_back(contact);
            // One swipe is added per contact, so the two lists have the same length and order.
            cursor.swipes.push_back({0.5f, Vector3(1.0f, 0.0f, 0.0f)});
        }
    }

    // Makes count controllers, the five kinds taking turns, so 1000 gives 200 of each.
    // Descriptions are shared: the ball's also serves the bubbles and the harps. A second call
    // would start again at id 100.
    void Fill(int count) {
        auto weather = MakeDescription();
        // Must be the name the constructor gave its group, or the machines would have no group to
        // match.
        KRPropertyMap::SetStringToken(*weather, StringToken("MatchingTag"), StringToken("Slides"));
        KRPropertyMap::SetInt(*weather, StringToken("PercentChance"), 50);
        // At 33 ms a Tick, a span of 100 ms is passed on the fourth one, at 132 ms.
        KRPropertyMap::SetInt(*weather, StringToken("TimeInMs"), 100);
        KRPropertyMap::SetInt(*weather, StringToken("AmountToClean"), 2);
        auto mouseover = MakeDescription();
        KRPropertyMap::SetStringToken(*mouseover, StringToken("SoundPropertyName"),
                                      StringToken("Depth"));
        auto ball = MakeDescription();
        KRPropertyMap::SetFloat(*ball, StringToken("MinimumBlockingTime"), 0.2f);
        KRMessage on(MsgType::ActivateWeatherMachine);
        for (int i = 0; i < count; ++i) {
            const auto guid = static_cast<uint32_t>(100 + i);
            owners.push_back(BenchEntity(guid, 0.0f));
            // A body for each owner, so that no two controllers add to the same sum.
            KRIntrusivePointer<BenchPhysics> physics(new BenchPhysics());
            owners.back()->Set(kKeyPhysicsComponent,
                               PhysicsComponentValue::MakeHandle(physics.Get()));
            // Points at the entity itself and not at its slot in the vector, so later growth of
            // owners does not disturb it.
            const EntityHandle owner(owners.back().Get(), nullptr);
            KRController* made = nullptr;
            switch (i % 5) {
            case 0:
                // Each factory is a temporary that is gone when its statement ends. What the
                // controller goes on using has to come from the services, setting and messages
                // that the park owns.
                made =
                    SmartBallControllerFactory(services, setting).Create(&messages, owner, *ball);
                break;
            case 1:
                made = FloatingBubbleControllerFactory(services, setting, nullptr)
                           .Create(&messages, owner, *ball);
                break;
            case 2:
                made = WeatherMachineFactory(services, setting).Create(&messages, owner, *weather);
                // Given straight to the new machine and not through the message manager, so it is
                // switched on before the first frame.
                made->HandleMessage(&on);
                break;
            case 3:
                made = HeightSpecificMouseoverFactory(services, setting)
                           .Create(&messages, owner, *mouseover);
                break;
            default:
                made = HarpControllerFactory(services, setting).Create(&messages, owner, *ball);
                break;
            }
            controllers.emplace_back(made);
        }
    }

    static KRIntrusivePointer<KRPropertyMap> MakeDescription() {
        return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    }

    // Members are built in this order and groups takes the address of messages, so messages has to
    // come first. The controllers come last and so are destroyed first.
    KRMessageManager messages;
    StillClock clock;
    RandomGenerator random;
    BenchCaster caster;
    BenchProximityMaker proximity;
    BenchAnimals animals;
    TrackedEntityGroups groups;
    CursorContacts cursor;
    ControllerServices services;
    SettingControllerServices setting;
    KRIntrusivePointer<Entity> animal;
    std::vector<KRIntrusivePointer<Entity>> owners;
    std::vector<std::unique_ptr<KRController>> controllers;
};

// Call it right after the timed loop with the count read just before it. The average flag divides
// by the iterations: 5000 allocations over 1000 iterations show as 5.
void CountAllocations(benchmark::State& state, int64_t before) {
    state.counters["allocs"] = benchmark::Counter(
        static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}

void BM_ParkFrame(benchmark::State& state) {
    BenchPark park;
    park.Fill(1000);
    // Steady state: every lazily made value exists before the count starts.
    for (int i = 0; i < 10; ++i) {
        // Ten ticks make 330 ms of running time, more than three of the weather machines' 100 ms
        // spans.
        park.clock.Tick();
        for (auto& controller : park.controllers) {
            controller->Update();
        }
    }
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        park.clock.Tick();
        for (auto& controller : park.controllers) {
            controller->Update();
        }
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_ParkFrame);

void BM_ParkFrameFloor(benchmark::State& state) {
    std::vector<std::unique_ptr<KRController>> controllers;
    // Has to equal the count given to Fill in BM_ParkFrame for the two times to be compared.
    for (int i = 0; i < 1000; ++i) {
        controllers.push_back(std::make_unique<EmptyUpdate>());
    }
    for (auto _ : state) {
        for (auto& controller : controllers) {
            controller->Update();
        }
    }
}
BENCHMARK(BM_ParkFrameFloor);

// Builds 64 contacts, the even ones for owner and the odd ones for owner + 1, so a walk has to
// skip every second one.
std::vector<CursorContact> SixtyFourContacts(uint32_t owner) {
    std::vector<CursorContact> contacts;
    for (uint32_t i = 0; i < 64; ++i) {
        CursorContact contact;
        contact.entityId = i % 2 == 0 ? owner : owner + 1;
        // As 37 is odd, i * 37 % 64 takes each value from 0 to 63 once, so the heights are
        // distinct and out of order. The owner's first three are 0, 1.0 and 2.0, and its lowest is
        // the very first.
        contact.hit = Vector3(0.0f, static_cast<float>((i * 37) % 64) * 0.1f, 0.0f);
        contact.shapeHeight = 8.0f;
        contacts.push_back(contact);
    }
    return contacts;
}

void BM_MouseoverSixtyFour(benchmark::State& state) {
    BenchPark park;
    // Replaces the four contacts from the constructor. The 7 must be the id of the owner made
    // below, or nothing would match.
    park.cursor.contacts = SixtyFourContacts(7);
    auto description = BenchPark::MakeDescription();
    KRPropertyMap::SetStringToken(*description, StringToken("SoundPropertyName"),
                                  StringToken("Depth"));
    const auto owner = BenchEntity(7, 0.0f);
    std::unique_ptr<KRController> mouseover(
        HeightSpecificMouseoverFactory(park.services, park.setting)
            .Create(&park.messages, EntityHandle(owner.Get(), nullptr), *description));
    // One update outside the count, so that whatever is made on first use is not charged to the
    // loop.
    mouseover->Update();
    const int64_t before = g_allocations.load();
    for (auto _ : state) {
        mouseover->Update();
    }
    CountAllocations(state, before);
}
BENCHMARK(BM_MouseoverSixtyFour);

// The same walk and send written out by hand.
void BM_MouseoverSixtyFourFloor(benchmark::State& state) {
    EnsureMessageTypes();
    KRMessageManager messages;
    const std::vector<CursorContact> contacts = SixtyFourContacts(7);
    // Built once and given a new value on each pass, so the loop does not pay for making a
    // message.
    SetSoundPropertyMessage message(StringToken("Depth"), 0.0f);
    for (auto _ : state) {
        // Higher than any contact, so the first match always replaces it. Later ones must be
        // strictly lower.
        float lowest = 1e30f;
        float height = 0.0f;
        float lower = 0.0f;
        for (const CursorContact& contact : contacts) {
            if (contact.entityId == 7 && contact.hit.y < lowest) {
                lowest = contact.hit.y;
                height = contact.shapeHeight;
                lower = contact.shapeLower.y;
            }
        }
        // With no match height is still 0, and the test then gives 0 instead of dividing by it.
        // Here lowest is 0 and height 8, so a shapeLower.y of 0 gives 100 * 8 / 8 = 100.
        message.SetValue(height > 0.0055f ? 100.0f * (lower + height - lowest) / height : 0.0f);
        messages.SendToTarget(7, &message);
        benchmark::DoNotOptimize(message.GetValue());
    }
}
BENCHMARK(BM_MouseoverSixtyFourFloor);

} // namespace

BENCHMARK_MAIN();
