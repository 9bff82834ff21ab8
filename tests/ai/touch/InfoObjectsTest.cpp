/*
 * Checks the zone-to-body-part table, the perception slots, the movement record built on them and
 * the AI actions that write to an animal's movement and touch records. The movement tests put an
 * entity handle into a perception record and watch the answers of the movement info that reads it
 * through the shared container. The action tests equip two animals from one touch-slot map, build
 * a description for each action, execute what the registry creates and read the result back from
 * the animal. Much of what they guard is separation: what is done to one animal must not show on
 * the other.
 */
#include "ai/touch/AnimalInfoObjects.h"
#include "ai/touch/MovementInfo.h"
#include "ai/touch/TouchReactionInfo.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "tests/ai/touch/TouchTestSupport.h"
#include "world/HeadlookInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Ranges include both ends and are searched by their low end, not in the order they were added.
// Zone 7 lies in 5 to 10 and in 0 to 100, and the row starting at 0 answers although it was added
// second. A zone in no range, such as 101 or -1, gives an empty part and region 0.
TEST(BodyPartTableTest, FindTakesTheFirstRangeInKeyOrder) {
    BodyPartTranslationTable table;
    table.AddRow(5, 10, StringToken("Paw"), 3);
    table.AddRow(0, 100, StringToken("Body"), 2);
    table.AddRow(200, 210, StringToken("Tail"), 4);
    // Adding a range again replaces its row: region 5 wins over 4, and four calls leave three
    // rows.
    table.AddRow(200, 210, StringToken("Tail"), 5);
    const struct {
        int32_t zone;
        const char* part;
        int32_t region;
    } cases[] = {{7, "Body", 2},   {0, "Body", 2},   {100, "Body", 2}, {101, "", 0},
                 {200, "Tail", 5}, {210, "Tail", 5}, {-1, "", 0}};
    for (const auto& c : cases) {
        EXPECT_STREQ(table.Find(c.zone).bodyPart.CStr(), c.part) << c.zone;
        EXPECT_EQ(table.GetRegion(c.zone), c.region) << c.zone;
    }
    EXPECT_EQ(table.GetRowCount(), 3);
}

// A slot can point at a record the container did not make, even where it already made one of its
// own. Slot 32 is out of range, so Set refuses it and returns null.
TEST(PerceptionContainerTest, SetPointsAtForeignRecordsAndForgetClearsThem) {
    PerceptionInfoContainer container;
    PerceptionInfo* own = container.Acquire(3);
    PerceptionInfo foreign;
    EXPECT_EQ(container.Set(25, &foreign), &foreign);
    EXPECT_EQ(container.Set(3, &foreign), &foreign);
    EXPECT_EQ(container.Set(32, &foreign), nullptr);
    EXPECT_EQ(container.Find(25), &foreign);
    // One call has to empty both slots that name the record. A slot left behind would point at a
    // local that is destroyed before the container is.
    container.Forget(&foreign);
    EXPECT_EQ(container.Find(25), nullptr);
    EXPECT_EQ(container.Find(3), nullptr);
    // The container's own record is still its own.
    EXPECT_EQ(container.Acquire(3), own);
}

class MovementInfoTest : public ::testing::Test {
protected:
    // The info is built from the container's pointer, so the container must stay declared before
    // it.
    MovementInfoTest()
        : container(new PerceptionInfoContainer()), info(new MovementInfo(container.Get())),
          target(10), other(11) {
        Matrix44 placed;
        // Three different coordinates let later checks tell the axes apart: 6 can only be z and 5
        // can only be y.
        placed.Translation(4.0f, 5.0f, 6.0f);
        target.Get()->SetWorldMatrix(placed, false);
    }
    KRIntrusivePointer<PerceptionInfoContainer> container;
    KRIntrusivePointer<MovementInfo> info;
    TestAnimal target;
    TestAnimal other;
};

