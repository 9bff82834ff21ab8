/*
 * Checks the comparisons that rules are built from: a description map goes to the registry, which
 * makes a comparison, and the test then changes variables, clock or other doubles and evaluates
 * it. The fixture fills the registry first, since nothing can be made before that. Some
 * comparisons carry state between evaluations, such as the last value or a start time, so the
 * order of evaluations and the clock steps between them are part of what is tested. Other tests
 * fix what is read when a comparison is made and what is looked up at each evaluation.
 */
#include "RuleDoubles.h"

#include "properties/KRPropertyMap.h"
#include "properties/StringPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/rules/RuleComparisons.h"
#include "properties/rules/ValueTests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace rule_test;

namespace {

// Each test gets its own world, log and running time, so a remembered value or a moved clock
// cannot affect another test.
class ComparisonTest : public ::testing::Test {
protected:
    ComparisonTest() { RegisterPropertyComparisons(world.comparisons, world.Services()); }

    // The description comes from the world and so carries its variable table. A map made directly
    // with new has none, which some tests below rely on.
    KRPropertyMapPointer Describe(int32_t id) {
        KRPropertyMapPointer d = world.Description();
        KRPropertyMap::SetInt(*d, "ComparisonType", id);
        return d;
    }

    // Hands back null when nothing can be made, so tests of bad descriptions can check for that
    // themselves.
    std::unique_ptr<IComparison> Make(KRPropertyMap& d) { return world.comparisons.Create(d); }

    // Feeds the values to one comparison, one evaluation per value, and returns the answers in
    // order. The clock moves before each evaluation, the first included, so stepMs is also the
    // pause since the previous call: a call with one value and 600 means a pause of 600 ms.
    std::vector<bool> Run(IComparison& c, const char* variable, std::initializer_list<float> values,
                          uint32_t stepMs = 10) {
        std::vector<bool> answers;
        for (float value : values) {
            now += stepMs;
            world.clock.Set(now, 0.01f);
            KRPropertyMap::SetFloat(*world.table, variable, value);
            answers.push_back(c.Evaluate());
        }
        return answers;
    }

    RuleWorld world;
    ReportLog log;
    // Running time in milliseconds. It is a member so that it continues over several calls of Run;
    // restarting it would make the time between two evaluations meaningless.
    uint32_t now = 1000;
};

// Ids the message library (7, 12) and the animal AI (63) register, and the two without a
// factory.
bool RegisteredElsewhere(int32_t id) {
    return id == 7 || id == 12 || id == 30 || id == 31 || id == 63;
}

TEST_F(ComparisonTest, EveryIdOfTheTableMakesItsKindFromAMinimalDescription) {
    const EnumNameTable& table = GetComparisonFactoryTypeTable();
    ASSERT_EQ(table.GetCount(), 66);
    EXPECT_STREQ(table.FindByValue(65).name, "ToolPlaneDistanceComparison");
    for (int32_t index = 0; index < table.GetCount(); ++index) {
        const int32_t id = table.GetRow(index).value;
        SCOPED_TRACE(table.GetRow(index).name);
        KRPropertyMapPointer d = Describe(id);
        // Set for every id because at least 33 cannot be made without it; the next test shows that
        // case.
        KRPropertyMap::SetBool(*d, "TestValueBool", true);
        EXPECT_EQ(Make(*d) != nullptr, !RegisteredElsewhere(id));
    }
}

TEST_F(ComparisonTest, DescriptionsWithoutTheTypeOrARequiredKeyMakeNothing) {
    KRPropertyMapPointer none = world.Description();
    EXPECT_EQ(Make(*none), nullptr);
    EXPECT_EQ(Make(*Describe(30)), nullptr);
    // The table checked above has 66 rows and its last id used there is 65, so 66 stands for an id
    // that is not known.
    EXPECT_EQ(Make(*Describe(66)), nullptr);
    // HighLevelBehaviorComparison needs its "TestValueBool".
    EXPECT_EQ(Make(*Describe(33)), nullptr);
    // Each of the four failed creations above must leave at least one report; more are allowed.
    EXPECT_GE(log.texts.size(), 4u);
}

TEST_F(ComparisonTest, FloatValueTestWithThresholdFiresOnEntering) {
    KRPropertyMapPointer d = Describe(17);
    KRPropertyMap::SetStringTokenValue(*d, "VariableToTest", "hunger");
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 5.0f);
    // Test 4 is "greater than". With ThresholdTest it answers true only on the step from not
    // holding to holding: 6 after 4 fires, 7 after 6 does not, and 6 fires again once a 4 has come
    // between.
    KRPropertyMap::SetInt(*d, "ArithmeticTestType", 4);
    KRPropertyMap::SetBool(*d, "ThresholdTest", true);
    KRPropertyMap::SetFloat(*world.table, "hunger", 0.0f);
    auto c = Make(*d);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Run(*c, "hunger", {4, 6, 7, 4, 6}),
              (std::vector<bool>{false, true, false, false, true}));
    // A pause longer than the reset time before the 6 forgets the 4.
    Run(*c, "hunger", {4});
    // The 600 ms pass before the 6 is evaluated. With the 4 forgotten there is no earlier value to
    // step up from, so the answer is false although 6 > 5.
    EXPECT_EQ(Run(*c, "hunger", {6}, 600), (std::vector<bool>{false}));
    // The unset marker is never true and is not remembered.
    Run(*c, "hunger", {4});
    // The 4 from the call before is still the last value after the marker, so the 6 counts as
    // entering. Had the marker wiped the memory, the second answer would be false.
    EXPECT_EQ(Run(*c, "hunger", {-999.9f, 6}), (std::vector<bool>{false, true}));
}

