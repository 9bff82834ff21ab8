/*
 * Checks the comparisons and actions that deal in messages, building each one from a property map
 * through the registries in RuleWorld and running it against a real message manager. The fixture
 * registers the rule kinds on one bus. A test writes a kind id and its settings into a
 * description, creates the object, then either sends messages at a comparison and evaluates it, or
 * executes an action and inspects what a Recorder heard. The world supplies the clock, perceived
 * entities and data sources, and tests change these between steps to show what is read at run time
 * and what is fixed at creation. Subscriptions have to be in place before an action is executed,
 * since the recorder notes only what reaches it.
 */
#include "../../properties/rules/RuleDoubles.h"

#include "messages/KRMessageFactory.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "messages/rules/DelayedMessageCallback.h"
#include "messages/rules/MessageRuleKinds.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rule_test;

namespace {

// Records what it receives: type ids, targets, and a copy of each property-map payload.
class Recorder final : public KRUListener {
public:
    // Subscribes to nothing by itself; each test picks the types and targets it wants heard.
    explicit Recorder(KRMessageManager* manager) : KRUListener(manager) {}
    // Adds one entry to types and one to payloads per message, so an index means the same message
    // in both. The tokens list grows only for a StringTokenMessage, so its indices do not line up
    // with the other two.
    void OnMessage(KRMessage* message) override {
        types.push_back(message->GetTypeId());
        KRPropertyMapPointer copy;
        if (message->IsPropertyMapMessage()) {
            copy.AssignFrom(static_cast<KRPropertyMapMessage*>(message)->CopyPayload());
        }
        // Pushed even when null, for a message without a property map, to keep payloads in step
        // with types.
        payloads.push_back(copy);
        if (auto* token = dynamic_cast<StringTokenMessage*>(message)) {
            tokens.push_back(token->GetValue());
        }
    }
    std::vector<int32_t> types;
    std::vector<KRPropertyMapPointer> payloads;
    std::vector<StringToken> tokens;
};

class MessageRuleTest : public ::testing::Test {
protected:
    // The rule kinds receive the address of bus here, before any test body asks a registry for an
    // object.
    MessageRuleTest() {
        MessageRuleServices messages{&bus, &KRMessageFactory::Instance()};
        RegisterAllRuleKinds(world.comparisons, world.actions, world.Services(), messages);
    }

    // Starts from the world's own description, which ties the result to the owning entity (id 1 in
    // these tests), and adds the id by which the registry picks a factory.
    KRPropertyMapPointer Comparison(int32_t id) {
        KRPropertyMapPointer d = world.Description();
        KRPropertyMap::SetInt(*d, "ComparisonType", id);
        return d;
    }

    KRPropertyMapPointer Action(int32_t id) {
        KRPropertyMapPointer d = world.Description();
        KRPropertyMap::SetInt(*d, "ActionType", id);
        return d;
    }

    // A message description: its name and a payload map.
    static KRPropertyMapPointer MessageDescription(const char* type, KRPropertyMap* payload) {
        KRPropertyMapPointer d(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*d, "type", type);
        // A null payload leaves "val" out of the description altogether instead of storing an
        // empty entry.
        if (payload != nullptr) {
            SetMap(*d, "val", payload);
        }
        return d;
    }

    // Sends to the subscribers of the type, with no target, so a targeted listener does not hear
    // it.
    void Send(int32_t type, KRPropertyMap* payload = nullptr) {
        KRPropertyMapMessage message(type, payload);
        // The message lives on the stack. Holding a reference here keeps its count above zero
        // while receivers take and drop theirs, so none of them deletes it.
        message.AddRef();
        bus.Send(&message);
    }

