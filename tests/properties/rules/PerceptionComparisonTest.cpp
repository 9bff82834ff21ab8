/*
 * Tests the comparisons that rules make about what an animal perceives. A test fills slots of a
 * shared perception container, describes a comparison by number and slot type, creates it from the
 * registry and evaluates it. State of the world is changed between evaluations to show what is
 * read afresh, while a changed description is followed by creating a new comparison. Comparisons
 * with a memory, such as threshold and elapsed-time ones, also depend on the clock, which the At
 * helper moves before it evaluates. An empty slot and a missing container are separate cases with
 * different results.
 */
#include "RuleDoubles.h"

#include "properties/KRPropertyMap.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/rules/RuleComparisons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace rule_test;

namespace {

// The slot most tests fill. DirectTestsOfTheRecord also uses the same number as the type stored in
// the record.
constexpr int32_t kFood = 3;

class PerceptionComparisonTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so slots, entities and the clock start over
    // every time.
    PerceptionComparisonTest() { RegisterPropertyComparisons(world.comparisons, world.Services()); }

    // Holds just the comparison number and the slot to look in. Callers add the keys their
    // comparison needs before creating it.
    KRPropertyMapPointer Describe(int32_t id, int32_t type = kFood) {
        KRPropertyMapPointer d = world.Description();
        KRPropertyMap::SetInt(*d, "ComparisonType", id);
        KRPropertyMap::SetInt(*d, "PerceptionInfoType", type);
        return d;
    }

    bool At(IComparison& c, uint32_t milliseconds) {
        // The clock is set before evaluating because comparisons with a memory look at it. The 0.5
        // is the same on each call, however far apart the millisecond values are.
        world.clock.Set(milliseconds, 0.5f);
        return c.Evaluate();
    }

    // Drops only the filled flag and leaves the record's fields as they are, so a comparison has
    // to go by the flag and not by old contents.
    void Empty(int32_t type) { world.container->filled[type] = false; }

    RuleWorld world;
    ReportLog log;
};

TEST_F(PerceptionComparisonTest, ExistenceWithThresholdFiresWhenTheSlotFills) {
    KRPropertyMapPointer d = Describe(23);
    KRPropertyMap::SetBool(*d, "TestValueBool", true);
    KRPropertyMap::SetBool(*d, "ThresholdTest", true);
    auto c = world.comparisons.Create(*d);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(At(*c, 10));
    // The slot was empty at 10 and is full at 20, which is the change that fires. At 30 it is
    // still full, so nothing new has happened and the answer is false.
    world.container->Fill(kFood);
    EXPECT_TRUE(At(*c, 20));
    EXPECT_FALSE(At(*c, 30));
    Empty(kFood);
    EXPECT_FALSE(At(*c, 40));
    world.container->Fill(kFood);
    EXPECT_TRUE(At(*c, 50));
    // After a long pause an already filled slot does not fire.
    Empty(kFood);
    // The answer is ignored; the call lets the comparison see the empty slot at 60. The next look
    // is 540 ms later, against steps of 10 ms before, so the fill in between does not count as a
    // fresh change. The exact limit is not fixed by this test.
    At(*c, 60);
    world.container->Fill(kFood);
    EXPECT_FALSE(At(*c, 600));
}

TEST_F(PerceptionComparisonTest, EmptySlotsAnswerFalseForFloatKinds) {
    // No slot has been filled yet, so the answer must be false whichever arithmetic test is
    // chosen, and not come from comparing a default distance.
    for (int32_t test : {0, 1, 2, 3, 4}) {
        KRPropertyMapPointer d = Describe(24);
        KRPropertyMap::SetInt(*d, "ArithmeticTestType", test);
        auto c = world.comparisons.Create(*d);
        EXPECT_FALSE(c->Evaluate()) << test;
    }
    // The last value stays: a threshold test fires once the slot fills inside the range.
    KRPropertyMapPointer d = Describe(24);
    KRPropertyMap::SetInt(*d, "ArithmeticTestType", 0);
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 5.0f);
    KRPropertyMap::SetBool(*d, "ThresholdTest", true);
    // The comparison is made while the slot holds 9, outside the limit of 5. The slot is then
    // emptied, which must not fire, and filled with 1, inside the limit, which does.
    world.container->Fill(kFood).distance = 9.0f;
    auto c = world.comparisons.Create(*d);
    Empty(kFood);
    EXPECT_FALSE(At(*c, 10));
    world.container->Fill(kFood).distance = 1.0f;
    EXPECT_TRUE(At(*c, 20));
}

