/*
 * Checks the registry that installs value converters, and follows descriptions written as plain
 * text, numbers and nested maps until they become working operators. The fixture fills a
 * ValueConverterRegistry from a set of services: the bus, the message factory, an operator maker
 * and a predicate table. Its Convert helper finds a converter by type code and returns the result
 * in an owning pointer, and HeldOperator takes the operator out of it. Tests then apply the
 * operator to a fresh map and look at that map or at what arrived on the bus. Nested values go
 * back through the installed converters, so the registry must be complete before anything is
 * converted.
 */
#include "messages/rules/PropertyValueFactoryRegistry.h"

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/rules/MessageSenders.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/ValueConverterRegistry.h"
#include "properties/rules/PropertyPredicates.h"
#include "properties/rules/RuleEngineOperators.h"
#include "properties/rules/RuleFactoryRegistries.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/schema/PropertyKeySchema.h"
#include "properties/util/PropertyMapOperatorList.h"
#include "properties/util/ValueConverters.h"
#include "properties/xml/PropCopier.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Lets unique_ptr release a holder through KRPropertyValueRef::Delete, as the tests for the
// converters do by hand.
struct HolderDeleter {
    void operator()(KRPropertyValueRef* holder) const { KRPropertyValueRef::Delete(holder); }
};
using HolderPtr = std::unique_ptr<KRPropertyValueRef, HolderDeleter>;

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
}

// Stores names as strings, not tokens. Turning them into the type a key expects is part of what
// the conversion has to do, as when "Owner" comes out as a StringToken.
KRPropertyValueRef* Text(const char* text) {
    return NewStringPropertyValue(KRString(text));
}

// A message description as data gives it: "type" names the message.
KRIntrusivePointer<KRPropertyMap> MessageDescription(const char* type) {
    auto map = NewMap();
    map->Set(StringToken("type"), MakeTokenValue(StringToken(type)));
    return map;
}

// A map of plain entries, as a data file gives them.
KRIntrusivePointer<KRPropertyMap>
Plain(std::initializer_list<std::pair<const char*, KRPropertyValueRef*>> entries) {
    auto map = NewMap();
    for (const auto& entry : entries) {
        // The holder is handed to the map and not deleted here.
        map->Set(StringToken(entry.first), entry.second);
    }
    return map;
}

KRPropertyValueRef* Nested(const KRIntrusivePointer<KRPropertyMap>& map) {
    return MakeRefObjectValue(map.Get());
}

KRPropertyValueRef* Int(int32_t value) {
    return KRPropertyValueRef::Make(new IntPropertyValue(value));
}

// The description of an operator that sets "VarValueInt" to value.
KRIntrusivePointer<KRPropertyMap> SetterDescription(int32_t value) {
    return Plain({{"PropertyType", Text("PropertySetter")},
                  {"PropertyMapValue", Nested(Plain({{"KeyToSet", Text("VarValueInt")},
                                                     {"VarValueInt", Int(value)}}))}});
}

class Heard final : public KRUListener {
public:
    // Listens by type alone, so a message sent to a target would not be counted here.
    explicit Heard(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::EarnedHearts, this);
    }
    ~Heard() override { GetManager()->Unsubscribe(MsgType::EarnedHearts, this); }
    void OnMessage(KRMessage* message) override {
        messages.push_back(KRIntrusivePointer<KRMessage>(message));
    }
    std::vector<KRIntrusivePointer<KRMessage>> messages;
};

// Gives null both for a failed conversion and for a value of another kind, so one ASSERT_NE covers
// the two. The pointer belongs to the holder and must not outlive it.
IPropertyMapOperator* HeldOperator(const HolderPtr& holder) {
    const auto* value =
        holder != nullptr ? dynamic_cast<const OperatorObjectValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Payload().Get() : nullptr;
}

class ValueFactoryRegistryTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and this constructor depends on it: the
    // lookup needs the schema and the registry, and the module needs the services, whose addresses
    // are taken from members declared above it.
    ValueFactoryRegistryTest()
        : m_schema(PropertyKeySchema::Build()), m_lookup(m_schema.get(), m_registry),
          m_module(Services()) {
        // The module was given only the address of this table, so filling it now is early enough,
        // as long as it happens before a predicate is converted.
        RegisterMapPredicates(m_predicates, nullptr, nullptr);
        m_complete = m_module.Register(m_registry, m_lookup, nullptr, nullptr);
    }

    PropertyValueFactoryServices Services() {
        PropertyValueFactoryServices services;
        services.messageManager = &m_bus;
        services.messageFactory = &KRMessageFactory::Instance();
        services.operators = &m_maker;
        services.predicates = &m_predicates;
        return services;
    }

    // Wraps the map in a temporary holder that is deleted on return, so the result must stand
    // without it. Null means either that the code has no converter or that the converter refused
    // the input.
    HolderPtr Convert(int32_t code, const KRIntrusivePointer<KRPropertyMap>& map) {
        HolderPtr source(MakeRefObjectValue(map.Get()));
        IPropertyValueConverter* converter = m_registry.Find(code);
        return HolderPtr(converter != nullptr ? converter->Convert(0, source.get()) : nullptr);
    }

    KRMessageManager m_bus;
    // Declared after the bus so that it is destroyed first and can still unsubscribe.
    Heard m_heard{&m_bus};
    RuleOperatorMaker m_maker;
    PredicateRegistry m_predicates;
    std::unique_ptr<PropertyKeySchema> m_schema;
    ValueConverterRegistry m_registry;
    ConverterKeyLookup m_lookup;
    PropertyValueFactoryRegistry m_module;
    bool m_complete = false;
};

} // namespace

// Pins down both sides: codes that must have a converter and codes that must not. Serving one of
// the latter means moving it to the first list. The code is streamed into the failure text, since
// a loop would not otherwise show which one failed.
TEST_F(ValueFactoryRegistryTest, EveryListedCodeHasItsConverterAndTheOthersNone) {
    EXPECT_TRUE(m_complete);
    const int32_t served[] = {0,     1,     2,     3,     4,     5,     6,     7,     8,     10,
                              11,    20,    21,    15,    40044, 40043, 40034, 14,    40002, 40026,
                              40028, 40032, 40035, 40042, 30004, 16,    17,    18,    19,    50002,
                              50003, 24,    30002, 30003, 13,    20002, 20003, 12006, 10002, 10005,
                              10006, 10003, 10004, 12002, 12003, 12004, 12005, 12007, 12008, 20004};
    for (int32_t code : served) {
        EXPECT_NE(m_registry.Find(code), nullptr) << code;
    }
    for (int32_t code : {9, 12, 22, 23, 25, 26, 27, 40027, 55001, 55002}) {
        EXPECT_EQ(m_registry.Find(code), nullptr) << code;
    }
}

// The general operator code is used for the conversion, and the "PropertyType" text inside the map
// decides that a MessageSender is made. The elements of the vector are plain descriptions that
// turn into messages on the way.
TEST_F(ValueFactoryRegistryTest, AnOperatorMapNamingMessageSenderBecomesASenderOfItsMessages) {
    KRIntrusivePointer<KRPropertyVector> messages(new KRPropertyVector());
    messages->AppendValue(KRPropertyType::Message,
                          MakeRefObjectValue(MessageDescription("EarnedHearts").Get()));
    // A message type nobody registered makes no message and is left out.
    messages->AppendValue(KRPropertyType::Message,
                          MakeRefObjectValue(MessageDescription("NoSuchMessage").Get()));
    auto description = NewMap();
    description->Set(StringToken("PropertyType"), Text("MessageSender"));
    description->Set(StringToken("PropertyVectorValue"), MakeRefCountedValue(messages.Get()));

    HolderPtr made = Convert(KRPropertyType::PropertyMapOperator, description);
    auto* sender = dynamic_cast<MessageSender*>(HeldOperator(made));
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(KRPropertyType::MessageSender, sender->TypeCode());
    // Two descriptions went in and one message came out; the bad element is dropped without
    // failing the whole list.
    ASSERT_EQ(1, sender->Count());
    auto operated = NewMap();
    // The map is empty, which is enough for a sender that takes nothing from it.
    EXPECT_TRUE(sender->Apply(*operated));
    EXPECT_EQ(1u, m_heard.messages.size());
}