TEST_F(ComparisonTest, FloatValueTestTable) {
    // Each row compares its value with 5. At exactly 5, tests 1 and 3 hold while 0 and 4 do not.
    // Equality has a tolerance: 5.005 passes and 5.01 does not. The codes 5, 6 and -1 answer false
    // here.
    struct Case {
        int32_t test;
        float value;
        bool expected;
    } cases[] = {{0, 4.9f, true},   {0, 5.0f, false}, {1, 5.0f, true},   {2, 5.005f, true},
                 {2, 5.01f, false}, {3, 5.0f, true},  {3, 4.99f, false}, {4, 5.0f, false},
                 {5, 7.0f, false},  {6, 7.0f, false}, {-1, 7.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        KRPropertyMapPointer d = Describe(17);
        KRPropertyMap::SetStringTokenValue(*d, "VariableToTest", "v");
        KRPropertyMap::SetFloat(*d, "TestValueFloat", 5.0f);
        KRPropertyMap::SetInt(*d, "ArithmeticTestType", c.test);
        auto comparison = Make(*d);
        // Stored only after the comparison is made, so in the first round the variable does not
        // exist yet at creation.
        KRPropertyMap::SetFloat(*world.table, "v", c.value);
        EXPECT_EQ(comparison->Evaluate(), c.expected) << c.value;
    }
    // The threshold comes from the table when it names a variable there.
    KRPropertyMapPointer d = Describe(17);
    KRPropertyMap::SetStringTokenValue(*d, "VariableToTest", "v");
    KRPropertyMap::SetStringTokenValue(*d, "TestValueName", "limit");
    KRPropertyMap::SetInt(*d, "ArithmeticTestType", 4);
    // Made while "limit" is missing, and 3 passes. When "limit" appears with 3.5, the same
    // comparison answers false, so the name is looked up at evaluation.
    auto c = Make(*d);
    KRPropertyMap::SetFloat(*world.table, "v", 3.0f);
    EXPECT_TRUE(c->Evaluate());
    KRPropertyMap::SetFloat(*world.table, "limit", 3.5f);
    EXPECT_FALSE(c->Evaluate());
}

TEST_F(ComparisonTest, BoolValueTestEdgesAndPauses) {
    KRPropertyMapPointer d = Describe(16);
    KRPropertyMap::SetStringTokenValue(*d, "VariableToTest", "seen");
    KRPropertyMap::SetBool(*d, "TestValueBool", true);
    KRPropertyMap::SetBool(*d, "ThresholdTest", true);
    KRPropertyMap::SetBool(*world.table, "seen", false);
    auto c = Make(*d);
    std::vector<bool> answers;
    // Only the change from false to true fires; the second true is no new edge.
    for (bool value : {false, true, true}) {
        now += 10;
        world.clock.Set(now);
        KRPropertyMap::SetBool(*world.table, "seen", value);
        answers.push_back(c->Evaluate());
    }
    EXPECT_EQ(answers, (std::vector<bool>{false, true, false}));
    KRPropertyMap::SetBool(*world.table, "seen", false);
    world.clock.Set(now += 10);
    // The answer is dropped on purpose: this evaluation only makes false the remembered value for
    // the pause that follows.
    c->Evaluate();
    KRPropertyMap::SetBool(*world.table, "seen", true);
    // One millisecond over 500, with no reset time in the description, so the default applies.
    // False to true would be an edge if the false had not been forgotten.
    world.clock.Set(now += 501);
    EXPECT_FALSE(c->Evaluate());
}

// A threshold test forgets the last value after a pause longer than its reset time, also when
// the pause spans the wrap of the 32-bit running time; a short pause across it forgets nothing.
TEST_F(ComparisonTest, ThresholdPausesAreMeasuredAcrossTheWrapOfTheRunningTime) {
    // A comparison type together with a function that stores "v" in the value type this comparison
    // reads, either passing or failing its test.
    struct Kind {
        int32_t id;
        void (*set)(KRPropertyMap& table, bool inside);
    };
    const Kind kinds[] = {
        {16, [](KRPropertyMap& t, bool inside) { KRPropertyMap::SetBool(t, "v", inside); }},
        {17,
         [](KRPropertyMap& t, bool inside) { KRPropertyMap::SetFloat(t, "v", inside ? 6 : 4); }},
        {19,
         [](KRPropertyMap& t, bool inside) {
             KRPropertyMap::SetStringTokenValue(t, "v", inside ? "in" : "out");
         }},
    };
    struct Pause {
        uint32_t before; // the first evaluation, before the wrap
        uint32_t after;  // the second
        bool entered;    // the second evaluation sees the edge from the first
    };
    // The pause is the unsigned 32-bit difference: 0x200 - 0xFFFFFF00 wraps to 0x300, which is 768
    // ms and more than the 500 ms limit. The third row is also 768 ms but crosses 0x80000000,
    // where a signed reading of the time would turn negative. The last row is a plain 100 ms
    // pause.
    const Pause pauses[] = {
        {0xFFFFFF00u, 0x200, false}, // 768 ms across the wrap: forgotten
        {0xFFFFFF00u, 0x50, true},   // 336 ms across it: remembered
        {0x7FFFFF00u, 0x80000200u, false},
        {0x1000, 0x1000 + 100, true},
    };
    for (const Kind& kind : kinds) {
        for (const Pause& pause : pauses) {
            SCOPED_TRACE(testing::Message() << kind.id << " " << std::hex << pause.before);
            // One description carries the test values for all three kinds, so the loop needs no
            // branch for each type.
            KRPropertyMapPointer d = Describe(kind.id);
            KRPropertyMap::SetStringTokenValue(*d, "VariableToTest", "v");
            KRPropertyMap::SetBool(*d, "TestValueBool", true);
            KRPropertyMap::SetFloat(*d, "TestValueFloat", 5.0f);
            KRPropertyMap::SetInt(*d, "ArithmeticTestType", 4);
            KRPropertyMap::SetStringTokenValue(*d, "TestValueString", "in");
            KRPropertyMap::SetBool(*d, "ThresholdTest", true);
            KRPropertyMap::SetInt(*d, "ResetLastValueTime", 500);
            // Also replaces the "v" of the previous kind, which may have another value type,
            // before the new comparison is made.
            kind.set(*world.table, false);
            auto c = Make(*d);
            ASSERT_NE(c, nullptr);
            world.clock.Set(pause.before);
            // The variable is outside here, so this is false for each kind; it plants the value
            // that the second evaluation either remembers or has forgotten.
            EXPECT_FALSE(c->Evaluate());
            kind.set(*world.table, true);
            world.clock.Set(pause.after);
            EXPECT_EQ(c->Evaluate(), pause.entered);
        }
    }
}

TEST_F(ComparisonTest, VariablesAreLookedUpAfterTheTableChanges) {
    KRPropertyMapPointer d = Describe(17);
    KRPropertyMap::SetStringTokenValue(*d, "VariableToTest", "v");
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 2.0f);
    KRPropertyMap::SetFloat(*world.table, "v", 2.0f);
    auto c = Make(*d);
    EXPECT_TRUE(c->Evaluate());
    world.table->Remove("v");
    EXPECT_FALSE(c->Evaluate());
    // The variable is stored anew after the clear. A comparison that held on to the old value
    // object would miss the new one or read freed memory.
    world.table->Clear();
    KRPropertyMap::SetFloat(*world.table, "v", 2.0f);
    EXPECT_TRUE(c->Evaluate());
    // Without a variable table every variable reads 0.
    KRPropertyMapPointer bare(new KRPropertyMap());
    KRPropertyMap::SetInt(*bare, "ComparisonType", 18);
    KRPropertyMap::SetFloat(*bare, "TestValueFloat", 1.0f);
    auto noTable = Make(*bare);
    ASSERT_NE(noTable, nullptr);
    EXPECT_FALSE(noTable->Evaluate());
}

