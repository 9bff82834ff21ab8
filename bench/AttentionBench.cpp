/*
 * Times two parts of an animal's attention work, each with a floor: the attention controller's
 * frame against direct scorer calls, and the update of timers and geometry against the same
 * arithmetic on a plain array. Herd prepares all records before timing, gives each animal its own
 * controller and slot table, and shares the clock, the random generator and the variable table
 * between them. The controllers read the records through lists of pointers, so the record vectors
 * must not be resized once those lists are built.
 */
#include "ai/attention/AttentionController.h"
#include "ai/attention/InterestScorers.h"
#include "ai/perception/PerceptionSet.h"
#include "ai/perception/PerceptionSlotTable.h"
#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/RandomGenerator.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kAnimals = 20;
// Types are dealt out modulo 23 below, so types 0 to 4 get six records per animal and types 5 to
// 22 get five: 5 × 6 + 18 × 5 = 120.
constexpr int32_t kRecords = 120;

class StillSource final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return 0; }
};

class FixedClock final : public FrameClock {
public:
    // The delta is fixed once here and equals the step that BM_TimersAndGeometry passes to the
    // timers.
    explicit FixedClock(IFrameTimeSource* source) : FrameClock(source, 0) { SetDeltaTime(0.033f); }
};

KRIntrusivePointer<Entity> MakeEntity(uint32_t guid, float x, float z) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRIntrusivePointer<Entity> entity(new Entity(map.Get()));
    entity->SetPosition(x, 0.0f, z);
    return entity;
}

// Twenty animals, each with 120 records of every kind spread around it.
struct Herd {
    // The set is given the table and the address of random, so both are declared before it among
    // the members.
    Herd() : table(new KRPropertyMap()), set(nullptr, table.Get(), nullptr, &random) {
        for (int32_t i = 0; i < kRecords; ++i) {
            const float angle = static_cast<float>(i) * 0.37f;
            // All things lie on a circle of radius 8 around the origin, where the animals stand,
            // so each record has the same distance but its own direction.
            things.push_back(MakeEntity(1000 + static_cast<uint32_t>(i), 8.0f * std::cos(angle),
                                        8.0f * std::sin(angle)));
        }
        for (int32_t a = 0; a < kAnimals; ++a) {
            animals.push_back(MakeEntity(static_cast<uint32_t>(a + 1), 0.0f, 0.0f));
            slots.emplace_back(new PerceptionSlotTable());
            // Created at full size and held by pointer, so the addresses collected below stay
            // valid when the outer vector grows.
            auto list = std::make_unique<std::vector<PerceptionInfo>>(kRecords);
            for (int32_t i = 0; i < kRecords; ++i) {
                PerceptionInfo& r = (*list)[static_cast<size_t>(i)];
                // Runs before the fields below are written, so nothing it sets can replace them.
                // The geometry comes last, when the record already knows its entity.
                set.InitRecord(r, EntityHandle(things[static_cast<size_t>(i)].Get(), nullptr));
                r.type = i % 23;
                // Sets the low nine bits, so the record is flagged for each of those interests.
                r.InterestBits = static_cast<uint16_t>(0x1ff);
                r.reachable = true;
                r.performanceEventName = StringToken("Roll");
                set.InitFromEntity(r, animals.back().Get());
                set.UpdateGeometry(r, EntityHandle(animals.back().Get(), nullptr), nullptr,
                                   PerceiverTransforms(), nullptr);
            }
            pointers.emplace_back();
            for (PerceptionInfo& r : *list) {
                pointers.back().push_back(&r);
            }
            records.push_back(std::move(list));
            // Owner and slot table belong to this animal, and the rest is shared. The services
            // point into the Herd, so the controllers are declared last and destroyed first.
            AttentionController::Services s;
            s.owner = EntityHandle(animals.back().Get(), nullptr);
            s.clock = &clock;
            s.slots = slots.back().Get();
            s.aiTable = table.Get();
            s.random = &random;
            controllers.push_back(std::make_unique<AttentionController>(s));
        }
    }
    StillSource source;
    FixedClock clock{&source};
    RandomGenerator random;
    KRIntrusivePointer<KRPropertyMap> table;
    PerceptionSet set;
    std::vector<KRIntrusivePointer<Entity>> things;
    std::vector<KRIntrusivePointer<Entity>> animals;
    std::vector<KRIntrusivePointer<PerceptionSlotTable>> slots;
    std::vector<std::unique_ptr<std::vector<PerceptionInfo>>> records;
    std::vector<std::vector<PerceptionInfo*>> pointers;
    std::vector<std::unique_ptr<AttentionController>> controllers;
};

