/*
 * Checks a list of operators that is itself an operator: how it loads from XML children, runs and
 * saves again. Operators that write their label to a shared log are built by a loader from the
 * "val" attribute, and a saver writes it back. The world struct registers both, owns the log and
 * digs the list out of a loaded map. Tests go from text to map to list, then compare labels,
 * reference counts, the log or the saved text. Messages raised on the way gather in the world's
 * sink and are checked as well.
 */
#include "../xml/GameRegistrationWorld.h"

#include "properties/enums/KRPropertyType.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/util/PropertyMapOperatorList.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

const StringToken kVal("val");

// Notes its label in a shared log when applied. Saved and loaded as a "PropertySetter" whose
// "val" is the label, so that lists of them can be told apart in files.
class LabelledOperator final : public IPropertyMapOperator {
public:
    LabelledOperator(std::vector<std::string>& log, std::string text)
        : label(std::move(text)), m_log(log) {}
    bool Apply(IKRPropertyContainer&) override {
        m_log.push_back(label);
        // The label is logged before the hook runs, so the log keeps the call order whatever the
        // hook does.
        if (during) {
            during(*this);
        }
        return true;
    }
    // The type name in a saved child follows from this code, and on loading that name picks the
    // loader: labelled operators go out and come back as "PropertySetter".
    int32_t TypeCode() const override { return KRPropertyType::PropertySetter; }

    const std::string label;
    // Runs at the end of each call.
    std::function<void(LabelledOperator&)> during;

private:
    std::vector<std::string>& m_log;
};

// "none" gives a value holding no operator.
class LabelledLoader final : public IPropertyValueLoader {
public:
    explicit LabelledLoader(std::vector<std::string>& log) : m_log(log) {}
    // A child without "val" gets an empty label. The node has to be an element, as its attributes
    // are read directly.
    KRPropertyValueRef* Load(const KRUXMLNode& node, void*) override {
        const std::string label = node.ToElement()->Attribute(kVal, "");
        if (label == "none") {
            return OperatorObjectValue::MakeHandle(nullptr);
        }
        return OperatorObjectValue::MakeHandle(new LabelledOperator(m_log, label));
    }

private:
    std::vector<std::string>& m_log;
};

class LabelledSaver final : public IPropertyValueSaver {
public:
    void Save(const KRPropertyValue& value, KRUXMLElement& element) override {
        const auto* held = dynamic_cast<const OperatorObjectValue*>(&value);
        // Both casts can give null: for a value of another class, or an operator that is not
        // labelled. The element then goes out without the attribute.
        const auto* op = held != nullptr ? dynamic_cast<LabelledOperator*>(held->Get()) : nullptr;
        if (op != nullptr) {
            element.SetAttribute(kVal, op->label.c_str());
        }
    }
};

// The game's registrations, with the labelled operators in the place of the rule engine's.
struct OperatorListWorld : GameXmlWorld {
    OperatorListWorld() {
        registry.Register(KRPropertyType::PropertySetter, new LabelledLoader(log));
        saver.Register(KRPropertyType::PropertySetter, new LabelledSaver());
        schema.codes["Rules"] = KRPropertyType::EntityOperatorList;
    }

    // The list held under "Rules", or null.
    static EntityOperatorListValue* ListAt(const IKRPropertyContainer& map) {
        // The returned pointer is borrowed from the map's entry, so the map has to stay alive
        // while a test uses the list. Null covers both a missing value and an operator that is no
        // list.
        const auto* held = ValueAt<OperatorObjectValue>(map, "Rules");
        return held != nullptr ? dynamic_cast<EntityOperatorListValue*>(held->Get()) : nullptr;
    }

    static std::vector<std::string> Labels(const EntityOperatorListValue& list) {
        std::vector<std::string> labels;
        for (int32_t i = 0; i < list.Count(); ++i) {
            const auto* op = dynamic_cast<const LabelledOperator*>(list.At(i));
            // A nested list or other unlabelled operator shows up as "?" instead of being skipped,
            // so positions stay aligned with the list.
            labels.push_back(op != nullptr ? op->label : "?");
        }
        return labels;
    }

    std::vector<std::string> log;
};

