/*
 * Times one perception frame for a herd of twenty animals, and beside it a floor that makes the
 * timer and geometry calls directly on the same kind of records. Both benchmarks build a Herd,
 * which first fills the park and then creates the senses, since the park hands its entities to a
 * listener just once, when it is added. Time comes from a clock with a fixed delta, so a frame
 * does not depend on how fast the machine runs. The first benchmark also reports heap allocations
 * per frame.
 */
#include "CountingAllocator.h"

#include "ai/attention/AttentionController.h"
#include "ai/controller/AnimalAIController.h"
#include "ai/controller/AnimalAIControllerFactory.h"
#include "ai/touch/AnimalInfoObjects.h"
#include "ai/touch/MovementInfo.h"
#include "ai/touch/TouchReactionInfo.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/RandomGenerator.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/HeadlookInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kAnimals = 20;
// Counts the animals too: 130 other entities and 20 animals make up the 150.
constexpr int32_t kEntities = 150;
// Used both as the clock's delta and as the step of the floor's timers, so both benchmarks advance
// the records by the same time.
constexpr float kFrame = 0.033f;

class StillSource final : public IFrameTimeSource {
public:
    // A constant time keeps the real clock out of the measurement; the frame length comes from
    // FixedClock alone.
    uint32_t GetMilliseconds() override { return 0; }
};

class FixedClock final : public FrameClock {
public:
    explicit FixedClock(IFrameTimeSource* source) : FrameClock(source, 0) { SetDeltaTime(kFrame); }
};

// The GUID goes into the map before the entity is built on it. Position and perception properties
// are set on the finished entity.
KRIntrusivePointer<Entity> MakeEntity(uint32_t guid, float x, float z, int32_t type) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    entity->SetPosition(x, 0.0f, z);
    KRPropertyMap::SetBool(*entity, StringToken("Perceivable"), true);
    KRPropertyMap::SetInt(*entity, StringToken("PerceptionInfoType"), type);
    return entity;
}

// The park: its entities, and an entity-added registry that hands a new listener all of them.
class Park final : public IAnimalAIWorld {
public:
    // A linear search that returns null when no entity has the GUID. Animals use 1 to 20 and the
    // other entities 1000 to 1129, so no two share one.
    Entity* FindEntityByGUID(uint32_t guid) override {
        for (const auto& entity : entities) {
            if (entity->GetGUID() == guid) {
                return entity.Get();
            }
        }
        return nullptr;
    }
    IKRPropertyContainer* GetSettingMap() override { return nullptr; }
    // Calls back at once for the entities present now and does not store the listener. Entities
    // added later are not announced, so the park has to be full before the senses are created, and
    // removal has nothing to undo.
    void AddEntityAddedListener(IEntityAddedListener* listener) override {
        for (const auto& entity : entities) {
            listener->OnEntityAdded(*entity);
        }
    }
    void RemoveEntityAddedListener(IEntityAddedListener*) override {}
    std::vector<KRIntrusivePointer<Entity>> entities;
};

// Twenty animals in a park of 150 perceivable entities of the usual kinds, each animal with its
// senses; every animal perceives every entity (the other animals among them).
struct Herd {
    Herd() {
        // The nine types are dealt out in turn. 130 entities make 14 full rounds and 4 more, so
        // the first four types occur 15 times and the others 14. The 9 in the index below has to
        // follow the length of this array.
        const int32_t types[] = {6, 3, 13, 14, 15, 16, 18, 2, 31};
        for (int32_t i = 0; i < kEntities - kAnimals; ++i) {
            // Steps of 0.37 radians spread the entities over a circle of radius 12 around the
            // origin, about 17 to a turn, while the animals stand in a row along x from 0 to 19.
            const float angle = static_cast<float>(i) * 0.37f;
            park.entities.push_back(MakeEntity(1000 + static_cast<uint32_t>(i),
                                               12.0f * std::cos(angle), 12.0f * std::sin(angle),
                                               types[i % 9]));
        }
        PerceptionInfoContainerFactory perception;
        HeadlookInfoFactory headlook;
        MovementInfoFactory movement;
        TouchReactionInfoFactory touch;
        AnimalInfoFactories factories{&perception, &headlook, &movement, &touch};
        for (int32_t a = 0; a < kAnimals; ++a) {
            KRIntrusivePointer<Entity> animal =
                MakeEntity(static_cast<uint32_t>(a + 1), static_cast<float>(a), 0.0f, 10);
            // Each animal has its own variable table, attached before its info objects are added,
            // with the values it needs present from the start.
            KRIntrusivePointer<KRPropertyMap> table(new KRPropertyMap());
            for (const char* key : {"OtherAnimalInMagicMoment", "InMagicMoment", "InTransition",
                                    "InWater", "Falling"}) {
                KRPropertyMap::SetBool(*table, StringToken(key), false);
            }
            KRPropertyMap::SetFloat(*table, StringToken("PartialPathCountdown"), 0.0f);
            KRPropertyMap::SetMapValue(*animal, StringToken("VariableTable"), table.Get());
            AddAnimalInfoObjects(*animal, factories);
            park.entities.push_back(animal);
            animals.push_back(animal);
        }
        AnimalSensesServices services;
        services.controller.messages = &messages;
        services.controller.world = &park;
        services.controller.clock = &clock;
        services.controller.random = &random;
        AnimalSensesFactory factory(services);
        // A second loop is needed. Created in the first one, the senses of animal 1 would be shown
        // a park without animals 2 to 20.
        for (const auto& animal : animals) {
            senses.push_back(factory.Create(EntityHandle(animal.Get(), nullptr), nullptr));
        }
    }
    // The senses are dropped while the messages, park, clock and random generator that their
    // services point to are still alive. Declaring them last has the same effect, so keep that
    // order as well.
    ~Herd() { senses.clear(); }