void BM_AttentionFrame(benchmark::State& state) {
    Herd herd;
    for (auto _ : state) {
        for (size_t a = 0; a < herd.controllers.size(); ++a) {
            // Records are not refreshed between frames and the clock is not advanced here, so the
            // time is that of the attention update alone.
            herd.controllers[a]->Update(herd.pointers[a], nullptr);
        }
    }
}
BENCHMARK(BM_AttentionFrame)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
});

// The floor: one frame's share of the pass (one or five categories a frame, on average 23/19)
// as direct scorer calls over the same records.
void BM_ScorersFlat(benchmark::State& state) {
    Herd herd;
    InterestScorerRegistry registry(nullptr, &herd.clock, herd.table.Get());
    // One scorer, the one made for id 0, is used for each category, so the floor does not vary
    // with the kind of scorer.
    std::unique_ptr<InterestScorer> proximity = registry.Create(0);
    InterestScoreContext context;
    // Table and clock stay the same for all calls; just the record changes inside the loop.
    context.Table = herd.table.Get();
    context.Clock = &herd.clock;
    int32_t category = 0;
    for (auto _ : state) {
        float sum = 0.0f;
        for (size_t a = 0; a < herd.pointers.size(); ++a) {
            for (PerceptionInfo* r : herd.pointers[a]) {
                // Walks all 120 records of an animal to find one category. Category 0 matches six
                // per animal, so 120 scores in the frame, and category 22 matches five, so 100.
                // The walk itself is part of the time.
                if (r->type == category) {
                    context.Record = r;
                    sum += proximity->WeightedScore(context);
                }
            }
        }
        // Goes through 0 to 22 and starts again, so over 23 frames each record is scored once.
        category = (category + 1) % 23;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ScorersFlat)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
});

void BM_TimersAndGeometry(benchmark::State& state) {
    Herd herd;
    for (auto _ : state) {
        for (size_t a = 0; a < herd.records.size(); ++a) {
            const EntityHandle owner(herd.animals[a].Get(), nullptr);
            for (PerceptionInfo& r : *herd.records[a]) {
                // Unlike the senses' step, this refreshes geometry for all 2,400 records in each
                // frame, not for a fifth of them.
                herd.set.UpdateTimers(r, 0.033f);
                herd.set.UpdateGeometry(r, owner, nullptr, PerceiverTransforms(), nullptr);
            }
        }
    }
}
BENCHMARK(BM_TimersAndGeometry)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
});

// The floor: the same distances and timers on a plain array of positions.
void BM_TimersAndGeometryFlat(benchmark::State& state) {
    struct Plain {
        float x, y, z, age, distance, head, facing, speed;
    };
    std::vector<Plain> plain(static_cast<size_t>(kAnimals * kRecords));
    for (size_t i = 0; i < plain.size(); ++i) {
        // The index modulo 120 repeats the same circle for each of the twenty animals, giving the
        // array the positions of Herd's records relative to their owner.
        const float angle = static_cast<float>(i % kRecords) * 0.37f;
        plain[i] = {8.0f * std::cos(angle), 0.0f, 8.0f * std::sin(angle), 0, 0, 0, 0, 0};
    }
    for (auto _ : state) {
        for (Plain& p : plain) {
            p.age += 0.033f;
            // Squared distance to an owner at the origin, so no root is needed: 64 for these
            // points. The head line measures from a point one unit higher and gives 65.
            p.distance = p.x * p.x + p.y * p.y + p.z * p.z;
            p.head = p.x * p.x + (p.y - 1.0f) * (p.y - 1.0f) + p.z * p.z;
            const float len = std::sqrt(p.x * p.x + p.z * p.z);
            // The z part of the unit direction in the ground plane, which is the cosine of the
            // angle to the z axis. A point straight above or below the owner has no direction, so
            // it gets 1 and the division by zero is avoided.
            p.facing = len > 0.0f ? p.z / len : 1.0f;
            // Averages the old speed with a new sample of zero, since nothing moves; the value
            // stays 0 but the arithmetic has the same shape.
            p.speed = (p.speed + 0.0f) * 0.5f;
        }
        benchmark::DoNotOptimize(plain.data());
    }
}
BENCHMARK(BM_TimersAndGeometryFlat)->ComputeStatistics("min", [](const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
});

} // namespace

BENCHMARK_MAIN();
