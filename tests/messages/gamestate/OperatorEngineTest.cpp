/*
 * Checks the game-state operators at two levels. The first tests turn an XML definition into a
 * single component, run it on an input map against a set with id 7, and then read the set's state
 * and the tracker's log. The later ones build whole sets with id 3 through the factory and drive
 * them by sending messages over the bus, or store a value in a set directly. State stays in a set
 * from one run to the next, so loops over cases reload it or clear the log where a row must not
 * see the one before.
 */
#include "GameStateTestSupport.h"

#include "messages/EntityMessages.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "messages/gamestate/FloatRange.h"
#include "messages/gamestate/OperatorTrace.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/rules/RuleDescription.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <string>

using namespace gamestate_test;
using rule_test::ReportLog;

namespace {

// GoogleTest makes a new fixture for each test, so state, registrations and logs never pass from
// one test to another. The set is declared after the world and so is destroyed before the tracker
// it points to.
class OperatorEngineTest : public ::testing::Test {
protected:
    // A component made from the XML body of its definition map.
    std::unique_ptr<OperatorComponent> Component(const std::string& body) {
        // XML that does not load gives null here too, so a null component alone does not tell a
        // refused definition from unreadable XML. Tests of broken definitions also count the
        // reports.
        KRIntrusivePointer<IKRPropertyContainer> d = xml.Load("<m>" + body + "</m>");
        return d ? world.components.Create(*d, trace) : nullptr;
    }

    // Runs a component on input against the set; answers whether it passed.
    bool Run(OperatorComponent& component, KRPropertyMap& input) {
        return static_cast<bool>(component.Execute(input, set));
    }

    // Answers -12345 when the key is missing, a value no test stores, so an absent key can be told
    // from a stored 0 or -1.
    int32_t StateInt(const char* key) {
        return rule_description::ReadInt(*set.ReadStateMap(), StringToken(key), -12345);
    }

