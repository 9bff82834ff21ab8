/*
 * Two benchmarks time one frame of trust, energy and need updates for a hundred animals. The first
 * builds a herd whose controllers work through layered property tables that share two maps, a
 * message manager and a clock; the second does similar arithmetic on plain floats reached through
 * stored pointers. Setup stays outside the timed loops, and values carry over from one iteration
 * to the next. Both count one item per animal per frame, so their item rates can be set side by
 * side.
 */
#include "ai/AnimalVariableTable.h"
#include "ai/needs/AnimalNeeds.h"
#include "ai/trust/EnergyController.h"
#include "ai/trust/TrustController.h"
#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"
#include "messages/KRMessageManager.h"
#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "world/Entity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kAnimals = 100;

class StillSource final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return 0; }
};

// The step is set once, here, and the benchmark does not advance the clock, so each frame is timed
// with the same 0.033 step.
class FixedClock final : public FrameClock {
public:
    explicit FixedClock(IFrameTimeSource* source) : FrameClock(source, 0) { SetDeltaTime(0.033f); }
};

// Herd writes each pair into the family map as a float, so a value that needs another type, such
// as the integer TopNeed, has to be set separately.
const std::pair<const char*, float> kTuning[] = {
    {"HungerNeed", 0.0f},
    {"PlayNeed", 0.0f},
    {"RestNeed", 0.0f},
    {"Trust", 0.2f},
    {"TrustBaseline", 0.9f},
    {"trustDeltaPerSecUp", 0.0001f},
    {"trustDeltaPerSecDown", -0.0001f},
    {"Energy", 0.1f},
    {"EnergyBaseline", 0.9f},
    {"energyDeltaPerSecUp", 0.0001f},
    {"energyDeltaPerSecDown", -0.0001f},
    {"personalityNeedAdjustPositiveMultiplier", 1.0f},
    {"personalityNeedAdjustNegativeMultiplier", 1.0f},
    {"primaryNeedBaselineValue", 0.9f},
    {"primaryNeedStartingValue", 0.1f},
    {"primaryNeedDelta", 0.0001f},
    {"secondaryNeedBaselineValue", 0.8f},
    {"secondaryNeedStartingValue", 0.1f},
    {"secondaryNeedDelta", 0.0001f},
    {"minHungerEatTrustIncrease", 0.0f},
    {"maxHungerEatTrustIncrease", 0.0f},
    {"sleepCycleCompleteRestNeedDelta", 0.0f},
    {"sleepCycleCompleteTrustIncreaseMin", 0.0f},
    {"sleepCycleCompleteTrustIncreaseMax", 0.0f},
    {"sleepCycleCompleteHeartsIncreaseMin", 0.0f},
    {"sleepCycleCompleteHeartsIncreaseMax", 0.0f},
    {"sleepCycleCompleteMinRestNeedForTrustIncrease", 0.0f},
    {"minPlayTrustIncrease", 0.0f},
    {"maxPlayTrustIncrease", 0.0f},
    {"favoritesHeartMultiplier", 1.0f},
};

// Rates slow enough that no value settles while the benchmark runs.
// A hundred animals of one family: each a variable table of its own variables over a setting
// layer and the family layer that holds the tuning, with its needs, trust and energy.
struct Herd {
    // The shared maps are filled before the loop, so the values are already in place when the
    // Create calls receive their tables.
    Herd() : clock(&source), family(new KRPropertyMap()), setting(new KRPropertyMap()) {
        for (const auto& [key, value] : kTuning) {
            KRPropertyMap::SetFloat(*family, StringToken(key), value);
        }
        KRPropertyMap::SetInt(*family, StringToken("TopNeed"), 0);
        // This key does not occur in kTuning, so the setting layer holds none of the tuning values
        // itself.
        KRPropertyMap::SetFloat(*setting, StringToken("settingOnly"), 1.0f);
        AnimalNeedsServices services;
        services.messages = &messages;
        services.clock = &clock;
        for (int32_t i = 0; i < kAnimals; ++i) {
            KRIntrusivePointer<KRPropertyMap> properties(new KRPropertyMap());
            // Gives each entity its own id, from 1000 for the first animal to 1099 for the last.
            KRPropertyMap::SetUnsignedIntValue(*properties, StringToken("GUID"),
                                               static_cast<uint32_t>(1000 + i));
            KRIntrusivePointer<Entity> entity(new Entity(properties.Get()));
            // Starts empty and is the one layer not shared; a write to setting or family would
            // reach all the animals.
            KRIntrusivePointer<KRPropertyMap> own(new KRPropertyMap());
            KRIntrusivePointer<LayeredPropertyMap> layers(
                new LayeredPropertyMap(UnicodeStringToken(u"VariableTable"), own.Get()));
            layers->AddParent(setting.Get());
            layers->AddParent(family.Get());
            KRIntrusivePointer<IKRPropertyContainer> table(new AnimalVariableTable(layers.Get()));
            const EntityHandle handle(entity.Get(), nullptr);
            // The three controllers of one animal get the same handle and table, and are pushed
            // once per pass, so index i means the same animal in every vector.
            needs.push_back(AnimalNeeds::Create(services, handle, table.Get()));
            trust.push_back(
                TrustController::Create(&messages, 0, handle, table.Get(), nullptr, &clock));
            energy.push_back(
                EnergyController::Create(&messages, 0, handle, table.Get(), nullptr, &clock));
            entities.push_back(entity);
            tables.push_back(table);
        }
    }
    // Members are built in this order, so the source exists before the clock that takes its
    // address. Destruction runs backwards: the controllers go first, then tables, entities, maps,
    // messages and clock.
    StillSource source;
    FixedClock clock;
    KRMessageManager messages;
    KRIntrusivePointer<KRPropertyMap> family;
    KRIntrusivePointer<KRPropertyMap> setting;
    std::vector<KRIntrusivePointer<Entity>> entities;
    std::vector<KRIntrusivePointer<IKRPropertyContainer>> tables;
    std::vector<std::unique_ptr<AnimalNeeds>> needs;
    std::vector<std::unique_ptr<TrustController>> trust;
    std::vector<std::unique_ptr<EnergyController>> energy;
};