    KRMessageManager messages;
    StillSource source;
    FixedClock clock{&source};
    RandomGenerator random;
    Park park;
    std::vector<KRIntrusivePointer<Entity>> animals;
    std::vector<std::unique_ptr<AnimalAIController>> senses;
};

auto Min = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };

// One frame of every animal's perception step: timers on every record, a fifth refreshed.
void BM_SensesPerceptionStep(benchmark::State& state) {
    Herd herd;
    // Ten rounds let each of the five slices come up twice before timing starts, so first-time
    // work on the records is not measured.
    for (int32_t warm = 0; warm < 10; ++warm) {
        for (auto& senses : herd.senses) {
            senses->StepPerception();
        }
    }
    int64_t allocations = 0;
    for (auto _ : state) {
        // Takes a difference around the step, so allocations made during set-up and warm-up are
        // not counted.
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        for (auto& senses : herd.senses) {
            senses->StepPerception();
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    // Divides by all iterations, so the figure is for one frame of the whole herd, not of one
    // animal.
    state.counters["allocs/frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["records"] = static_cast<double>(herd.senses[0]->GetPerceptionList().size());
}
BENCHMARK(BM_SensesPerceptionStep)->Repetitions(5)->ComputeStatistics("min", Min);

// The floor: the same timer and geometry arithmetic over the same records, called directly on
// the same fifths of the types refreshed in their turn, without the step's checks.
void BM_TimersAndGeometryFloor(benchmark::State& state) {
    Herd herd;
    KRIntrusivePointer<KRPropertyMap> table(new KRPropertyMap());
    // A set of its own, with an empty table, is enough here, because the two calls below get the
    // record to work on as an argument.
    PerceptionSet set(nullptr, table.Get(), nullptr, &herd.random);
    size_t slice = 0;
    for (auto _ : state) {
        for (size_t a = 0; a < herd.senses.size(); ++a) {
            const EntityHandle owner(herd.animals[a].Get(), nullptr);
            const std::vector<PerceptionInfo*>& records = herd.senses[a]->GetPerceptionList();
            // With 150 records each slice has 30. The last slice runs to the end and takes the
            // remainder: 152 records would give 30, 30, 30, 30 and 32.
            const size_t q = records.size() / 5;
            const size_t begin = slice * q;
            const size_t end = slice == 4 ? records.size() : begin + q;
            for (size_t i = 0; i < records.size(); ++i) {
                // Timers run on all records in each frame, while geometry runs just inside the
                // current slice and for the types that the senses themselves would refresh.
                set.UpdateTimers(*records[i], kFrame);
                if (i >= begin && i < end && herd.senses[a]->IsUpdateType(records[i]->type)) {
                    set.UpdateGeometry(*records[i], owner, nullptr, PerceiverTransforms(), nullptr);
                }
            }
        }
        // Moves on after the whole herd, so all animals work on the same slice within a frame and
        // a full refresh takes five frames.
        slice = (slice + 1) % 5;
    }
}
BENCHMARK(BM_TimersAndGeometryFloor)->Repetitions(5)->ComputeStatistics("min", Min);

} // namespace

BENCHMARK_MAIN();
