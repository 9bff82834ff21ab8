/*
 * Drives an animal's attention reaction controller purely through messages and judges it by what
 * it runs and sends. The fixture builds a description that maps event types to reaction names and
 * names to action lists, and has the factory turn it into a controller subscribed on a real bus.
 * Actions that run and events that reach the behaviour graph are written to one shared log, "!"
 * before an action and "@" before a graph event, so the tests can compare their order too. Build
 * must come before other calls, as it creates the controller. The last test checks the response
 * map alone.
 */
#include "RuleTestSupport.h"

#include "ai/reactions/AttentionEventReactionController.h"
#include "ai/reactions/AttentionResponseMap.h"
#include "ai/rules/ComparisonActionListBuilder.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/PropertyValueMakers.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

// Serves both as the animal's GUID and as the target of the messages addressed to it, so the two
// have to stay equal.
constexpr uint32_t kAnimal = 40;

// Counts the subscriptions made through it.
class CountingBus final : public KRMessageManager {
public:
    void Subscribe(int32_t typeId, KRUListener* listener) override {
        ++forAll;
        KRMessageManager::Subscribe(typeId, listener);
    }
    void SubscribeTarget(int32_t target, int32_t typeId, KRUListener* listener) override {
        // Only subscriptions aimed at the animal count; those for other targets are passed on
        // uncounted.
        addressed += target == static_cast<int32_t>(kAnimal) ? 1 : 0;
        KRMessageManager::SubscribeTarget(target, typeId, listener);
    }
    int forAll = 0;
    int addressed = 0;
};

// Holds a reference to each payload, so a test can read it after the message itself is gone. The
// type given must be one that is sent with a property map, as the cast is unchecked.
class Heard final : public KRUListener {
public:
    Heard(KRMessageManager* bus, int32_t type) : KRUListener(bus) { bus->Subscribe(type, this); }
    void OnMessage(KRMessage* message) override {
        auto* map = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        payloads.emplace_back(map);
    }
    std::vector<KRIntrusivePointer<KRPropertyMap>> payloads;
};

MapPtr Response(int32_t type, const char* response) {
    MapPtr entry(new KRPropertyMap());
    KRPropertyMap::SetInt(*entry, StringToken("AttentionEventKey"), type);
    KRPropertyMap::SetStringToken(*entry, StringToken("ResponseKey"), StringToken(response));
    return entry;
}

// Wraps the entries under the key that both a controller description and a pushed filter use, so
// one helper serves for either.
MapPtr ResponseList(const std::vector<std::pair<int32_t, const char*>>& entries) {
    std::vector<MapPtr> maps;
    for (const auto& [type, response] : entries) {
        maps.push_back(Response(type, response));
    }
    MapPtr holder(new KRPropertyMap());
    KRPropertyMap::SetObject(*holder, StringToken("AttentionEventToResponseMap"),
                             MapList(maps).Get());
    return holder;
}

class Reactions : public ::testing::Test {
protected:
    Reactions() {
        KRIntrusivePointer<KRPropertyMap> properties(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*properties, StringToken("GUID"), kAnimal);
        // The graph is placed in the properties before the entity is made from them, which is how
        // events sent to the animal end up in the log as "@" entries.
        properties->Set(StringToken("BehaviorComponent"),
                        BehaviorComponentValue::MakeHandle(graph.Get()));
        animal = KRIntrusivePointer<Entity>(new Entity(properties.Get()));
        lion = MakeEntity(1, nullptr);
        toy = MakeEntity(2, u"Ball");
    }

    static KRIntrusivePointer<Entity> MakeEntity(uint32_t guid, const char16_t* type) {
        KRIntrusivePointer<KRPropertyMap> properties(new KRPropertyMap());
        KRPropertyMap::SetUnsignedIntValue(*properties, StringToken("GUID"), guid);
        // A null type leaves the property out altogether, as for the lion.
        if (type != nullptr) {
            KRPropertyMap::SetUnicodeString(*properties, StringToken("AssociatedEntityType"),
                                            KRUnicodeString(type));
        }
        return KRIntrusivePointer<Entity>(new Entity(properties.Get()));
    }

