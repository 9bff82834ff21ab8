/*
 * Checks the operators that send a message when applied to a property map, and the converters that
 * build those operators from description maps. The fixture keeps one listener, subscribed to a
 * single message type both in general and as target 12, and the map being operated on holds 12
 * under "GUID", so plain and targeted senders end up at the same listener. Tests apply a sender,
 * look at the returned flag, then compare the kept messages by number, order, identity and
 * parameters. Indices into the kept messages count on through a whole test.
 */
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/rules/MessageSenders.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyMapFactory.h"
#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/xml/PropCopier.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

KRIntrusivePointer<KRPropertyMap> NewMap() {
    return KRIntrusivePointer<KRPropertyMap>(PropertyMapFactory().CreateWithPropertyMapName(0));
}

// A missing key may show up as a null pointer, as the shared null holder or as a holder without a
// value; the three count as absent alike.
bool Has(const KRPropertyMap& map, const char* key) {
    const KRPropertyValueRef* holder = map.Find(StringToken(key));
    return holder != nullptr && holder != KRPropertyMap::NullValue() && holder->HasValue();
}

// Hears "EarnedHearts" by type, and sent to target 12.
class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::EarnedHearts, this);
        manager->SubscribeTarget(12, MsgType::EarnedHearts, this);
    }
    // Undoes both subscriptions. The manager must still exist here, which the fixture ensures by
    // declaring bus before heard.
    ~Heard() override {
        GetManager()->Unsubscribe(MsgType::EarnedHearts, this);
        GetManager()->UnsubscribeTarget(12, MsgType::EarnedHearts, this);
    }
    void OnMessage(KRMessage* message) override {
        // Keeps the message itself, not a copy, so that tests can compare addresses to see whether
        // a sender passed on its own message or a new one.
        messages.push_back(KRIntrusivePointer<KRMessage>(message));
    }
    // The cast is unchecked and relies on the tests sending KRPropertyMapMessage objects. An index
    // past the end throws from at().
    const KRPropertyMap& Parameters(size_t i) const {
        return *static_cast<KRPropertyMapMessage*>(messages.at(i).Get())->GetPayload();
    }
    std::vector<KRIntrusivePointer<KRMessage>> messages;
};

class MessageSenderTest : public ::testing::Test {
protected:
    // The prototype has the single parameter "Hearts" and the map has other keys, so each
    // parameter of a sent message can be traced to its origin.
    MessageSenderTest() {
        KRPropertyMap::SetInt(*prototype->GetPayload(), StringToken("Hearts"), 2);
        KRPropertyMap::SetInt(*operated, StringToken("Mood"), 5);
        KRPropertyMap::SetInt(*operated, StringToken("Age"), 9);
        KRPropertyMap::SetUnsignedIntValue(*operated, StringToken("GUID"), 12u);
    }

    KRMessageManager bus;
    Heard heard{&bus};
    KRIntrusivePointer<KRPropertyMapMessage> prototype{
        new KRPropertyMapMessage(MsgType::EarnedHearts)};
    KRIntrusivePointer<KRPropertyMap> operated = NewMap();
};

} // namespace

// Of the four ways to apply the sender, the one without a prototype sends nothing, hence three
// messages. The first holds the prototype's parameters plus the map's, the second the prototype's
// alone, and the third adds what the copier picks.
TEST_F(MessageSenderTest, MapSenderCopiesAllTheListedKeysOrNothing) {
    KRIntrusivePointer<PropertyMapMessageSender> sender(new PropertyMapMessageSender(&bus));
    EXPECT_FALSE(sender->Apply(*operated)); // no prototype: nothing sent
    sender->SetMessage(prototype.Get());
    EXPECT_TRUE(sender->Apply(*operated));

    sender->SetCopyAll(false);
    sender->Apply(*operated); // neither all nor a copier: the prototype's parameters only

    KRIntrusivePointer<PropCopier> copier(new PropCopier());
    // The new name comes first and the source key second: the value 5 of "Mood" arrives as
    // "Feeling".
    copier->AddPair(StringToken("Feeling"), StringToken("Mood"));
    sender->SetCopier(copier.Get());
    sender->Apply(*operated);

    ASSERT_EQ(3u, heard.messages.size());
    EXPECT_TRUE(Has(heard.Parameters(0), "Mood"));
    EXPECT_TRUE(Has(heard.Parameters(0), "Age"));
    EXPECT_TRUE(Has(heard.Parameters(0), "Hearts"));
    EXPECT_EQ(1, heard.Parameters(1).Count());
    EXPECT_TRUE(Has(heard.Parameters(2), "Feeling"));
    EXPECT_FALSE(Has(heard.Parameters(2), "Age"));
    // The prototype itself is never changed or sent.
    EXPECT_EQ(1, prototype->GetPayload()->Count());
    EXPECT_NE(prototype.Get(), heard.messages[0].Get());
}

