// Data-written rules beside their floors: a 20-rule comparison-action list (three comparisons
// and two actions a rule, exclusive and not) against a hand-written loop over the same
// objects; and the behaviour-state controller's frame over 40 named states, 10 of them active,
// against the graph's marking of the same tree alone.
#include "../tests/properties/rules/RuleDoubles.h"

#include "ai/rules/ComparisonActionList.h"
#include "ai/rules/ComparisonActionListBuilder.h"
#include "ai/states/BehaviorStateController.h"
#include "ai/states/BehaviorStateFactories.h"
#include "animation/character/BehaviorCharacter.h"
#include "animation/component/AnimalBehaviorComponent.h"
#include "animation/component/NamedNodeTree.h"
#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Nodes.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IAction.h"
#include "properties/rules/IComparison.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleActions.h"
#include "properties/rules/RuleComparisons.h"
#include "tests/animation/SampleDataAssets.h"
#include "world/Entity.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace rule_test;

// Shared by RuleList and RuleFrame, which must agree on it: one writes a rule for each "Var<i>"
// and the other puts the value of each "Var<i>" on the table, so i runs from 0 to 19 in both.
constexpr int kRules = 20;

// Reported beside the median with repetitions.
double Fastest(const std::vector<double>& runs) {
    // The iterator is dereferenced without a check, so runs must hold at least one value.
    return *std::min_element(runs.begin(), runs.end());
}

void AppendMap(KRPropertyVector& list, IKRPropertyContainer* map) {
    // The type tag and the wrapper class have to match: a map goes in as PropertyMap with a
    // MapPropertyValue, and a nested vector, further down, as PropertyVector with a
    // VectorPropertyValue.
    list.AppendValue(KRPropertyType::PropertyMap,
                     KRPropertyValueRef::Make(new MapPropertyValue(map)));
}

// Builds the small maps that describe one comparison or one action. Just the int entries fit here;
// callers add tokens, floats and bools to the returned map afterwards.
KRPropertyMapPointer IntMap(std::initializer_list<std::pair<const char*, int32_t>> ints) {
    KRPropertyMapPointer map(new KRPropertyMap());
    for (const auto& [key, value] : ints) {
        KRPropertyMap::SetInt(*map, key, value);
    }
    return map;
}

// Rule i: "Var<i>" above 0.5 (only the last rule's is), "Hungry" true, a game-state int;
// then a float set and a bool set on the table.
KRPropertyMapPointer RuleList(bool exclusive) {
    // The outer vector holds one inner vector per rule, in rule order. That order matters when the
    // list is exclusive, since an earlier rule that passes ends the pass.
    KRIntrusivePointer<KRPropertyVector> pairs(new KRPropertyVector());
    for (int i = 0; i < kRules; ++i) {
        KRIntrusivePointer<KRPropertyVector> group(new KRPropertyVector());
        // The int entries pick the kind of comparison, and the entries added below give its
        // operands. This is the one comparison whose outcome differs between rules, because its
        // variable name carries the rule's index, "Var0" to "Var19".
        KRPropertyMapPointer number = IntMap({{"ComparisonType", 17}, {"ArithmeticTestType", 4}});
        KRPropertyMap::SetStringTokenValue(*number, "VariableToTest",
                                           StringToken(("Var" + std::to_string(i)).c_str()));
        KRPropertyMap::SetFloat(*number, "TestValueFloat", 0.5f);
        KRPropertyMapPointer flag = IntMap({{"ComparisonType", 16}});
        KRPropertyMap::SetStringTokenValue(*flag, "VariableToTest", "Hungry");
        KRPropertyMap::SetBool(*flag, "TestValueBool", true);
        // Reads the int that RuleFrame stores under the same key in the source map with index 0.
        // Both sides hold 4, so this comparison does not tell the rules apart.
        KRPropertyMapPointer score = IntMap({{"ComparisonType", 1}, {"IntValue", 4}});
        KRPropertyMap::SetStringTokenValue(*score, "PropertyKey", "Score4");
        // The two actions write "Done" and "Ran", which none of the comparisons reads. Running a
        // rule therefore leaves the inputs of the next evaluation as they were, and repeated
        // passes do equal work.
        KRPropertyMapPointer setFloat = IntMap({{"ActionType", 2}});
        KRPropertyMap::SetStringTokenValue(*setFloat, "VarToSet", "Done");
        KRPropertyMap::SetFloat(*setFloat, "VarValueFloat", 1.0f);
        KRPropertyMapPointer setBool = IntMap({{"ActionType", 1}});
        KRPropertyMap::SetStringTokenValue(*setBool, "VarToSet", "Ran");
        KRPropertyMap::SetBool(*setBool, "VarValueBool", true);
        // Comparisons and actions share one flat vector. Each map is marked by the key it carries,
        // "ComparisonType" or "ActionType", not by a separate list for each kind.
        for (const auto& map : {number, flag, score, setFloat, setBool}) {
            AppendMap(*group, map.Get());
        }
        pairs->AppendValue(KRPropertyType::PropertyVector,
                           KRPropertyValueRef::Make(new VectorPropertyValue(group.Get())));
    }
    KRPropertyMapPointer description(new KRPropertyMap());
    KRPropertyMap::SetObject(*description, "ComparisonActionPairs", pairs.Get());
    // The flag belongs to the whole list, not to a single rule, so it sits beside the pairs in the
    // outer map.
    KRPropertyMap::SetBool(*description, "Exclusive", exclusive);
    return description;
}