    // Reactions "Pet", "Slid", "Done", "Loop", "NoReaction" and one per tool type ("T11"...),
    // each running its action of the same name in lower case; "Pet" and "NoReaction" tracked.
    // The tracked names are written in the form trackedForm makes (a token unless told).
    void Build(std::vector<std::pair<int32_t, const char*>> responses,
               KRPropertyValueRef* (*trackedForm)(const char*) = nullptr) {
        std::vector<MapPtr> lists;
        for (const char* name : {"Pet", "Slid", "Done", "Loop", "NoReaction", "T11", "T15", "T18",
                                 "T25", "T26", "T27"}) {
            std::string action(name);
            // Reaction and action differ in the first letter only, so "NoReaction" appears in the
            // log as "!noReaction".
            action[0] = static_cast<char>(std::tolower(action[0]));
            lists.push_back(ListDescription({{Act(action.c_str())}}, false, name));
        }
        // Skipped: no name, and an element that is no map.
        lists.push_back(ListDescription({{Act("nameless")}}, false));
        MapPtr description = ResponseList(responses);
        VectorPtr named = MapList(lists);
        named->AppendValue(KRPropertyType::StringToken,
                           StringTokenValue::Create(StringToken("stray")));
        KRPropertyMap::SetObject(*description, StringToken("ComparisonActionList"), named.Get());
        VectorPtr tracked(new KRPropertyVector());
        for (const char* name : {"Pet", "NoReaction"}) {
            tracked->AppendValue(KRPropertyType::StringToken,
                                 trackedForm != nullptr
                                     ? trackedForm(name)
                                     : StringTokenValue::Create(StringToken(name)));
        }
        KRPropertyMap::SetObject(*description, StringToken("TrackedReactionList"), tracked.Get());
        // When a test builds twice, the new controller is complete before the assignment destroys
        // the old one. The description lives only until Build returns.
        controller =
            factory.Create(&bus, EntityHandle(animal.Get(), nullptr), *description, &table);
        ASSERT_NE(controller, nullptr);
        // Drops what building or an earlier round has logged, so a test compares only the entries
        // it caused itself.
        rules.log.clear();
    }

    // Takes an rvalue so that a message can be written inside the call. It lives only until the
    // call ends, and the tests read the log right after, so delivery has to be immediate.
    void ToAnimal(KRMessage&& message) { bus.SendToTarget(kAnimal, &message); }
    void Attention(int32_t type, Entity* first, Entity* initiator, Entity* second) {
        MapPtr payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("AttentionEventType"), type);
        const std::pair<const char*, Entity*> entities[] = {
            {"FirstEntity", first}, {"Initiator", initiator}, {"SecondEntity", second}};
        for (const auto& [key, entity] : entities) {
            // A null entity leaves its key out of the payload, and the controller sees a missing
            // entry and not an empty handle.
            if (entity != nullptr) {
                KRPropertyMap::SetEntityHandle(*payload, StringToken(key),
                                               EntityHandle(entity, nullptr));
            }
        }
        ToAnimal(KRPropertyMapMessage(MsgType::AttentionEventGenerated, payload.Get()));
    }
    void PushFilter(MapPtr payload) {
        ToAnimal(KRPropertyMapMessage(MsgType::PushAttentionEventFilter, payload.Get()));
    }
    void Pop() { ToAnimal(KRMessage(MsgType::PopAttentionEventFilter)); }
    std::string Resolve(int32_t type) {
        // A token without text gives a null pointer, which a string cannot be built from, so no
        // answer and an empty answer both read as "".
        const StringToken response = controller->ResolveResponse(type);
        return response.CStr() != nullptr ? response.CStr() : "";
    }

    // The order counts: the graph and the factory are given parts of rules and so come after it.
    // The controller stands last and is therefore destroyed first, while the bus and the table it
    // was given still exist.
    CountingBus bus;
    LoggedRegistries rules;
    KRIntrusivePointer<LoggedGraph> graph{new LoggedGraph(rules.log)};
    KRPropertyMap table;
    AttentionEventReactionControllerFactory factory{
        std::make_unique<ComparisonActionListBuilder>(&rules.actions, &rules.comparisons)};
    KRIntrusivePointer<Entity> animal;
    KRIntrusivePointer<Entity> lion;
    KRIntrusivePointer<Entity> toy;
    std::unique_ptr<AttentionEventReactionController> controller;
};