// The settings sit two levels deep: "PropertyMapValue" holds them, and "msg" inside holds a
// message description with its own "val" map. The conversion has to reach the innermost map for
// the parameters to arrive.
TEST_F(ValueFactoryRegistryTest,
       MapSendersTakeTheirMessageFromTheNestedMapAndSendOnlyItsParameters) {
    auto parameters = NewMap();
    KRPropertyMap::SetInt(*parameters, StringToken("VarValueInt"), 3);
    // Not a key of the schema: left out of the converted description.
    KRPropertyMap::SetInt(*parameters, StringToken("Stranger"), 4);
    auto message = MessageDescription("EarnedHearts");
    message->Set(StringToken("val"), MakeRefObjectValue(parameters.Get()));
    auto settings = NewMap();
    // Given as a plain map, whereas the sender needs a real message, so GetMessage returning one
    // shows that the nested conversion took place.
    settings->Set(StringToken("msg"), MakeRefObjectValue(message.Get()));
    settings->Set(StringToken("CopyAll"), KRPropertyValueRef::Make(new BoolPropertyValue(false)));
    settings->Set(StringToken("PropertyKey"), Text("Owner"));
    auto description = NewMap();
    description->Set(StringToken("PropertyMapValue"), MakeRefObjectValue(settings.Get()));

    HolderPtr made = Convert(KRPropertyType::TargetedPropertyMapMessageSender, description);
    auto* sender = dynamic_cast<TargetedPropertyMapMessageSender*>(HeldOperator(made));
    ASSERT_NE(sender, nullptr);
    ASSERT_NE(sender->GetMessage(), nullptr);
    EXPECT_FALSE(sender->GetCopyAll());
    EXPECT_EQ(StringToken("Owner"), sender->GetTargetKey());

    // Converts the same description a second time, now to the untargeted sender, which the
    // listener can hear. The first conversion must therefore leave its input intact.
    HolderPtr plain = Convert(KRPropertyType::PropertyMapMessageSender, description);
    auto* untargeted = dynamic_cast<PropertyMapMessageSender*>(HeldOperator(plain));
    ASSERT_NE(untargeted, nullptr);
    auto operated = NewMap();
    // "CopyAll" is false and no copier is given, so this entry must not travel with the message.
    KRPropertyMap::SetInt(*operated, StringToken("Mood"), 5);
    EXPECT_TRUE(untargeted->Apply(*operated));
    ASSERT_EQ(1u, m_heard.messages.size());
    const KRPropertyMap& sent =
        *static_cast<KRPropertyMapMessage*>(m_heard.messages[0].Get())->GetPayload();
    int32_t value = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(sent, StringToken("VarValueInt"), value));
    EXPECT_EQ(3, value);
    // Find answers a missing key with the shared null holder and not with a null pointer, so that
    // is what absence is compared to. "Stranger" was lost in the conversion, "Mood" was never
    // copied.
    EXPECT_EQ(sent.Find(StringToken("Stranger")), KRPropertyMap::NullValue());
    EXPECT_EQ(sent.Find(StringToken("Mood")), KRPropertyMap::NullValue());
}

// An unregistered type yields no holder at all, not a holder with an empty message inside. This is
// what lets a list of messages leave such an element out.
TEST_F(ValueFactoryRegistryTest, AMessageOfAnUnknownTypeIsNoMessage) {
    EXPECT_EQ(Convert(KRPropertyType::Message, MessageDescription("NoSuchMessage")), nullptr);
    HolderPtr known = Convert(KRPropertyType::Message, MessageDescription("EarnedHearts"));
    const auto* value =
        known != nullptr ? dynamic_cast<const MessagePropertyValue*>(known->GetValue()) : nullptr;
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->Get<KRMessage>(), nullptr);
    EXPECT_EQ(MsgType::EarnedHearts, value->Get<KRMessage>()->GetTypeId());
}