    OperatorWorld world;
    GameXmlWorld xml;
    NullOperatorTrace trace;
    // The 7 is the source id in this set's notifications, which is why the expected log lines read
    // "changed P 7 ...".
    GameStateOperatorSet set{nullptr, &world.tracker, 7};
    ReportLog log;
};

// The number picks the component that is made: for example 7 adds to an int, 13 stores one, 21
// asks whether a property is there and 1 runs its children in turn until one fails.
std::string Type(int32_t id) {
    return Int("OperatorComponentType", id);
}

struct IntCase {
    const char* name;
    std::string definition;
    int32_t oldValue; // stored under "Hearts" first; INT_MIN+1 for none
    std::function<void(KRPropertyMap&)> input;
    bool passes;
    int32_t expected; // "Hearts" afterwards
    size_t changes;   // notifications
};

// Not INT_MIN itself, because one row stores INT_MIN as a real value to divide by -1.
constexpr int32_t kNone = INT_MIN + 1;

TEST_F(OperatorEngineTest, IntegerComponentsStoreLimitAndGuard) {
    auto none = [](KRPropertyMap&) {};
    // Sums are limited after adding: 9 + 5 is 14 and becomes 10, while 0 + 1 with a minimum of 20
    // and a maximum of 10 becomes 20. A change counts as a write, not as a difference: adding 1 to
    // INT_MAX stores INT_MAX again and still notifies once. Division without a usable result (by
    // 0, or INT_MIN by -1) writes nothing, so it notifies nobody, yet the component passes and a
    // compound around it would go on.
    const IntCase cases[] = {
        {"add clamps at the maximum",
         Type(7) + Token("PropertyKey", "Hearts") + Int("IntValue", 5) + Int("MinValueInt", 0) +
             Int("MaxValueInt", 10),
         9, none, true, 10, 1},
        {"add: a minimum above the maximum wins",
         Type(7) + Token("PropertyKey", "Hearts") + Int("IntValue", 1) + Int("MinValueInt", 20) +
             Int("MaxValueInt", 10),
         0, none, true, 20, 1},
        {"add takes the increment from the message",
         Type(7) + Token("PropertyKey", "Hearts") + Int("IntValue", 100) +
             Token("IncrementKey", "Delta"),
         4, [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "Delta", 3); }, true, 7, 1},
        {"add saturates instead of overflowing",
         Type(7) + Token("PropertyKey", "Hearts") + Int("IntValue", 1), INT_MAX, none, true,
         INT_MAX, 1},
        {"add starts from 0", Type(7) + Token("PropertyKey", "Hearts") + Int("IntValue", 2), kNone,
         none, true, 2, 1},
        {"set stores its constant on an empty map",
         Type(13) + Token("KeyToSet", "Hearts") + Int("IntValue", 42), 1, none, true, 42, 1},
        {"set reads the source key",
         Type(13) + Token("KeyToSet", "Hearts") + Int("IntValue", 42) + Token("SourceKey", "S"), 1,
         [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "S", -8); }, true, -8, 1},
        {"multiply: stored multiplicand times the message's coefficient",
         Type(16) + Token("KeyToSet", "Hearts") + Token("MultiplicandKey", "Hearts") +
             Token("CoefficientKey", "C"),
         6, [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "C", 7); }, true, 42, 1},
        {"divide truncates",
         Type(18) + Token("KeyToSet", "Hearts") + Token("DividendKey", "Hearts") +
             Int("IntDivisor", 2),
         7, none, true, 3, 1},
        {"divide by 0 leaves the value",
         Type(18) + Token("KeyToSet", "Hearts") + Token("DividendKey", "Hearts") +
             Int("IntDivisor", 0),
         5, none, true, 5, 0},
        {"divide by a message's 0 leaves the value",
         Type(18) + Token("KeyToSet", "Hearts") + Token("DividendKey", "Hearts") +
             Int("IntDivisor", 2) + Token("DivisorKey", "D"),
         5, [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "D", 0); }, true, 5, 0},
        {"lowest int by -1 leaves the value",
         Type(18) + Token("KeyToSet", "Hearts") + Token("DividendKey", "Hearts") +
             Int("IntDivisor", -1),
         INT_MIN, none, true, INT_MIN, 0},
        {"has-property fails on an empty map", Type(21) + Token("PropertyKey", "X"), 1, none, false,
         1, 0},
        {"compare with an unknown test fails",
         Type(10) + Token("PropertyKey", "X") + Int("ArithmeticTestType", 9), 1,
         [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "X", 0); }, false, 1, 0},
        {"compare int GreaterThan",
         Type(10) + Token("PropertyKey", "X") + Int("IntValue", 3) + Int("ArithmeticTestType", 4),
         1, [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "X", 4); }, true, 1, 0},
        {"empty compound passes", Type(1), 1, none, true, 1, 0},
        {"compound stops at a failing child",
         Type(1) + ListProp("OperatorComponents",
                            {Type(21) + Token("PropertyKey", "X"),
                             Type(13) + Token("KeyToSet", "Hearts") + Int("IntValue", 9)}),
         1, none, false, 1, 0},
        {"sequence runs every child and passes",
         Type(23) + ListProp("OperatorComponents",
                             {Type(21) + Token("PropertyKey", "X"),
                              Type(13) + Token("KeyToSet", "Hearts") + Int("IntValue", 9)}),
         1, none, true, 9, 1},
        {"invert turns a failure into a pass",
         Type(9) + MapProp("OperatorComponent", Type(21) + Token("PropertyKey", "X")), 1, none,
         true, 1, 0},
        {"an unregistered data source selects nothing", Type(20) + Int("DataSource", 3), 1, none,
         false, 1, 0},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading an empty map drops the state of the row before. Otherwise "add starts from 0"
        // would start from the INT_MAX its predecessor left.
        set.Load(*KRPropertyMapPointer(new KRPropertyMap()), 0);
        if (c.oldValue != kNone) {
            KRPropertyMap::SetInt(*set.WriteStateMap(), "Hearts", c.oldValue);
        }
        // Cleared after the old value is in place, so that only notifications from the component
        // itself are counted.
        world.tracker.log.clear();
        auto component = Component(c.definition);
        ASSERT_NE(component, nullptr);
        KRPropertyMapPointer input(new KRPropertyMap());
        c.input(*input);
        EXPECT_EQ(Run(*component, *input), c.passes);
        // Skips the comparison only for a row that stores nothing first and expects no change,
        // where StateInt could only give its missing-key value.
        if (c.oldValue != kNone || c.changes != 0) {
            EXPECT_EQ(StateInt("Hearts"), c.expected);
        }
        EXPECT_EQ(world.tracker.log.size(), c.changes);
    }
    // Checked once for all rows: a zero divisor, an unknown arithmetic test and an unregistered
    // data source are quiet outcomes and report nothing.
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(OperatorEngineTest, UnsignedAndFloatComponents) {
    // Test 0 against the constant 1 must pass for 0 and fail for 1 and 2, which makes it a strict
    // less-than. The values sit on both sides of the constant and on it.
    auto lessThanOne =
        Component(Type(11) + Token("PropertyKey", "N") +
                  Prop("UnsignedIntValue", "UnsignedInt", "1") + Int("ArithmeticTestType", 0));
    ASSERT_NE(lessThanOne, nullptr);
    for (uint32_t value : {0u, 1u, 2u}) {
        KRPropertyMapPointer input(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*input, "N", value);
        EXPECT_EQ(Run(*lessThanOne, *input), value == 0) << value;
    }

    // Without a "MinValue" a sum goes below 0 and saturates at the lowest float (not at minus
    // infinity); a named floor holds. Each row runs on its own key from 0.
    const std::string sum = Type(8) + Token("IncrementKey", "Delta");
    // The steps of a row build on each other. For "Mood": 0 - 5 is -5, then -2.5, then the lowest
    // float, which a second -FLT_MAX cannot lower further. Adding FLT_MAX then gives exactly 0,
    // which it could not do had the sum gone to minus infinity. For "Tilt": -0.5 - 0.75 is -1.25
    // and is held at -1, and -1 + 3 is 2 and is held at 1.
    const struct {
        const char* key;
        std::string definition;
        float steps[5][2]; // increment, value afterwards
    } sums[] = {
        {"Mood",
         sum + Token("PropertyKey", "Mood"),
         {{-5.0f, -5.0f},
          {2.5f, -2.5f},
          {-FLT_MAX, -FLT_MAX},
          {-FLT_MAX, -FLT_MAX},
          {FLT_MAX, 0.0f}}},
        {"Hunger",
         sum + Token("PropertyKey", "Hunger") + Prop("MinValue", "float", "0"),
         {{-5.0f, 0.0f}, {2.5f, 2.5f}, {-2e30f, 0.0f}, {1e30f, 1e30f}, {-1e30f, 0.0f}}},
        {"Tilt",
         sum + Token("PropertyKey", "Tilt") + Prop("MinValue", "float", "-1") +
             Prop("MaxValue", "float", "1"),
         {{-0.5f, -0.5f}, {-0.75f, -1.0f}, {3.0f, 1.0f}, {-1.5f, -0.5f}, {-FLT_MAX, -1.0f}}},
    };
    for (const auto& row : sums) {
        SCOPED_TRACE(row.key);
        // One component serves all five steps, so the running sum has to come from the set and not
        // from the component.
        auto add = Component(row.definition);
        ASSERT_NE(add, nullptr);
        for (const auto& step : row.steps) {
            KRPropertyMapPointer input(new KRPropertyMap());
            KRPropertyMap::SetFloat(*input, "Delta", step[0]);
            EXPECT_TRUE(Run(*add, *input));
            // Exact comparison works because the expected values are the very floats the
            // arithmetic or the limits give. A key that was never stored would show up as 1234.
            EXPECT_EQ(set.GetFloat(StringToken(row.key), 1234.0f), step[1]) << step[0];
        }
    }

    // Neither the definition nor the input names a divisor, and the stored result is infinity. The
    // int division above behaves otherwise: there a divisor of 0 leaves the old value.
    auto divide =
        Component(Type(19) + Token("KeyToSet", "Ratio") + Prop("FloatDividend", "float", "3"));
    ASSERT_NE(divide, nullptr);
    KRPropertyMapPointer input(new KRPropertyMap());
    EXPECT_TRUE(Run(*divide, *input));
    EXPECT_TRUE(std::isinf(set.GetFloat(StringToken("Ratio"), 0.0f)));

    const FloatRange range{0.0f, 10.0f};
    EXPECT_EQ(range.Clamp(12.0f), 10.0f);
    EXPECT_EQ(range.Clamp(-1.0f), 0.0f);
    // With the ends the wrong way round the low end wins, as it does for the int limits: 3 goes to
    // 5, not to 1.
    EXPECT_EQ((FloatRange{5.0f, 1.0f}).Clamp(3.0f), 5.0f);
    // 5 lies 0.05 of the way through 0 to 100, and 0.05 of the way through 0 to 10 is 0.5. The
    // next line gives a source range of no width, which must answer 0 instead of dividing by it.
    EXPECT_EQ(range.Remap(5.0f, FloatRange{0.0f, 100.0f}), 0.5f);
    EXPECT_EQ(range.Remap(5.0f, FloatRange{1.0f, 1.0f}), 0.0f);
}