    // Declared before world so that it is destroyed after it: the registries in world were given
    // its address.
    KRMessageManager bus;
    RuleWorld world;
    ReportLog log;
};

// The counts are exact, so adding or removing a rule kind means changing the number here as well.
TEST_F(MessageRuleTest, RegisteringEverythingFillsBothTables) {
    // 66 comparison ids less 30 and 31 (no factory) and 63 (the animal AI's).
    EXPECT_EQ(world.comparisons.GetFactoryCount(), 63u);
    // 37 action ids less 19 to 22 (the animal AI's).
    EXPECT_EQ(world.actions.GetFactoryCount(), 33u);
}

// Kind 7 remembers that a message of its type came and gives that answer once. With "Timed" set,
// the answer also depends on how long ago the message came by the world's clock.
TEST_F(MessageRuleTest, MessageReceivedIsConsumedAndTimed) {
    KRPropertyMapPointer d = Comparison(7);
    KRPropertyMap::SetInt(*d, "MessageTypeId", MsgType::EarnedHearts);
    KRPropertyMap::SetBool(*d, "Timed", true);
    auto c = world.comparisons.Create(*d);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Evaluate());
    // Pairs of send time and evaluation time. In the first, 1499 - 1000 = 499 has passed and the
    // message still counts; in the second, 2500 - 2000 = 500 is already too late. The limit itself
    // is therefore excluded.
    const uint32_t cases[][2] = {{1000, 1499}, {2000, 2500}};
    const bool expected[] = {true, false};
    for (int i = 0; i < 2; ++i) {
        world.clock.Set(cases[i][0]);
        Send(MsgType::EarnedHearts);
        Send(MsgType::EarnedHearts);
        world.clock.Set(cases[i][1]);
        EXPECT_EQ(c->Evaluate(), expected[i]);
        // Either way the flag is gone: two messages, one answer.
        EXPECT_FALSE(c->Evaluate());
    }
    // The clock still stands at 2500, so no time passes between this message and the evaluation.
    // The false answer below can come only from Reset dropping the flag, not from the time limit.
    Send(MsgType::EarnedHearts);
    c->Reset();
    EXPECT_FALSE(c->Evaluate());
}

// With "Targeted" set, the comparison listens for messages addressed to its owner, entity 1. A
// plain send of the same type goes unnoticed, while the one sent to target 1 is received.
TEST_F(MessageRuleTest, TargetedMessageReceivedHearsOnlyItsEntity) {
    KRPropertyMapPointer d = Comparison(7);
    KRPropertyMap::SetInt(*d, "MessageTypeId", MsgType::TriggerReaction);
    KRPropertyMap::SetBool(*d, "Targeted", true);
    auto c = world.comparisons.Create(*d);
    Send(MsgType::TriggerReaction);
    EXPECT_FALSE(c->Evaluate());
    KRPropertyMapMessage message(MsgType::TriggerReaction);
    message.AddRef();
    bus.SendToTarget(1, &message);
    EXPECT_TRUE(c->Evaluate());
    // The listener goes with the comparison.
    c.reset();
    // Nothing is expected of this call except that it returns. If the destroyed comparison were
    // still subscribed, the bus would call into freed memory.
    bus.SendToTarget(1, &message);
}

// The pattern needs to be contained in the payload, not equal to it, and the same holds for nested
// maps. Here "Extra" at the top and "Size" inside "Detail" are not in the pattern, yet the payload
// matches because "Item" is Ball and "Detail" has "Kind" 2.
TEST_F(MessageRuleTest, PropertyMapMessageReceivedMatchesThePattern) {
    KRPropertyMapPointer inner(new KRPropertyMap());
    KRPropertyMap::SetInt(*inner, "Kind", 2);
    KRPropertyMapPointer pattern(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*pattern, "Item", "Ball");
    SetMap(*pattern, "Detail", inner.Get());
    KRPropertyMapPointer d = Comparison(12);
    KRPropertyMap::SetInt(*d, "MessageTypeId", MsgType::TrackedBehavior);
    SetMap(*d, "PropertyMapValue", pattern.Get());
    auto c = world.comparisons.Create(*d);

    KRPropertyMapPointer fullInner(new KRPropertyMap());
    KRPropertyMap::SetInt(*fullInner, "Kind", 2);
    KRPropertyMap::SetInt(*fullInner, "Size", 9);
    KRPropertyMapPointer payload(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*payload, "Item", "Ball");
    KRPropertyMap::SetInt(*payload, "Extra", 1);
    SetMap(*payload, "Detail", fullInner.Get());
    Send(MsgType::TrackedBehavior, payload.Get());
    EXPECT_TRUE(c->Evaluate());
    // The match was used up by the evaluation before, as with kind 7.
    EXPECT_FALSE(c->Evaluate());

    // A later message that does not match (no "Detail") clears an earlier match.
    Send(MsgType::TrackedBehavior, payload.Get());
    // "Item" agrees with the pattern, so the missing nested map is the sole reason for the
    // mismatch. The answer follows the latest message, not whether some message matched since the
    // last evaluation.
    KRPropertyMapPointer other(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*other, "Item", "Ball");
    Send(MsgType::TrackedBehavior, other.Get());
    EXPECT_FALSE(c->Evaluate());
}