// The middle child has no type, so no loader can be chosen for it: it is reported once and the
// other two keep their order.
const char* const kThreeChildren = R"(<Root>
    <Property name="Rules" type="EntityOperatorList">
        <Property name="G" type="PropertySetter" val="first" />
        <Property name="G" val="untyped" />
        <Property name="G" type="PropertySetter" val="second" />
    </Property>
</Root>)";

TEST(EntityOperatorList, ChildrenLoadByTheirOwnTypeInDocumentOrder) {
    OperatorListWorld world;
    KRIntrusivePointer<IKRPropertyContainer> map = world.Load(kThreeChildren);
    ASSERT_TRUE(map);
    EntityOperatorListValue* list = OperatorListWorld::ListAt(*map);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->TypeCode(), KRPropertyType::EntityOperatorList);
    EXPECT_EQ(OperatorListWorld::Labels(*list), (std::vector<std::string>{"first", "second"}));
    // The temporary values are gone: the list and the entry are the only holders.
    EXPECT_EQ(list->At(0)->GetRefCount(), 1);
    EXPECT_EQ(list->At(1)->GetRefCount(), 1);
    EXPECT_EQ(list->GetRefCount(), 1);
    EXPECT_EQ(world.sink.texts, std::vector<std::string>{"Property missing 'type' attribute"});
}

TEST(EntityOperatorList, ChildrenThatYieldNoOperatorAreLeftOut) {
    OperatorListWorld world;
    // Four of the five children drop out. The int and the DevString yield no operator, and "none"
    // loads as an operator value that is empty; these go silently. Only the sender, for which no
    // loader is registered, leaves a message.
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<Root><Property name=\"Rules\" type=\"EntityOperatorList\">"
                   "<Property name=\"G\" type=\"int\" val=\"3\" />"
                   "<Property name=\"G\" type=\"TargetedMessageSender\" />"
                   "<Property name=\"G\" type=\"PropertySetter\" val=\"none\" />"
                   "<Property name=\"G\" type=\"DevString\" val=\"x\" />"
                   "<Property name=\"G\" type=\"PropertySetter\" val=\"kept\" />"
                   "</Property></Root>");
    ASSERT_TRUE(map);
    EntityOperatorListValue* list = OperatorListWorld::ListAt(*map);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(OperatorListWorld::Labels(*list), std::vector<std::string>{"kept"});
    EXPECT_EQ(world.sink.texts,
              std::vector<std::string>{
                  "No property loader found for property type 'TargetedMessageSender'."});
}

TEST(EntityOperatorList, ApplyCallsEveryOperatorInOrderHoldingEachDuringItsCall) {
    std::vector<std::string> log;
    const KRIntrusivePointer<EntityOperatorListValue> list(new EntityOperatorListValue());
    const KRIntrusivePointer<LabelledOperator> first(new LabelledOperator(log, "first"));
    KRIntrusivePointer<LabelledOperator> second(new LabelledOperator(log, "second"));
    list->Add(first.Get());
    list->Add(second.Get());
    // The same operator may stand in the list twice and then runs twice; the list does not merge
    // duplicates.
    list->Add(first.Get());
    // The smart pointer is emptied during the call, so this plain pointer is what reaches the
    // operator afterwards; the list's reference keeps it alive.
    LabelledOperator* secondOp = second.Get();
    int countDuringCall = 0;
    secondOp->during = [&](LabelledOperator& self) {
        // The last outside reference goes while the operator runs.
        second.Reset();
        // The reset took the count from 3 to 2: test, list and call before, list and call after.
        countDuringCall = self.GetRefCount();
    };
    PropertyMapFactory factory;
    KRIntrusivePointer<KRPropertyMap> map(factory.CreateWithPropertyMapName(0));
    list->Apply(*map);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second", "first"}));
    // The list's reference and the one held for the call.
    EXPECT_EQ(countDuringCall, 2);
    EXPECT_EQ(secondOp->GetRefCount(), 1);

    // An empty list does nothing.
    log.clear();
    const KRIntrusivePointer<EntityOperatorListValue> empty(new EntityOperatorListValue());
    empty->Apply(*map);
    EXPECT_TRUE(log.empty());
}