TEST_F(OperatorEngineTest, ListsNotifyWhenMadeOrClearedOnly) {
    auto add = Component(Type(3) + Token("PropertyKey", "FoodName") + Token("ListKey", "Eaten"));
    auto check = Component(Type(4) + Token("PropertyKey", "FoodName") + Token("ListKey", "Eaten"));
    auto clear = Component(Type(5) + Token("ListKey", "Eaten"));
    ASSERT_TRUE(add && check && clear);
    KRPropertyMapPointer apple(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*apple, "FoodName", "Apple");
    KRPropertyMapPointer pear(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*pear, "FoodName", "Pear");
    KRPropertyMapPointer empty(new KRPropertyMap());

    // Run before anything is added, so this also covers a list that does not exist yet: the check
    // fails and makes no list.
    EXPECT_FALSE(Run(*check, *apple));
    EXPECT_TRUE(Run(*add, *apple));
    EXPECT_TRUE(Run(*add, *apple));
    // The input has no "FoodName". The component still passes but appends nothing, which is why
    // the count below is 2 and not 3.
    EXPECT_TRUE(Run(*add, *empty));
    // Three passing adds give one entry: the first makes the list and notifies, and later growth
    // is silent. A watcher of a list key cannot count on being woken for each element.
    EXPECT_EQ(world.tracker.log, std::vector<std::string>({"changed P 7 Eaten"}));
    ASSERT_TRUE(set.GetList(StringToken("Eaten")));
    // Borrowed from the set's state, so it is used only before the list is cleared below.
    const KRPropertyVector& list = *set.GetList(StringToken("Eaten"));
    ASSERT_EQ(list.Count(), 2);
    // The element carries the type that the schema registers for "FoodName".
    EXPECT_EQ(list.ElementAt(0)->typeCode, KRPropertyType::StringToken);
    EXPECT_TRUE(Run(*check, *apple));
    EXPECT_FALSE(Run(*check, *pear));
    EXPECT_FALSE(Run(*check, *empty));
    EXPECT_TRUE(Run(*clear, *empty));
    EXPECT_FALSE(Run(*check, *apple));
    // The second entry comes from clearing; the checks in between add none.
    EXPECT_EQ(world.tracker.log.size(), 2u);
}