TEST_F(ComparisonTest, SettingsOutliveTheDescription) {
    KRPropertyMapPointer d = Describe(17);
    KRPropertyMap::SetStringTokenValue(*d, "VariableToTest", "v");
    KRPropertyMap::SetFloat(*d, "TestValueFloat", 3.0f);
    KRPropertyMap::SetInt(*d, "ArithmeticTestType", 4);
    auto c = Make(*d);
    // The test gives up its pointer before the first evaluation, so the comparison must work
    // without the caller keeping the description: 4 > 3 holds and 2 > 3 does not.
    d.Reset();
    KRPropertyMap::SetFloat(*world.table, "v", 4.0f);
    EXPECT_TRUE(c->Evaluate());
    KRPropertyMap::SetFloat(*world.table, "v", 2.0f);
    EXPECT_FALSE(c->Evaluate());
}

TEST_F(ComparisonTest, TypedPropertyComparisons) {
    // The descriptions below name no DataSource, and the values stored in map 0 are the ones that
    // are found.
    KRPropertyMap& global = world.sources.Map(0);
    // One function fills the data source and the other adds the value to compare with; a row that
    // leaves one empty tests the missing value. The rows pin down type rules: 0xFFFFFFFF > 2 holds
    // only when read unsigned, and 0.1001 does not equal 0.1, a closer match than the float value
    // test asks for. A missing string sorts before "a", and "ab" after it.
    struct Case {
        int32_t id;
        int32_t test;
        void (*store)(KRPropertyMap&);
        void (*describe)(KRPropertyMap&);
        bool expected;
    } cases[] = {
        // A missing bool reads false: Equal to false is true.
        {0, 2, [](KRPropertyMap&) {}, [](KRPropertyMap&) {}, true},
        {1, 0, [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "p", -3); },
         [](KRPropertyMap& d) { KRPropertyMap::SetInt(d, "IntValue", 2); }, true},
        {3, 4, [](KRPropertyMap& m) { KRPropertyMap::SetUnsignedIntValue(m, "p", 0xFFFFFFFFu); },
         [](KRPropertyMap& d) { KRPropertyMap::SetUnsignedIntValue(d, "UnsignedIntValue", 2); },
         true},
        {2, 5, [](KRPropertyMap& m) { KRPropertyMap::SetFloat(m, "p", std::nanf("")); },
         [](KRPropertyMap&) {}, true},
        {2, 2, [](KRPropertyMap& m) { KRPropertyMap::SetFloat(m, "p", 0.1001f); },
         [](KRPropertyMap& d) { KRPropertyMap::SetFloat(d, "FloatValue", 0.1f); }, false},
        {1, 6, [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "p", 0); }, [](KRPropertyMap&) {},
         false},
        {1, -1, [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "p", 0); }, [](KRPropertyMap&) {},
         false},
        {4, 0, [](KRPropertyMap&) {},
         [](KRPropertyMap& d) {
             d.Set("StringValue", KRPropertyValueRef::Make(new StringPropertyValue(KRString("a"))));
         },
         true},
        {4, 4,
         [](KRPropertyMap& m) {
             m.Set("p", KRPropertyValueRef::Make(new StringPropertyValue(KRString("ab"))));
         },
         [](KRPropertyMap& d) {
             d.Set("StringValue", KRPropertyValueRef::Make(new StringPropertyValue(KRString("a"))));
         },
         true},
        {5, 2, [](KRPropertyMap& m) { KRPropertyMap::SetStringToken(m, "p", "Zebra"); },
         [](KRPropertyMap& d) { KRPropertyMap::SetStringToken(d, "StringTokenValue", "Zebra"); },
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The row number is the label, because several rows share a comparison id.
        SCOPED_TRACE(index++);
        // Without this, a row that stores nothing would find the "p" of the row before.
        global.Clear();
        c.store(global);
        KRPropertyMapPointer d = Describe(c.id);
        KRPropertyMap::SetStringTokenValue(*d, "PropertyKey", "p");
        KRPropertyMap::SetInt(*d, "ArithmeticTestType", c.test);
        c.describe(*d);
        auto comparison = Make(*d);
        ASSERT_NE(comparison, nullptr);
        EXPECT_EQ(comparison->Evaluate(), c.expected);
    }
}