TEST_F(PerceptionComparisonTest, HeadDistanceIsDividedByTheSquaredScale) {
    EntityHandle self = world.entities.Add(7);
    // The scale belongs to the perceiver's own entity, found through the self slot, and not to the
    // perceived one. The expected value is 8 / (2 * 2) = 2.
    KRPropertyMap::SetFloat(world.entities.Of(7), "EntityScale", 2.0f);
    world.container->Fill(kPerceptionInfoSelf).entity = self;
    world.container->Fill(kFood).headDistance = 8.0f;
    KRPropertyMapPointer d = Describe(26);
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 2.0f);
    EXPECT_TRUE(world.comparisons.Create(*d)->Evaluate());
    // With the scale ignored the raw 8 is compared, so a test value of 2 fails and one of 8
    // passes.
    KRPropertyMap::SetBool(*d, "IgnoreScale", true);
    EXPECT_FALSE(world.comparisons.Create(*d)->Evaluate());
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 8.0f);
    EXPECT_TRUE(world.comparisons.Create(*d)->Evaluate());
}

TEST_F(PerceptionComparisonTest, FieldsOfThePerceivedEntity) {
    EntityHandle toy = world.entities.Add(9);
    // The entity and the record get different keys on purpose: "Squeaky" and the hearts are on the
    // entity, "Edible" and "Colour" are in the record's object parameters.
    KRPropertyMap::SetUnsignedIntValue(world.entities.Of(9), "HeartsTotal", 4);
    KRPropertyMap::SetBool(world.entities.Of(9), "Squeaky", true);
    PerceptionInfo& info = world.container->Fill(kFood);
    info.entity = toy;
    info.objectParameters.AssignFrom(new KRPropertyMap());
    KRPropertyMap::SetBool(*info.objectParameters, "Edible", true);
    KRPropertyMap::SetStringToken(*info.objectParameters, "Colour", "Red");

    // Hearts come from the entity itself.
    KRPropertyMapPointer hearts = Describe(49);
    KRPropertyMap::SetFloat(*hearts, "TestValueFloat", 4.0f);
    EXPECT_TRUE(world.comparisons.Create(*hearts)->Evaluate());

    // Number 55 finds the entity's key and 56 the record's. Each misses the other's key, so the
    // two sources are not searched as one.
    struct Case {
        int32_t id;
        const char* source;
        bool expected;
    } cases[] = {
        {55, "Squeaky", true}, {55, "Edible", false}, {56, "Edible", true}, {56, "Squeaky", false}};
    for (const Case& c : cases) {
        KRPropertyMapPointer d = Describe(c.id);
        KRPropertyMap::SetStringTokenValue(*d, "SourceKey", c.source);
        KRPropertyMap::SetBool(*d, "TestValueBool", true);
        EXPECT_EQ(world.comparisons.Create(*d)->Evaluate(), c.expected) << c.id << c.source;
    }

    // Token kinds: an absent value is the empty token.
    KRPropertyMapPointer token = Describe(57);
    KRPropertyMap::SetStringTokenValue(*token, "SourceKey", "Colour");
    KRPropertyMap::SetStringToken(*token, "TestValueString", "Red");
    // Number 57 looks at the entity, which has no "Colour". The empty token differs from "Red",
    // and a difference is what false asks for. Number 58 finds "Red" in the object parameters, so
    // the same expectation fails.
    KRPropertyMap::SetBool(*token, "TestValueBool", false);
    EXPECT_TRUE(world.comparisons.Create(*token)->Evaluate());
    KRPropertyMap::SetInt(*token, "ComparisonType", 58);
    EXPECT_FALSE(world.comparisons.Create(*token)->Evaluate());

    KRPropertyMapPointer tag = Describe(48);
    KRPropertyMap::SetStringTokenValue(*tag, "VariableToTest", "Edible");
    // VariableToTest names the key, and the expected value is stored in the description under that
    // same name.
    KRPropertyMap::SetBool(*tag, "Edible", true);
    EXPECT_TRUE(world.comparisons.Create(*tag)->Evaluate());
}