void BM_NeedsTrustEnergyFrame100Animals(benchmark::State& state) {
    Herd herd;
    for (auto _ : state) {
        for (int32_t i = 0; i < kAnimals; ++i) {
            // Trust and energy run before needs for the same animal, the order the float version
            // follows too.
            herd.trust[static_cast<size_t>(i)]->Update();
            herd.energy[static_cast<size_t>(i)]->Update();
            herd.needs[static_cast<size_t>(i)]->Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kAnimals);
}
BENCHMARK(BM_NeedsTrustEnergyFrame100Animals);

// The floor: the same arithmetic on plain floats reached through addresses held from the
// start, as a controller keeping pointers into the table would do.
struct HeldValues {
    float hunger = 0.1f, play = 0.1f, rest = 0.1f, trust = 0.2f, trustBaseline = 0.9f,
          energy = 0.1f, energyBaseline = 0.9f, top = 0.0f, lastCritical = 0.0f, timer = 10.0f;
    int32_t trustLevel = 0, energyLevel = 0;
};

// Holds pointers into a HeldValues it does not own, so that object must stay alive and in place
// while this one is used.
struct HeldAnimal {
    explicit HeldAnimal(HeldValues& v)
        : needs{&v.hunger, &v.play, &v.rest}, trust(&v.trust), trustBaseline(&v.trustBaseline),
          energy(&v.energy), energyBaseline(&v.energyBaseline), lastCritical(&v.lastCritical),
          trustLevel(&v.trustLevel), energyLevel(&v.energyLevel), timer(&v.timer) {}
    float* needs[3];
    float* trust;
    float* trustBaseline;
    float* energy;
    float* energyBaseline;
    float* lastCritical;
    int32_t* trustLevel;
    int32_t* energyLevel;
    float* timer;
};

// Moves value one step towards baseline, but leaves it alone once the gap is 0.0055 or less. With
// baseline 0.9 and step 0.01, 0.2 becomes 0.21, while 0.896 stays as it is.
void Drift(float& value, float baseline, float step) {
    if (std::fabs(value - baseline) <= 0.0055f) {
        return;
    }
    // The clamp stops an overshoot: 0.89 with a step of 0.05 would reach 0.94, and is held at the
    // baseline 0.9.
    value = value > baseline ? std::max(value - step, baseline) : std::min(value + step, baseline);
}

void BM_HeldFloatsFrame100Animals(benchmark::State& state) {
    // Sized once and not resized later, because the animals keep addresses of its elements.
    std::vector<HeldValues> values(kAnimals);
    std::vector<HeldAnimal> animals;
    animals.reserve(kAnimals);
    for (HeldValues& v : values) {
        animals.emplace_back(v);
    }
    const float dt = 0.033f;
    for (auto _ : state) {
        for (HeldAnimal& a : animals) {
            Drift(*a.trust, *a.trustBaseline, dt * 0.0001f);
            // Trust up to 0.3 gives level 0, up to 0.7 level 1, and above that level 2; the
            // starting 0.2 gives 0.
            const int32_t trustLevel = *a.trust <= 0.3f ? 0 : (*a.trust <= 0.7f ? 1 : 2);
            *a.trustLevel = trustLevel;
            *a.timer -= dt;
            // At 0.033 a frame, a timer of 10 runs out on the 304th frame and starts again from
            // 10.
            if (*a.timer <= 0.0f) {
                *a.timer = 10.0f;
            }
            Drift(*a.energy, *a.energyBaseline, dt * 0.0001f);
            *a.energyLevel = *a.energy > 0.5f && *a.energy <= 1.0f ? 1 : 0;
            // Index 0 is hunger, which drifts to 0.9; play and rest drift to 0.8. These match the
            // primary and secondary baselines in kTuning.
            Drift(*a.needs[0], 0.9f, dt * 0.0001f);
            Drift(*a.needs[1], 0.8f, dt * 0.0001f);
            Drift(*a.needs[2], 0.8f, dt * 0.0001f);
            *a.lastCritical = *a.needs[0];
        }
        // A compiler barrier on memory, so that a frame's stores are not simply merged into the
        // next iteration's.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAnimals);
}
BENCHMARK(BM_HeldFloatsFrame100Animals);

} // namespace

BENCHMARK_MAIN();