TEST(EntityOperatorList, SavedListsLoadBackWithTheirOperatorsInOrder) {
    OperatorListWorld world;
    // A list inside the list is one operator too, written and read by its own type.
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<Root><Property name=\"Rules\" type=\"EntityOperatorList\">"
                   "<Property type=\"PropertySetter\" val=\"first\" />"
                   "<Property type=\"EntityOperatorList\">"
                   "<Property type=\"PropertySetter\" val=\"inner\" /></Property>"
                   "<Property type=\"PropertySetter\" val=\"second\" />"
                   "</Property></Root>");
    ASSERT_TRUE(map);
    // The children came without a name and are written with the name "G"; the comparison is with
    // that form, not with the input text.
    const std::string saved = world.Save(*map);
    EXPECT_EQ(saved, "<Root>\n"
                     "\t<Property name=\"Rules\" type=\"EntityOperatorList\">\n"
                     "\t\t<Property name=\"G\" type=\"PropertySetter\" val=\"first\" />\n"
                     "\t\t<Property name=\"G\" type=\"EntityOperatorList\">\n"
                     "\t\t\t<Property name=\"G\" type=\"PropertySetter\" val=\"inner\" />\n"
                     "\t\t</Property>\n"
                     "\t\t<Property name=\"G\" type=\"PropertySetter\" val=\"second\" />\n"
                     "\t</Property>\n"
                     "</Root>");

    KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
    ASSERT_TRUE(again);
    EntityOperatorListValue* list = OperatorListWorld::ListAt(*again);
    ASSERT_NE(list, nullptr);
    // The nested list counts as one entry, so there are three, not four.
    ASSERT_EQ(list->Count(), 3);
    // Applying the outer list runs the nested one in its place, which puts "inner" between its
    // neighbours. The log holds these three labels alone because the first map was loaded and
    // saved but not applied.
    list->Apply(*again);
    EXPECT_EQ(world.log, (std::vector<std::string>{"first", "inner", "second"}));
    EXPECT_TRUE(world.sink.texts.empty());
}

TEST(EntityOperatorList, AnEmptyListLoadsAsAListAndWritesNoChildren) {
    OperatorListWorld world;
    KRIntrusivePointer<IKRPropertyContainer> map =
        world.Load("<Root><Property name=\"Rules\" type=\"EntityOperatorList\" /></Root>");
    ASSERT_TRUE(map);
    EntityOperatorListValue* list = OperatorListWorld::ListAt(*map);
    ASSERT_NE(list, nullptr);
    // An element without children still yields a list object with count 0, not a missing value.
    EXPECT_EQ(list->Count(), 0);
    const std::string saved = world.Save(*map);
    EXPECT_EQ(saved, "<Root>\n"
                     "\t<Property name=\"Rules\" type=\"EntityOperatorList\" />\n"
                     "</Root>");
    KRIntrusivePointer<IKRPropertyContainer> again = world.Load(saved);
    ASSERT_TRUE(again);
    ASSERT_NE(OperatorListWorld::ListAt(*again), nullptr);
    EXPECT_EQ(OperatorListWorld::ListAt(*again)->Count(), 0);

    // A holder of no operator has no children to write; a lone operator is a list of one.
    const char* const bare = "<Property name=\"Rules\" type=\"EntityOperatorList\" />";
    EXPECT_EQ(
        world.SaveValue("Rules", KRPropertyType::EntityOperatorList, OperatorObjectValue(nullptr)),
        bare);
    const KRIntrusivePointer<LabelledOperator> single(new LabelledOperator(world.log, "single"));
    // The value holds a plain operator though it is saved under the list type. The saver wraps it:
    // the operator becomes the one child, with its own type.
    EXPECT_EQ(world.SaveValue("Rules", KRPropertyType::EntityOperatorList,
                              OperatorObjectValue(single.Get())),
              "<Property name=\"Rules\" type=\"EntityOperatorList\">\n"
              "\t<Property name=\"G\" type=\"PropertySetter\" val=\"single\" />\n"
              "</Property>");
    EXPECT_TRUE(world.sink.texts.empty());
}

} // namespace
