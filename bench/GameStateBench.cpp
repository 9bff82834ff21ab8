// One frame of game-task bookkeeping: 1,000 messages run through data-built game-state
// operators (500 int messages adding hearts, 500 map messages checking a list) and 5,000 mixed
// comparisons read the state they wrote, against the same work written out by hand over the
// same maps; with the allocations one frame makes.

#include "../tests/properties/rules/RuleDoubles.h"
#include "CountingAllocator.h"

#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "messages/gamestate/GameStateOperators.h"
#include "messages/gamestate/GameStateWatches.h"
#include "messages/gamestate/OperatorContext.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/RuleComparisons.h"
#include "properties/schema/PropertyKeySchema.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace {

using namespace rule_test;

// Key of the one operator set in `sources`. The comparisons name it as their data source and
// HandWritten::Run fetches its state map by it, so both benchmarks work on the same kind of state.
constexpr int32_t kSource = 3;
constexpr int32_t kGiftMessage = 9001;
constexpr int32_t kMealMessage = 9002;
// Two message kinds and five comparison kinds use these counts, giving 2 * 500 messages and 5 *
// 1000 comparisons a frame. Report derives its counters from the same constants.
constexpr int kMessagesPerKind = 500;
constexpr int kComparisonsPerKind = 1000;

KRPropertyMapPointer Map() {
    return KRPropertyMapPointer(new KRPropertyMap());
}

KRPropertyMapPointer Component(int32_t type) {
    KRPropertyMapPointer d = Map();
    KRPropertyMap::SetInt(*d, "OperatorComponentType", type);
    return d;
}

// Describes a counter step on property `key`. With an incrementKey the amount comes from that
// property of the message, so Hearts passes 0 as its fixed increment; with nullptr the fixed
// increment applies. The bounds 0 and 1000000000 are the ones HandWritten::Run clamps Hearts to.
KRPropertyMapPointer Add(const char* key, int32_t increment, const char* incrementKey) {
    KRPropertyMapPointer d = Component(7);
    KRPropertyMap::SetStringTokenValue(*d, "PropertyKey", key);
    KRPropertyMap::SetInt(*d, "IntValue", increment);
    KRPropertyMap::SetInt(*d, "MinValueInt", 0);
    KRPropertyMap::SetInt(*d, "MaxValueInt", 1000000000);
    if (incrementKey != nullptr) {
        KRPropertyMap::SetStringTokenValue(*d, "IncrementKey", incrementKey);
    }
    return d;
}

// Children keep the order of the list, which matters where a test has to stand before the step it
// guards.
KRPropertyMapPointer Group(int32_t type, std::initializer_list<KRPropertyMapPointer> children) {
    KRPropertyMapPointer d = Component(type);
    KRPropertyMap::SetObject(*d, "OperatorComponents", VectorOf(children).Get());
    return d;
}

KRPropertyMapPointer Operator(int32_t kind, int32_t message, const KRPropertyMapPointer& program) {
    KRPropertyMapPointer d = Map();
    KRPropertyMap::SetInt(*d, "GameStateOperatorType", kind);
    KRPropertyMap::SetUnsignedIntValue(*d, "MessageTypeId", static_cast<uint32_t>(message));
    KRPropertyMap::SetMapValue(*d, "OperatorComponent", program.Get());
    return d;
}

// Owns everything one benchmark needs. Members are destroyed in reverse order, so the comparisons
// and the operator set in `sources` go before the tracker and bus they were built with. The
// constructor hands out addresses of members, so a Frame has to stay where it was built.
struct Frame {
    KRMessageManager bus;
    NullGameStateTracker tracker;
    PropertyKeySchema schema;
    DataSourceRegistry sources;
    OperatorComponentRegistry components;
    GameStateOperatorRegistry operators;
    RuleWorld world;
    std::vector<std::unique_ptr<IComparison>> comparisons;
    KRPropertyMapPointer apple = Map();
    KRPropertyMapPointer rock = Map();