// Runs each operator kind through the same steps: convert the description, apply the result three
// times to one map and note "VarValueInt" after each turn. The three readings tell apart kinds
// built from the same parts.
TEST_F(ValueFactoryRegistryTest, EveryOperatorKindIsMadeFromItsDescriptionThroughTheDispatch) {
    // Builds a new vector on each call, with setters for 1, 2 and 3, so the list and the cycler do
    // not share one.
    auto setters = [] {
        KRIntrusivePointer<KRPropertyVector> list(new KRPropertyVector());
        for (int32_t value : {1, 2, 3}) {
            list->AppendValue(KRPropertyType::PropertyMapOperator,
                              Nested(SetterDescription(value)));
        }
        return MakeRefCountedValue(list.Get());
    };
    struct Case {
        const char* type;
        KRIntrusivePointer<KRPropertyMap> description;
        // "VarValueInt" after each of three applications to one map (-1: absent).
        std::vector<int32_t> turns;
    };
    // The list runs its three setters on every turn and the last one wins, giving 3, 3, 3; the
    // cycler runs one per turn, giving 1, 2, 3. The other kinds wrap or are a single setter. A
    // value stays in the map until overwritten, so 5, 5, 5 proves that the nested setter ran by
    // the first turn, not that it ran three times.
    const Case cases[] = {
        {"PropertySetter", SetterDescription(9), {9, 9, 9}},
        {"PropertyMapOperatorList",
         Plain({{"PropertyType", Text("PropertyMapOperatorList")},
                {"PropertyVectorValue", setters()}}),
         {3, 3, 3}},
        {"StateCycler",
         Plain({{"PropertyType", Text("StateCycler")}, {"PropertyVectorValue", setters()}}),
         {1, 2, 3}},
        {"PropertyMapOperatorPredicate",
         Plain({{"PropertyType", Text("PropertyMapOperatorPredicate")},
                {"PropertyMapValue",
                 Nested(Plain({{"PredicateType", MakeTokenValue(StringToken("HasProperty"))},
                               {"PropertyKey", Text("VarValueInt")},
                               {"Operator", Nested(SetterDescription(4))}}))}}),
         {4, 4, 4}},
        {"CountChangedOperator",
         Plain({{"PropertyType", Text("CountChangedOperator")},
                {"PropertyMapValue", Nested(Plain({{"KeyToSet", Text("IntValue")},
                                                   {"IntValue", Int(1)},
                                                   {"Operator", Nested(SetterDescription(5))}}))}}),
         {5, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        HolderPtr made = Convert(KRPropertyType::PropertyMapOperator, c.description);
        IPropertyMapOperator* op = HeldOperator(made);
        ASSERT_NE(op, nullptr);
        // The name of the made operator's own type code must match the text that asked for it,
        // which catches a dispatch to the wrong kind.
        EXPECT_STREQ(c.type, PropertyTypeName(op->TypeCode()));
        auto operated = NewMap();
        // The key has to exist beforehand, because the HasProperty case applies its setter only if
        // "VarValueInt" is present. Starting at 0 keeps it distinct from the values the setters
        // write.
        KRPropertyMap::SetInt(*operated, StringToken("VarValueInt"), 0);
        std::vector<int32_t> turns;
        for (int i = 0; i < 3; ++i) {
            op->Apply(*operated);
            // Stays -1 if the key is gone, since GetInt then leaves it alone.
            int32_t value = -1;
            KRPropertyMap::GetInt(*operated, StringToken("VarValueInt"), value);
            turns.push_back(value);
        }
        EXPECT_EQ(c.turns, turns);
    }
}