// Walks through action kinds 9, 11, 27, 28 and 35 with a single recorder. The counts run on from
// step to step, so a new step in the middle shifts the sizes expected after it.
TEST_F(MessageRuleTest, SendMessageKinds) {
    Recorder recorder(&bus);
    for (int32_t type : {MsgType::StartPerformance, MsgType::TriggerReaction, MsgType::EarnedHearts,
                         MsgType::TrackedBehavior}) {
        bus.Subscribe(type, &recorder);
    }
    // Target 1 is the owner. Being subscribed both by type and by target, the recorder hears these
    // messages whichever way an action sends them, so the counts do not tell the routes apart.
    bus.SubscribeTarget(1, MsgType::StartPerformance, &recorder);
    bus.SubscribeTarget(1, MsgType::TriggerReaction, &recorder);

    KRPropertyMapPointer payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, "Level", 3);
    KRPropertyMapPointer send = Action(9);
    SetMap(*send, "PropMap", MessageDescription("StartPerformance", payload.Get()).Get());
    auto sender = world.actions.Create(*send);
    // Executed twice from one description to show that an action can send repeatedly; the second
    // message is the one inspected, and it still carries "Level" 3.
    sender->Execute();
    sender->Execute();
    ASSERT_EQ(recorder.types.size(), 2u);
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*recorder.payloads[1], "Level"), 3);

    KRPropertyMap::SetInt(*send, "ActionType", 11);
    world.actions.Create(*send)->Execute();
    EXPECT_EQ(recorder.types.size(), 3u);

    // This kind sends a StringTokenMessage, so the check goes through tokens, where it is the
    // first entry although three messages came before it.
    KRPropertyMapPointer reaction = Action(27);
    KRPropertyMap::SetStringToken(*reaction, "ReactionToSend", "Giggle");
    world.actions.Create(*reaction)->Execute();
    ASSERT_EQ(recorder.tokens.size(), 1u);
    EXPECT_EQ(recorder.tokens[0], StringToken("Giggle"));

    // The message carries the configured number and, added by the action, the handle of the owner.
    KRPropertyMapPointer hearts = Action(28);
    KRPropertyMap::SetInt(*hearts, "IntValue", 3);
    world.actions.Create(*hearts)->Execute();
    EXPECT_EQ(recorder.types.back(), MsgType::EarnedHearts);
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*recorder.payloads.back(), "IntValue"), 3);
    EXPECT_EQ(
        KRPropertyMap::FindValue<EntityHandle>(*recorder.payloads.back(), "EntityHandle")->GetId(),
        1u);

    // The action sends the entries of "PropMap" together with the owner's id under
    // "TrackedEntityGUID", stored unsigned.
    KRPropertyMapPointer tracked = Action(35);
    SetMap(*tracked, "PropMap", payload.Get());
    world.actions.Create(*tracked)->Execute();
    EXPECT_EQ(recorder.types.back(), MsgType::TrackedBehavior);
    EXPECT_EQ(*KRPropertyMap::FindValue<uint32_t>(*recorder.payloads.back(), "TrackedEntityGUID"),
              1u);
    // The id must go into a copy. This payload also sits inside the description of the first
    // sender, so writing to it would leak the id into that action's messages.
    EXPECT_FALSE(payload->Get("TrackedEntityGUID")->HasValue());

    // A description that makes no message sends nothing.
    const size_t sent = recorder.types.size();
    // Kind 9 without "PropMap" is still created and simply does nothing, unlike kinds 10 and 32,
    // which yield no action when required keys are missing.
    world.actions.Create(*Action(9))->Execute();
    EXPECT_EQ(recorder.types.size(), sent);
}