    Frame() {
        // Both registries are filled before CreateEmpty below, which builds the operators from the
        // definition through them.
        OperatorComponentServices services{&schema, &sources, nullptr};
        RegisterOperatorComponentFactories(components, services);
        RegisterGameStateOperatorFactories(operators, &bus, components);

        KRPropertyMapPointer compare = Component(10);
        KRPropertyMap::SetStringTokenValue(*compare, "PropertyKey", "IntValue");
        KRPropertyMap::SetInt(*compare, "IntValue", 3);
        KRPropertyMap::SetInt(*compare, "ArithmeticTestType", 4);
        KRPropertyMapPointer has = Component(21);
        KRPropertyMap::SetStringTokenValue(*has, "PropertyKey", "Food");
        KRPropertyMapPointer check = Component(4);
        KRPropertyMap::SetStringTokenValue(*check, "PropertyKey", "Food");
        KRPropertyMap::SetStringTokenValue(*check, "ListKey", "Favourites");
        KRPropertyMapPointer definition = Map();
        // A gift always adds its IntValue to Hearts, while the inner group adds to BigGifts when
        // the value is above 3: a gift of 5 gives Hearts +5 and BigGifts +1, a gift of 2 gives
        // Hearts +2 alone. A meal counts when it has a Food and that food is in Favourites, so the
        // two tests stand before the Add.
        KRPropertyMap::SetObject(
            *definition, "GameStateOperators",
            VectorOf({Operator(4, kGiftMessage,
                               Group(23, {Add("Hearts", 0, "IntValue"),
                                          Group(1, {compare, Add("BigGifts", 1, nullptr)})})),
                      Operator(1, kMealMessage,
                               Group(1, {has, check, Add("FavouriteMeals", 1, nullptr)}))})
                .Get());
        GameStateOperatorSetFactory factory(&tracker, operators);
        std::unique_ptr<GameStateOperatorSet> set = factory.CreateEmpty(kSource, *definition);
        KRIntrusivePointer<KRPropertyVector> favourites(new KRPropertyVector());
        // Apple stands last, so the hand-written search goes through five entries for an apple,
        // which matches, and five for a rock, which does not.
        for (const char* food : {"Fish", "Carrot", "Nut", "Berry", "Apple"}) {
            favourites->AppendValue(5, MakeStringTokenValue(StringToken(food)));
        }
        // The list and the mood are set before the set is moved into `sources`, since `set` is
        // empty after that. Nothing in a frame changes them.
        set->SetList(StringToken("Favourites"), favourites.Get());
        set->SetFloat(StringToken("Mood"), 0.5f);
        sources.Set(kSource, std::move(set));
        KRPropertyMap::SetStringToken(*apple, "Food", "Apple");
        KRPropertyMap::SetStringToken(*rock, "Food", "Rock");

        RuleServices rules = world.Services();
        // The data sources are put into the services before the comparisons are registered with
        // them, and registration comes before the first Create in the loop below.
        rules.dataSources = &sources;
        RegisterPropertyComparisons(world.comparisons, rules);
        for (int i = 0; i < kComparisonsPerKind; ++i) {
            // Hearts > i * 100. One frame adds 1494 hearts (71 full rounds of 0 to 6 make 1491,
            // the last three gifts 3), so after the first frame i = 0 to 14 pass, and from the
            // 67th frame on the whole thousand does.
            comparisons.push_back(Comparison(1, [i](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "PropertyKey", "Hearts");
                KRPropertyMap::SetInt(d, "IntValue", i * 100);
                KRPropertyMap::SetInt(d, "ArithmeticTestType", 4);
            }));
            // Mood < (i % 10) / 10. Mood stays 0.5, so the remainders 6 to 9 pass, 400 of the
            // 1000; remainder 5 is equal and fails.
            comparisons.push_back(Comparison(2, [i](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "PropertyKey", "Mood");
                KRPropertyMap::SetFloat(d, "FloatValue", static_cast<float>(i % 10) / 10);
                KRPropertyMap::SetInt(d, "ArithmeticTestType", 0);
            }));
            // BigGifts >= FavouriteMeals, two properties of the same set. A frame adds 213 to the
            // first and 250 to the second, so this fails after every frame.
            comparisons.push_back(Comparison(13, [](KRPropertyMap& d) {
                KRPropertyMap::SetStringTokenValue(d, "LeftHandSideKey", "BigGifts");
                KRPropertyMap::SetStringTokenValue(d, "RightHandSideKey", "FavouriteMeals");
                KRPropertyMap::SetInt(d, "ArithmeticTestType", 3);
            }));
            comparisons.push_back(Comparison(8, [i](KRPropertyMap& d) {
                KRPropertyMap::SetUnsignedIntValue(d, "TimeInMs", static_cast<uint32_t>(i * 10));
            }));
            // A comparison holding two others. The hand-written loop stands for the pair with the
            // first one's test, FavouriteMeals >= i, which after one frame holds for i = 0 to 250.
            comparisons.push_back(Comparison(9, [i](KRPropertyMap& d) {
                KRPropertyMapPointer first = Map();
                KRPropertyMap::SetInt(*first, "ComparisonType", 1);
                KRPropertyMap::SetInt(*first, "DataSource", kSource);
                KRPropertyMap::SetStringTokenValue(*first, "PropertyKey", "FavouriteMeals");
                KRPropertyMap::SetInt(*first, "IntValue", i);
                KRPropertyMap::SetInt(*first, "ArithmeticTestType", 3);
                KRPropertyMapPointer second = Map();
                KRPropertyMap::SetInt(*second, "ComparisonType", 6);
                KRPropertyMap::SetObject(d, "ComparisonList", VectorOf({first, second}).Get());
            }));
        }
    }

    // Fills in the type and both data sources, lets `fill` add or replace keys, then has the
    // registry build the comparison. `fill` has to run before Create, which reads the finished
    // map.
    template <class Fill>
    std::unique_ptr<IComparison> Comparison(int32_t type, Fill fill) {
        KRPropertyMapPointer d = Map();
        KRPropertyMap::SetInt(*d, "ComparisonType", type);
        KRPropertyMap::SetInt(*d, "DataSource", kSource);
        KRPropertyMap::SetInt(*d, "SecondDataSource", kSource);
        fill(*d);
        return world.comparisons.Create(*d);
    }

    // Sends gifts and meals alternately, with gift values running 0 to 6 and apples on even i. The
    // messages live on the stack, so each takes a reference of its own first: references taken and
    // dropped during Send then cannot bring the count to zero.
    int RunOperators() {
        for (int i = 0; i < kMessagesPerKind; ++i) {
            IntMessage gift(kGiftMessage, i % 7);
            gift.AddRef();
            bus.Send(&gift);
            KRPropertyMapMessage meal(kMealMessage, i % 2 == 0 ? apple.Get() : rock.Get());
            meal.AddRef();
            bus.Send(&meal);
        }
        return 0;
    }

    // Adds up the results so that the caller has one value to keep alive. The pointers are used
    // without a null test, so the registry must have built a comparison for each type the
    // constructor asked for.
    int RunComparisons() {
        int count = 0;
        for (const auto& comparison : comparisons) {
            count += comparison->Evaluate();
        }
        return count;
    }
};