TEST_F(Reactions, TheFactoryReadsTheDescription) {
    RuleReports reports;
    Build({{3, "Pet"}, {1, "Slid"}});
    // Eleven named lists; the nameless one and the stray element are skipped.
    EXPECT_EQ(controller->GetReactions().GetCount(), 11u);
    EXPECT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(bus.addressed, 17);
    // These match the six tool messages that are sent to everyone; the rest is addressed to this
    // animal alone.
    EXPECT_EQ(bus.forAll, 6);
    EXPECT_EQ(Resolve(3), "Pet");
    // Type 9 has no entry of its own, so entry 1, the wildcard, answers for it.
    EXPECT_EQ(Resolve(9), "Slid");
}

TEST_F(Reactions, FiltersAnswerFromTheTopDown) {
    Build({{3, "Pet"}, {4, "Done"}});
    // A filter holding only the wildcard answers for each type asked, even for 3 and 4, which the
    // base map names.
    PushFilter(ResponseList({{1, "Slid"}}));
    for (const int32_t type : {3, 4, 9}) {
        EXPECT_EQ(Resolve(type), "Slid");
    }
    // An empty answer and a push without a list hide nothing.
    PushFilter(ResponseList({{3, ""}}));
    PushFilter(MapPtr(new KRPropertyMap()));
    // A push without a list still takes a place on the stack, so pushes and pops stay paired:
    // three pops are needed to get back to the base map.
    EXPECT_EQ(controller->GetFilterCount(), 3u);
    EXPECT_EQ(Resolve(3), "Slid");
    Pop();
    Pop();
    Pop();
    EXPECT_EQ(Resolve(3), "Pet");
    // The base map has neither an entry for 9 nor a wildcard.
    EXPECT_EQ(Resolve(9), "");
    // A filter's empty entry does not hide the base map.
    PushFilter(ResponseList({{4, ""}}));
    EXPECT_EQ(Resolve(4), "Done");
    Pop();
    Pop(); // on an empty stack: nothing
    EXPECT_EQ(controller->GetFilterCount(), 0u);

    // Past 32 the pushes are refused, with one report; a pop still takes the top.
    RuleReports reports;
    // Pushes 0 to 30 answer "Done" and push 31 answers "Loop", which fills the 32 places. Pushes
    // 32 and 33 are refused, so one pop uncovers "Done"; had they been stacked, the top would
    // still say "Loop".
    for (int i = 0; i < 34; ++i) {
        PushFilter(ResponseList({{3, i < 31 ? "Done" : "Loop"}}));
    }
    EXPECT_EQ(controller->GetFilterCount(), 32u);
    EXPECT_EQ(reports.texts.size(), 1u);
    EXPECT_EQ(Resolve(3), "Loop");
    Pop();
    EXPECT_EQ(Resolve(3), "Done");
}

TEST_F(Reactions, TrackedReactionsAreToldWithTheirEntities) {
    Build({{5, "Pet"}, {6, "NoReaction"}, {7, "Done"}});
    Heard tracked(&bus, MsgType::TrackedBehavior);
    // The GUID told is that of the first entity and the type that of the second: here the lion's 1
    // and the toy's "Ball".
    Attention(5, lion.Get(), nullptr, toy.Get());
    Attention(5, nullptr, lion.Get(), nullptr);
    Attention(6, lion.Get(), nullptr, toy.Get());
    Attention(7, lion.Get(), nullptr, toy.Get());
    EXPECT_EQ(rules.log, (RuleLog{"!pet", "!pet", "!noReaction", "!done"}));
    // All four reactions ran, but only the two "Pet" ones are told. "Done" is not on the tracked
    // list, and "NoReaction" is not told although it is on it.
    ASSERT_EQ(tracked.payloads.size(), 2u);
    int32_t guid = 0;
    EXPECT_TRUE(KRPropertyMap::GetInt(*tracked.payloads[0], StringToken("GUID"), guid));
    EXPECT_EQ(guid, 1);
    const KRUnicodeString* type = tracked.payloads[0]->GetValueOrDefault<KRUnicodeString>(
        StringToken("AssociatedEntityType"), nullptr);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->Compare(u"Ball"), 0);
    // From the initiator when there is no first entity; no second entity, no type.
    EXPECT_TRUE(KRPropertyMap::GetInt(*tracked.payloads[1], StringToken("GUID"), guid));
    EXPECT_EQ(guid, 1);
    EXPECT_EQ(tracked.payloads[1]->GetValueOrDefault<KRUnicodeString>(
                  StringToken("AssociatedEntityType"), nullptr),
              nullptr);
}

