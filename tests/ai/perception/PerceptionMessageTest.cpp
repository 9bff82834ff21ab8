/*
 * Checks the messages a performance sends, from the notifier through a real message manager to a
 * listener. The test builds a record that ties a point, its event name and a parent entity
 * together, then notifies a start and an end. The listener unpacks each payload into plain fields,
 * which the test compares with the values it put in the record.
 */
#include "ai/perception/PerceptionMessage.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/rules/RuleDescription.h"
#include "tests/ai/perception/PerceptionDoubles.h"

#include <gtest/gtest.h>

namespace {

// Keeps the type of each message in order, but only the latest payload's fields, so after a start
// and an end the fields describe the end.
class Performances final : public KRUListener {
public:
    explicit Performances(KRMessageManager* messages) : KRUListener(messages) {
        messages->Subscribe(MsgType::StartPerformance, this);
        messages->Subscribe(MsgType::EndPerformance, this);
    }
    void OnMessage(KRMessage* message) override {
        types.push_back(message->GetTypeId());
        // The cast is unchecked and rests on both subscribed types being sent as property map
        // messages.
        KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        guid = rule_description::ReadInt(*payload, StringToken("GUID"), -1);
        behavior = rule_description::ReadToken(*payload, StringToken("BehaviorID"), StringToken());
        const KRUnicodeString* associated = KRPropertyMap::FindValue<KRUnicodeString>(
            *payload, StringToken("AssociatedEntityType"));
        // The marker text keeps a missing description apart from an empty one.
        parent = associated != nullptr ? associated->CStr() : u"(none)";
    }
    std::vector<int32_t> types;
    int32_t guid = -1;
    StringToken behavior;
    std::u16string parent;
};

// The rules' performance actions reach the world as "StartPerformance" and "EndPerformance"
// naming the point, its performance and its parent's description.
TEST(PerceptionMessageTest, PerformancesNameThePointAndItsParent) {
    KRMessageManager messages;
    Performances heard(&messages);
    PerceptionMessage notifier(&messages);
    KRIntrusivePointer<Entity> point = MakeEntity("Stage", 42);
    KRIntrusivePointer<KRPropertyMap> parentMap(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*parentMap, StringToken("DescriptionName"),
                                    KRUnicodeString(u"Objects/Sample/Data/SampleHut.dsc"));
    KRIntrusivePointer<Entity> hut(new Entity(parentMap.Get()));
    PerceptionInfo record;
    record.entity = EntityHandle(point.Get(), nullptr);
    record.performanceEventName = StringToken("Roll");
    record.ParentEntity = EntityHandle(hut.Get(), nullptr);

    notifier.NotifyPerformance(true, record);
    notifier.NotifyPerformance(false, record);
    EXPECT_EQ(heard.types,
              (std::vector<int32_t>{MsgType::StartPerformance, MsgType::EndPerformance}));
    // These values come from the second message, so they show that the end names the point just as
    // the start does.
    EXPECT_EQ(heard.guid, 42);
    EXPECT_EQ(heard.behavior, StringToken("Roll"));
    EXPECT_EQ(heard.parent, u"Objects/Sample/Data/SampleHut.dsc");
}

} // namespace