// The same frame by hand: the same maps, keys and tests, no operators, no bus.
struct HandWritten {
    // The tokens are made once, before the timed loop, so the loop pays for map access and not for
    // building keys.
    StringToken hearts{"Hearts"}, big{"BigGifts"}, meals{"FavouriteMeals"}, food{"Food"};
    StringToken favourites{"Favourites"}, mood{"Mood"};

    // A missing key reads as 0, so counters need no first value.
    static int32_t I(const IKRPropertyContainer& m, const StringToken& k) {
        const int32_t* v = m.GetValueOrDefault<int32_t>(k, nullptr);
        return v != nullptr ? *v : 0;
    }

    int Run(Frame& frame) {
        KRPropertyMapPointer state = frame.sources.GetStateMap(kSource);
        for (int i = 0; i < kMessagesPerKind; ++i) {
            const int32_t value = i % 7;
            // The sum is formed before the clamp and cannot overflow: it is at most 1000000000 +
            // 6, well inside int32_t.
            KRPropertyMap::SetInt(*state, hearts,
                                  std::clamp(I(*state, hearts) + value, 0, 1000000000));
            if (value > 3) {
                KRPropertyMap::SetInt(*state, big, I(*state, big) + 1);
            }
            const KRPropertyMap& meal = i % 2 == 0 ? *frame.apple : *frame.rock;
            const KRPropertyValueRef* eaten = meal.Get(food);
            KRIntrusivePointer<KRPropertyVector> list;
            // The list is fetched anew for each meal. `eaten` is used without a null test because
            // the Frame constructor gives both meals a Food.
            if (eaten->HasValue() && KRPropertyMap::GetObjectRef(*state, favourites, list)) {
                for (int32_t e = 0; e < list->Count(); ++e) {
                    if (!HoldersDiffer(list->HolderAt(e), eaten)) {
                        KRPropertyMap::SetInt(*state, meals, I(*state, meals) + 1);
                        // Stops at the first match, so a food listed twice would still count once.
                        break;
                    }
                }
            }
        }
        int count = 0;
        const uint32_t now = frame.world.clock.GetRunningMilliseconds();
        for (int i = 0; i < kComparisonsPerKind; ++i) {
            // Each test adds 0 or 1, in the order in which the constructor builds the five kinds.
            // The operators have to have matching tests, or the two benchmarks stop doing the same
            // work.
            count += I(*state, hearts) > i * 100;
            const float* m = state->GetValueOrDefault<float>(mood, nullptr);
            count += (m != nullptr ? *m : 0.0f) < static_cast<float>(i % 10) / 10;
            count += I(*state, big) >= I(*state, meals);
            count += now > static_cast<uint32_t>(i * 10);
            count += I(*state, meals) >= i;
        }
        return count;
    }
};