// A list added to a list is copied as it is then: given its own key (its data source selected
// as the input) a list takes a copy of itself, never itself, and a list taken from another map
// stays that map's own.
TEST_F(OperatorEngineTest, AListAddedToAListIsCopiedAsItIsThen) {
    // The type registered for a key decides how its value is listed, so "Seen" has to be known as
    // a list before it can be added to one.
    world.schema.Register("Seen", KRPropertyType::PropertyVector);
    auto clear = Component(Type(5) + Token("ListKey", "Seen"));
    auto addItself = Component(Type(3) + Token("PropertyKey", "Seen") + Token("ListKey", "Seen"));
    auto addOther = Component(Type(3) + Token("PropertyKey", "Seen") + Token("ListKey", "Kept"));
    ASSERT_TRUE(clear && addItself && addOther);
    KRPropertyMapPointer empty(new KRPropertyMap());
    // Clearing also makes a missing list, so the first add finds an empty "Seen" in the state to
    // copy.
    ASSERT_TRUE(Run(*clear, *empty));
    // This is the set's own map and serves as input below, so that the add reads and writes the
    // same list.
    KRPropertyMapPointer state = set.ReadStateMap();
    ASSERT_TRUE(Run(*addItself, *state));
    ASSERT_TRUE(Run(*addItself, *state));
    KRIntrusivePointer<KRPropertyVector> seen = set.GetList(StringToken("Seen"));
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const auto* element = PayloadAs<VectorPropertyValue>(seen->HolderAt(i)->GetValue());
        ASSERT_NE(element, nullptr);
        ASSERT_NE(element->Get(), nullptr);
        EXPECT_NE(element->Get(), seen.Get());
        // Element 0 was copied while the list was empty and element 1 when it held one element, so
        // each copy's count equals its index. Adding to the list later did not reach the earlier
        // copies.
        EXPECT_EQ(element->Get()->Count(), i);
    }
    xml.schema.codes = {{"Seen", KRPropertyType::PropertyVector}};
    // The save also has to come to an end: a list that held itself would give the writer no bottom
    // to reach.
    EXPECT_NE(xml.Save(*state).find("propertyvector"), std::string::npos);

    KRPropertyMapPointer other(new KRPropertyMap());
    KRIntrusivePointer<KRPropertyVector> theirs(new KRPropertyVector());
    KRPropertyMap::SetObject(*other, StringToken("Seen"), theirs.Get());
    ASSERT_TRUE(Run(*addOther, *other));
    // Appended after the add. The kept element must still count 0, which a shared list would not.
    theirs->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(1)));
    KRIntrusivePointer<KRPropertyVector> kept = set.GetList(StringToken("Kept"));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->Count(), 1);
    EXPECT_EQ(PayloadAs<VectorPropertyValue>(kept->HolderAt(0)->GetValue())->Get()->Count(), 0);
}

