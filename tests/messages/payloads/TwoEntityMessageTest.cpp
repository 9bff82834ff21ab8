/*
 * Checks TwoEntityMessage, which describes a contact by two body records, contact vectors, extra
 * words and flags, all held as plain fields and not in a property map. The tests cover the empty
 * start, writing and reading with index limits, and the sender bit among the flags. The last one
 * follows the class through the factory, where the prototype keeps its type but the messages made
 * from it do not.
 */
#include "PayloadTestSupport.h"

#include "messages/KRMessageFactory.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

using payloadtest::ParsedElement;

// Exact float comparison is right here, as the zeros are initial values and not results of
// arithmetic.
void ExpectEmptyRecord(const CollisionBodyRecord& record) {
    EXPECT_EQ(record.bodyValue, 0u);
    EXPECT_EQ(record.entity.GetId(), 0u);
    for (const float value : record.motion) {
        EXPECT_EQ(value, 0.0f);
    }
    EXPECT_EQ(record.derived, 0.0f);
    EXPECT_EQ(record.properties[0], 0u);
    EXPECT_EQ(record.properties[1], 0u);
}

TEST(TwoEntityMessage, StartsEmpty) {
    const TwoEntityMessage message(MsgType::CollisionDetected);
    EXPECT_EQ(message.GetTypeId(), MsgType::CollisionDetected);
    ExpectEmptyRecord(message.GetFirstBody());
    ExpectEmptyRecord(message.GetSecondBody());
    // Uses the class's own counts, so the loops follow if the arrays grow.
    for (int32_t i = 0; i < TwoEntityMessage::kContactVectorCount; ++i) {
        EXPECT_TRUE(message.GetContactVector(i).IsZero());
    }
    for (int32_t i = 0; i < TwoEntityMessage::kExtraWordCount; ++i) {
        EXPECT_EQ(message.GetExtraWord(i), 0u);
    }
    EXPECT_EQ(message.GetFlags(), 0u);
    EXPECT_FALSE(message.IsPropertyMapMessage());
}

TEST(TwoEntityMessage, FieldsHoldWhatTheSenderWrites) {
    TwoEntityMessage message(MsgType::CollisionDetected);
    message.GetFirstBody().entity.Assign(11, nullptr);
    message.GetSecondBody().entity.Assign(12, nullptr);
    // Written through the reference that GetSecondBody returns; the sender fills the records in
    // place.
    message.GetSecondBody().motion[2] = 4.5f;
    message.SetContactVectors(Vector3(1.0f, 2.0f, 3.0f), Vector3(0.0f, 1.0f, 0.0f));
    message.SetExtraWord(3, 0xABCDu);

    EXPECT_EQ(message.GetFirstBody().entity.GetId(), 11u);
    EXPECT_EQ(message.GetSecondBody().entity.GetId(), 12u);
    EXPECT_EQ(message.GetSecondBody().motion[2], 4.5f);
    EXPECT_EQ(message.GetContactVector(0).z, 3.0f);
    EXPECT_EQ(message.GetContactVector(1).y, 1.0f);
    EXPECT_EQ(message.GetExtraWord(3), 0xABCDu);

    // Out-of-range indices neither read nor write anything.
    message.SetContactVector(2, Vector3(9.0f, 9.0f, 9.0f));
    message.SetExtraWord(-1, 7u);
    // Valid indices are 0 to 1 for contact vectors and 0 to 3 for extra words. Reads outside them
    // answer zero, and writes outside them are dropped.
    EXPECT_TRUE(message.GetContactVector(-1).IsZero());
    EXPECT_EQ(message.GetExtraWord(4), 0u);
}

TEST(TwoEntityMessage, SenderFlagIsBitTwoAlone) {
    TwoEntityMessage message(MsgType::CollisionDetected);
    // Starts with the two lower bits set, so a setter that replaced the whole value would show:
    // 0x03 with 0x04 added gives 0x07, and clearing that bit gives 0x03 again.
    message.SetFlags(0x03);
    message.SetSenderFlag(true);
    EXPECT_EQ(message.GetFlags(), 0x07);
    EXPECT_TRUE(message.HasSenderFlag());
    message.SetSenderFlag(false);
    EXPECT_EQ(message.GetFlags(), 0x03);
    EXPECT_FALSE(message.HasSenderFlag());
}

// The "ObjectCollision" prototype is a TwoEntityMessage, whose clone is a plain KRMessage:
// the factory hands out plain messages for it, and data cannot describe a contact anyway.
TEST(TwoEntityMessage, FactoryMadeCollisionIsPlain) {
    // Borrowed from the factory and not freed here, whereas the message made below belongs to the
    // test.
    const KRMessage* prototype =
        KRMessageFactory::Instance().FindPrototype(MsgType::ObjectCollision);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(typeid(*prototype), typeid(TwoEntityMessage));

    const ParsedElement element("<M type=\"ObjectCollision\"/>");
    const std::unique_ptr<KRMessage> made(
        KRMessageFactory::Instance().CreateFromXML(element.Get()));
    ASSERT_NE(made, nullptr);
    const KRMessage& madeObject = *made;
    // The type id survives, the class does not: receivers of a factory-made collision cannot cast
    // it to TwoEntityMessage.
    EXPECT_EQ(typeid(madeObject), typeid(KRMessage));
    EXPECT_EQ(made->GetTypeId(), MsgType::ObjectCollision);
}

} // namespace
