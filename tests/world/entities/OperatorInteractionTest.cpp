/*
 * Checks how an interaction between two entities runs the operators listed on its target.
 * SetHandlers writes a handler list into the target under a phase name, the registry makes the
 * interaction from an initiator, a target and a type, and the phase calls OnBegin, OnRunning and
 * OnEnd run it. LoggingOperator leaves one line per run, so the tests compare the log to see which
 * operators ran, on whom and in what order. The later tests disturb a run from outside or from
 * within an operator's hook.
 */
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/world/entities/ServiceDoubles.h"
#include "world/OperatorEntityInteraction.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One entry of a handler list before it is turned into properties. A null aim or op leaves its key
// out of the map, which is how the tests describe incomplete handlers.
struct Handler {
    int32_t type;
    const char* aim; // "OperatorTarget", null for none
    IPropertyMapOperator* op;
};

// The target's handlers of one phase.
void SetHandlers(IKRPropertyContainer& target, const char* phase,
                 const std::vector<Handler>& handlers) {
    // Builds a new list at each call and puts it in place of the phase's old one, leaving the old
    // list object untouched. The test that rewrites handlers during a run depends on this.
    KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
    for (const Handler& h : handlers) {
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        KRPropertyMap::SetInt(*map, StringToken("EntityInteractionType"), h.type);
        if (h.aim != nullptr) {
            KRPropertyMap::SetStringToken(*map, StringToken("OperatorTarget"), StringToken(h.aim));
        }
        if (h.op != nullptr) {
            map->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(h.op));
        }
        list->AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map.Get()));
    }
    KRPropertyMap::SetObject(target, StringToken(phase), list.Get());
}

// The keeper acts as initiator and the toy as target. Both pointers are borrowed from world, which
// holds the entities for the length of a test.
class OperatorInteractionTest : public ::testing::Test {
protected:
    OperatorInteractionTest() {
        keeper = world.Add("keeper", 1);
        toy = world.Add("toy", 2);
    }
    IPropertyMapOperator* Op(const char* tag) { return new LoggingOperator(log, tag); }

    ListEntityAccess world;
    Entity* keeper = nullptr;
    Entity* toy = nullptr;
    std::vector<std::string> log;
    // Declared before the registry, which takes its address, so that it is built first and
    // destroyed last.
    OperatorInteractionMaker maker;
    EntityInteractionRegistry registry{&maker};
};

// Of six begin handlers three run. One has another type, one an unknown aim and one no operator; a
// handler without an aim runs on the target, the toy.
TEST_F(OperatorInteractionTest, HandlersRunInOrderFilteredByTypeAndAimed) {
    SetHandlers(*toy, "OnEntityInteractionBegin",
                {{3, nullptr, Op("default")},
                 {4, nullptr, Op("other type")},
                 {3, "Initiator", Op("initiator")},
                 {3, "Bystander", Op("unknown aim")},
                 {3, "Target", nullptr},
                 {3, "Target", Op("target")}});
    SetHandlers(*toy, "OnEntityInteractionEnd", {{3, "Initiator", Op("end")}});
    auto* interaction = dynamic_cast<OperatorEntityInteraction*>(
        registry.Add(EntityHandle(keeper, nullptr), EntityHandle(toy, nullptr), 3));
    ASSERT_NE(interaction, nullptr);
    EXPECT_EQ(interaction->GetFirstEntity().Get(), keeper);
    EXPECT_EQ(interaction->GetSecondEntity().Get(), toy);
    EXPECT_EQ(interaction->GetInteractionType(), 3);

    interaction->OnBegin();
    EXPECT_EQ(log, (std::vector<std::string>{"default toy", "initiator keeper", "target toy"}));
    // The begin phase leaves the initiator on the target under "InteractingEntity"; the initiator
    // itself gets no such value.
    const EntityHandle* interacting =
        toy->GetValueOrDefault<EntityHandle>(StringToken("InteractingEntity"), nullptr);
    ASSERT_NE(interacting, nullptr);
    EXPECT_EQ(interacting->Get(), keeper);
    EXPECT_EQ(keeper->Get(StringToken("InteractingEntity"))->HasValue(), false);

    log.clear();
    interaction->OnRunning();
    EXPECT_TRUE(log.empty()) << "no handlers for the phase";
    interaction->OnEnd();
    EXPECT_EQ(log, (std::vector<std::string>{"end keeper"}));
}