TEST_F(OperatorEngineTest, AnnotateIdStoresTheCauseBeforeEachChange) {
    // Only 55 has an entity. The handle row uses 44, which has none, and still expects 44: the id
    // comes from the handle itself and needs no living entity.
    world.entities.Add(55);
    // Each row reaches the id by another route, chosen by the type the schema gives the key: an
    // unsigned number as it stands, the id inside a handle, or the id asked for an entity pointer.
    // A key the schema does not know gives 0 even though the input holds 3.
    const struct {
        const char* sourceKey;
        std::function<void(KRPropertyMap&)> fill;
        uint32_t id;
    } sources[] = {
        {"AnimalID",
         [](KRPropertyMap& m) { KRPropertyMap::SetUnsignedIntValue(m, "AnimalID", 31); }, 31},
        {"Visitor",
         [](KRPropertyMap& m) {
             KRPropertyMap::SetEntityHandle(m, "Visitor", TestOperatorEntities::Handle(44));
         },
         44},
        {"Pet",
         [](KRPropertyMap& m) {
             KRPropertyMap::SetEntityValue(m, "Pet", TestOperatorEntities::Pointer(55));
         },
         55},
        {"Unregistered", [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "Unregistered", 3); }, 0},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.sourceKey);
        // The set keeps its state from row to row, so "Fed" is already 1 after the first. Only a
        // fresh log shows that this row wrote both keys.
        world.tracker.log.clear();
        auto annotate = Component(
            Type(22) + Token("SourceKey", source.sourceKey) + Token("KeyToSet", "LastAnimal") +
            MapProp("OperatorComponent", Type(13) + Token("KeyToSet", "Fed") + Int("IntValue", 1)));
        ASSERT_NE(annotate, nullptr);
        KRPropertyMapPointer input(new KRPropertyMap());
        source.fill(*input);
        EXPECT_TRUE(Run(*annotate, *input));
        // The order matters: whatever wakes on "Fed" can then read in "LastAnimal" which animal
        // caused that very change.
        EXPECT_EQ(world.tracker.log,
                  std::vector<std::string>({"changed P 7 LastAnimal", "changed P 7 Fed"}));
        // The fallback of 99 keeps a missing key apart from the 0 that the last row really stores.
        EXPECT_EQ(
            rule_description::ReadUnsigned(*set.ReadStateMap(), StringToken("LastAnimal"), 99),
            source.id);
        EXPECT_EQ(StateInt("Fed"), 1);
    }
}