// With no target the transform is the identity rather than leftover data.
TEST_F(MovementInfoTest, AFreshInfoHasNoTargetAndNoChange) {
    EXPECT_FALSE(info->HasTarget());
    EXPECT_EQ(info->GetTargetEntity(), nullptr);
    EXPECT_FALSE(info->HasTargetChanged());
    EXPECT_FALSE(info->HasLocomotionStartPoint());
    const Matrix44 transform = info->GetTargetTransform();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(transform.m[i], Matrix44::Identity().m[i]);
    }
    // Starts away from zero, so the check proves that the call writes a zero position when there
    // is no start point, instead of leaving the argument alone.
    Vector3 start(1, 1, 1);
    info->GetLocomotionStartPosition(start);
    EXPECT_EQ(start.x + start.y + start.z, 0.0f);
}

// A change is the difference between the present state and the one last acknowledged. It therefore
// stays visible over repeated queries until AcknowledgeTarget takes the present state as the new
// base.
TEST_F(MovementInfoTest, TargetChangesShowUntilAcknowledged) {
    info->SetMoveMode(2);
    // A new move mode counts as a change by itself, with no target involved.
    EXPECT_TRUE(info->HasTargetChanged());
    info->AcknowledgeTarget();
    EXPECT_FALSE(info->HasTargetChanged());

    PerceptionInfo* food = container->Acquire(5);
    food->entity = target.Handle();
    info->SetTargetType(5);
    // Setting the type puts the very record of slot 5 into the move-target slot, not a copy. That
    // is why a later write to the record reaches the info.
    EXPECT_EQ(container->Find(MovementInfo::kMoveTargetSlot), food);
    EXPECT_TRUE(info->HasTarget());
    EXPECT_FLOAT_EQ(info->GetTargetTransform().At(3, 2), 6.0f);
    EXPECT_TRUE(info->HasTargetChanged());
    info->AcknowledgeTarget();
    EXPECT_FALSE(info->HasTargetChanged());
    // The record now names another animal: a change without any call on the info.
    food->entity = other.Handle();
    // The info has to look at the record's entity on each query; a flag raised only by its setters
    // would miss this change.
    EXPECT_TRUE(info->HasTargetChanged());
    info->AcknowledgeTarget();
    EXPECT_FALSE(info->HasTargetChanged());
    // A type with no record empties the move-target slot.
    info->SetTargetType(6);
    EXPECT_EQ(container->Find(MovementInfo::kMoveTargetSlot), nullptr);
    EXPECT_FALSE(info->HasTarget());
}

// The list keeps duplicates and insertion order. Removal takes out the first match only, so a, b,
// a becomes b, a, and removing a record that is not listed changes nothing.
TEST_F(MovementInfoTest, AnimalsAndTheLocomotionStart) {
    PerceptionInfo a;
    PerceptionInfo b;
    info->AddAnimal(&a);
    info->AddAnimal(&b);
    info->AddAnimal(&a);
    info->RemoveAnimal(&a);
    EXPECT_EQ(info->GetAnimals(), (std::vector<PerceptionInfo*>{&b, &a}));
    PerceptionInfo c;
    info->RemoveAnimal(&c);
    EXPECT_EQ(info->GetAnimals().size(), 2u);

    // The start point comes from its own slot in the container; no target has to be set for it.
    container->Acquire(MovementInfo::kLocomotionStartSlot)->entity = target.Handle();
    EXPECT_TRUE(info->HasLocomotionStartPoint());
    Vector3 start;
    info->GetLocomotionStartPosition(start);
    EXPECT_FLOAT_EQ(start.y, 5.0f);
}