// The tracked list names reactions in whichever text type the description writes them.
TEST_F(Reactions, TrackedReactionsAreNamedInEveryTextForm) {
    const struct {
        const char* form;
        KRPropertyValueRef* (*make)(const char* name);
    } forms[] = {
        {"identifier", [](const char* n) { return MakeStringTokenValue(StringToken(n)); }},
        {"property key", [](const char* n) { return MakePropertyKeyValue(StringToken(n)); }},
        {"text", [](const char* n) { return NewStringPropertyValue(KRString(n)); }},
        {"unicode text",
         [](const char* n) {
             KRUnicodeString wide;
             wide.AssignNarrow(n);
             return NewUnicodeStringPropertyValue(wide);
         }},
        {"unicode token",
         [](const char* n) {
             KRUnicodeString wide;
             wide.AssignNarrow(n);
             return MakeHeldObjectValue(UnicodeStringToken(wide));
         }},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        // Replaces the controller of the previous form. If the old one still listened, each
        // reaction would be logged twice.
        Build({{5, "Pet"}, {7, "Done"}}, form.make);
        // A new listener each round counts only the messages of this form.
        Heard tracked(&bus, MsgType::TrackedBehavior);
        Attention(5, lion.Get(), nullptr, toy.Get());
        Attention(7, lion.Get(), nullptr, toy.Get());
        EXPECT_EQ(rules.log, (RuleLog{"!pet", "!done"}));
        EXPECT_EQ(tracked.payloads.size(), 1u);
    }
}

TEST_F(Reactions, ToolsAndSlidingReactWithoutAPayload) {
    // Most responses carry the number of their event type, so the log shows which type each
    // message was turned into: the repellent and the poop vac both give 15, and the activated
    // bottle gives 25, answered by "Pet".
    Build({{2, "Slid"},
           {11, "T11"},
           {15, "T15"},
           {18, "T18"},
           {25, "Pet"},
           {26, "T26"},
           {27, "T27"}});
    Heard tracked(&bus, MsgType::TrackedBehavior);
    // The tools reach every animal.
    for (const int32_t type : {MsgType::AnimalCallerActivated, MsgType::AnimalRepellentActivated,
                               MsgType::PoopVacActivated, MsgType::PointerActivated,
                               MsgType::BottleActivated, MsgType::BottleDeactivated}) {
        KRMessage tool(type);
        // Sent without a target, unlike the sleep tool and the slide below, which are addressed to
        // the animal.
        bus.Send(&tool);
    }
    ToAnimal(KRMessage(MsgType::SleepToolActivated));
    // The reaction runs before the graph hears "Slide".
    ToAnimal(KRMessage(MsgType::AnimalOnSlide));
    EXPECT_EQ(rules.log,
              (RuleLog{"!t11", "!t15", "!t15", "!t18", "!pet", "!t26", "!t27", "!slid", "@Slide"}));
    // "Pet" is tracked, but a tool's event has no entities to tell.
    EXPECT_TRUE(tracked.payloads.empty());
}