TEST_F(OperatorInteractionTest, NothingRunsOnceEitherSideIsGone) {
    SetHandlers(*toy, "OnEntityInteractionBegin", {{3, "Target", Op("target")}});
    // A second reference, so the ghost survives until the test drops both: the list's with
    // pop_back, then this one with Reset. The interaction is made while the ghost still exists.
    KRIntrusivePointer<Entity> gone(world.Add("ghost", 3));
    EntityInteraction* lostInitiator =
        registry.Add(EntityHandle(gone.Get(), nullptr), EntityHandle(toy, nullptr), 3);
    world.entities.pop_back();
    gone.Reset();
    // The handler aims at the toy, which is still there, yet it must not run: losing the initiator
    // alone stops the phase.
    dynamic_cast<OperatorEntityInteraction*>(lostInitiator)->OnBegin();
    EXPECT_TRUE(log.empty());
}

TEST_F(OperatorInteractionTest, AnOperatorThatBeginsAndEndsAnotherInteractionDoesNotCutTheRun) {
    Entity* ball = world.Add("ball", 3);
    SetHandlers(*ball, "OnEntityInteractionBegin", {{5, "Target", Op("ball")}});
    SetHandlers(*ball, "OnEntityInteractionEnd", {{5, "Initiator", Op("ball end")}});
    auto* nested = new LoggingOperator(log, "nested");
    // Runs a whole second interaction, from creation to removal from the registry, while the first
    // is still going through its handlers. The outer run must then go on to its second handler, so
    // "after keeper" comes last.
    nested->hook = [this, ball](IKRPropertyContainer&) {
        auto* other = dynamic_cast<OperatorEntityInteraction*>(
            registry.Add(EntityHandle(keeper, nullptr), EntityHandle(ball, nullptr), 5));
        other->OnBegin();
        other->OnEnd();
        registry.Remove(other);
    };
    SetHandlers(*toy, "OnEntityInteractionBegin",
                {{3, "Target", nested}, {3, "Initiator", Op("after")}});
    auto* interaction = dynamic_cast<OperatorEntityInteraction*>(
        registry.Add(EntityHandle(keeper, nullptr), EntityHandle(toy, nullptr), 3));
    interaction->OnBegin();
    EXPECT_EQ(log, (std::vector<std::string>{"nested toy", "ball ball", "ball end keeper",
                                             "after keeper"}));
}

TEST_F(OperatorInteractionTest, AnOperatorThatRewritesTheHandlersFinishesTheOldList) {
    auto* rewriting = new LoggingOperator(log, "first");
    // Replaces the toy's handler list while that list is being run.
    rewriting->hook = [this](IKRPropertyContainer&) {
        SetHandlers(*toy, "OnEntityInteractionBegin", {{3, "Target", Op("replacement")}});
    };
    SetHandlers(*toy, "OnEntityInteractionBegin",
                {{3, "Target", rewriting}, {3, "Target", Op("second")}});
    auto* interaction = dynamic_cast<OperatorEntityInteraction*>(
        registry.Add(EntityHandle(keeper, nullptr), EntityHandle(toy, nullptr), 3));
    // The first call finishes the list it started with, logging "first" and "second". The second
    // call reads the property anew and finds just the replacement.
    interaction->OnBegin();
    interaction->OnBegin();
    EXPECT_EQ(log, (std::vector<std::string>{"first toy", "second toy", "replacement toy"}));
}

} // namespace
