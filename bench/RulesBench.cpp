// Data-built comparisons against a hand-written loop over the same values: 1,000 typical
// comparisons (variable-table floats and bools with value tests, game-state ints, perception
// distances, small groups) evaluated per frame, and the allocations one frame makes.

#include "../tests/properties/rules/RuleDoubles.h"
#include "CountingAllocator.h"

#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleComparisons.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace rule_test;

constexpr int kAnimals = 100;
// Has to equal the number of Add calls per animal in Frame. Only the hand-written benchmark's
// counter uses it; the data-built one reports the real size of its list.
constexpr int kPerAnimal = 10;
constexpr int kFood = 3;

// One animal: its entity, variable table and perception container.
struct Animal {
    KRPropertyMapPointer table{new KRPropertyMap()};
    KRIntrusivePointer<TestPerceptionContainer> container{new TestPerceptionContainer()};
    EntityHandle entity;
};

// Both benchmarks build this same state, so they read equal values from equally large maps. The
// world is declared first and therefore destroyed last, after the comparisons made from its
// services.
struct Frame {
    RuleWorld world;
    std::vector<Animal> animals;
    std::vector<std::unique_ptr<IComparison>> comparisons;

    Frame() : animals(kAnimals) {
        // Has to come before the first Add, which creates comparisons by their registered number.
        RegisterPropertyComparisons(world.comparisons, world.Services());
        KRPropertyMap& global = world.sources.Map(0);
        // Each score holds its own number, so Score4 equals 4 and Score9 passes a test for at
        // least 3.
        for (int i = 0; i < 16; ++i) {
            KRPropertyMap::SetInt(global, StringToken(("Score" + std::to_string(i)).c_str()), i);
        }
        for (int a = 0; a < kAnimals; ++a) {
            Animal& animal = animals[a];
            animal.entity = world.entities.Add(100 + a);
            // A comparison is given only the entity, so the container is published there as a
            // property; the Animal keeps its own reference to it.
            world.entities.Of(100 + a).Set(
                "PerceptionInfoContainer",
                PerceptionContainerValue::MakeHandle(animal.container.Get()));
            // Each variable holds its own index. The tests read only 3, 5, 8, 11 and 17; the rest,
            // with the two bools below, fill the table to 22 keys for the lookups to search.
            for (int v = 0; v < 20; ++v) {
                KRPropertyMap::SetFloat(*animal.table,
                                        StringToken(("Var" + std::to_string(v)).c_str()),
                                        static_cast<float>(v));
            }
            // Over 100 animals this makes 50 hungry and 34 tired.
            KRPropertyMap::SetBool(*animal.table, "Hungry", a % 2 == 0);
            KRPropertyMap::SetBool(*animal.table, "Tired", a % 3 == 0);
            // Distances run from 0 to 6, so 44 of the 100 animals are nearer than the 3.0 tested
            // below.
            animal.container->Fill(kFood).distance = static_cast<float>(a % 7);
            Add(animal, 17, [](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "VariableToTest", "Var3");
                KRPropertyMap::SetFloat(d, "TestValueFloat", 2.0f);
                KRPropertyMap::SetInt(d, "ArithmeticTestType", 4);
                KRPropertyMap::SetBool(d, "ThresholdTest", true);
            });
            Add(animal, 17, [](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "VariableToTest", "Var11");
                KRPropertyMap::SetFloat(d, "TestValueFloat", 11.0f);
            });
            // Compares two variables instead of a variable and a constant: 17 is not less than 5,
            // so this one fails for each animal.
            Add(animal, 17, [](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "VariableToTest", "Var17");
                KRPropertyMap::SetStringTokenValue(d, "TestValueName", "Var5");
                KRPropertyMap::SetInt(d, "ArithmeticTestType", 0);
            });
            Add(animal, 16, [](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "VariableToTest", "Hungry");
                KRPropertyMap::SetBool(d, "TestValueBool", true);
            });
            Add(animal, 16, [](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "VariableToTest", "Tired");
                KRPropertyMap::SetBool(d, "TestValueBool", true);
                KRPropertyMap::SetBool(d, "ThresholdTest", true);
            });
            Add(animal, 1, [](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "PropertyKey", "Score4");
                KRPropertyMap::SetInt(d, "IntValue", 4);
            });
            Add(animal, 1, [](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "PropertyKey", "Score9");
                KRPropertyMap::SetInt(d, "IntValue", 3);
                KRPropertyMap::SetInt(d, "ArithmeticTestType", 3);
            });
            Add(animal, 24, [](KRPropertyMap& d) {
                KRPropertyMap::SetInt(d, "PerceptionInfoType", kFood);
                KRPropertyMap::SetFloat(d, "TestValueFloat", 3.0f);
                KRPropertyMap::SetInt(d, "ArithmeticTestType", 0);
            });
            Add(animal, 23, [](KRPropertyMap& d) {
                KRPropertyMap::SetInt(d, "PerceptionInfoType", kFood);
                KRPropertyMap::SetBool(d, "TestValueBool", true);
            });
            // A group of two tests in one comparison. The child maps carry neither entity nor
            // variable table; those are set only on the outer map, by Add.
            Add(animal, 9, [](KRPropertyMap& d) {
                KRPropertyMapPointer first(new KRPropertyMap());
                KRPropertyMap::SetInt(*first, "ComparisonType", 16);
                KRPropertyMap::SetStringTokenValue(*first, "VariableToTest", "Hungry");
                KRPropertyMap::SetBool(*first, "TestValueBool", true);
                KRPropertyMapPointer second(new KRPropertyMap());
                KRPropertyMap::SetInt(*second, "ComparisonType", 17);
                KRPropertyMap::SetStringTokenValue(*second, "VariableToTest", "Var8");
                KRPropertyMap::SetFloat(*second, "TestValueFloat", 5.0f);
                KRPropertyMap::SetInt(*second, "ArithmeticTestType", 3);
                KRPropertyMap::SetObject(d, "ComparisonList", VectorOf({first, second}).Get());
            });
        }
    }

    // Sets what the tests share, then lets fill add the rest. Comparisons are appended animal by
    // animal, so evaluating the list visits the tables in the same order as the hand-written loop.
    template <class Fill>
    void Add(const Animal& animal, int32_t id, Fill fill) {
        KRPropertyMapPointer d(new KRPropertyMap());
        KRPropertyMap::SetInt(*d, "ComparisonType", id);
        KRPropertyMap::SetEntityHandle(*d, "TransientEntityHandle", animal.entity);
        KRPropertyMap::SetVariableTable(*d, "VariableTable", animal.table.Get());
        fill(*d);
        comparisons.push_back(world.comparisons.Create(*d));
    }
};

