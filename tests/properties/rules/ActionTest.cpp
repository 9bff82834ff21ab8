#include "RuleDoubles.h"

#include "properties/KRPropertyMap.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/rules/RuleActions.h"
#include "properties/rules/RuleComparisons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

using namespace rule_test;

namespace {

// The one perception slot used here. Filling, describing and emptying must name the same slot, or
// the writers would miss the record that the test looks at.
constexpr int32_t kToy = 6;

// GoogleTest constructs a new fixture for each test, so variables, clock settings and logged
// reports do not carry over from one test to the next.
class ActionTest : public ::testing::Test {
protected:
    // Registration runs in the constructor body, after the members are initialized, so both the
    // world and the report log exist by then.
    ActionTest() { RegisterPropertyActions(world.actions, world.Services()); }

    // Starts from the world's own description, which already carries the variable table, so a test
    // adds only the keys of its kind.
    KRPropertyMapPointer Describe(int32_t id) {
        KRPropertyMapPointer d = world.Description();
        KRPropertyMap::SetInt(*d, "ActionType", id);
        return d;
    }

    // Makes a new action on each call, so state kept inside an action is lost between two calls.
    // The fatal assertion leaves only this helper: the calling test goes on after a failed
    // creation.
    void Run(KRPropertyMap& d) {
        auto action = world.actions.Create(d);
        ASSERT_NE(action, nullptr);
        action->Execute();
    }

    // The start value is one that no test expects, so a lookup that leaves it untouched shows up
    // as a failed comparison.
    float Variable(const char* name) {
        float value = -12345.0f;
        KRPropertyMap::GetFloat(*world.table, name, value);
        return value;
    }

