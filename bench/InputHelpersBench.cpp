// The interaction dispatch on an entity with 20 responses against finding and running the
// response directly (the floor), and the lock-on cycle over 200 animals against sorting the
// same pairs with std::sort (the floor). Each reports its min and median over five runs.
#include "core/refs/KRIntrusivePointer.h"
#include "input/helpers/InteractableTest.h"
#include "input/helpers/LockOnSearch.h"
#include "properties/InteractionResponseList.h"
#include "properties/KRPropertyMap.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kResponses = 20;
constexpr int kAnimals = 200;

// min_element returns the end iterator for an empty list, so at least one value is needed; the
// five repetitions supply five.
double MinOf(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

// Does no work beyond counting, so what remains in the timings is the search and dispatch around
// it.
class CountingOperator final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer&) override {
        benchmark::DoNotOptimize(++runs);
        return true;
    }
    int64_t runs = 0;
};

// An entity map whose last response answers the asked type.
struct Responder {
    Responder() {
        KRIntrusivePointer<InteractionResponseList> list(new InteractionResponseList());
        // Registers Type0 to Type19, all sharing one operator. The asked type comes last, so a
        // search from the front passes 19 other responses first.
        for (int i = 0; i < kResponses; ++i) {
            KRIntrusivePointer<KRPropertyMap> response(new KRPropertyMap());
            response->Set(StringToken("general"), OperatorObjectValue::MakeHandle(op.Get()));
            list->Add(StringToken(("Type" + std::to_string(i)).c_str()), response.Get());
        }
        entity->Set(StringToken("Interactable"), MakeInteractableValue(list.Get()));
        responses = list;
    }
    KRIntrusivePointer<CountingOperator> op{new CountingOperator()};
    KRIntrusivePointer<KRPropertyMap> entity{new KRPropertyMap()};
    KRIntrusivePointer<KRPropertyMap> parameters{new KRPropertyMap()};
    KRIntrusivePointer<InteractionResponseList> responses;
    // Has to stay the name of the last response, numbered kResponses - 1. With a smaller count
    // nothing would match and the floor below would have no response to execute.
    StringToken type{"Type19"};
};

void BM_InteractableTestEvaluate(benchmark::State& state) {
    Responder r;
    InteractableTest test(StringToken("general"), 0, nullptr);
    for (auto _ : state) {
        benchmark::DoNotOptimize(test.Evaluate(*r.entity, 7, r.type, *r.parameters));
    }
}

void BM_FindWithKeyExecuteFloor(benchmark::State& state) {
    Responder r;
    const StringToken mode("general");
    for (auto _ : state) {
        const InteractionResponse* found = r.responses->FindWithKey(r.type, mode);
        benchmark::DoNotOptimize(found->Execute(*r.entity, mode, 0, r.parameters.Get()));
    }
}

std::vector<KRIntrusivePointer<Entity>> Animals() {
    std::vector<KRIntrusivePointer<Entity>> animals;
    for (int i = 0; i < kAnimals; ++i) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), static_cast<uint32_t>(i + 1));
        KRPropertyMap::SetBool(*map, StringToken("CameraTracking"), true);
        animals.emplace_back(new Entity(map.Get()));
        // Steps of about 137.5 degrees place the animals on a circle of radius 20: number 0 at
        // (20, 0) and number 1 near (-14.7, 13.5) in x and z. Successive animals are far apart in
        // angle, so the search and the sort both get unsorted input.
        const float angle = static_cast<float>(i) * 2.39996f;
        animals.back()->SetPosition(std::cos(angle) * 20.0f, 0.0f, std::sin(angle) * 20.0f);
    }
    return animals;
}

void BM_LockOnCycle(benchmark::State& state) {
    const auto animals = Animals();
    for (auto _ : state) {
        // Each iteration builds a fresh search, shows it all 200 animals and calls Next once, so
        // construction is part of the time.
        TrackingCycleSearch search(Vector3(), Vector3(0.0f, 0.0f, -1.0f), 1, animals[17].Get());
        for (const auto& animal : animals) {
            search.Visit(animal.Get());
        }
        benchmark::DoNotOptimize(search.Next());
    }
    state.SetItemsProcessed(state.iterations() * kAnimals);
}

void BM_SortPairsFloor(benchmark::State& state) {
    const auto animals = Animals();
    std::vector<std::pair<float, Entity*>> scored;
    // The pseudo-angles are worked out before the loop, so the floor times only the copy and the
    // sort.
    for (const auto& animal : animals) {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        animal->GetPosition(x, y, z);
        scored.emplace_back(TrackingPseudoAngle(Vector3(), Vector3(0.0f, 0.0f, -1.0f), {x, y, z}),
                            animal.Get());
    }
    std::vector<std::pair<float, Entity*>> pairs;
    pairs.reserve(scored.size());
    for (auto _ : state) {
        // Sorting is in place, so each iteration starts again from the unsorted list; otherwise
        // every pass after the first would sort sorted data. The reserve above keeps this copy
        // from allocating.
        pairs = scored;
        // Pairs compare by angle first and by entity address when two angles are equal.
        std::sort(pairs.begin(), pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
    state.SetItemsProcessed(state.iterations() * kAnimals);
}

} // namespace

// With five repetitions the library reports its usual aggregates, among them the median, and MinOf
// adds the fastest run.
BENCHMARK(BM_InteractableTestEvaluate)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_FindWithKeyExecuteFloor)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_LockOnCycle)->Repetitions(5)->ComputeStatistics("min", MinOf);
BENCHMARK(BM_SortPairsFloor)->Repetitions(5)->ComputeStatistics("min", MinOf);

BENCHMARK_MAIN();