TEST_F(Reactions, CompletionRunsThePendingReactionOrEventOrIdle) {
    Build({});
    // A null argument leaves its key out, so a setup can carry a reaction, an event or both.
    const auto setup = [&](const char* reaction, const char* event) {
        MapPtr payload(new KRPropertyMap());
        if (reaction != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("ResponseKey"),
                                          StringToken(reaction));
        }
        if (event != nullptr) {
            KRPropertyMap::SetStringToken(*payload, StringToken("StringTokenValue"),
                                          StringToken(event));
        }
        ToAnimal(KRPropertyMapMessage(MsgType::SetupReactionCompleteEvent, payload.Get()));
    };
    // Clears the log first and returns a copy, so each call shows only what that one completion
    // did.
    const auto complete = [&] {
        rules.log.clear();
        ToAnimal(KRMessage(MsgType::ReactionComplete));
        return rules.log;
    };
    EXPECT_EQ(complete(), RuleLog{"@Idle"});
    // With both given the reaction wins and "Sit" is not sent. The completion uses up the pair, so
    // the next one falls back to "Idle" and does not catch up on the event.
    setup("Done", "Sit");
    EXPECT_EQ(complete(), RuleLog{"!done"});
    EXPECT_EQ(complete(), RuleLog{"@Idle"});
    setup(nullptr, "Sit");
    // Clearing drops the pending event while nothing is locked, which again leaves "Idle".
    ToAnimal(KRMessage(MsgType::ClearReactionCompleteEvent));
    EXPECT_EQ(complete(), RuleLog{"@Idle"});
    setup(nullptr, "Sit");
    EXPECT_EQ(complete(), RuleLog{"@Sit"});

    // Locked: later setups and clears change nothing, and completing keeps it pending.
    setup("Done", nullptr);
    ToAnimal(KRMessage(MsgType::LockReactionCompleteEvent));
    setup("Pet", "Sit");
    ToAnimal(KRMessage(MsgType::ClearReactionCompleteEvent));
    EXPECT_EQ(complete(), RuleLog{"!done"});
    EXPECT_EQ(complete(), RuleLog{"!done"});
    // Unlocking also drops what was pending, since the completion after it gives "Idle" and not
    // "Done".
    ToAnimal(KRMessage(MsgType::UnlockReactionCompleteEvent));
    EXPECT_FALSE(controller->IsCompletionLocked());
    EXPECT_EQ(complete(), RuleLog{"@Idle"});
    // Locked with nothing pending, a setup still takes.
    ToAnimal(KRMessage(MsgType::LockReactionCompleteEvent));
    setup(nullptr, "Sit");
    EXPECT_EQ(complete(), RuleLog{"@Sit"});
    // The setup that was accepted under the lock is now kept like any other, so it is sent a
    // second time.
    EXPECT_EQ(complete(), RuleLog{"@Sit"});
}

TEST_F(Reactions, PoseChangeAndRolloverEventsAreSentOnce) {
    Build({});
    ToAnimal(StringTokenMessage(MsgType::SetupPoseChangeCompleteEvent, StringToken("Stand")));
    ToAnimal(StringTokenMessage(MsgType::SetupRolloverCompleteEvent, StringToken("Roll")));
    ToAnimal(KRMessage(MsgType::PoseChangeComplete));
    // The event was used up by the first completion. Unlike a completed reaction, a pose change
    // with nothing pending sends no "Idle".
    ToAnimal(KRMessage(MsgType::PoseChangeComplete));
    ToAnimal(KRMessage(MsgType::RolloverComplete));
    ToAnimal(StringTokenMessage(MsgType::SetupRolloverCompleteEvent, StringToken("Roll")));
    // The second rollover event is cleared before its completion, so "@Roll" appears only once in
    // the log.
    ToAnimal(KRMessage(MsgType::ClearRolloverCompleteEvent));
    ToAnimal(KRMessage(MsgType::RolloverComplete));
    EXPECT_EQ(rules.log, (RuleLog{"@Stand", "@Roll"}));
}

