/*
 * Applies operators to small property maps and checks both the Boolean answer and what is left in
 * the map: setters, counters, appliers, guarded operators, lists and cyclers, and then the
 * converters that build such operators from descriptions. A typical test fills a description map,
 * hands it to a maker, applies the result to a second map and reads that map back. Logged
 * operators write into a vector owned by the test, so the order and number of applications can be
 * compared as a list of names.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "core/util/IIdSource.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/rules/IPredicate.h"
#include "properties/rules/IdValueTable.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleObjectConverters.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/util/PropertyMapOperatorList.h"
#include "tests/properties/rules/RuleDoubles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Wraps the factory's result at once, so the map lives as long as an intrusive pointer holds it.
// Each call makes a separate map, which the tests with two or more maps rely on.
KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// The fallback is stored before the read, so a read that leaves the output alone answers -99. No
// test here expects that number, so a missing count fails the comparison and cannot pass as 0.
int32_t IntAt(const IKRPropertyContainer& map, const char* key, int32_t fallback = -99) {
    int32_t value = fallback;
    KRPropertyMap::GetInt(map, StringToken(key), value);
    return value;
}

// Logs its name when applied and answers as told.
class Logged final : public IPropertyMapOperator {
public:
    Logged(std::vector<std::string>& log, std::string name, bool answer = true)
        : m_log(log), m_name(std::move(name)), m_answer(answer) {}
    bool Apply(IKRPropertyContainer&) override {
        // Logged before the answer is given, so an operator told to refuse still leaves its trace.
        m_log.push_back(m_name);
        return m_answer;
    }

private:
    // A reference to the test's own vector, so several operators write into one ordered log. The
    // vector must outlive the last Apply on this object.
    std::vector<std::string>& m_log;
    std::string m_name;
    bool m_answer;
};

// Answers without looking at the map, so a test chooses directly whether a guarded operator runs.
class Fixed final : public IPredicate {
public:
    explicit Fixed(bool answer) : m_answer(answer) {}
    bool Evaluate(IKRPropertyContainer&) override { return m_answer; }

private:
    bool m_answer;
};

} // namespace

TEST(PropertyMapOperators, SetterAssignsOnlyAPresentValueOfTheSameClass) {
    auto own = NewMap();
    // KeyToSet names the key to write, and the new value stands in the description under that same
    // key, here Mood with 4.
    KRPropertyMap::SetStringToken(*own, StringToken("KeyToSet"), StringToken("Mood"));
    KRPropertyMap::SetInt(*own, StringToken("Mood"), 4);
    KRIntrusivePointer<PropertySetter> setter(RuleOperatorMaker().MakePropertySetter(own.Get()));

    auto missing = NewMap();
    EXPECT_FALSE(setter->Apply(*missing));
    EXPECT_EQ(0, missing->Count()); // a missing key is not added

    auto present = NewMap();
    KRPropertyMap::SetInt(*present, StringToken("Mood"), 1);
    EXPECT_TRUE(setter->Apply(*present));
    EXPECT_EQ(4, IntAt(*present, "Mood"));

    // A float under the same key is a value of another class. The setter must refuse it and leave
    // 1.5 in place, neither converting it nor replacing it with 4.
    auto otherType = NewMap();
    KRPropertyMap::SetFloat(*otherType, StringToken("Mood"), 1.5f);
    EXPECT_FALSE(setter->Apply(*otherType));
    float kept = 0.0f;
    EXPECT_TRUE(KRPropertyMap::GetFloat(*otherType, StringToken("Mood"), kept));
    EXPECT_FLOAT_EQ(1.5f, kept);
}

TEST(PropertyMapOperators, CountChangedFiresWhenTheCountLeavesOrReachesZero) {
    std::vector<std::string> log;
    KRIntrusivePointer<IPropertyMapOperator> fire(new Logged(log, "fire", true));
    // Builds a counter whose description names the counted key, the step and the operator to fire.
    // Both counters share one fire operator, so their firings land in one log. The description is
    // local to the lambda, so the counter has to hold or have read what it needs by the time the
    // lambda returns.
    auto describe = [&](int32_t step) {
        auto own = NewMap();
        KRPropertyMap::SetStringToken(*own, StringToken("KeyToSet"), StringToken("Count"));
        KRPropertyMap::SetInt(*own, StringToken("IntValue"), step);
        own->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(fire.Get()));
        return KRIntrusivePointer<CountChangedOperator>(
            RuleOperatorMaker().MakeCountChangedOperator(own.Get()));
    };
    auto up = describe(1);
    auto down = describe(-1);
    // There is no Count entry yet. The first step takes the missing count as 0 and adds the entry,
    // unlike the setter above, which refuses a missing key.
    auto map = NewMap();

    EXPECT_TRUE(up->Apply(*map)); // 0 -> 1 fires, answering the fired operator's answer
    EXPECT_EQ(1, IntAt(*map, "Count"));
    EXPECT_FALSE(up->Apply(*map)); // 1 -> 2: no fire, count not 0
    EXPECT_EQ((std::vector<std::string>{"fire"}), log);
    // Goes from 2 to 1, with zero on neither side, so nothing is added to the log here.
    down->Apply(*map);
    EXPECT_TRUE(down->Apply(*map)); // 1 -> 0 fires
    EXPECT_EQ(2u, log.size());
    EXPECT_TRUE(down->Apply(*map)); // 0 stays 0: nothing fires, true as the count is 0
    // The step of -1 from 0 is held at 0 and does not give -1.
    EXPECT_EQ(0, IntAt(*map, "Count"));
    EXPECT_EQ(2u, log.size());

    // A count of another type is refused as a whole: the answer is false and nothing fires.
    auto wrongType = NewMap();
    KRPropertyMap::SetFloat(*wrongType, StringToken("Count"), 2.0f);
    EXPECT_FALSE(up->Apply(*wrongType));
    EXPECT_EQ(2u, log.size());
}

// Two maps over one description, as two entities of one kind: a setter or counter applied to
// one of them reads the inherited value and writes an entry of its own, leaving the shared
// description and its sibling as they were.
TEST(PropertyMapOperators, SetterAndCounterShadowAnInheritedValue) {
    // Both keys start at 1 in the parent, so a write that reached the shared map would show there,
    // and through the sibling, as a 4 or a 0.
    auto shared = NewMap();
    KRPropertyMap::SetInt(*shared, StringToken("Mood"), 1);
    KRPropertyMap::SetInt(*shared, StringToken("Count"), 1);
    KRIntrusivePointer<LayeredPropertyMap> first(new LayeredPropertyMap(UnicodeStringToken()));
    KRIntrusivePointer<LayeredPropertyMap> second(new LayeredPropertyMap(UnicodeStringToken()));
    first->AddParent(shared.Get());
    second->AddParent(shared.Get());

    auto setDescription = NewMap();
    KRPropertyMap::SetStringToken(*setDescription, StringToken("KeyToSet"), StringToken("Mood"));
    KRPropertyMap::SetInt(*setDescription, StringToken("Mood"), 4);
    KRIntrusivePointer<PropertySetter> setter(
        RuleOperatorMaker().MakePropertySetter(setDescription.Get()));
    EXPECT_TRUE(setter->Apply(*first));
    EXPECT_EQ(4, IntAt(*first, "Mood"));
    EXPECT_EQ(1, IntAt(*shared, "Mood"));
    // The default is null, so the result can be dereferenced only because the parent holds Mood.
    EXPECT_EQ(1, *second->GetValueOrDefault<int32_t>(StringToken("Mood"), nullptr));
    // Applied again, the own entry takes the value in place.
    KRPropertyMap::SetInt(*first, StringToken("Mood"), 2);
    EXPECT_TRUE(setter->Apply(*first));
    EXPECT_EQ(4, IntAt(*first, "Mood"));
    // Count covers own entries only. Mood was written three times and is one entry, and the
    // inherited Count key is not included.
    EXPECT_EQ(1, first->Count());

    std::vector<std::string> log;
    KRIntrusivePointer<IPropertyMapOperator> fire(new Logged(log, "fire", true));
    auto countDescription = NewMap();
    KRPropertyMap::SetStringToken(*countDescription, StringToken("KeyToSet"), StringToken("Count"));
    KRPropertyMap::SetInt(*countDescription, StringToken("IntValue"), -1);
    countDescription->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(fire.Get()));
    KRIntrusivePointer<CountChangedOperator> down(
        RuleOperatorMaker().MakeCountChangedOperator(countDescription.Get()));
    EXPECT_TRUE(down->Apply(*first)); // the inherited 1 goes to 0 and fires
    EXPECT_EQ(0, IntAt(*first, "Count"));
    EXPECT_EQ((std::vector<std::string>{"fire"}), log);
    EXPECT_EQ(1, IntAt(*shared, "Count"));
    EXPECT_EQ(1, *second->GetValueOrDefault<int32_t>(StringToken("Count"), nullptr));
}

TEST(PropertyMapOperators, ApplierAndPredicateOperatorPassTheAnswerOn) {
    std::vector<std::string> log;
    // Answers false, just as the applier does when it finds no operator, so only the log tells the
    // two cases apart.
    KRIntrusivePointer<IPropertyMapOperator> inner(new Logged(log, "inner", false));
    auto own = NewMap();
    KRPropertyMap::SetStringToken(*own, StringToken("PropertyKey"), StringToken("OnTouch"));
    KRIntrusivePointer<PropertyMapOperatorApplier> applier(
        RuleOperatorMaker().MakePropertyMapOperatorApplier(own.Get()));
    auto map = NewMap();
    EXPECT_FALSE(applier->Apply(*map)); // no operator under the key
    EXPECT_TRUE(log.empty());
    // The operator enters the map after the applier was made and after one failed Apply, so the
    // key must be looked up in the target map on each Apply.
    map->Set(StringToken("OnTouch"), OperatorObjectValue::MakeHandle(inner.Get()));
    EXPECT_FALSE(applier->Apply(*map));
    EXPECT_EQ(1u, log.size());

    KRIntrusivePointer<IPredicate> pass(new Fixed(true));
    KRIntrusivePointer<IPredicate> fail(new Fixed(false));
    KRIntrusivePointer<IPropertyMapOperator> yes(new Logged(log, "yes", true));
    KRIntrusivePointer<PropertyMapOperatorPredicate> guarded(
        PropertyMapOperatorPredicate::Make(pass.Get(), yes.Get(), nullptr));
    KRIntrusivePointer<PropertyMapOperatorPredicate> blocked(
        PropertyMapOperatorPredicate::Make(fail.Get(), yes.Get(), nullptr));
    // Both guards wrap the same operator. The passing predicate lets it run and hands on its true;
    // the failing one answers false without running it, so "yes" is logged once.
    EXPECT_TRUE(guarded->Apply(*map));
    EXPECT_FALSE(blocked->Apply(*map));
    EXPECT_EQ((std::vector<std::string>{"inner", "yes"}), log);
    // Make answers null when the predicate or the operator is missing, so a caller must check the
    // result before applying it.
    EXPECT_EQ(nullptr, PropertyMapOperatorPredicate::Make(nullptr, yes.Get(), nullptr));
    EXPECT_EQ(nullptr, PropertyMapOperatorPredicate::Make(pass.Get(), nullptr, nullptr));
}

TEST(PropertyMapOperators, AppliersThatNameEachOtherInARingStop) {
    const auto applierOf = [](const char* key) {
        auto own = NewMap();
        KRPropertyMap::SetStringToken(*own, StringToken("PropertyKey"), StringToken(key));
        return KRIntrusivePointer<PropertyMapOperatorApplier>(
            RuleOperatorMaker().MakePropertyMapOperatorApplier(own.Get()));
    };
    // A applies what B holds and B what A holds.
    auto toB = applierOf("B");
    auto toA = applierOf("A");
    auto ring = NewMap();
    ring->Set(StringToken("A"), OperatorObjectValue::MakeHandle(toB.Get()));
    ring->Set(StringToken("B"), OperatorObjectValue::MakeHandle(toA.Get()));
    // toA looks up A and finds toB, which looks up B and finds toA again. No entry in the map ends
    // this, so the recursion has to be cut off by the operators, and the answer is then false.
    EXPECT_FALSE(toA->Apply(*ring));

    // A list under A that applies A, beside an operator that counts its turns.
    std::vector<std::string> log;
    KRIntrusivePointer<PropertyMapOperatorList> list(new PropertyMapOperatorList());
    list->Add(new Logged(log, "turn"));
    // The list is stored under A and toA applies whatever A holds, so each pass logs one turn and
    // then enters the same list again.
    list->Add(toA.Get());
    auto loop = NewMap();
    loop->Set(StringToken("A"), OperatorObjectValue::MakeHandle(list.Get()));
    // The answer is true even though the nested application is cut off at some depth.
    EXPECT_TRUE(toA->Apply(*loop));
    EXPECT_FALSE(log.empty());
    // A loose bound: the test fixes that the recursion stops, not the depth at which it does.
    EXPECT_LT(log.size(), 1000u);

    // A chain that ends is applied whole.
    log.clear();
    // toA finds toB under A, and toB finds the leaf under B. One applier inside another is
    // allowed, so whatever stops a ring must not stop this.
    auto chain = NewMap();
    chain->Set(StringToken("A"), OperatorObjectValue::MakeHandle(toB.Get()));
    KRIntrusivePointer<IPropertyMapOperator> leaf(new Logged(log, "leaf", true));
    chain->Set(StringToken("B"), OperatorObjectValue::MakeHandle(leaf.Get()));
    EXPECT_TRUE(toA->Apply(*chain));
    EXPECT_EQ((std::vector<std::string>{"leaf"}), log);
}

TEST(PropertyMapOperators, StateCyclerTurnsPerMapAndEmptyListsDoNothing) {
    std::vector<std::string> log;
    // The 7 is the id under which the cycler's position is kept in each map's table, as read back
    // below. The second cycler takes 8, so the two do not share a counter on the first map.
    KRIntrusivePointer<StateCycler> cycler(new StateCycler(7));
    for (const char* name : {"0", "1", "2"}) {
        cycler->Add(new Logged(log, name));
    }
    auto first = NewMap();
    auto second = NewMap();
    // Four turns over three operators give 0, 1, 2 and then 0 again.
    for (int i = 0; i < 4; ++i) {
        cycler->Apply(*first);
    }
    // The second map has a position of its own, so its first turn starts at "0" although the first
    // map has moved on.
    cycler->Apply(*second);
    EXPECT_EQ((std::vector<std::string>{"0", "1", "2", "0", "0"}), log);
    // The stored counter is the entry due next: after the turns 0, 1, 2 and 0 it is 1. The -1
    // passed in differs from that, so it cannot be mistaken for the result.
    EXPECT_EQ(1, *IdValueTable::GetOrCreate(*first)->GetCounter(7, -1));

    KRIntrusivePointer<StateCycler> emptyCycler(new StateCycler(8));
    rule_test::ScriptedRandom random;
    KRIntrusivePointer<TypedValueList> emptyRandom(new TypedValueList(&random));
    // An empty list must answer false before it picks an entry: even index 0, which the scripted
    // random source gives, would have nothing behind it.
    EXPECT_FALSE(emptyCycler->Apply(*first));
    EXPECT_FALSE(emptyRandom->Apply(*first));
}

TEST(PropertyMapOperators, RandomListAppliesTheDrawnOne) {
    std::vector<std::string> log;
    class PickSecond final : public IRandomGenerator {
    public:
        int32_t RandomInt(int32_t a, int32_t) override { return a; }
        int32_t Rand() override { return 0; }
        float RandomFloat(float a, float) override { return a; }
        float RandomUnit() override { return 0.0f; }
        // Answers 1 whatever the count, so the second entry is drawn, and keeps the count so the
        // test can check that the list asked for a draw among its 2 entries.
        int32_t RandomIndex(int32_t n) override {
            lastCount = n;
            return 1;
        }
        int32_t lastCount = 0;
    } random;
    KRIntrusivePointer<TypedValueList> list(new TypedValueList(&random));
    list->Add(new Logged(log, "a", true));
    list->Add(new Logged(log, "b", false));
    auto map = NewMap();
    // The false is the answer of "b"; had "a" been drawn, it would have been true.
    EXPECT_FALSE(list->Apply(*map));
    EXPECT_EQ((std::vector<std::string>{"b"}), log);
    EXPECT_EQ(2, random.lastCount);
}

namespace {

// Releases a holder through KRPropertyValueRef::Delete, so a unique_ptr can own the raw holder
// that a converter returns, even when an ASSERT leaves the test early.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using Holder = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

// Gives null both for an empty holder and for a value of another class, so callers need one check.
// The holder should stay in scope while the pointer is used.
IPropertyMapOperator* OperatorOf(const Holder& holder) {
    const auto* value = holder ? dynamic_cast<OperatorObjectValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Get() : nullptr;
}

class CountingIds final : public IIdSource {
public:
    // Raised before it is returned, so the first id is 41 and the field holds the last id given.
    uint32_t NextId() override { return ++next; }
    uint32_t next = 40;
};

class Reports final : public IPropertyErrorSink {
public:
    // Copies the text into a string, so the report does not depend on how long the caller's buffer
    // lives.
    void ReportPropertyError(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

} // namespace

TEST(OperatorConverters, ListsAreMadeByCodeOverTheHeldOperators) {
    std::vector<std::string> log;
    KRIntrusivePointer<KRPropertyVector> elements(new KRPropertyVector());
    for (const char* name : {"a", "b"}) {
        elements->AppendValue(KRPropertyType::PropertyMapOperator,
                              OperatorObjectValue::MakeHandle(new Logged(log, name)));
    }
    // An element that is not an operator and has a null value. The converters must pass over it,
    // so three elements give a list of 2.
    elements->AppendValue(KRPropertyType::Int, KRPropertyValueRef::Make(nullptr));
    auto description = NewMap();
    description->Set(StringToken("PropertyVectorValue"), MakeRefCountedValue(elements.Get()));
    Holder source(MakeRefObjectValue(description.Get()));

    CountingIds ids;
    rule_test::ScriptedRandom random;
    // The same source is converted three times, so a conversion must not use up or change the
    // operators it reads.
    for (int32_t code : {KRPropertyType::PropertyMapOperatorList,
                         KRPropertyType::PropertyMapOperatorRandom, KRPropertyType::StateCycler}) {
        OperatorListConverter converter(code, &random, &ids);
        Holder made(converter.Convert(0, source.get()));
        auto* list = dynamic_cast<CompositePropertyMapOperator*>(OperatorOf(made));
        // Stops the test before the null pointer would be used below, and prints the code of the
        // failing round.
        ASSERT_NE(nullptr, list) << code;
        EXPECT_EQ(code, list->TypeCode());
        EXPECT_EQ(2, list->Count());
    }
    EXPECT_EQ(41u, ids.next); // one fresh id for the one cycler
    // A code that names no list kind gives null even for a good source, and so does a null source.
    OperatorListConverter other(KRPropertyType::PropertySetter, &random, &ids);
    EXPECT_EQ(nullptr, Holder(other.Convert(0, source.get())));
    EXPECT_EQ(nullptr, Holder(other.Convert(0, nullptr)));
}

TEST(OperatorConverters, APredicatedOperatorNeedsAPredicateAndAnOperator) {
    Reports reports;
    // The sink is shared beyond this test, so the previous one is kept and put back. Leaving the
    // local object installed would leave a dangling pointer after the test ends.
    IPropertyErrorSink* previous = SetPropertyErrorSink(&reports);
    PredicateRegistry predicates; // knows no kind
    PredicatedOperatorConverter converter(&predicates);
    auto settings = NewMap();
    KRPropertyMap::SetStringToken(*settings, StringToken("PredicateType"), StringToken("Nope"));
    std::vector<std::string> log;
    // The operator is present and usable, so the unknown predicate kind is the only reason for the
    // conversion to fail.
    settings->Set(StringToken("Operator"), OperatorObjectValue::MakeHandle(new Logged(log, "x")));
    auto description = NewMap();
    description->Set(StringToken("PropertyMapValue"), MakeRefObjectValue(settings.Get()));
    Holder source(MakeRefObjectValue(description.Get()));
    // EXPECT does not leave the function when it fails, so the line that restores the sink is
    // reached either way.
    EXPECT_EQ(nullptr, Holder(converter.Convert(0, source.get())));
    SetPropertyErrorSink(previous);
    EXPECT_EQ(1u, reports.texts.size());
}