TEST_F(OperatorEngineTest, SelectionsReachMapsEntitiesAndDataSources) {
    // Each reachable map has its own "Age" (4, 6 and 80), so the stored number tells which one was
    // selected.
    KRPropertyMap& pet = world.entities.Add(9);
    KRPropertyMap::SetInt(pet, "Age", 4);
    KRPropertyMapPointer friendMap(new KRPropertyMap());
    KRPropertyMap::SetInt(*friendMap, "Age", 6);
    auto global = std::make_unique<GameStateOperatorSet>(nullptr, &world.tracker, 0);
    KRPropertyMap::SetInt(*global->WriteStateMap(), "Age", 80);
    // Ownership goes to the registry, and data source 0 in the table below means this set. The
    // pointer is empty from here on.
    world.sources.Set(0, std::move(global));

    // An age of -1 marks a row whose selection must fail.
    const struct {
        std::string select;
        std::function<void(KRPropertyMap&)> fill;
        int32_t age;
    } cases[] = {
        {Type(2) + Token("PropertyKey", "Friend"),
         [&](KRPropertyMap& m) { KRPropertyMap::SetMapValue(m, "Friend", friendMap.Get()); }, 6},
        {Type(2) + Token("PropertyKey", "Pet"),
         [](KRPropertyMap& m) {
             KRPropertyMap::SetEntityValue(m, "Pet", TestOperatorEntities::Pointer(9));
         },
         4},
        {Type(2) + Token("PropertyKey", "Visitor"),
         [](KRPropertyMap& m) {
             KRPropertyMap::SetEntityHandle(m, "Visitor", TestOperatorEntities::Handle(9));
         },
         4},
        {Type(20) + Int("DataSource", 0), [](KRPropertyMap&) {}, 80},
        // A dead entity and a key of no selectable type select nothing.
        {Type(2) + Token("PropertyKey", "Visitor"),
         [](KRPropertyMap& m) {
             KRPropertyMap::SetEntityHandle(m, "Visitor", TestOperatorEntities::Handle(10));
         },
         -1},
        {Type(2) + Token("PropertyKey", "Age"),
         [](KRPropertyMap& m) { KRPropertyMap::SetInt(m, "Age", 1); }, -1},
    };
    for (const auto& c : cases) {
        // The compound runs the selection first, and the set component then reads "Age" from the
        // selected map instead of from the message input. The result goes to "Seen" in the set
        // under test, not into the selected map.
        auto program = Component(
            Type(1) + ListProp("OperatorComponents",
                               {c.select, Type(13) + Token("KeyToSet", "Seen") +
                                              Token("SourceKey", "Age") + Int("IntValue", -1)}));
        ASSERT_NE(program, nullptr);
        // Drops the "Seen" of the row before, which would otherwise hide that a failed selection
        // stores nothing.
        set.Load(*KRPropertyMapPointer(new KRPropertyMap()), 0);
        KRPropertyMapPointer input(new KRPropertyMap());
        c.fill(*input);
        EXPECT_EQ(Run(*program, *input), c.age != -1);
        // A failed selection stops the compound before its second child runs, so "Seen" is missing
        // and StateInt answers -12345.
        EXPECT_EQ(StateInt("Seen"), c.age == -1 ? -12345 : c.age);
    }
}

TEST_F(OperatorEngineTest, BrokenDefinitionsMakeNoComponentAndSay) {
    const std::string broken[] = {
        Type(0),
        Type(99),
        Type(7),                             // no PropertyKey
        Type(3) + Token("PropertyKey", "A"), // no ListKey
        Type(13),                            // no KeyToSet
        Type(9),                             // no child
        Type(22) + Token("SourceKey", "A") + Token("KeyToSet", "B"),
        Type(1) + ListProp("OperatorComponents", {Type(21)}),
    };
    for (const std::string& body : broken) {
        log.texts.clear();
        EXPECT_EQ(Component(body), nullptr) << body;
        // Exactly one report for each definition, also for the last one, where the fault lies in a
        // child: the compound around it is refused as well but adds no report of its own.
        EXPECT_EQ(log.texts.size(), 1u) << body;
    }
}

// Works on sets built from a full definition and fed by messages. They have id 3, while the
// inherited set with id 7 stays unused unless a test names it.
class OperatorSetTest : public OperatorEngineTest {
protected:
    // The set starts without state. An entry that cannot be made into an operator is dropped and
    // does not turn the result into null.
    std::unique_ptr<GameStateOperatorSet> Build(const std::vector<std::string>& operators) {
        KRIntrusivePointer<IKRPropertyContainer> d =
            xml.Load("<m>" + ListProp("GameStateOperators", operators) + "</m>");
        return d ? world.setFactory.CreateEmpty(3, *d) : nullptr;
    }

    // The kind decides how a message is turned into the input map, and the message type which
    // messages arrive. The operator's id is derived from the kind alone, so two operators of one
    // kind share it.
    static std::string Operator(int32_t kind, int32_t messageType, const std::string& component) {
        return Int("GameStateOperatorType", kind) + Int("MessageTypeId", messageType) +
               Token("OperatorID", "Op" + std::to_string(kind)) +
               MapProp("OperatorComponent", component);
    }

