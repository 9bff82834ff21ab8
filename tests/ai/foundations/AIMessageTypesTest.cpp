/*
 * Pins the ids of the animal message types, the prototypes the message factory starts from, and
 * the schema types of the AI property keys. A type goes from name to id in the registry, from id
 * to prototype in the factory, and from prototype to a new message when XML or a property map
 * names it. Registry and factory are shared singletons that the tests just read, while the
 * schema's key registration is static state that one test sets and clears again. Adding, removing
 * or reordering rows or keys changes the ids and totals written here.
 */
#include "ai/AIPropertyKeys.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/AnimalMessageTypes.h"
#include "messages/AnimalMessages.h"
#include "messages/KRMessageFactory.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/schema/PropertyKeySchema.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <typeinfo>

namespace {

// Goes through the registry by name and not through the MsgType variable, so a test can compare
// the two independently. A result of 0 is treated below as a name without an id.
int32_t IdOf(const char* name) {
    return KRMessageTypeRegistry::Instance().FindIdByName(StringToken(name));
}

// Takes ownership of the raw pointer the factory returns. Null is a normal answer here: it means
// that the type named under "type" cannot be made from data.
std::unique_ptr<KRMessage> MakeByMap(const KRPropertyMap& map) {
    return std::unique_ptr<KRMessage>(KRMessageFactory::Instance().CreateFromPropertyMap(map));
}

// An id is 11000 plus the row's index, so the order of the rows is part of the contract: ThrowItem
// at index 112 gets 11112. Inserting a row in the middle moves the ids of those after it.
TEST(AnimalMessageTypes, NamesTakeTheirIdsFrom11000InOrder) {
    const struct {
        const char* name;
        int32_t id;
        // Address of the MsgType variable, read in the loop below, so its current value is
        // compared and not a copy made for the table.
        const int32_t* global;
    } rows[] = {
        {"SATObjectOvertakes", 11000, &MsgType::SATObjectOvertakes},
        {"WorldWasTapped", 11042, &MsgType::WorldWasTapped},
        {"WorldWasTouched", 11065, &MsgType::WorldWasTouched},
        {"AdjustNeed", 11075, &MsgType::AdjustNeed},
        {"ThrowItem", 11112, &MsgType::ThrowItem},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(IdOf(row.name), row.id) << row.name;
        EXPECT_EQ(*row.global, row.id) << row.name;
    }
    // 113 rows cover 11000 to 11112. The count is asserted on its own because the loop, bounded by
    // the same count, would also pass on a shortened table.
    ASSERT_EQ(AnimalMessageTypes::RowCount(), 113u);
    for (size_t i = 0; i < AnimalMessageTypes::RowCount(); ++i) {
        EXPECT_EQ(*AnimalMessageTypes::Rows()[i].global, 11000 + static_cast<int32_t>(i));
    }
}

TEST(AnimalMessageTypes, PrototypesAreOfTheirKindsWithTheirDefaults) {
    std::map<std::string, int32_t> kinds;
    const KRMessageFactory& factory = KRMessageFactory::Instance();
    for (size_t i = 0; i < AnimalMessageTypes::RowCount(); ++i) {
        const int32_t id = *AnimalMessageTypes::Rows()[i].global;
        const KRMessage* prototype = factory.FindPrototype(id);
        // Null marks a type without a prototype; it is tallied and skipped because the code below
        // dereferences the pointer.
        if (prototype == nullptr) {
            ++kinds["none"];
            continue;
        }
        EXPECT_EQ(prototype->GetTypeId(), id);
        // dynamic_cast also accepts subclasses, so the order of the branches decides the tally:
        // the narrower kinds come before the property map. The typeid comparisons in the last two
        // branches catch a class that slipped past the earlier casts.
        if (const auto* touched = dynamic_cast<const WorldTouchedMessage*>(prototype)) {
            EXPECT_FALSE(touched->HasGUID());
            EXPECT_EQ(touched->GetRecentTapCount(), 0);
            ++kinds["world touched"];
        } else if (const auto* interest = dynamic_cast<const InterestTypeMessage*>(prototype)) {
            EXPECT_EQ(interest->GetInterestType(), 31);
            ++kinds["interest type"];
        } else if (const auto* flag = dynamic_cast<const BoolMessage*>(prototype)) {
            EXPECT_TRUE(flag->GetValue());
            ++kinds["bool"];
        } else if (const auto* number = dynamic_cast<const FloatMessage*>(prototype)) {
            EXPECT_EQ(number->GetValue(), 0.0f);
            ++kinds["float"];
        } else if (const auto* map = dynamic_cast<const KRPropertyMapMessage*>(prototype)) {
            // Fatal, because the next line reads through the payload pointer.
            ASSERT_NE(map->GetPayload(), nullptr);
            EXPECT_TRUE(map->GetPayload()->IsEmpty());
            EXPECT_EQ(typeid(*prototype), typeid(KRPropertyMapMessage));
            ++kinds["property map"];
        } else {
            EXPECT_EQ(typeid(*prototype), typeid(KRMessage));
            ++kinds["plain"];
        }
    }
    // The counts add up to the 113 rows: 35 + 41 + 2 + 6 + 4 + 1 + 24. A type that changes kind
    // shifts two of them; a new row raises one.
    const std::map<std::string, int32_t> expected = {
        {"plain", 35},        {"property map", 41}, {"float", 2}, {"bool", 6},
        {"interest type", 4}, {"world touched", 1}, {"none", 24},
    };
    EXPECT_EQ(kinds, expected);
    // Spot rows of each kind.
    EXPECT_NE(
        dynamic_cast<const FloatMessage*>(factory.FindPrototype(MsgType::AdjustEntityTrustCheat)),
        nullptr);
    EXPECT_NE(dynamic_cast<const InterestTypeMessage*>(
                  factory.FindPrototype(MsgType::SetDockingDistancesFromObject)),
              nullptr);
    EXPECT_EQ(factory.FindPrototype(MsgType::FavoriteDiscovered), nullptr);
}

TEST(AnimalMessageTypes, DataMakesMessagesByNameFromTheirPrototypes) {
    // A bool made from XML without "val" keeps its prototype's true.
    KRUXMLElement element(StringToken("Message"));
    element.SetAttribute(StringToken("type"), "EnableTouchReactions");
    std::unique_ptr<KRMessage> made(KRMessageFactory::Instance().CreateFromXML(element));
    const auto* enable = dynamic_cast<const BoolMessage*>(made.get());
    ASSERT_NE(enable, nullptr);
    EXPECT_EQ(enable->GetTypeId(), MsgType::EnableTouchReactions);
    EXPECT_TRUE(enable->GetValue());

    // "InterestType" only when the map holds it; a value of another type reads as absent.
    KRPropertyMap headlook;
    KRPropertyMap::SetStringToken(headlook, StringToken("type"),
                                  StringToken("SetPreferredHeadlookType"));
    made = MakeByMap(headlook);
    ASSERT_NE(dynamic_cast<const InterestTypeMessage*>(made.get()), nullptr);
    // The map has no "InterestType" yet, so the prototype's 31 stays. This static_cast rests on
    // the dynamic_cast just asserted, the later ones on the unchanged "type" entry.
    EXPECT_EQ(static_cast<const InterestTypeMessage*>(made.get())->GetInterestType(), 31);
    KRPropertyMap::SetFloat(headlook, StringToken("InterestType"), 5.0f);
    made = MakeByMap(headlook);
    EXPECT_EQ(static_cast<const InterestTypeMessage*>(made.get())->GetInterestType(), 31);
    // The float is taken out first, so the int goes in under a free key and the result does not
    // depend on how SetInt treats a value of another type.
    headlook.Remove(StringToken("InterestType"));
    KRPropertyMap::SetInt(headlook, StringToken("InterestType"), 5);
    made = MakeByMap(headlook);
    EXPECT_EQ(static_cast<const InterestTypeMessage*>(made.get())->GetInterestType(), 5);
    // An enum value, as data loaded against the schema holds it.
    headlook.Insert(StringToken("InterestType"),
                    KRPropertyValueRef::Make(new EnumPropertyValue<40021>(7)));
    made = MakeByMap(headlook);
    EXPECT_EQ(static_cast<const InterestTypeMessage*>(made.get())->GetInterestType(), 7);

    // Names without a prototype are made by code only.
    for (const char* name : {"TriggerGrooming", "FavoriteDiscovered"}) {
        KRPropertyMap map;
        KRPropertyMap::SetStringToken(map, StringToken("type"), StringToken(name));
        // The factory answers null although the registry has a nonzero id: the type is known but
        // cannot be built from data.
        EXPECT_EQ(MakeByMap(map), nullptr) << name;
        EXPECT_NE(IdOf(name), 0) << name;
    }
}

TEST(AnimalMessageTypes, AWorldTouchedCloneKeepsItsGuidAndCount) {
    WorldTouchedMessage touched(MsgType::WorldWasTouched, 4242, 3);
    // An extra payload entry that the clone has to drop; the count of 1 below would be higher if
    // the whole payload were copied.
    KRPropertyMap::SetInt(*touched.GetPayload(), StringToken("Other"), 1);
    std::unique_ptr<KRMessage> clone(touched.Clone());
    const auto* copy = dynamic_cast<const WorldTouchedMessage*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetTypeId(), MsgType::WorldWasTouched);
    EXPECT_EQ(copy->GetGUID(), 4242);
    EXPECT_EQ(copy->GetRecentTapCount(), 3);
    EXPECT_EQ(copy->GetPayload()->Count(), 1) << "only the GUID goes with the clone";
    // Original and clone own separate maps, so a later change to one payload does not show in the
    // other.
    EXPECT_NE(copy->GetPayload(), touched.GetPayload());

