/*
 * Checks what messages about an entity, a GUID or an entity name keep when they are built, read
 * from XML or a property map, and cloned. Cloning has three outcomes here: the handle and GUID
 * messages copy their data, the name message shares its payload map by count, and the pointer and
 * two-entity messages come back as plain KRMessage objects. The clone is owned by a unique_ptr,
 * and its dynamic type is checked before any cast down. The MsgType ids and the factory's
 * prototypes come from the global test environment, so they are read inside the tests and not in
 * static initializers.
 */
#include "PayloadTestSupport.h"

#include "core/refs/KRURefCounted.h"
#include "messages/EntityMessages.h"
#include "messages/KRMessageFactory.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

using payloadtest::MapHolder;
using payloadtest::ParsedElement;
using payloadtest::SetType;

const StringToken kGUID("GUID");

// Only the id matters to these tests, so the second argument of Assign stays null.
EntityHandle HandleWithId(uintptr_t id) {
    EntityHandle handle;
    handle.Assign(id, nullptr);
    return handle;
}

TEST(EntityHandleMessage, CloneCarriesTheHandle) {
    const EntityHandleMessage message(MsgType::ObjectPickedUp, HandleWithId(42));
    const std::unique_ptr<KRMessage> clone(message.Clone());
    ASSERT_NE(clone, nullptr);
    // A named reference gives typeid a plain lvalue; since KRMessage is polymorphic, the result is
    // the clone's dynamic type and not KRMessage.
    const KRMessage& cloned = *clone;
    // An ASSERT and not an EXPECT, because the static_cast below is valid only if the clone really
    // has this class.
    ASSERT_EQ(typeid(cloned), typeid(EntityHandleMessage));
    EXPECT_EQ(clone->GetTypeId(), MsgType::ObjectPickedUp);
    EXPECT_EQ(static_cast<EntityHandleMessage&>(*clone).GetEntityHandle().GetId(), 42u);
}

TEST(EntityHandleMessage, ReadsOnlyTheType) {
    // Type 0 and handle 7 are both different from what the XML says, so the test shows which of
    // them a read replaces: the type changes, while val="3" leaves the handle at 7.
    EntityHandleMessage message(0, HandleWithId(7));
    const ParsedElement element("<M type=\"ObjectPutDown\" val=\"3\"/>");
    message.ReadFromXML(element.Get());
    EXPECT_EQ(message.GetTypeId(), MsgType::ObjectPutDown);
    EXPECT_EQ(message.GetEntityHandle().GetId(), 7u);
}

// Classes without a clone of their own lose their payload: the clone is a plain KRMessage.
TEST(PlainClones, ObjectPointerAndTwoEntityCloneIntoPlainMessages) {
    struct Object final : KRURefCounted {};
    // Lives on the stack, so no message may own it by count. The last check runs while the pointer
    // message still exists, so a count held by it would show as 1 instead of 0.
    Object object;
    const ObjectPointerMessage pointer(MsgType::HideEntity, &object);
    TwoEntityMessage collision(MsgType::ObjectCollision);
    collision.GetFirstBody().entity = HandleWithId(5);

    const KRMessage* sources[] = {&pointer, &collision};
    for (const KRMessage* source : sources) {
        const std::unique_ptr<KRMessage> clone(source->Clone());
        ASSERT_NE(clone, nullptr);
        const KRMessage& cloned = *clone;
        EXPECT_EQ(typeid(cloned), typeid(KRMessage)) << typeid(*source).name();
        EXPECT_EQ(clone->GetTypeId(), source->GetTypeId());
    }
    // The message never counted the object.
    EXPECT_EQ(object.GetRefCount(), 0);
}

TEST(GuidMessage, ConstructorStoresGuidInPayload) {
    const GuidMessage message(MsgType::RemoveSpawnedEntity, 1234);
    EXPECT_TRUE(message.HasGUID());
    EXPECT_EQ(message.GetGUID(), 1234);
    // Starts at 0 so that 1234 can come only from the map. Reading the map directly also fixes the
    // key: payloads built from data must use "GUID" as well.
    int32_t stored = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(*message.GetPayload(), kGUID, stored));
    EXPECT_EQ(stored, 1234);
    EXPECT_TRUE(message.IsPropertyMapMessage());
}

// A payload read from data may lack the GUID: it must read as absent, never as a value.
TEST(GuidMessage, MissingGuidAnswersZero) {
    GuidMessage prototype(MsgType::RemoveSpawnedEntity);
    EXPECT_FALSE(prototype.HasGUID());
    EXPECT_EQ(prototype.GetGUID(), 0);

    // Begins with a GUID of 55 to show that a read replaces the payload and does not merge into
    // it: the new map holds just "Other" = 9, so 55 must be gone.
    GuidMessage message(MsgType::RemoveSpawnedEntity, 55);
    const MapHolder description;
    SetType(*description, "RemoveSpawnedEntity");
    const MapHolder payload;
    KRPropertyMap::SetInt(*payload, StringToken("Other"), 9);
    KRPropertyMap::SetMapValue(*description, StringToken("val"), payload.Get());
    message.ReadFromPropertyMap(*description);
    // The message takes the very map given under "val", not a copy of it.
    EXPECT_EQ(message.GetPayload(), payload.Get());
    EXPECT_FALSE(message.HasGUID());
    EXPECT_EQ(message.GetGUID(), 0);

    // A "GUID" of another type counts as missing too.
    KRPropertyMap::SetStringToken(*payload, kGUID, StringToken("12"));
    // No second read is needed: the message holds the same map as the test's holder, so the entry
    // just set is already visible to it.
    EXPECT_FALSE(message.HasGUID());
    EXPECT_EQ(message.GetGUID(), 0);
}