    // The type code must suit the value's type, as with 13 for ints and 15 for floats.
    static std::string SetFrom(const char* sourceKey, const char* keyToSet, int32_t typeCode) {
        return Int("OperatorComponentType", typeCode) + Token("SourceKey", sourceKey) +
               Token("KeyToSet", keyToSet);
    }
};

TEST_F(OperatorSetTest, EachKindBuildsItsPayloadFromItsMessage) {
    // The handle message offers its handle under this key, and the selection component can follow
    // it only if the schema gives the key a selectable type.
    world.schema.Register("EntityHandle", KRPropertyType::EntityHandle);
    world.entities.Add(12);
    KRPropertyMap::SetInt(*world.entities.maps[12], "Age", 3);
    // The source keys show where each kind puts its payload: "IntValue", "FloatValue",
    // "BoolValue", "IdentifierValue" or "EntityHandle", while kind 1 passes on the message's own
    // map. The second operator needs two steps, from the handle to entity 12 and from there to its
    // "Age" of 3.
    auto built = Build({
        Operator(1, 9001, SetFrom("IntValue", "FromMap", 13)),
        Operator(2, 9002,
                 Type(1) +
                     ListProp("OperatorComponents", {Type(2) + Token("PropertyKey", "EntityHandle"),
                                                     SetFrom("Age", "FromEntity", 13)})),
        Operator(3, 9003,
                 Type(1) +
                     ListProp("OperatorComponents",
                              {Type(21) + Token("PropertyKey", "BoolValue"),
                               Type(13) + Token("KeyToSet", "GotBool") + Int("IntValue", 1)})),
        Operator(4, 9004, SetFrom("IntValue", "FromInt", 13)),
        Operator(5, 9005, SetFrom("FloatValue", "FromFloat", 15)),
        Operator(6, 9006,
                 Type(3) + Token("PropertyKey", "IdentifierValue") + Token("ListKey", "Ids")),
        // A plain message gives an empty map: the constant is stored.
        Operator(1, 9007, Type(13) + Token("KeyToSet", "Plain") + Int("IntValue", 77)),
    });
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetOperatorCount(), 7u);

    KRPropertyMapPointer payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, "IntValue", 21);
    KRPropertyMapMessage mapMessage(9001, payload.Get());
    EntityHandleMessage handleMessage(9002, TestOperatorEntities::Handle(12));
    BoolMessage boolMessage(9003, true);
    IntMessage intMessage(9004, -4);
    FloatMessage floatMessage(9005, 2.5f);
    IdentifierMessage idMessage(9006, StringToken("Zebra"));
    KRMessage plain(9007);
    for (KRMessage* m :
         std::initializer_list<KRMessage*>{&mapMessage, &handleMessage, &boolMessage, &intMessage,
                                           &floatMessage, &idMessage, &plain}) {
        // The messages are locals, so an extra reference is held on each to keep its count from
        // ever asking for a delete.
        m->AddRef();
        world.bus.Send(m);
    }
    KRPropertyMapPointer state = built->ReadStateMap();
    EXPECT_EQ(rule_description::ReadInt(*state, StringToken("FromMap"), 0), 21);
    EXPECT_EQ(rule_description::ReadInt(*state, StringToken("FromEntity"), 0), 3);
    EXPECT_EQ(rule_description::ReadInt(*state, StringToken("GotBool"), 0), 1);
    EXPECT_EQ(rule_description::ReadInt(*state, StringToken("FromInt"), 0), -4);
    EXPECT_EQ(rule_description::ReadFloat(*state, StringToken("FromFloat"), 0.0f), 2.5f);
    EXPECT_EQ(rule_description::ReadInt(*state, StringToken("Plain"), 0), 77);
    ASSERT_TRUE(built->GetList(StringToken("Ids")));
    EXPECT_EQ(built->GetList(StringToken("Ids"))->Count(), 1);
    // Changes carry the set's id.
    EXPECT_EQ(world.tracker.log.front(), "changed P 3 FromMap");

    // Destroying the set takes its operators off the bus.
    built.reset();
    intMessage.SetValue(5);
    EXPECT_FALSE(world.bus.Send(&intMessage));
}