// Holds a built rule list together with the world it reads and writes. The list is declared after
// the world, so it is destroyed first, while the registries and the table still exist.
struct RuleFrame {
    RuleWorld world;
    std::unique_ptr<ComparisonActionList> list;

    explicit RuleFrame(bool exclusive) {
        // The registries are filled before Build runs, because the builder is given pointers to
        // them and has to turn the type numbers in the description into comparison and action
        // objects.
        RegisterPropertyComparisons(world.comparisons, world.Services());
        RegisterPropertyActions(world.actions, world.Services());
        KRPropertyMap::SetInt(world.sources.Map(0), "Score4", 4);
        for (int i = 0; i < kRules; ++i) {
            // With twenty rules, "Var0" to "Var18" get 0.0 and fail the test against 0.5, and
            // "Var19" gets 1.0 and passes. The passing rule is the last one, so even an exclusive
            // pass has to look at all twenty rules before it can stop.
            KRPropertyMap::SetFloat(*world.table, StringToken(("Var" + std::to_string(i)).c_str()),
                                    i == kRules - 1 ? 1.0f : 0.0f);
        }
        KRPropertyMap::SetBool(*world.table, "Hungry", true);
        // The builder and the description are locals of the constructor, so the list goes on being
        // used after both are gone.
        ComparisonActionListBuilder builder(&world.actions, &world.comparisons);
        KRPropertyMapPointer description = RuleList(exclusive);
        list = ComparisonActionListBuilder::Build(builder, world.self, *description,
                                                  world.table.Get());
    }
};

void BM_EvaluateList(benchmark::State& state) {
    // The benchmark argument, 0 or 1, becomes the exclusive flag. The frame is built outside the
    // loop, so building the description and the list is not timed.
    RuleFrame frame(state.range(0) != 0);
    for (auto _ : state) {
        frame.list->Evaluate();
    }
}
BENCHMARK(BM_EvaluateList)->ArgName("exclusive")->Arg(0)->Arg(1)->ComputeStatistics("min", Fastest);

// Floor: the same comparisons and actions called in a plain loop.
void BM_HandLoop(benchmark::State& state) {
    // Builds the same frame as BM_EvaluateList and takes the comparison and action objects out of
    // its list. What differs between the two benchmarks is the code that drives those objects, not
    // the objects themselves.
    RuleFrame frame(state.range(0) != 0);
    const bool exclusive = state.range(0) != 0;
    const ComparisonActionList& list = *frame.list;
    for (auto _ : state) {
        for (size_t r = 0; r < list.GetRuleCount(); ++r) {
            const ComparisonActionList::Rule& rule = list.GetRule(r);
            // A rule without actions starts as failed, so its comparisons are not evaluated at
            // all.
            bool passed = !rule.actions.empty();
            // Stops at the first comparison that returns false. For rules 0 to 18 that happens at
            // the "Var<i>" test at the latest, so just rule 19 gets as far as its actions.
            for (size_t c = 0; passed && c < rule.comparisons.size(); ++c) {
                passed = rule.comparisons[c]->Evaluate();
            }
            if (!passed) {
                continue;
            }
            for (const auto& action : rule.actions) {
                action->Execute();
            }
            // Reached after a rule has run its actions, so failed rules never end an exclusive
            // pass. As rule 19 is the one that passes, the break here saves no rules, and both
            // arguments cost about the same number of comparisons.
            if (exclusive) {
                break;
            }
        }
    }
}
BENCHMARK(BM_HandLoop)->ArgName("exclusive")->Arg(0)->Arg(1)->ComputeStatistics("min", Fastest);