    RuleWorld world;
    ReportLog log;
};

TEST_F(ActionTest, EveryIdOfTheTableMakesItsKindFromAMinimalDescription) {
    // Ids for which this registry must make nothing. The loop checks both directions: an id listed
    // here that gets an action fails, and so does an unlisted id that gets none.
    const std::set<int32_t> elsewhere = {9, 10, 11, 12, 19, 20, 21, 22, 27, 28, 30, 32, 34, 35};
    const EnumNameTable& table = GetActionFactoryTypeTable();
    ASSERT_EQ(table.GetCount(), 37);
    EXPECT_STREQ(table.FindByValue(36).name, "ControllerActionAdapter");
    for (int32_t index = 0; index < table.GetCount(); ++index) {
        const int32_t id = table.GetRow(index).value;
        SCOPED_TRACE(table.GetRow(index).name);
        KRPropertyMapPointer d = Describe(id);
        // Set for each id because 16 cannot be made without it; the last check of this test makes
        // 16 without the key and expects null.
        KRPropertyMap::SetInt(*d, "Direction", 1);
        auto action = world.actions.Create(*d);
        EXPECT_EQ(action != nullptr, elsewhere.count(id) == 0);
        if (action != nullptr) {
            // A minimal description acts on nothing that is missing.
            action->Execute();
        }
    }
    KRPropertyMapPointer noType = world.Description();
    EXPECT_EQ(world.actions.Create(*noType), nullptr);
    // The peek direction action needs its "Direction".
    EXPECT_EQ(world.actions.Create(*Describe(16)), nullptr);
}

TEST_F(ActionTest, FloatSetterCases) {
    struct Case {
        bool perSecond;
        bool add;
        bool bounds;
        float value;
        float expected;
    } cases[] = {
        {false, false, true, 2.0f, 2.0f},  // set as is, bounds ignored
        {false, true, false, 2.0f, -1.0f}, // both bounds fall back to -1
        {false, true, true, 2.0f, 5.0f},   // 3 + 2 inside 0..10
        {true, false, true, 10.0f, 2.0f},  // 1 + 10 x 0.1
    };
    for (const Case& c : cases) {
        // The start value depends on the case: 3 for the plain and adding cases, 1 for the
        // per-second case, where a 0.1 s frame gives 1 + 10 x 0.1 = 2.
        KRPropertyMap::SetFloat(*world.table, "target", c.perSecond ? 1.0f : 3.0f);
        world.clock.Set(0, 0.1f);
        KRPropertyMapPointer d = Describe(2);
        KRPropertyMap::SetStringTokenValue(*d, "VarToSet", "target");
        KRPropertyMap::SetFloat(*d, "VarValueFloat", c.value);
        KRPropertyMap::SetBool(*d, "ApplyValuePerSecond", c.perSecond);
        KRPropertyMap::SetBool(*d, "AddValueToCurrent", c.add);
        if (c.bounds) {
            KRPropertyMap::SetFloat(*d, "MinVarValueFloat", 0.0f);
            KRPropertyMap::SetFloat(*d, "MaxVarValueFloat", c.perSecond ? 100.0f : 10.0f);
        }
        Run(*d);
        EXPECT_FLOAT_EQ(Variable("target"), c.expected);
    }
    // The bounds and the value may name variables of the table.
    KRPropertyMap::SetFloat(*world.table, "target", 3.0f);
    KRPropertyMap::SetFloat(*world.table, "cap", 4.0f);
    KRPropertyMap::SetFloat(*world.table, "step", 2.0f);
    // Value and upper bound are given by name, the lower bound as a number. The sum 3 + 2 = 5
    // exceeds the cap of 4, so 4 is stored.
    KRPropertyMapPointer d = Describe(2);
    KRPropertyMap::SetStringTokenValue(*d, "VarToSet", "target");
    KRPropertyMap::SetStringTokenValue(*d, "VarValue", "step");
    KRPropertyMap::SetStringTokenValue(*d, "MaxVarValue", "cap");
    KRPropertyMap::SetFloat(*d, "MinVarValueFloat", 0.0f);
    KRPropertyMap::SetBool(*d, "AddValueToCurrent", true);
    Run(*d);
    EXPECT_FLOAT_EQ(Variable("target"), 4.0f);
}

TEST_F(ActionTest, VariableAndBehaviourSetters) {
    KRPropertyMapPointer setBool = Describe(1);
    KRPropertyMap::SetStringTokenValue(*setBool, "VarToSet", "flag");
    KRPropertyMap::SetBool(*setBool, "VarValueBool", true);
    Run(*setBool);
    EXPECT_TRUE(*KRPropertyMap::FindValue<bool>(*world.table, "flag"));

    KRPropertyMapPointer setString = Describe(3);
    KRPropertyMap::SetStringTokenValue(*setString, "VarToSet", "mood");
    KRPropertyMap::SetStringToken(*setString, "VarValueString", "Happy");
    Run(*setString);
    EXPECT_EQ(*KRPropertyMap::FindValue<StringToken>(*world.table, "mood"), StringToken("Happy"));

    KRPropertyMapPointer addInt = Describe(5);
    KRPropertyMap::SetStringToken(*addInt, "VariableToSet", "steps");
    KRPropertyMap::SetInt(*addInt, "VarValueInt", 2);
    KRPropertyMap::SetBool(*addInt, "AddValueToCurrent", true);
    Run(*addInt);
    // Adding to a behaviour variable that does not exist must not create it. The check uses
    // count(), since reading with operator[] would insert the name itself. Once the variable holds
    // 3, the same description gives 3 + 2 = 5.
    EXPECT_EQ(world.behavior->ints.count("steps"), 0u);
    world.behavior->ints["steps"] = 3;
    Run(*addInt);
    EXPECT_EQ(world.behavior->ints["steps"], 5);

    // Without adding, the setter stores the value although the test has not given "blend" a value
    // before.
    KRPropertyMapPointer havokFloat = Describe(4);
    KRPropertyMap::SetStringToken(*havokFloat, "VariableToSet", "blend");
    KRPropertyMap::SetFloat(*havokFloat, "VarValueFloat", 0.75f);
    Run(*havokFloat);
    EXPECT_FLOAT_EQ(world.behavior->floats["blend"], 0.75f);

    KRPropertyMapPointer event = Describe(8);
    KRPropertyMap::SetStringToken(*event, "EventToSend", "Jump");
    Run(*event);
    EXPECT_EQ(world.behavior->events, (std::vector<std::string>{"Jump"}));

    // Without a behaviour component nothing happens.
    world.entities.Of(1).Remove("BehaviorComponent");
    KRPropertyMap::SetStringToken(*event, "EventToSend", "Sit");
    Run(*event);
    // Still the one "Jump" from before: "Sit" was not delivered.
    EXPECT_EQ(world.behavior->events.size(), 1u);
}

TEST_F(ActionTest, PerceptionRecordWriters) {
    // Refers to the record inside the container, so the writes of the actions below are visible
    // through it without fetching it again.
    PerceptionInfo& info = world.container->Fill(kToy);
    auto describe = [&](int32_t id) {
        KRPropertyMapPointer d = Describe(id);
        KRPropertyMap::SetInt(*d, "PerceptionInfoType", kToy);
        return d;
    };
    KRPropertyMapPointer random = describe(15);
    KRPropertyMap::SetBool(*random, "ResetValue", true);
    Run(*random);
    EXPECT_FLOAT_EQ(info.randomNumber, -1.0f);
    // A raw draw of 32767 must come out as exactly 1, the top of the scale. With ResetValue set,
    // the record gets -1 instead.
    world.random.raws = {32767};
    KRPropertyMap::SetBool(*random, "ResetValue", false);
    Run(*random);
    EXPECT_FLOAT_EQ(info.randomNumber, 1.0f);

    KRPropertyMapPointer engaged = describe(14);
    KRPropertyMap::SetBool(*engaged, "VarValueBool", true);
    // The clock counts milliseconds while the record keeps seconds, so 2500 is stored as 2.5.
    world.clock.Set(2500);
    Run(*engaged);
    EXPECT_TRUE(info.engaged);
    EXPECT_FLOAT_EQ(info.engagedTime, 2.5f);

    KRPropertyMapPointer count = describe(17);
    KRPropertyMap::SetFloat(*count, "VarValueFloat", 3.0f);
    Run(*count);
    EXPECT_FLOAT_EQ(info.activationCount, 3.0f);

    KRPropertyMapPointer incoming = describe(13);
    KRPropertyMap::SetBool(*incoming, "VarValueBool", true);
    Run(*incoming);
    EXPECT_TRUE(info.incoming);

    // This action takes the event name from the perception record; its description names only the
    // slot.
    info.performanceEventName = "Bow";
    Run(*describe(29));
    EXPECT_EQ(world.behavior->events, (std::vector<std::string>{"Bow"}));

    // An empty slot is left alone.
    world.container->filled[kToy] = false;
    KRPropertyMap::SetFloat(*count, "VarValueFloat", 9.0f);
    Run(*count);
    EXPECT_FLOAT_EQ(info.activationCount, 3.0f);
}

TEST_F(ActionTest, PropertyUpdaters) {
    KRPropertyMap& t = *world.table;
    KRPropertyMap::SetFloat(t, "out", 0.0f);
    KRPropertyMap::SetFloat(t, "lo", 0.0f);
    KRPropertyMap::SetFloat(t, "hi", 10.0f);
    KRPropertyMap::SetFloat(t, "min", 100.0f);
    KRPropertyMap::SetFloat(t, "max", 200.0f);
    KRPropertyMap::SetFloat(t, "i", 5.0f);
    KRPropertyMap::SetFloat(t, "fallback", 7.0f);
    KRPropertyMapPointer d = Describe(26);
    KRPropertyMap::SetStringTokenValue(*d, "PropertyToUpdate", "out");
    KRPropertyMap::SetStringTokenValue(*d, "MinimumValue", "min");
    KRPropertyMap::SetStringTokenValue(*d, "MaximumValue", "max");
    KRPropertyMap::SetStringTokenValue(*d, "Interpolant", "i");
    KRPropertyMap::SetStringTokenValue(*d, "MinThresholdValue", "lo");
    KRPropertyMap::SetStringTokenValue(*d, "MaxThresholdValue", "hi");
    KRPropertyMap::SetStringTokenValue(*d, "DefaultValueProperty", "fallback");
    auto ranged = world.actions.Create(*d);
    // Pairs of interpolant and expected output. The thresholds 0..10 map linearly onto 100..200,
    // so 5 gives 100 + 0.5 x 100 = 150. Both ends belong to the range; 11 lies outside it and
    // gives the fallback of 7.
    const std::pair<float, float> cases[] = {
        {5.0f, 150.0f}, {0.0f, 100.0f}, {10.0f, 200.0f}, {11.0f, 7.0f}};
    for (const auto& c : cases) {
        KRPropertyMap::SetFloat(t, "i", c.first);
        ranged->Execute();
        EXPECT_FLOAT_EQ(Variable("out"), c.second) << c.first;
    }
    // The table may change under the action: it looks its variables up each time.
    t.Remove("fallback");
    KRPropertyMap::SetFloat(t, "out", -5.0f);
    // The interpolant is still 11 from the last case, so the action wants the fallback that was
    // just removed. With nothing to write, it leaves the -5 in place.
    ranged->Execute();
    EXPECT_FLOAT_EQ(Variable("out"), -5.0f);

    // The description is reused for another kind: the keys it needs are added and the result is
    // 100 x 10 = 1000.
    KRPropertyMap::SetInt(*d, "ActionType", 25);
    KRPropertyMap::SetStringTokenValue(*d, "ScaleValue", "min");
    KRPropertyMap::SetStringTokenValue(*d, "SourceValue", "hi");
    Run(*d);
    EXPECT_FLOAT_EQ(Variable("out"), 1000.0f);

    // A variable the table lacks when the action is made is reported.
    log.texts.clear();
    KRPropertyMap::SetStringTokenValue(*d, "SourceValue", "nothing");
    Run(*d);
    EXPECT_FALSE(log.texts.empty());
    EXPECT_FLOAT_EQ(Variable("out"), 1000.0f);
}

TEST_F(ActionTest, GroupsWobbleWaveAndControllers) {
    // Both children write the same variable, so its final value tells which one ran last.
    KRPropertyMapPointer first = world.Description();
    KRPropertyMap::SetInt(*first, "ActionType", 3);
    KRPropertyMap::SetStringTokenValue(*first, "VarToSet", "order");
    KRPropertyMap::SetStringToken(*first, "VarValueString", "first");
    KRPropertyMapPointer second(new KRPropertyMap());
    KRPropertyMap::SetInt(*second, "ActionType", 3);
    KRPropertyMap::SetStringTokenValue(*second, "VarToSet", "order");
    KRPropertyMap::SetStringToken(*second, "VarValueString", "second");
    KRPropertyMapPointer group = Describe(31);
    KRPropertyMap::SetObject(*group, "ActionList", VectorOf({first, second}).Get());
    Run(*group);
    // The second child got the group's variable table and ran last.
    EXPECT_EQ(*KRPropertyMap::FindValue<StringToken>(*world.table, "order"), StringToken("second"));
    // A group without a list must still be made, and executing it must do nothing harmful.
    Run(*Describe(31));

    KRPropertyMapPointer wobble = Describe(33);
    KRPropertyMap::SetFloat(*wobble, "WobbleAmount", 0.3f);
    Run(*wobble);
    ASSERT_EQ(world.meshes.amounts.size(), 1u);
    EXPECT_FLOAT_EQ(world.meshes.amounts[0], 0.3f);
    EXPECT_FLOAT_EQ(world.meshes.direction.y, 1.0f);

    KRPropertyMap::SetFloat(*world.table, "amp", 2.0f);
    KRPropertyMap::SetFloat(*world.table, "freq", 1.0f);
    KRPropertyMapPointer wave = Describe(23);
    KRPropertyMap::SetStringToken(*wave, "VariableName", "sway");
    KRPropertyMap::SetStringTokenValue(*wave, "Amplitude", "amp");
    KRPropertyMap::SetStringTokenValue(*wave, "Frequency", "freq");
    // Made once and executed twice because the wave adds up frame time in the action. Two frames
    // of 0.5 s at frequency 1 give sin(1) x 2, about 1.68; a new action for each frame would only
    // reach sin(0.5).
    auto waver = world.actions.Create(*wave);
    world.clock.Set(0, 0.5f);
    waver->Execute();
    waver->Execute();
    EXPECT_NEAR(world.behavior->floats["sway"], std::sin(1.0f) * 2.0f, 1e-5f);

    auto adapter = world.actions.Create(*Describe(36));
    adapter->Execute();
    adapter->Execute();
    // One controller update for each execution.
    EXPECT_EQ(world.controllers.updates, 2);
}

TEST_F(ActionTest, AGroupListedInsideItselfIsLeftOutWhereItComesRoundAgain) {
    KRPropertyMapPointer first = world.Description();
    KRPropertyMap::SetInt(*first, "ActionType", 3);
    KRPropertyMap::SetStringTokenValue(*first, "VarToSet", "order");
    KRPropertyMap::SetStringToken(*first, "VarValueString", "first");
    KRPropertyMapPointer second(new KRPropertyMap());
    KRPropertyMap::SetInt(*second, "ActionType", 3);
    KRPropertyMap::SetStringTokenValue(*second, "VarToSet", "order");
    KRPropertyMap::SetStringToken(*second, "VarValueString", "second");
    // Outer lists inner, inner lists outer again; the lone group lists itself.
    KRPropertyMapPointer outer = Describe(31);
    KRPropertyMapPointer inner = Describe(31);
    KRPropertyMapPointer lone = Describe(31);
    KRPropertyMap::SetObject(*outer, "ActionList", VectorOf({first, inner}).Get());
    KRPropertyMap::SetObject(*inner, "ActionList", VectorOf({outer, second}).Get());
    KRPropertyMap::SetObject(*lone, "ActionList", VectorOf({lone, first}).Get());

    // Outer runs "first", then inner, which skips outer and runs "second". The skipped entry does
    // not stop its later siblings, and it is reported once.
    Run(*outer);
    EXPECT_EQ(*KRPropertyMap::FindValue<StringToken>(*world.table, "order"), StringToken("second"));
    EXPECT_EQ(log.texts.size(), 1u);
    // The lone group skips itself and still runs "first", adding the second report.
    Run(*lone);
    EXPECT_EQ(*KRPropertyMap::FindValue<StringToken>(*world.table, "order"), StringToken("first"));
    EXPECT_EQ(log.texts.size(), 2u);

    // The maps refer to themselves or each other through their lists. Emptying one list in each
    // ring breaks it; otherwise the counted references would keep the maps alive after the test.
    inner->Set(StringToken("ActionList"), nullptr);
    lone->Set(StringToken("ActionList"), nullptr);
}

} // namespace