TEST_F(ComparisonTest, CurrentAnimalIsResolvedWhenMade) {
    KRPropertyMap::SetInt(world.sources.Map(4), "p", 1);
    KRPropertyMap::SetInt(world.sources.Map(5), "p", 2);
    KRPropertyMapPointer d = Describe(1);
    KRPropertyMap::SetStringTokenValue(*d, "PropertyKey", "p");
    KRPropertyMap::SetInt(*d, "IntValue", 1);
    KRPropertyMap::SetInt(*d, "DataSource", 12);
    // The source 12 follows the current slot, but only at creation. The comparison is bound to map
    // 4, where "p" is 1, and still finds 1 after the slot moves to 5; resolving it at evaluation
    // would find 2 and answer false.
    world.slots.current = 4;
    auto c = Make(*d);
    world.slots.current = 5;
    EXPECT_TRUE(c->Evaluate());
    // A source without a map answers false.
    KRPropertyMap::SetInt(*d, "DataSource", 9);
    EXPECT_FALSE(Make(*d)->Evaluate());
}

TEST_F(ComparisonTest, GameStateComparisonsReadTwoSources) {
    // Only the second source is named in the description, so the left side comes from map 0, and
    // 2.5 > 2 holds.
    KRPropertyMap::SetFloat(world.sources.Map(0), "left", 2.5f);
    KRPropertyMap::SetFloat(world.sources.Map(2), "right", 2.0f);
    KRPropertyMapPointer d = Describe(14);
    KRPropertyMap::SetStringTokenValue(*d, "LeftHandSideKey", "left");
    KRPropertyMap::SetStringTokenValue(*d, "RightHandSideKey", "right");
    KRPropertyMap::SetInt(*d, "SecondDataSource", 2);
    KRPropertyMap::SetInt(*d, "ArithmeticTestType", 4);
    EXPECT_TRUE(Make(*d)->Evaluate());
    KRPropertyMap::SetInt(*d, "ComparisonType", 13);
    // Ints: both absent read 0 and 0 > 0 is false.
    EXPECT_FALSE(Make(*d)->Evaluate());
}