TEST_F(OperatorSetTest, EntriesThatMakeNoOperatorAreLeftOutAndReported) {
    // Kinds 0 and 8 are unknown, the third entry has no component and the fourth has one without
    // its key. Each costs one report, and the good entry behind them must still be built.
    auto built = Build({
        Operator(0, 9001, Type(21) + Token("PropertyKey", "A")),
        Operator(8, 9001, Type(21) + Token("PropertyKey", "A")),
        Int("GameStateOperatorType", 1) + Int("MessageTypeId", 9001),
        Operator(1, 9001, Type(21)),
        Operator(1, 9001, Type(21) + Token("PropertyKey", "A")),
    });
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetOperatorCount(), 1u);
    EXPECT_EQ(log.texts.size(), 4u);
}

TEST_F(OperatorSetTest, TrackingDataSavesAndLoadsThroughXml) {
    // Listed values keep the type the schema gives their key.
    world.schema.Register("IntValue", KRPropertyType::Int);
    // The sequence counts and lists each message. The add names no increment key, so it adds its
    // constant 1 and not the message's value: after 4 and 9 the count is 2 and the list holds both
    // numbers.
    auto built = Build({
        Operator(4, 9004,
                 Type(23) + ListProp("OperatorComponents",
                                     {Type(7) + Token("PropertyKey", "Count") + Int("IntValue", 1),
                                      Type(3) + Token("PropertyKey", "IntValue") +
                                          Token("ListKey", "Seen")})),
    });
    ASSERT_NE(built, nullptr);
    for (int32_t value : {4, 9}) {
        IntMessage message(9004, value);
        message.AddRef();
        world.bus.Send(&message);
    }
    // The saver writes the keys the schema knows.
    xml.schema.codes = {{"GameStateTrackingData", KRPropertyType::PropertyMap},
                        {"Count", KRPropertyType::Int},
                        {"Seen", KRPropertyType::PropertyVector}};
    KRPropertyMapPointer saved(new KRPropertyMap());
    // The data is saved under the set's id, 3, which decides what the two loads below find.
    built->Save(*saved);
    const std::string text = xml.Save(*saved);
    KRIntrusivePointer<IKRPropertyContainer> loaded = xml.Load(text);
    ASSERT_TRUE(loaded);

    auto restored = Build({});
    // Nothing was saved for id 2, so the state must stay empty and not take what belongs to
    // another set.
    restored->Load(*loaded, 2);
    EXPECT_TRUE(restored->ReadStateMap()->IsEmpty());
    restored->Load(*loaded, 3);
    KRPropertyMapPointer state = restored->ReadStateMap();
    EXPECT_EQ(rule_description::ReadInt(*state, StringToken("Count"), 0), 2);
    KRIntrusivePointer<KRPropertyVector> seen = restored->GetList(StringToken("Seen"));
    ASSERT_TRUE(seen);
    ASSERT_EQ(seen->Count(), 2);
    // Index 1 is the second value sent, so the order of the list survives the trip through XML.
    EXPECT_EQ(*PayloadAs<IntPropertyValue>(seen->HolderAt(1)->GetValue()), 9);

    // The loaded state's lists are its own: growing them leaves the saved map as it was.
    seen->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(new IntPropertyValue(1)));
    // Comparing the whole text catches a change anywhere in the loaded map, not just in this list.
    EXPECT_EQ(xml.Save(*loaded), text);
    EXPECT_TRUE(log.texts.empty());
}

TEST_F(OperatorSetTest, SetValueAssignsOrCopiesThenNotifies) {
    set.SetValue(StringToken("Hearts"), IntPropertyValue(3));
    // Points at the entry in the state map. The second store must leave it in place, so whoever
    // holds the entry sees the new value without asking again.
    KRPropertyValueRef* first = set.ReadStateMap()->Get(StringToken("Hearts"));
    set.SetValue(StringToken("Hearts"), IntPropertyValue(4));
    EXPECT_EQ(set.ReadStateMap()->Get(StringToken("Hearts")), first);
    EXPECT_EQ(StateInt("Hearts"), 4);
    // Both stores notify, the one that makes the entry and the one that assigns to it.
    EXPECT_EQ(world.tracker.log,
              std::vector<std::string>({"changed P 7 Hearts", "changed P 7 Hearts"}));
}

} // namespace