// Two animals of one description, each equipped as the entity builder does, and the AI's
// data actions over them.
class InfoActionsTest : public ::testing::Test {
protected:
    // Both animals are given the same slot map on purpose, so that the tests can tell whether
    // equipping made a separate one for each. The old container must be removed before
    // AddAnimalInfoObjects runs, or the animals would keep the one they came with.
    InfoActionsTest() : first(21), second(22) {
        RegisterAIActionFactories(actions, &objects);
        AnimalInfoFactories factories;
        factories.perception = &perceptions;
        factories.headlook = &headlooks;
        factories.movement = &movements;
        factories.touch = &touches;
        // One description's touch slots for both.
        KRIntrusivePointer<KRPropertyMap> slots = MakeTouchVariables();
        // A value other than the default zero, to show later that the description's contents were
        // carried over.
        KRPropertyMap::SetInt(*slots, StringToken("TouchType1"), 4);
        // The test animals bring a container of their own kind: make them take the game's.
        for (TestAnimal* animal : {&first, &second}) {
            KRPropertyMap::SetMapValue(*animal->properties, StringToken("TouchVariables"),
                                       slots.Get());
            animal->properties->Remove(StringToken("PerceptionInfoContainer"));
            AddAnimalInfoObjects(*animal->Get(), factories);
        }
    }
    // Builds a description from the given keys alone, so a key left out is really absent and the
    // action falls back to its default. The map stays in the fixture's description member until
    // the next call, which lets a test rewrite it after the action was made.
    std::unique_ptr<IAction> Make(int32_t type, TestAnimal& animal,
                                  std::vector<std::pair<const char*, int32_t>> ints,
                                  std::vector<std::pair<const char*, const char*>> names = {}) {
        description = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
        KRPropertyMap::SetInt(*description, StringToken("ActionType"), type);
        KRPropertyMap::SetEntityHandle(*description, StringToken("TransientEntityHandle"),
                                       animal.Handle());
        for (const auto& [key, value] : ints) {
            KRPropertyMap::SetInt(*description, StringToken(key), value);
        }
        for (const auto& [key, value] : names) {
            KRPropertyMap::SetStringToken(*description, StringToken(key), StringToken(value));
        }
        return actions.Create(*description);
    }

    // Declared before the registry, which is handed its address, so it is destroyed after it.
    AnimalInfoObjects objects;
    ActionFactoryRegistry actions;
    PerceptionInfoContainerFactory perceptions;
    HeadlookInfoFactory headlooks;
    MovementInfoFactory movements;
    TouchReactionInfoFactory touches;
    TestAnimal first;
    TestAnimal second;
    KRIntrusivePointer<KRPropertyMap> description;
};

TEST_F(InfoActionsTest, EveryAnimalGetsItsOwnObjectsWithTheirStartValues) {
    for (TestAnimal* animal : {&first, &second}) {
        EXPECT_NE(FindHeadlookInfo(animal->Get()), nullptr);
        EXPECT_NE(dynamic_cast<PerceptionInfoContainer*>(FindPerceptionContainer(animal->Get())),
                  nullptr);
        TouchReactionInfo* touch = FindTouchReactionInfo(animal->Get());
        ASSERT_NE(touch, nullptr);
        EXPECT_FALSE(touch->IsEnabled());
        EXPECT_TRUE(touch->GetStartPrefix().IsEmpty());
        EXPECT_EQ(touch->GetFixedValue(0) + touch->GetFixedValue(1) + touch->GetFixedValue(2), 6);
        MovementInfo* movement = FindMovementInfo(animal->Get());
        ASSERT_NE(movement, nullptr);
        EXPECT_EQ(movement->GetMoveMode(), 0);
        // 31 is the start value of both target types, and also what an action sets when its keys
        // are absent.
        EXPECT_EQ(movement->GetTargetType(), 31);
        EXPECT_EQ(movement->GetAlignTargetType(), 31);
    }
    EXPECT_NE(FindTouchReactionInfo(first.Get()), FindTouchReactionInfo(second.Get()));
    // Each its own touch slots, as the description had them.
    KRIntrusivePointer<IKRPropertyContainer> mine =
        rule_description::ReadMap(*first.Get(), StringToken("TouchVariables"));
    KRIntrusivePointer<IKRPropertyContainer> theirs =
        rule_description::ReadMap(*second.Get(), StringToken("TouchVariables"));
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Four slots with three keys each; setting TouchType1 in the fixture replaced an entry and
    // added none.
    EXPECT_EQ(mine->Count(), 12);
    EXPECT_EQ(rule_description::ReadInt(*mine, StringToken("TouchType1"), 0), 4);
    // Writes through one animal's map and reads through the other's, where a shared map would give
    // 5 instead of 0.
    KRPropertyMap::SetInt(*mine, StringToken("TouchZone0"), 5);
    EXPECT_EQ(rule_description::ReadInt(*theirs, StringToken("TouchZone0"), -1), 0);
}