    // Reading from data leaves the count alone.
    KRPropertyMap description;
    KRPropertyMap::SetStringToken(description, StringToken("type"), StringToken("WorldWasTouched"));
    // The 9 is offered so that the 0 read below shows a count that was ignored and not one that
    // was missing.
    KRPropertyMap::SetInt(description, StringToken("RecentTapCount"), 9);
    std::unique_ptr<KRMessage> made(MakeByMap(description));
    ASSERT_NE(dynamic_cast<const WorldTouchedMessage*>(made.get()), nullptr);
    EXPECT_EQ(static_cast<const WorldTouchedMessage*>(made.get())->GetRecentTapCount(), 0);
}

TEST(AIPropertyKeys, TheSchemaGivesTheAIKeysTheirTypesAfterTheOtherLists) {
    const auto without = PropertyKeySchema::Build();
    PropertyKeySchema::SetAIKeyRegistration(&RegisterAIPropertyKeys);
    const auto with = PropertyKeySchema::Build();
    // Cleared straight after the build and before the first ASSERT. A fatal failure returns at
    // once and would otherwise leave the registration set for schemas built by later tests.
    PropertyKeySchema::SetAIKeyRegistration(nullptr);
    ASSERT_NE(without, nullptr);
    ASSERT_NE(with, nullptr);
    // Subtracting isolates the AI keys from the other lists. It counts new keys, so one that
    // another list already supplies would lower the 203.
    EXPECT_EQ(with->Count() - without->Count(), 203u);
    const struct {
        const char* key;
        int32_t code;
    } rows[] = {
        {"TapTranslationType", 40021},
        {"BigObject", 2},
        {"InterestValue", 3},
        {"HeartReward", 0},
        {"LastPlayerClicked", 55003},
        {"splashParticleSystemName", 10},
        {"Personality", 15},
        {"SettingVariables", 16},
        {"BodyPartTranslationTable", 30002},
    };
    for (const auto& row : rows) {
        // The -1 is not among the expected codes, so a key that comes back as -1 fails its row.
        EXPECT_EQ(with->TypeOf(StringToken(row.key), -1), row.code) << row.key;
    }

    // A key registered before keeps its type.
    PropertyKeySchema schema;
    schema.Register("HungerNeed", KRPropertyType::Int);
    RegisterAIPropertyKeys(schema);
    EXPECT_EQ(schema.TypeOf(StringToken("HungerNeed"), -1), KRPropertyType::Int);
    EXPECT_EQ(schema.TypeOf(StringToken("PlayNeed"), -1), KRPropertyType::Float);
    // Still 203: HungerNeed is one of the AI keys, and the earlier entry fills its place where a
    // second one would make 204.
    EXPECT_EQ(schema.Count(), 203u);
}

} // namespace