TEST(GuidMessage, CloneCopiesPayload) {
    GuidMessage message(MsgType::EntityCollidesWithWaterVolume, 8);
    const std::unique_ptr<KRMessage> clone(message.Clone());
    ASSERT_NE(clone, nullptr);
    const KRMessage& cloned = *clone;
    ASSERT_EQ(typeid(cloned), typeid(GuidMessage));
    auto& copy = static_cast<GuidMessage&>(*clone);
    EXPECT_EQ(copy.GetTypeId(), MsgType::EntityCollidesWithWaterVolume);
    EXPECT_EQ(copy.GetGUID(), 8);
    // A map of its own is what lets the copy change alone: setting 9 on the copy leaves 8 in the
    // source.
    EXPECT_NE(copy.GetPayload(), message.GetPayload());
    copy.SetGUID(9);
    EXPECT_EQ(message.GetGUID(), 8);
}

TEST(GuidMessage, FactoryMakesItFromDescription) {
    const MapHolder description;
    // The description is {type: "AddToLiveFishPool", val: {GUID: 31}}. The factory picks the class
    // by the type name, and the nested map becomes the message's payload.
    SetType(*description, "AddToLiveFishPool");
    const MapHolder payload;
    KRPropertyMap::SetInt(*payload, kGUID, 31);
    KRPropertyMap::SetMapValue(*description, StringToken("val"), payload.Get());
    const std::unique_ptr<KRMessage> made(
        KRMessageFactory::Instance().CreateFromPropertyMap(*description));
    // The cast gives null both for a failed creation and for a wrong class, so the one ASSERT
    // covers the two.
    auto* message = dynamic_cast<GuidMessage*>(made.get());
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->GetTypeId(), MsgType::AddToLiveFishPool);
    EXPECT_EQ(message->GetGUID(), 31);
}

TEST(EntityNameMessage, ReadsKeepTheName) {
    // The name in place before each read. A source without "EntityName" must leave it there, while
    // one that has the entry overwrites it.
    const StringToken keeper("Keeper");
    const struct {
        const char* xml;
        const char* expected;
    } xmlCases[] = {
        {"<M type=\"SendDirectedMessageByEntityName\" EntityName=\"Lion01\"/>", "Lion01"},
        {"<M type=\"SendDirectedMessageByEntityName\"/>", "Keeper"},
    };
    for (const auto& c : xmlCases) {
        EntityNameMessage message(0, keeper);
        const ParsedElement element(c.xml);
        message.ReadFromXML(element.Get());
        EXPECT_EQ(message.GetTypeId(), MsgType::SendDirectedMessageByEntityName) << c.xml;
        EXPECT_STREQ(message.GetEntityName().CStr(), c.expected) << c.xml;
    }

    // The same two cases through a property map. "EntityName" sits beside "type" in the
    // description itself, not in a nested "val" map.
    for (const bool withName : {true, false}) {
        EntityNameMessage message(0, keeper);
        const MapHolder description;
        SetType(*description, "SendDirectedMessageByEntityName");
        if (withName) {
            KRPropertyMap::SetStringToken(*description, StringToken("EntityName"),
                                          StringToken("Zebra02"));
        }
        message.ReadFromPropertyMap(*description);
        EXPECT_EQ(message.GetTypeId(), MsgType::SendDirectedMessageByEntityName);
        EXPECT_STREQ(message.GetEntityName().CStr(), withName ? "Zebra02" : "Keeper");
    }
}

TEST(EntityNameMessage, CloneSharesPayload) {
    const MapHolder payload;
    KRPropertyMap::SetInt(*payload, StringToken("Count"), 3);
    const EntityNameMessage message(MsgType::SendDirectedMessageByEntityName, StringToken("Lion01"),
                                    payload.Get());
    EXPECT_EQ(message.GetPayload(), payload.Get());
    // One count belongs to the holder and one to the message.
    EXPECT_EQ(payload.Get()->GetRefCount(), 2);
    {
        const std::unique_ptr<KRMessage> clone(message.Clone());
        ASSERT_NE(clone, nullptr);
        const KRMessage& cloned = *clone;
        ASSERT_EQ(typeid(cloned), typeid(EntityNameMessage));
        auto& copy = static_cast<EntityNameMessage&>(*clone);
        EXPECT_EQ(copy.GetTypeId(), MsgType::SendDirectedMessageByEntityName);
        EXPECT_STREQ(copy.GetEntityName().CStr(), "Lion01");
        EXPECT_EQ(copy.GetPayload(), payload.Get());
        // The clone points at the same map and adds a third count, which its destruction at the
        // end of this block gives back.
        EXPECT_EQ(payload.Get()->GetRefCount(), 3);
    }
    EXPECT_EQ(payload.Get()->GetRefCount(), 2);
}

} // namespace