// Move mode 1 is a request to keep the present mode, so the second action changes both target
// types while the mode stays 3.
TEST_F(InfoActionsTest, SetMovementInfoKeepsTheModeOnRequest) {
    MovementInfo* movement = FindMovementInfo(first.Get());
    Make(19, first, {{"TargetEntityType", 5}, {"AlignTargetEntityType", 6}, {"MoveMode", 3}})
        ->Execute();
    EXPECT_EQ(movement->GetTargetType(), 5);
    EXPECT_EQ(movement->GetAlignTargetType(), 6);
    EXPECT_EQ(movement->GetMoveMode(), 3);
    movement->AcknowledgeTarget();
    Make(19, first, {{"TargetEntityType", 7}, {"AlignTargetEntityType", 8}, {"MoveMode", 1}})
        ->Execute();
    EXPECT_EQ(movement->GetTargetType(), 7);
    EXPECT_EQ(movement->GetAlignTargetType(), 8);
    EXPECT_EQ(movement->GetMoveMode(), 3);
    // New type numbers are not a change in themselves. Neither type 5 nor type 7 has a record
    // here, so the target is still no entity and the mode is the same.
    EXPECT_FALSE(movement->HasTargetChanged());
    // Absent keys: no perception types and no movement mode.
    Make(19, first, {})->Execute();
    EXPECT_EQ(movement->GetTargetType(), 31);
    EXPECT_EQ(movement->GetMoveMode(), 0);
}

// The enable value has three outcomes: 1 switches on, 0 or an absent key switches off, and -1
// leaves the flag as it is. The names have no such exception: each action overwrites them all, and
// an absent name becomes empty.
TEST_F(InfoActionsTest, SetTouchingReactionNoChangeSetsOnlyTheNames) {
    TouchReactionInfo* touch = FindTouchReactionInfo(first.Get());
    Make(20, first, {{"EnableTouchReactions", 1}},
         {{"EventPrefixStartTouch", "Pet_"}, {"EventPrefixStopTouch", "Stop_"}})
        ->Execute();
    EXPECT_TRUE(touch->IsEnabled());
    EXPECT_STREQ(touch->GetStartPrefix().CStr(), "Pet_");
    Make(20, first, {{"EnableTouchReactions", -1}}, {{"FirstTimeEvent", "Hello"}})->Execute();
    EXPECT_TRUE(touch->IsEnabled());
    EXPECT_TRUE(touch->GetStartPrefix().IsEmpty());
    EXPECT_TRUE(touch->GetStopPrefix().IsEmpty());
    EXPECT_STREQ(touch->GetFirstTimeEvent().CStr(), "Hello");
    Make(20, first, {})->Execute();
    EXPECT_FALSE(touch->IsEnabled());
    // A number the enum does not name changes nothing either way.
    for (const bool enabled : {false, true}) {
        touch->SetEnabled(enabled);
        for (const int32_t unnamed : {2, -2}) {
            Make(20, first, {{"EnableTouchReactions", unnamed}})->Execute();
            EXPECT_EQ(touch->IsEnabled(), enabled) << unnamed;
        }
    }
}

// An action takes its animal and values when it is created, so a description can be reused for the
// next animal. If Execute read the map again, it would switch off the second animal and leave the
// first one untouched.
TEST_F(InfoActionsTest, AnActionActsOnItsOwnAnimalWithTheValuesItWasMadeWith) {
    // The same description, rewritten for the second animal after the first action was made.
    std::unique_ptr<IAction> forFirst = Make(20, first, {{"EnableTouchReactions", 1}});
    KRIntrusivePointer<KRPropertyMap> firstDescription = description;
    KRPropertyMap::SetEntityHandle(*firstDescription, StringToken("TransientEntityHandle"),
                                   second.Handle());
    KRPropertyMap::SetInt(*firstDescription, StringToken("EnableTouchReactions"), 0);
    forFirst->Execute();
    EXPECT_TRUE(FindTouchReactionInfo(first.Get())->IsEnabled());
    EXPECT_FALSE(FindTouchReactionInfo(second.Get())->IsEnabled());
}

} // namespace