void Report(benchmark::State& state, int64_t allocations) {
    state.counters["messages"] = 2 * kMessagesPerKind;
    state.counters["comparisons"] = 5 * kComparisonsPerKind;
    // Divided here because a plain counter is reported as it stands. Called after the timed loop,
    // when iterations() is the number of frames run.
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_DataBuiltGameState(benchmark::State& state) {
    Frame frame;
    uint32_t now = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        // Moves the clock 16 ms a frame, so the time tests change outcome as the run goes on. It
        // stands before the first counter read, which keeps its allocations out of the count,
        // though its time is measured.
        frame.world.clock.Set(now += 16, 0.016f);
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        frame.RunOperators();
        benchmark::DoNotOptimize(frame.RunComparisons());
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    Report(state, allocations);
}
BENCHMARK(BM_DataBuiltGameState);

void BM_HandWrittenGameState(benchmark::State& state) {
    // A fresh Frame, so the counters start from the same state as in the data-built run. Its
    // operators and comparisons are built but not run here.
    Frame frame;
    HandWritten hand;
    uint32_t now = 0;
    int64_t allocations = 0;
    for (auto _ : state) {
        frame.world.clock.Set(now += 16, 0.016f);
        const int64_t before = g_allocations.load(std::memory_order_relaxed);
        benchmark::DoNotOptimize(hand.Run(frame));
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
    }
    Report(state, allocations);
}
BENCHMARK(BM_HandWrittenGameState);

} // namespace

BENCHMARK_MAIN();