// An animal whose graph nests ten machines (M0 holds M1 ... holds M9), each beside three
// states that are no machines; one state description per name, 40 in all, each with one
// update list of one rule.
struct StateFrame {
    // The order of the members matters. The registries in world, then parents, lists and subs are
    // each handed by address to a member declared later, and controller comes last so that it is
    // destroyed before everything it was made from.
    SampleDataAssets assets;
    KRMessageManager messages;
    RuleWorld world;
    KRIntrusivePointer<BehaviorCharacter> character;
    KRIntrusivePointer<BehaviorComponent> component;
    KRPropertyMapPointer properties{new KRPropertyMap()};
    KRIntrusivePointer<Entity> entity;
    ResourceParentDescriptionLookup parents{nullptr};
    StateListFactory lists{
        std::make_unique<ComparisonActionListBuilder>(&world.actions, &world.comparisons)};
    SubControllerFactory subs{&parents, &lists};
    BehaviorStateControllerFactory controllers{&subs};
    std::unique_ptr<BehaviorStateController> controller;

    StateFrame() {
        // The rule builder inside lists already points at these registries, which are empty until
        // now. They have to be filled before controllers.Create at the end of the constructor
        // builds the rules.
        RegisterPropertyComparisons(world.comparisons, world.Services());
        RegisterPropertyActions(world.actions, world.Services());
        const ResourceHandle project = assets.Request(
            u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
        character = KRIntrusivePointer<BehaviorCharacter>(new BehaviorCharacter(project));
        character->Load(assets, u"Actors/SampleAnimal", u"SampleAnimal_",
                        StringToken("SampleAnimalGraph"), EntityHandle());
        amv::behavior::BehaviorGraph& graph = *character->GetBehaviorGraph();
        std::vector<std::string> names;
        // Names are full paths from the outermost machine, joined with underscores: the machine at
        // depth 2 is "M0_M1_M2", and its first plain state is "M0_M1_M2_X1".
        std::string path = "M0";
        amv::behavior::StateMachine* outer = nullptr;
        for (int depth = 0; depth < 10; ++depth) {
            auto* machine =
                dynamic_cast<amv::behavior::StateMachine*>(graph.CreateObject("StateMachine"));
            machine->name = "M" + std::to_string(depth);
            // The first machine becomes the root of the graph. A later one cannot go straight into
            // its parent, whose list holds states, so it is wrapped in a state that bears its name
            // and has the machine as its generator.
            if (outer == nullptr) {
                graph.SetRoot(machine);
            } else {
                auto* inner = dynamic_cast<amv::behavior::State*>(graph.CreateObject("State"));
                inner->name = machine->name;
                // The wrapper takes id 0, while the plain states X1 to X3 take 1 to 3, so the ids
                // within one machine do not clash.
                inner->stateId = 0;
                inner->generator = machine;
                // The parent already holds X1 to X3 from the previous round, so the wrapper is
                // inserted in front of them to be the first state.
                outer->states.insert(outer->states.begin(), inner);
                path += "_" + machine->name;
            }
            names.push_back(path);
            // The innermost machine, at depth 9, gets no X states. It would be left without any
            // state, which is why a leaf is added to it after the loop.
            for (int other = 1; other <= 3 && depth < 9; ++other) {
                auto* idle = dynamic_cast<amv::behavior::State*>(graph.CreateObject("State"));
                idle->name = "X" + std::to_string(other);
                idle->stateId = other;
                machine->states.push_back(idle);
                names.push_back(path + "_" + idle->name);
            }
            outer = machine;
        }
        auto* leaf = dynamic_cast<amv::behavior::State*>(graph.CreateObject("State"));
        leaf->name = "Leaf";
        outer->states.push_back(leaf);
        // 10 machines and 27 other states; three more names under the last machine.
        for (int extra = 1; extra <= 3; ++extra) {
            // These paths have descriptions but no state in the graph. They bring the count to 10
            // + 27 + 3 = 40 while the marking finds nothing to match them. The leaf, the other way
            // round, is in the graph but gets no description.
            names.push_back(path + "_Y" + std::to_string(extra));
        }

        // The map gets its GUID before the entity is built on it. The same map later receives the
        // component, so what is set on properties reaches the entity's own data.
        KRPropertyMap::SetUnsignedIntValue(*properties, "GUID", 1);
        entity = KRIntrusivePointer<Entity>(new Entity(properties.Get()));
        BehaviorComponentSetup setup;
        setup.messages = &messages;
        setup.character = character.Get();
        setup.entity = EntityHandle(entity.Get(), nullptr);
        component = MakeBehaviorComponent(setup);
        // The component is put on the entity's map before the controller is created for that
        // entity. The frame also keeps its own counted pointer to it, which
        // BM_MarkActiveStatesAlone calls directly.
        properties->Set("BehaviorComponent", BehaviorComponentValue::MakeHandle(component.Get()));
        // Steps the graph once, by a thirtieth of a second, before a controller exists. Neither
        // benchmark calls Update on the component after this.
        component->Update(1.0f / 30.0f);

        KRIntrusivePointer<KRPropertyVector> states(new KRPropertyVector());
        // Each name becomes a state map whose "OnUpdateVector" holds one list map, whose
        // "ComparisonActionPairs" holds one group with a comparison and an action. The depth is
        // needed because a state can have several lists, and a list several rules.
        for (const std::string& name : names) {
            KRPropertyMapPointer state(new KRPropertyMap());
            KRPropertyMap::SetStringToken(*state, "ControllerName", StringToken(name.c_str()));
            KRIntrusivePointer<KRPropertyVector> update(new KRPropertyVector());
            KRIntrusivePointer<KRPropertyVector> pairs(new KRPropertyVector());
            KRPropertyMapPointer always = IntMap({{"ComparisonType", 6}});
            KRIntrusivePointer<KRPropertyVector> group(new KRPropertyVector());
            AppendMap(*group, always.Get());
            KRPropertyMapPointer setBool = IntMap({{"ActionType", 1}});
            KRPropertyMap::SetStringTokenValue(*setBool, "VarToSet", "Ran");
            AppendMap(*group, setBool.Get());
            pairs->AppendValue(KRPropertyType::PropertyVector,
                               KRPropertyValueRef::Make(new VectorPropertyValue(group.Get())));
            // No "Exclusive" entry is set. With a single rule in the list, stopping after the
            // first that passes or going on comes to the same thing.
            KRPropertyMapPointer list(new KRPropertyMap());
            KRPropertyMap::SetObject(*list, "ComparisonActionPairs", pairs.Get());
            AppendMap(*update, list.Get());
            KRPropertyMap::SetObject(*state, "OnUpdateVector", update.Get());
            AppendMap(*states, state.Get());
        }
        KRPropertyMapPointer description(new KRPropertyMap());
        KRPropertyMap::SetObject(*description, "SubControllers", states.Get());
        controller = controllers.Create(EntityHandle(entity.Get(), nullptr), *description,
                                        world.table.Get());
    }
};

void BM_StateControllerFrame(benchmark::State& state) {
    StateFrame frame;
    // One frame runs before the counters are read, because the wasActive marks summed below come
    // from a frame that has been executed. It also keeps the cost of first entering the states out
    // of the timing.
    frame.controller->Execute();
    int32_t active = 0;
    for (NamedNodeTree* node : frame.controller->GetTree().GetEnterOrder()) {
        active += node->wasActive;
    }
    // The counters let a reader check that the set-up has the intended shape; a different number
    // of active states would make the times incomparable with earlier runs.
    state.counters["states"] = static_cast<double>(frame.controller->GetStateCount());
    state.counters["active"] = active;
    for (auto _ : state) {
        frame.controller->Execute();
    }
}
BENCHMARK(BM_StateControllerFrame)->ComputeStatistics("min", Fastest);

// Floor: the graph marks the same tree; nothing runs.
void BM_MarkActiveStatesAlone(benchmark::State& state) {
    StateFrame frame;
    // Uses the tree that the controller built from the 40 names, but never executes the
    // controller, so what is timed is the marking without entering, updating or leaving states.
    NamedNodeTree& root = *frame.controller->GetTree().GetRoot();
    for (auto _ : state) {
        frame.component->MarkActiveStates(root);
        // Makes the result count as used, so the compiler cannot drop the marking as dead work.
        benchmark::DoNotOptimize(root.active);
    }
}
BENCHMARK(BM_MarkActiveStatesAlone)->ComputeStatistics("min", Fastest);

} // namespace

BENCHMARK_MAIN();