TEST_F(Reactions, AReactionThatStartsItselfStopsEightDeep) {
    Build({});
    // The hook runs inside the action and sends the next message before the action returns, so
    // each round nests one level deeper in the controller.
    rules.actionMaker->hook = [this](const std::string& name) {
        if (name == "loop") {
            ToAnimal(StringTokenMessage(MsgType::TriggerReaction, StringToken("Loop")));
        }
        if (name == "done") {
            ToAnimal(KRMessage(MsgType::ReactionComplete));
        }
    };
    RuleReports reports;
    ToAnimal(StringTokenMessage(MsgType::TriggerReaction, StringToken("Loop")));
    EXPECT_EQ(std::count(rules.log.begin(), rules.log.end(), "!loop"), 8);
    // The depth has unwound by now, so a new message gets its full eight runs again, 16 in all.
    // The report is not repeated.
    ToAnimal(StringTokenMessage(MsgType::TriggerReaction, StringToken("Loop")));
    EXPECT_EQ(std::count(rules.log.begin(), rules.log.end(), "!loop"), 16);
    EXPECT_EQ(reports.texts.size(), 1u);
    // Through the completion: a locked completion that runs itself.
    MapPtr payload(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*payload, StringToken("ResponseKey"), StringToken("Done"));
    ToAnimal(KRPropertyMapMessage(MsgType::SetupReactionCompleteEvent, payload.Get()));
    // The lock keeps "Done" pending when it completes. Without it the first completion would use
    // it up, and the nested one would send "Idle" and stop.
    ToAnimal(KRMessage(MsgType::LockReactionCompleteEvent));
    rules.log.clear();
    ToAnimal(KRMessage(MsgType::ReactionComplete));
    EXPECT_EQ(std::count(rules.log.begin(), rules.log.end(), "!done"), 8);
    // Reaching the limit through completions adds one report to the one made for triggers.
    EXPECT_EQ(reports.texts.size(), 2u);
    // A name without a list does nothing.
    ToAnimal(StringTokenMessage(MsgType::TriggerReaction, StringToken("Nothing")));
    EXPECT_EQ(reports.texts.size(), 2u);
}

TEST_F(Reactions, AReactionThatStartsManyRunsABoundedNumberInAll) {
    Build({});
    // Each run starts twenty more: 20^8 runs within the depth limit.
    rules.actionMaker->hook = [this](const std::string& name) {
        if (name == "loop") {
            for (int i = 0; i < 20; ++i) {
                ToAnimal(StringTokenMessage(MsgType::TriggerReaction, StringToken("Loop")));
            }
        }
    };
    RuleReports reports;
    const auto start = std::chrono::steady_clock::now();
    for (int message = 1; message <= 2; ++message) {
        ToAnimal(StringTokenMessage(MsgType::TriggerReaction, StringToken("Loop")));
        // The allowance belongs to the outermost message, and nested ones share it. The log is not
        // cleared between rounds, so the second message brings the total to twice the limit.
        EXPECT_EQ(std::count(rules.log.begin(), rules.log.end(), "!loop"),
                  message * AttentionEventReactionController::kMaxReactionsPerMessage);
    }
    // A generous bound that fails if the fan-out is not cut short; depth alone would still allow
    // billions of runs.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(reports.texts.size(), 2u) << "the fan-out and the depth, once each";
}

TEST(AttentionResponseMap, LooksUpEntriesThenTheWildcard) {
    AttentionResponseMap map;
    EXPECT_TRUE(map.Lookup(4).IsEmpty());
    map.Insert(9, StringToken("Nine"));
    map.Insert(4, StringToken("Four"));
    // A second insert under the same type replaces the response and adds no entry.
    map.Insert(4, StringToken("Four2"));
    // An empty response is stored like any other and shuts out this map's own wildcard. In the
    // filter stack, by contrast, an empty answer passes the question on to the next layer down.
    map.Insert(6, StringToken(""));
    map.Insert(1, StringToken("Any"));
    // Types 9, 4 and 6 are counted; the wildcard under 1 is not.
    EXPECT_EQ(map.GetEntryCount(), 3u);
    EXPECT_STREQ(map.Lookup(4).CStr(), "Four2");
    EXPECT_STREQ(map.Lookup(9).CStr(), "Nine");
    EXPECT_STREQ(map.Lookup(5).CStr(), "Any");
    // An entry, even an empty one, comes before the wildcard.
    EXPECT_TRUE(map.Lookup(6).IsEmpty());
}

} // namespace