TEST_F(PerceptionComparisonTest, DirectTestsOfTheRecord) {
    PerceptionInfo& info = world.container->Fill(kFood);
    info.peekDirection = 2;
    info.type = kFood;
    info.inFrontValue = 0.5f;
    info.attachedToAnotherAnimal = true;

    KRPropertyMapPointer peek = Describe(41);
    KRPropertyMap::SetInt(*peek, "Direction", 2);
    EXPECT_TRUE(world.comparisons.Create(*peek)->Evaluate());
    KRPropertyMapPointer type = Describe(54);
    KRPropertyMap::SetInt(*type, "PerceptionInfoTestType", kFood);
    KRPropertyMap::SetBool(*type, "TestValueBool", true);
    EXPECT_TRUE(world.comparisons.Create(*type)->Evaluate());
    KRPropertyMapPointer front = Describe(51);
    KRPropertyMap::SetFloat(*front, "TestValueFloat", 0.5f);
    // The boundary case: the record's value and the test value are both 0.5, and the answer is
    // false when no TestValueBool is given.
    EXPECT_FALSE(world.comparisons.Create(*front)->Evaluate());
    KRPropertyMapPointer attached = Describe(46);
    KRPropertyMap::SetBool(*attached, "AttachedToAnotherAnimal", true);
    KRPropertyMap::SetBool(*attached, "TestValueBool", true);
    EXPECT_TRUE(world.comparisons.Create(*attached)->Evaluate());

    Empty(kFood);
    // The peek and type descriptions are unchanged since they passed above, so the empty slot
    // alone turns them false.
    EXPECT_FALSE(world.comparisons.Create(*peek)->Evaluate());
    EXPECT_FALSE(world.comparisons.Create(*type)->Evaluate());
    // With no record "in front" is false, which equals a false expectation.
    KRPropertyMap::SetBool(*front, "TestValueBool", false);
    EXPECT_TRUE(world.comparisons.Create(*front)->Evaluate());
}

TEST_F(PerceptionComparisonTest, OrientationDoesNotWrapAround) {
    EntityHandle other = world.entities.Add(3);
    EntityHandle self = world.entities.Add(4);
    world.container->Fill(kFood).entity = other;
    world.container->Fill(kPerceptionInfoSelf).entity = self;
    auto heading = [](float angle) {
        Matrix44 m;
        // Third row: the forward axis, whose heading is atan2(z, -x).
        m.At(2, 0) = -std::cos(angle);
        m.At(2, 2) = std::sin(angle);
        return m;
    };
    world.entities.transforms[3] = heading(3.1f);
    world.entities.transforms[4] = heading(-3.1f);
    // No tolerance is given. The headings 3.1 and -3.1 lie about 0.08 apart around the circle, but
    // their plain difference is 6.2, so they do not match. After the change to 3.0 the difference
    // is 0.1 and they do; the same comparison sees it because transforms are read at each
    // evaluation.
    auto c = world.comparisons.Create(*Describe(43));
    EXPECT_FALSE(c->Evaluate());
    world.entities.transforms[4] = heading(3.0f);
    EXPECT_TRUE(c->Evaluate());
}

TEST_F(PerceptionComparisonTest, InteractionExistence) {
    EntityHandle other = world.entities.Add(3);
    PerceptionInfo& info = world.container->Fill(kFood);
    info.entity = other;
    KRPropertyMapPointer any = Describe(44);
    KRPropertyMap::SetBool(*any, "TestValueBool", true);
    auto c = world.comparisons.Create(*any);
    EXPECT_FALSE(c->Evaluate());
    world.interactions.asTarget = true;
    EXPECT_TRUE(c->Evaluate());
    // An interaction the perceiver takes part in is left out unless IncludeMyInteraction asks for
    // it, which is why the new comparison below answers true again.
    info.partOfMyInteraction = true;
    EXPECT_FALSE(c->Evaluate());
    KRPropertyMap::SetBool(*any, "IncludeMyInteraction", true);
    EXPECT_TRUE(world.comparisons.Create(*any)->Evaluate());

    KRPropertyMapPointer play = Describe(44);
    KRPropertyMap::SetBool(*play, "TestValueBool", true);
    KRPropertyMap::SetInt(*play, "EntityInteractionType", 3);
    auto playing = world.comparisons.Create(*play);
    // The earlier settings are still in place, yet a test for a particular interaction type stays
    // false until a matching entry is added to the list.
    EXPECT_FALSE(playing->Evaluate());
    world.interactions.between.push_back({3, 3});
    EXPECT_TRUE(playing->Evaluate());
}