TEST_F(ComparisonTest, AGroupListedInsideItselfCountsAsAChildThatCannotBeMade) {
    KRPropertyMapPointer yes = Describe(6);
    KRPropertyMapPointer andGroup = Describe(9);
    KRPropertyMapPointer orGroup = Describe(10);
    KRPropertyMap::SetObject(*andGroup, "ComparisonList", VectorOf({yes, orGroup}).Get());
    KRPropertyMap::SetObject(*orGroup, "ComparisonList", VectorOf({andGroup}).Get());
    // The and-group's or-group holds only the and-group again, so it never holds.
    EXPECT_FALSE(Make(*andGroup)->Evaluate());
    // The or-group now lists itself and a comparison that holds. The repeated entry counts as
    // failed, but one passing child is enough. The new list also drops the link to the and-group,
    // leaving only the ring of the or-group with itself.
    KRPropertyMap::SetObject(*orGroup, "ComparisonList", VectorOf({orGroup, yes}).Get());
    EXPECT_TRUE(Make(*orGroup)->Evaluate());
    // Cuts the or-group's reference to itself, which would otherwise keep the map alive.
    orGroup->Set(StringToken("ComparisonList"), nullptr);
}

TEST_F(ComparisonTest, GroupsTimeOutAndChance) {
    KRPropertyMapPointer yes = Describe(6);
    // Has no ComparisonType, so no comparison can be made from it. In an and-group that makes the
    // whole group fail; an or-group passes over it.
    KRPropertyMapPointer broken(new KRPropertyMap());
    KRPropertyMapPointer andGroup = Describe(9);
    auto emptyAnd = Make(*andGroup);
    EXPECT_TRUE(emptyAnd->Evaluate());
    auto emptyOr = Make(*Describe(10));
    // An or-group with no children holds, unlike one whose only child cannot be made.
    EXPECT_TRUE(emptyOr->Evaluate());
    KRPropertyMap::SetObject(*andGroup, "ComparisonList", VectorOf({yes, broken}).Get());
    EXPECT_FALSE(Make(*andGroup)->Evaluate());
    KRPropertyMapPointer orGroup = Describe(10);
    KRPropertyMap::SetObject(*orGroup, "ComparisonList", VectorOf({broken, yes}).Get());
    EXPECT_TRUE(Make(*orGroup)->Evaluate());
    // Children get the group's owner.
    EXPECT_EQ(broken->Get("VariableTable")->HasValue(), true);

    KRPropertyMapPointer timeOut = Describe(8);
    KRPropertyMap::SetUnsignedIntValue(*timeOut, "TimeInMs", 100);
    // The time-out counts from the moment the comparison is made. Exactly 100 ms later it is not
    // over yet; 101 ms are needed. Reset starts it again from the current time, so it answers
    // false at once.
    world.clock.Set(1000);
    auto t = Make(*timeOut);
    world.clock.Set(1100);
    EXPECT_FALSE(t->Evaluate());
    world.clock.Set(1101);
    EXPECT_TRUE(t->Evaluate());
    t->Reset();
    EXPECT_FALSE(t->Evaluate());

    // Divided by 99, these raws leave 98, 0 and 0 (32767 % 99 is 97, so the middle one is 32670),
    // the two ends of the range 0..98. A chance of 99 must hold and a chance of 0 must fail even
    // there.
    world.random.raws = {98, 32767 - 32767 % 99, 0};
    KRPropertyMapPointer chance = Describe(11);
    KRPropertyMap::SetInt(*chance, "PercentChance", 99);
    auto always = Make(*chance);
    // The same description is changed after the first comparison is made, which keeps the 99 it
    // was made with.
    KRPropertyMap::SetInt(*chance, "PercentChance", 0);
    auto never = Make(*chance);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(always->Evaluate());
        EXPECT_FALSE(never->Evaluate());
    }
}