// The same ten tests per animal written out by hand, reading the same maps by the same keys.
struct HandWritten {
    // The tokens are built once with the object, before timing starts, so Run pays for the lookups
    // but not for making keys.
    StringToken var3{"Var3"}, var11{"Var11"}, var17{"Var17"}, var5{"Var5"}, var8{"Var8"};
    StringToken hungry{"Hungry"}, tired{"Tired"}, score4{"Score4"}, score9{"Score9"};
    // Starting at 0 and false makes a value that already passes on the first frame count as a
    // crossing then.
    std::vector<float> lastVar3 = std::vector<float>(kAnimals, 0.0f);
    std::vector<bool> lastTired = std::vector<bool>(kAnimals, false);
    std::vector<bool> lastExists = std::vector<bool>(kAnimals, false);

    // A null default makes a missing key come back as null, which is read as 0.
    static float F(const IKRPropertyContainer& m, const StringToken& k) {
        const float* v = m.GetValueOrDefault<float>(k, nullptr);
        return v != nullptr ? *v : 0.0f;
    }
    static bool B(const IKRPropertyContainer& m, const StringToken& k) {
        const bool* v = m.GetValueOrDefault<bool>(k, nullptr);
        return v != nullptr && *v;
    }

    // Returns how many tests pass. With the values set by Frame that is 678 on the first run and
    // 544 on later ones, because the 100 Var3 crossings and the 34 Tired ones happen only once.
    int Run(Frame& frame) {
        int count = 0;
        KRIntrusivePointer<IKRPropertyContainer> global = frame.world.sources.GetDataSource(0);
        for (int a = 0; a < kAnimals; ++a) {
            const KRPropertyMap& t = *frame.animals[a].table;
            const float v3 = F(t, var3);
            // Passes only on the frame where the value rises above 2. The old value must be
            // compared before it is overwritten on the next line, or the test could not pass.
            count += v3 > 2.0f && lastVar3[a] <= 2.0f;
            lastVar3[a] = v3;
            // Equality with a tolerance: 11.005 would pass, 11.006 would not.
            count += std::fabs(F(t, var11) - 11.0f) <= 0.0055f;
            count += F(t, var17) < F(t, var5);
            count += B(t, hungry);
            const bool tiredNow = B(t, tired);
            count += tiredNow && !lastTired[a];
            lastTired[a] = tiredNow;
            const int32_t* s4 = global->GetValueOrDefault<int32_t>(score4, nullptr);
            count += (s4 != nullptr ? *s4 : 0) == 4;
            const int32_t* s9 = global->GetValueOrDefault<int32_t>(score9, nullptr);
            count += (s9 != nullptr ? *s9 : 0) >= 3;
            // One search serves both perception tests; the distance test checks for null before it
            // reads.
            PerceptionInfo* info = frame.animals[a].container->Find(kFood);
            count += info != nullptr && info->distance < 3.0f;
            count += info != nullptr;
            // Var8 is looked up only for hungry animals, so half of them skip that read.
            count += B(t, hungry) && F(t, var8) >= 5.0f;
        }
        return count;
    }
};

void BM_DataBuiltComparisons(benchmark::State& state) {
    Frame frame;
    uint32_t now = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        // The clock moves on before the evaluation, so the first frame is at 16 and no frame
        // repeats the time of the one before.
        frame.world.clock.Set(now += 16, 0.016f);
        // Taking the difference around the evaluation alone leaves out what building the Frame
        // allocated.
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        int count = 0;
        for (const auto& comparison : frame.comparisons) {
            // The results are summed and the sum is handed to DoNotOptimize below, so the
            // evaluations cannot be dropped as unused.
            count += comparison->Evaluate();
        }
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(count);
    }
    state.counters["comparisons"] = static_cast<double>(frame.comparisons.size());
    // An average over all frames: 100 allocations made only on the first of 1,000 frames would
    // show as 0.1.
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DataBuiltComparisons);

void BM_HandWrittenLoop(benchmark::State& state) {
    Frame frame;
    // Lives outside the loop because its last values must carry over from frame to frame; made
    // anew each time, it would count the Var3 and Tired crossings on each frame.
    HandWritten hand;
    uint32_t now = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        frame.world.clock.Set(now += 16, 0.016f);
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(hand.Run(frame));
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["comparisons"] = kAnimals * kPerAnimal;
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_HandWrittenLoop);

} // namespace

BENCHMARK_MAIN();