// Kind 10 announces an interaction between the owner and whatever fills a perception slot. Besides
// sending, it marks the slot's entry and tells the performance object, and those two side effects
// depend on what the slot holds.
TEST_F(MessageRuleTest, InteractionMessagesBeginInterruptAndEnd) {
    Recorder recorder(&bus);
    for (int32_t type : {MsgType::BeginEntityInteraction, MsgType::InterruptEntityInteraction,
                         MsgType::EndEntityInteraction}) {
        bus.Subscribe(type, &recorder);
    }
    EntityHandle toy = world.entities.Add(8);
    // A reference into the container, so later writes through info change what the actions see.
    PerceptionInfo& info = world.container->Fill(6);
    info.entity = toy;
    info.type = 6;
    // The value of kind selects the message: 0 begins, 1 interrupts and 2 ends. Slot 6 supplies
    // the second entity.
    auto make = [&](int32_t kind) {
        KRPropertyMapPointer d = Action(10);
        KRPropertyMap::SetInt(*d, "SecondEntityType", 6);
        KRPropertyMap::SetInt(*d, "EntityInteractionType", 3);
        KRPropertyMap::SetInt(*d, "EntityInteractionMessageType", kind);
        return world.actions.Create(*d);
    };
    make(0)->Execute();
    EXPECT_TRUE(info.partOfMyInteraction);
    make(1)->Execute();
    EXPECT_FALSE(info.partOfMyInteraction);
    make(2)->Execute();
    EXPECT_EQ(recorder.types, (std::vector<int32_t>{MsgType::BeginEntityInteraction,
                                                    MsgType::InterruptEntityInteraction,
                                                    MsgType::EndEntityInteraction}));
    // One note per execution so far: true for begin, false for interrupt and for end.
    EXPECT_EQ(world.performance.notes, (std::vector<bool>{true, false, false}));
    const KRPropertyMap& first = *recorder.payloads[0];
    EXPECT_EQ(KRPropertyMap::FindValue<EntityHandle>(first, "FirstEntity")->GetId(), 1u);
    EXPECT_EQ(KRPropertyMap::FindValue<EntityHandle>(first, "SecondEntity")->GetId(), 8u);
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(first, "EntityInteractionType"), 3);

    // Performance points are not told; an empty slot still sends.
    info.type = kPerceptionInfoPerformancePoint;
    make(2)->Execute();
    // Empties the slot while info keeps its old contents, so the action has to go by the filled
    // flag. The two extra executions raise the messages from 3 to 5 and leave the notes at 3.
    world.container->filled[6] = false;
    make(2)->Execute();
    EXPECT_EQ(world.performance.notes.size(), 3u);
    EXPECT_EQ(recorder.types.size(), 5u);

    // Both interaction keys are required; an unknown message type is refused.
    KRPropertyMapPointer missing = Action(10);
    EXPECT_EQ(world.actions.Create(*missing), nullptr);
    EXPECT_EQ(make(3), nullptr);
}

// Kinds 30, 34 and 12 each use the entity in slot 6. They run once with the slot empty and once
// with it filled, which shows how each treats a missing entity.
TEST_F(MessageRuleTest, PerceivedEntityMessages) {
    Recorder recorder(&bus);
    bus.Subscribe(MsgType::StartPerformance, &recorder);
    // Target 8 is the perceived entity, so this subscription is how the message of kind 34 is
    // heard.
    bus.SubscribeTarget(8, MsgType::StartPerformance, &recorder);
    bus.SubscribeTarget(1, MsgType::AttentionEventGenerated, &recorder);
    EntityHandle toy = world.entities.Add(8);
    auto describe = [&](int32_t id) {
        KRPropertyMapPointer d = Action(id);
        KRPropertyMap::SetInt(*d, "PerceptionInfoType", 6);
        SetMap(*d, "PropMap", MessageDescription("StartPerformance", nullptr).Get());
        return d;
    };
    auto withEntity = world.actions.Create(*describe(30));
    auto toPerceived = world.actions.Create(*describe(34));
    KRPropertyMapPointer attentionDescription = describe(12);
    KRPropertyMap::SetInt(*attentionDescription, "AttentionAction", 2);
    auto attention = world.actions.Create(*attentionDescription);

    withEntity->Execute();
    toPerceived->Execute();
    attention->Execute();
    // With the slot empty, kind 30 sends with a second entity of id 0, kind 34 has nobody to send
    // to and stays silent, and kind 12 still sends. That makes payload 0 the first and payload 1
    // the last of the three.
    ASSERT_EQ(recorder.types.size(), 2u);
    EXPECT_EQ(KRPropertyMap::FindValue<EntityHandle>(*recorder.payloads[0], "FirstEntity")->GetId(),
              1u);
    EXPECT_EQ(
        KRPropertyMap::FindValue<EntityHandle>(*recorder.payloads[0], "SecondEntity")->GetId(), 0u);
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*recorder.payloads[1], "AttentionEventType"), 2);

    // The actions already exist at this point, so they must look the entity up when executed, not
    // when created.
    world.container->Fill(6).entity = toy;
    withEntity->Execute();
    toPerceived->Execute();
    attention->Execute();
    // Two earlier messages plus three new ones; indices 2, 3 and 4 follow the order of execution.
    ASSERT_EQ(recorder.types.size(), 5u);
    EXPECT_EQ(
        KRPropertyMap::FindValue<EntityHandle>(*recorder.payloads[2], "SecondEntity")->GetId(), 8u);
    EXPECT_EQ(
        KRPropertyMap::FindValue<EntityHandle>(*recorder.payloads[4], "SecondEntity")->GetId(), 8u);
}