TEST_F(ComparisonTest, RandomCountDownAnswersWhenItRunsOut) {
    // Equal bounds leave nothing to chance: the count-down is 1 s each time.
    KRPropertyMap::SetFloat(*world.table, "min", 1.0f);
    KRPropertyMap::SetFloat(*world.table, "max", 1.0f);
    KRPropertyMapPointer d = Describe(22);
    KRPropertyMap::SetStringTokenValue(*d, "MinTime", "min");
    KRPropertyMap::SetStringTokenValue(*d, "MaxTime", "max");
    KRPropertyMap::SetBool(*d, "TestValueBool", false);
    auto c = Make(*d);
    // Frames of 0.4 s add up to 0.4, 0.8 and 1.2, so the 1 s runs out on the third evaluation.
    // That one gives TestValueBool, here false, and the others the opposite. The count-down then
    // starts over, which makes the sixth answer false too.
    world.clock.Set(0, 0.4f);
    std::vector<bool> answers;
    for (int i = 0; i < 6; ++i) {
        answers.push_back(c->Evaluate());
    }
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, true, true, false}));
    // A bound of -1 switches the count-down off.
    KRPropertyMap::SetFloat(*world.table, "max", -1.0f);
    c->Reset();
    EXPECT_TRUE(c->Evaluate());
}