TEST_F(PerceptionComparisonTest, LineOfSight) {
    EntityHandle other = world.entities.Add(3);
    world.container->Fill(kFood).entity = other;
    world.entities.transforms[3] = Matrix44();
    KRPropertyMapPointer d = Describe(50);
    auto c = world.comparisons.Create(*d);
    EXPECT_TRUE(c->Evaluate());
    // With a default matrix as the entity's transform, the ray is expected to end at a height of
    // 0.25.
    EXPECT_FLOAT_EQ(world.physics.rayTo.y, 0.25f);
    // A hit halfway along that names no entity blocks the view. The same hit on the perceived
    // entity itself counts as seeing it.
    world.physics.hit = true;
    world.physics.rayHit.fraction = 0.5f;
    EXPECT_FALSE(c->Evaluate());
    world.physics.rayHit.entity = other;
    EXPECT_TRUE(c->Evaluate());
}

TEST_F(PerceptionComparisonTest, TimeSinceReachableCountsWhileUnreachable) {
    PerceptionInfo& info = world.container->Fill(kFood);
    KRPropertyMapPointer d = Describe(61);
    KRPropertyMap::SetInt(*d, "ArithmeticTestType", 3);
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 1.0f);
    auto c = world.comparisons.Create(*d);
    // The expectations fit a count that grows by the 0.5 passed in At: 0.5 after the first step,
    // 1.0 after the second, which meets the test value.
    EXPECT_FALSE(At(*c, 10));
    EXPECT_TRUE(At(*c, 20));
    info.reachable = true;
    EXPECT_FALSE(At(*c, 30));
    info.reachable = false;
    At(*c, 40);
    // The step at 40 has started a new count. Without the reset the step at 50 would bring it to
    // 1.0 and the answer would be true.
    c->Reset();
    EXPECT_FALSE(At(*c, 50));
}

TEST_F(PerceptionComparisonTest, APerceiverWithoutAContainerAnswersFalse) {
    // Entity 1 is the perceiver here, and its container is found under this key.
    world.entities.Of(1).Remove("PerceptionInfoContainer");
    for (int32_t id : {23, 24, 41, 43, 44, 50, 57, 61}) {
        KRPropertyMapPointer d = Describe(id);
        // Expecting false makes the test stricter: an empty slot could satisfy such an
        // expectation, but a missing container must still answer false.
        KRPropertyMap::SetBool(*d, "TestValueBool", false);
        auto c = world.comparisons.Create(*d);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_FALSE(c->Evaluate()) << id;
    }
    EXPECT_FALSE(log.texts.empty());
}

} // namespace

namespace {

// Trust is read from the perceiver's table at each test, through every layer; none reads 0.
TEST_F(PerceptionComparisonTest, TrustIsReadThroughTheTablesLayers) {
    PerceptionInfo& info = world.container->Fill(kFood);
    KRPropertyMapPointer own(new KRPropertyMap());
    KRPropertyMapPointer family(new KRPropertyMap());
    // The table has two layers, its own map and the family map added as a parent. Neither holds
    // "Trust" yet.
    KRIntrusivePointer<LayeredPropertyMap> table(
        new LayeredPropertyMap(UnicodeStringToken(u"VariableTable"), own.Get()));
    table->AddParent(family.Get());
    KRPropertyMapPointer d = Describe(38);
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 0.0f);
    auto c = world.comparisons.Create(*d);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Evaluate());
    info.ownerTable = KRIntrusivePointer<IKRPropertyContainer>(table.Get());
    // The record now has a table, but with no "Trust" in either layer the value is still 0.
    EXPECT_TRUE(c->Evaluate());
    KRPropertyMap::SetFloat(*family, "Trust", 0.6f);
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 0.6f);
    // The test value changed to 0.6, so a new comparison is made. It finds the family's 0.6
    // through the parent layer.
    auto family06 = world.comparisons.Create(*d);
    EXPECT_TRUE(family06->Evaluate());
    KRPropertyMap::SetFloat(*own, "Trust", 0.2f);
    // The table's own 0.2 now hides the family's 0.6. The comparison made earlier notices, so the
    // value is not kept from one evaluation to the next.
    EXPECT_FALSE(family06->Evaluate());
}

} // namespace