// The target's id is looked up in the map being applied, under "GUID" unless another key is set.
// Without that entry Apply returns false and sends nothing.
TEST_F(MessageSenderTest, TargetedSendersNeedTheirTargetKey) {
    KRIntrusivePointer<TargetedPropertyMapMessageSender> sender(
        new TargetedPropertyMapMessageSender(&bus));
    sender->SetMessage(prototype.Get());
    EXPECT_EQ(StringToken("GUID"), sender->GetTargetKey());
    EXPECT_TRUE(sender->Apply(*operated)); // heard as target 12 only
    EXPECT_EQ(1u, heard.messages.size());

    // The map has no "Owner" entry, so the send is refused even though "GUID" is still there.
    sender->SetTargetKey(StringToken("Owner"));
    EXPECT_FALSE(sender->Apply(*operated));
    EXPECT_EQ(1u, heard.messages.size());

    KRIntrusivePointer<TargetedMessageSender> plain(new TargetedMessageSender(&bus));
    plain->AddMessage(prototype.Get());
    EXPECT_TRUE(plain->Apply(*operated));
    ASSERT_EQ(2u, heard.messages.size());
    EXPECT_EQ(prototype.Get(), heard.messages[1].Get()); // these send their own messages
    // An empty map has no "GUID", so the message the sender holds has nowhere to go.
    EXPECT_FALSE(plain->Apply(*NewMap()));
}

TEST_F(MessageSenderTest, MessageSenderAndEntitySenderSendInOrder) {
    KRIntrusivePointer<MessageSender> sender(new MessageSender(&bus));
    EXPECT_FALSE(sender->Apply(*operated));
    KRIntrusivePointer<KRPropertyMapMessage> second(
        new KRPropertyMapMessage(MsgType::EarnedHearts));
    sender->AddMessage(prototype.Get());
    sender->AddMessage(second.Get());
    // A null message is ignored and does not count, which leaves two in the list.
    sender->AddMessage(nullptr);
    EXPECT_EQ(2, sender->Count());
    EXPECT_TRUE(sender->Apply(*operated));
    ASSERT_EQ(2u, heard.messages.size());
    EXPECT_EQ(second.Get(), heard.messages[1].Get());

    KRIntrusivePointer<EntPropMessageSender> entity(new EntPropMessageSender(&bus));
    EXPECT_FALSE(entity->Apply(*operated));
    entity->SetMessage(prototype.Get());
    entity->AddKey(StringToken("Mood"));
    // A listed key that the map lacks is skipped and does not make Apply fail. "Age" is in the map
    // but not listed, so it stays out as well.
    entity->AddKey(StringToken("Missing"));
    EXPECT_TRUE(entity->Apply(*operated));
    ASSERT_EQ(3u, heard.messages.size());
    EXPECT_TRUE(Has(heard.Parameters(2), "Mood"));
    EXPECT_FALSE(Has(heard.Parameters(2), "Age"));
    EXPECT_FALSE(Has(heard.Parameters(2), "Missing"));
}

// A converter reads its settings from a nested map or vector in the description and returns a
// holder with the finished operator. The caller owns that holder, and also keeps the source, which
// is why one source can serve two converters before it is deleted.
TEST_F(MessageSenderTest, ConvertersSetTheSendersUpFromTheirMaps) {
    auto settings = NewMap();
    settings->Set(StringToken("msg"), MakeMessageValue(prototype.Get()));
    KRPropertyMap::SetBool(*settings, StringToken("CopyAll"), false);
    KRPropertyMap::SetStringToken(*settings, StringToken("PropertyKey"), StringToken("Owner"));
    auto description = NewMap();
    description->Set(StringToken("PropertyMapValue"), MakeRefObjectValue(settings.Get()));
    KRPropertyValueRef* source = MakeRefObjectValue(description.Get());

    // The type code given to the constructor decides which class is made. The same settings yield
    // a plain sender here and a targeted one below, where "PropertyKey" becomes the target key.
    MapMessageSenderConverter plain(KRPropertyType::PropertyMapMessageSender, &bus);
    KRPropertyValueRef* made = plain.Convert(0, source);
    // Points into the object held by made, so it is used only until that holder is deleted.
    auto* sender = dynamic_cast<PropertyMapMessageSender*>(
        dynamic_cast<OperatorObjectValue*>(made->GetValue())->Get());
    ASSERT_NE(nullptr, sender);
    EXPECT_EQ(prototype.Get(), sender->GetMessage());
    EXPECT_FALSE(sender->GetCopyAll());
    EXPECT_EQ(nullptr, sender->GetCopier());
    KRPropertyValueRef::Delete(made);

    MapMessageSenderConverter targeted(KRPropertyType::TargetedPropertyMapMessageSender, &bus);
    made = targeted.Convert(0, source);
    auto* aimed = dynamic_cast<TargetedPropertyMapMessageSender*>(
        dynamic_cast<OperatorObjectValue*>(made->GetValue())->Get());
    ASSERT_NE(nullptr, aimed);
    EXPECT_EQ(StringToken("Owner"), aimed->GetTargetKey());
    KRPropertyValueRef::Delete(made);
    KRPropertyValueRef::Delete(source);

    KRIntrusivePointer<KRPropertyVector> messages(new KRPropertyVector());
    messages->AppendValue(KRPropertyType::Message, MakeMessageValue(prototype.Get()));
    auto listDescription = NewMap();
    listDescription->Set(StringToken("PropertyVectorValue"), MakeRefCountedValue(messages.Get()));
    source = MakeRefObjectValue(listDescription.Get());
    MessageSenderConverter list(KRPropertyType::TargetedMessageSender, &bus);
    made = list.Convert(0, source);
    auto* listed = dynamic_cast<TargetedMessageSender*>(
        dynamic_cast<OperatorObjectValue*>(made->GetValue())->Get());
    ASSERT_NE(nullptr, listed);
    EXPECT_EQ(1, listed->Count());
    KRPropertyValueRef::Delete(made);
    KRPropertyValueRef::Delete(source);
    // No source gives no operator, reported as null.
    EXPECT_EQ(nullptr, list.Convert(0, nullptr));
}