TEST_F(ComparisonTest, NeedBehaviourAndCameraKinds) {
    KRPropertyMapPointer need = Describe(32);
    KRPropertyMap::SetInt(*need, "NeedToTest", 3);
    auto topNeed = Make(*need);
    // No "TopNeed" is stored yet, and a missing one must not match need 3. The variable is read at
    // evaluation, so the same comparison holds once it is set.
    EXPECT_FALSE(topNeed->Evaluate());
    KRPropertyMap::SetInt(*world.table, "TopNeed", 3);
    EXPECT_TRUE(topNeed->Evaluate());

    KRPropertyMapPointer behavior = Describe(33);
    KRPropertyMap::SetBool(*behavior, "TestValueBool", true);
    auto last = Make(*behavior);
    // Holds while no last behaviour is recorded; storing 2 afterwards turns the answer of the same
    // comparison to false.
    EXPECT_TRUE(last->Evaluate());
    KRPropertyMap::SetInt(*world.table, "LastHighLevelBehavior", 2);
    EXPECT_FALSE(last->Evaluate());

    auto defaultCamera = Make(*Describe(62));
    EXPECT_FALSE(defaultCamera->Evaluate());
    world.cameras.defaultActive = true;
    EXPECT_TRUE(defaultCamera->Evaluate());

    KRPropertyMapPointer magic = Describe(64);
    KRPropertyMap::SetBool(*magic, "AllowElevatedCamera", false);
    auto suitable = Make(*magic);
    // Switched off again because the default camera check above left it on.
    world.cameras.defaultActive = false;
    EXPECT_FALSE(suitable->Evaluate());
    // The conditions are switched on together, so this checks only that the comparison holds when
    // all of them do.
    world.cameras.defaultActive = true;
    world.cameras.active = true;
    world.cameras.controller = true;
    world.cameras.suitable = true;
    EXPECT_TRUE(suitable->Evaluate());

    KRPropertyMapPointer tool = Describe(65);
    KRPropertyMap::SetInt(*tool, "ArithmeticTestType", 0);
    KRPropertyMap::SetFloat(*tool, "TestValueFloat", 5.0f);
    auto near = Make(*tool);
    // No camera record is filled yet, so there is no distance to test and the answer is false.
    EXPECT_FALSE(near->Evaluate());
    world.container->Fill(kPerceptionInfoCamera).distance = 16.0f;
    world.cameras.toolPlane = 1.0f;
    EXPECT_TRUE(near->Evaluate());
}

TEST_F(ComparisonTest, BehaviourGraphVariables) {
    KRPropertyMapPointer d = Describe(21);
    KRPropertyMap::SetStringToken(*d, "VariableToTestString", "speed");
    // Made while the behaviour has no "speed". The variable added later is found at the next
    // evaluation, where 3 no longer equals the default of 0.
    auto c = Make(*d);
    // Unknown variables read 0, which Equal to 0 accepts.
    EXPECT_TRUE(c->Evaluate());
    world.behavior->ints["speed"] = 3;
    EXPECT_FALSE(c->Evaluate());
}

} // namespace