TEST_F(MessageRuleTest, OwnersSharingAPerceivedEntityDescriptionSendTheirOwnEntities) {
    Recorder recorder(&bus);
    bus.Subscribe(MsgType::StartPerformance, &recorder);
    EntityHandle other = world.entities.Add(5);
    KRPropertyMapPointer payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, "IntValue", 4);
    KRPropertyMapPointer message = MessageDescription("StartPerformance", payload.Get());
    // Two owners made from one loaded description share its message description.
    KRPropertyMapPointer mine = Action(30);
    KRPropertyMapPointer theirs = Action(30);
    // Overrides the owner that the world's description gives, making entity 5 the owner of this
    // action.
    KRPropertyMap::SetEntityHandle(*theirs, "TransientEntityHandle", other);
    for (KRPropertyMap* d : {mine.Get(), theirs.Get()}) {
        KRPropertyMap::SetInt(*d, "PerceptionInfoType", 6);
        SetMap(*d, "PropMap", message.Get());
    }
    auto myAction = world.actions.Create(*mine);
    auto theirAction = world.actions.Create(*theirs);
    ASSERT_TRUE(myAction && theirAction);

    // Both actions add their own entities to a message built from the same payload. Each must work
    // on its own copy, or one owner's handle would show up in the shared description.
    myAction->Execute();
    theirAction->Execute();
    ASSERT_EQ(recorder.payloads.size(), 2u);
    EXPECT_EQ(KRPropertyMap::FindValue<EntityHandle>(*recorder.payloads[0], "FirstEntity")->GetId(),
              1u);
    EXPECT_EQ(KRPropertyMap::FindValue<EntityHandle>(*recorder.payloads[1], "FirstEntity")->GetId(),
              5u);
    EXPECT_EQ(*KRPropertyMap::FindValue<int32_t>(*recorder.payloads[0], "IntValue"), 4);
    // The description itself is left as it was loaded.
    EXPECT_FALSE(payload->Get("FirstEntity")->HasValue());
    EXPECT_FALSE(payload->Get("SecondEntity")->HasValue());
}

// Kind 32 takes the target's id from a data source: "DataSource" picks the map and "SourceKey" the
// entry in it. The same test then fires a delayed callback that holds a ready message.
TEST_F(MessageRuleTest, TargetFromGameStateAndDelayedCallback) {
    Recorder recorder(&bus);
    bus.SubscribeTarget(42, MsgType::StartPerformance, &recorder);
    KRPropertyMapPointer d = Action(32);
    SetMap(*d, "PropMap", MessageDescription("StartPerformance", nullptr).Get());
    EXPECT_EQ(world.actions.Create(*d), nullptr);
    KRPropertyMap::SetStringTokenValue(*d, "SourceKey", "Chosen");
    KRPropertyMap::SetInt(*d, "DataSource", 2);
    auto action = world.actions.Create(*d);
    // No map for the source: nothing sent.
    action->Execute();
    // The action was created before this value existed, so the id is read at each execution; the
    // message now goes to target 42.
    KRPropertyMap::SetUnsignedIntValue(world.sources.Map(2), "Chosen", 42);
    action->Execute();
    EXPECT_EQ(recorder.types.size(), 1u);

    bus.Subscribe(MsgType::EarnedHearts, &recorder);
    {
        // The callback can fire more than once. The inner block destroys it before the count is
        // read, so 1 + 2 = 3 also shows that its end sends nothing further.
        DelayedMessageCallback callback(&bus, new KRPropertyMapMessage(MsgType::EarnedHearts));
        callback.Fire(0);
        callback.Fire(0);
    }
    EXPECT_EQ(recorder.types.size(), 3u);
}

} // namespace
