/*
 * Checks how a performance controller answers messages to one animal: starting, ending, timing
 * out, eating, reacting and triggering. The fixture fills slot 18 of the animal's perception with
 * a performance point, whose entity is a perch and whose parent is a plinth. A test adjusts the
 * point or the services, calls Build, then sends messages and compares the recorded answers, the
 * point's flags and the timer. The timer rests at -1 and counts from 0 after a start. Later checks
 * in a test often rely on the state left by earlier ones, so the order of the messages matters.
 */
#include "ai/care/PerformanceController.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"
#include "tests/ai/care/CareDoubles.h"
#include "world/HeadlookInfo.h"
#include "world/OperatorEntityInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The GUID is what the tests read back from the recorded messages, so entities used together need
// different numbers: 501 and 502 for the point and its parent, 601 for the food.
KRIntrusivePointer<Entity> MakeCareEntity(uint32_t guid, const char* name) {
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), guid);
    KRPropertyMap::SetStringToken(*map, StringToken("Name"), StringToken(name));
    return KRIntrusivePointer<Entity>(new Entity(map.Get()));
}

// An animal at a perch whose parent is the plinth, with a performance controller over them.
class PerformanceControllerTest : public ::testing::Test {
protected:
    PerformanceControllerTest()
        : animal(77), perch(MakeCareEntity(501, "Perch")), plinth(MakeCareEntity(502, "Plinth")),
          headlook(new HeadlookInfo()) {
        // The headlook is stored in the animal's properties before Build. The tests read the
        // target from this same object.
        animal.properties->Set(StringToken("HeadlookInfo"),
                               HeadlookInfoValue::MakeHandle(headlook.Get()));
        // Each update counts as half a second. That is an exact binary fraction, so 120 updates
        // add up to 60 with no rounding.
        clock.Step(0.5f);
        services.messages = &messages;
        services.clock = &clock;
        services.log = &log;
        // Slot 18 is where the performance point is expected. The reference is good only while the
        // record stays in the table.
        PerceptionInfo& point = animal.perception->records[18];
        point.entity = EntityHandle(perch.Get(), nullptr);
        point.ParentEntity = EntityHandle(plinth.Get(), nullptr);
        point.performanceEventName = StringToken("Rest");
        point.HeadlookAtParent = true;
        // Need 3 is read from "RestNeed", so a successful end pays 0.5 * 4 = 2 hearts unless a
        // test changes these values.
        point.NeedSatisfied = 3;
        point.HeartReward = 4;
        SetNeed("RestNeed", 0.5f);
    }
    // Runs apart from the constructor, which lets a test change the point or the services first.
    // It returns void because ASSERT_NE can only be used in such a function.
    void Build() {
        controller =
            PerformanceController::Create(services, 0, animal.Handle(), animal.table.Get());
        ASSERT_NE(controller, nullptr);
        recorder = std::make_unique<CareRecorder>(
            &messages,
            std::vector<int32_t>{MsgType::BeginEntityInteraction, MsgType::EndEntityInteraction,
                                 MsgType::StartPerformance, MsgType::EndPerformance,
                                 MsgType::AdjustEntityTrust, MsgType::AdjustEntityEnergy,
                                 MsgType::AdjustNeed, MsgType::ParticleTriggerAtTransformEvent,
                                 MsgType::EarnedHearts},
            animal.Guid());
    }
    // Looks the record up anew at each call. Indexing puts a blank record into an erased slot, so
    // the tests that erase slot 18 do not call this afterwards.
    PerceptionInfo& Point() { return animal.perception->records[18]; }
    void SetNeed(const char* key, float value) {
        KRPropertyMap::SetFloat(*animal.own, StringToken(key), value);
    }
    // Addressed to the animal by GUID, unlike the reactions and triggers below, which go out
    // through messages.Send without a target.
    void Send(int32_t type) {
        KRMessage message(type);
        messages.SendToTarget(animal.Guid(), &message);
    }
    // Set this before TerminatePerformance, because the outcome is judged when the performance
    // ends.
    void Succeed(bool value) {
        KRPropertyMap::SetBool(*animal.own, StringToken("BehaviorSucceeded"), value);
    }
    // With false as the default, a flag that was never written reads the same as one that was
    // cleared.
    bool CheckFlag() {
        return rule_description::ReadBool(*animal.Get(), StringToken("CheckPerformanceInteraction"),
                                          false);
    }

    // Members are destroyed in reverse order, so the messages, clock and log declared here outlive
    // the controller and the recorder that use them.
    KRMessageManager messages;
    NeedsTestClock clock;
    CareLog log;
    TestAnimal animal;
    KRIntrusivePointer<Entity> perch;
    KRIntrusivePointer<Entity> plinth;
    KRIntrusivePointer<HeadlookInfo> headlook;
    PerformanceServices services;
    std::unique_ptr<PerformanceController> controller;
    std::unique_ptr<CareRecorder> recorder;
};

// The point's interaction begins before its parent's, and both before StartPerformance.
// Termination undoes them the other way round, the parent first.
TEST_F(PerformanceControllerTest, StartMarksThePointAndItsParentInUse) {
    Build();
    Send(MsgType::InitiatePerformance);
    const std::vector<int32_t> expected = {MsgType::BeginEntityInteraction,
                                           MsgType::BeginEntityInteraction,
                                           MsgType::StartPerformance};
    EXPECT_EQ(recorder->Types(), expected);
    ASSERT_EQ(recorder->seen.size(), 3u);
    EXPECT_EQ(SeenEntity(recorder->seen[0], "SecondEntity"), 501u);
    EXPECT_EQ(SeenEntity(recorder->seen[0], "FirstEntity"), static_cast<uintptr_t>(77));
    // Type 2 marks the interaction of a performance; eating uses type 0.
    EXPECT_EQ(SeenNumber(recorder->seen[0], "EntityInteractionType"), 2.0f);
    EXPECT_EQ(SeenEntity(recorder->seen[1], "SecondEntity"), 502u);
    EXPECT_EQ(SeenNumber(recorder->seen[1], "EntityInteractionType"), 2.0f);
    EXPECT_TRUE(Point().engaged);
    EXPECT_TRUE(Point().partOfMyInteraction);
    EXPECT_TRUE(CheckFlag());
    EXPECT_EQ(headlook->GetTarget(), plinth.Get());
    // No update has run since the start, so the timer stands at exactly 0 instead of the resting
    // -1.
    EXPECT_EQ(controller->GetTimer(), 0.0f);
}

// A failed behaviour ends the interactions without paying; an "Idle" or empty point starts
// nothing and leaves the timer alone.
TEST_F(PerformanceControllerTest, TerminateWithoutSuccessOrAtAnIdlePointPaysNothing) {
    Build();
    Send(MsgType::InitiatePerformance);
    // Drops the start messages, so that indexes 0 and 1 below are the two endings.
    recorder->seen.clear();
    Succeed(false);
    Send(MsgType::TerminatePerformance);
    const std::vector<int32_t> ended = {MsgType::EndEntityInteraction,
                                        MsgType::EndEntityInteraction};
    EXPECT_EQ(recorder->Types(), ended);
    EXPECT_EQ(SeenEntity(recorder->seen[0], "SecondEntity"), 502u) << "the parent first";
    EXPECT_EQ(SeenEntity(recorder->seen[1], "SecondEntity"), 501u);
    EXPECT_FALSE(Point().engaged);
    EXPECT_FALSE(Point().partOfMyInteraction);
    EXPECT_FALSE(CheckFlag());
    EXPECT_EQ(headlook->GetTarget(), nullptr);
    EXPECT_EQ(controller->GetTimer(), -1.0f);

    // Both messages are sent for each name, since a refused start must leave nothing for the end
    // to undo. The termination above has already reset the flags and the timer, so a change seen
    // here comes from the loop.
    for (const char* name : {"Idle", ""}) {
        recorder->seen.clear();
        Point().performanceEventName = StringToken(name);
        Send(MsgType::InitiatePerformance);
        Send(MsgType::TerminatePerformance);
        EXPECT_TRUE(recorder->seen.empty()) << name;
        EXPECT_EQ(controller->GetTimer(), -1.0f) << name;
        EXPECT_FALSE(Point().engaged) << name;
    }
}

// `need` goes to the point's NeedSatisfied and `value` to the matching need of the animal. A
// `hearts` of 0 means that no message is sent, not a message carrying 0.
struct HeartCase {
    int32_t need;
    float value;
    int32_t reward;
    int32_t hearts;
};

// Hearts are the served need's value times the reward, cut to a whole number; nothing for no
// need, an unknown need, a negative reward or a need at zero or below.
TEST_F(PerformanceControllerTest, SuccessPaysHeartsByTheServedNeed) {
    // The largest reward at a full need pays as many hearts as a count holds.
    constexpr int32_t kTop = std::numeric_limits<int32_t>::max();
    // 0.55 * 10 = 5.5 pays 5 and 0.99 * 3 = 2.97 pays 2, so the product is cut and not rounded. In
    // the last row kTop as a float becomes 2147483648, one more than an int32_t holds, so a plain
    // cast back would be out of range.
    const HeartCase cases[] = {
        {1, 0.55f, 10, 5}, {3, 0.5f, 4, 2},   {2, 0.99f, 3, 2},
        {0, 0.55f, 10, 0}, {4, 0.55f, 10, 0}, {1, 0.55f, -1, 0},
        {1, 0.0f, 10, 0},  {1, -0.3f, 10, 0}, {1, 1.0f, kTop, kTop},
    };
    NeedsReports reports;
    Build();
    for (const HeartCase& c : cases) {
        // Only the served need gets the value and the others are zero, so reading the wrong need
        // would pay nothing. For needs 0 and 4 all three are zero.
        SetNeed("HungerNeed", c.need == 1 ? c.value : 0.0f);
        SetNeed("PlayNeed", c.need == 2 ? c.value : 0.0f);
        SetNeed("RestNeed", c.need == 3 ? c.value : 0.0f);
        Point().NeedSatisfied = c.need;
        Point().HeartReward = c.reward;
        // Each case starts a new performance, because the termination before it let go of the
        // point. Clearing afterwards leaves just the messages of the ending to be counted.
        Send(MsgType::InitiatePerformance);
        recorder->seen.clear();
        Succeed(true);
        Send(MsgType::TerminatePerformance);
        const std::string label = std::to_string(c.need) + " x " + std::to_string(c.reward);
        // A success sends EndPerformance even when it pays no hearts.
        EXPECT_EQ(recorder->Count(MsgType::EndPerformance), 1) << label;
        if (c.hearts == 0) {
            EXPECT_EQ(recorder->Count(MsgType::EarnedHearts), 0) << label;
            EXPECT_EQ(recorder->Count(MsgType::ParticleTriggerAtTransformEvent), 0) << label;
            continue;
        }
        const std::vector<int32_t> types = recorder->Types();
        ASSERT_EQ(recorder->Count(MsgType::EarnedHearts), 1) << label;
        const CareSeen* earned = recorder->First(MsgType::EarnedHearts);
        // The expected count is compared as a float, in which kTop rounds to 2147483648.
        EXPECT_EQ(SeenNumber(*earned, "IntValue"), static_cast<float>(c.hearts)) << label;
        EXPECT_EQ(SeenEntity(*earned, "EntityHandle"), static_cast<uintptr_t>(77)) << label;
        // The particle comes first.
        const auto particle =
            std::find(types.begin(), types.end(), MsgType::ParticleTriggerAtTransformEvent);
        const auto hearts = std::find(types.begin(), types.end(), MsgType::EarnedHearts);
        EXPECT_LT(particle, hearts) << label;
    }
    // The nine cases leave one report, and it concerns the reward. A missing or unknown need
    // passes without a report of its own.
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("HeartReward"), std::string::npos);
    // The first log line belongs to the first case, 0.55 * 10 cut to 5.
    EXPECT_EQ(log.lines.front(), "performance Otter at Perch: 5 hearts");
}

// Adjustments of 0.0055 or less are not sent; the rest go in the order trust, energy, hunger,
// rest, play, addressed to the animal.
TEST_F(PerformanceControllerTest, SuccessAdjustsAboveTheThresholdInOrder) {
    // Trust lies below the threshold and hunger exactly on it, so neither is sent. The rest
    // adjustment of -0.2 is sent, which shows that the size is compared without its sign.
    Point().TrustAdjustment = 0.004f;
    Point().EnergyAdjustment = 0.3f;
    Point().HungerAdjustment = 0.0055f;
    Point().RestAdjustment = -0.2f;
    Point().PlayAdjustment = 0.1f;
    Build();
    Send(MsgType::InitiatePerformance);
    recorder->seen.clear();
    Succeed(true);
    Send(MsgType::TerminatePerformance);
    // Pairs of need and amount in the order of arrival, so one comparison checks both order and
    // content.
    std::vector<std::pair<int32_t, float>> adjustments;
    for (const CareSeen& s : recorder->seen) {
        if (s.type == MsgType::AdjustEntityEnergy || s.type == MsgType::AdjustEntityTrust ||
            s.type == MsgType::AdjustNeed) {
            EXPECT_EQ(s.target, animal.Guid());
            adjustments.emplace_back(static_cast<int32_t>(SeenNumber(s, "NeedToAdjust")),
                                     SeenNumber(s, "VarValueFloat"));
        }
    }
    // Rest is need 3 and play need 2, the same numbers that NeedSatisfied uses. The energy message
    // has a type of its own and reads as need 0.
    const std::vector<std::pair<int32_t, float>> expected = {{0, 0.3f}, {3, -0.2f}, {2, 0.1f}};
    EXPECT_EQ(adjustments, expected);
    // On success EndPerformance comes before everything else recorded, including the endings of
    // the interactions.
    EXPECT_EQ(recorder->seen.front().type, MsgType::EndPerformance);
    EXPECT_EQ(recorder->First(MsgType::AdjustEntityEnergy) != nullptr, true);
}

// A minute after the start an engaged point is let go and the graph told "Idle"; the timer
// stops whatever the slot holds by then.
TEST_F(PerformanceControllerTest, TimesOutAfterAMinute) {
    Build();
    Send(MsgType::InitiatePerformance);
    // 120 * 0.5 s = 60 s, which the limit still allows. The next update makes 60.5 s and passes
    // it.
    for (int i = 0; i < 120; ++i) {
        controller->Update();
    }
    EXPECT_TRUE(Point().engaged) << "60 s is not yet over 60 s";
    recorder->seen.clear();
    controller->Update();
    EXPECT_FALSE(Point().engaged);
    // One ending for the point and one for its parent, as after TerminatePerformance.
    EXPECT_EQ(recorder->Count(MsgType::EndEntityInteraction), 2);
    EXPECT_EQ(animal.behavior->events, std::vector<std::string>{"Idle"});
    EXPECT_EQ(controller->GetTimer(), -1.0f);

    // The second start counts from 0 again. With the record gone there is no point to let go and
    // no second "Idle", so the event count stays at 1, but the timer must still stop.
    Send(MsgType::InitiatePerformance);
    animal.perception->records.erase(18);
    for (int i = 0; i < 121; ++i) {
        controller->Update();
    }
    EXPECT_EQ(controller->GetTimer(), -1.0f);
    EXPECT_EQ(animal.behavior->events.size(), 1u);
}

// Eating starts an "Eat" interaction with the food; the player's reactions at the engaged
// point's parent reach the graph; a vanished slot ends nothing.
TEST_F(PerformanceControllerTest, EatingAndReactionsNeedTheirSlots) {
    KRIntrusivePointer<Entity> apple = MakeCareEntity(601, "Apple");
    Build();
    // Slot 3 is the food's. It has no entity yet, so the request passes without a message.
    Send(MsgType::BeginEatingPerformance);
    EXPECT_TRUE(recorder->seen.empty()) << "no food";
    animal.perception->records[3].entity = EntityHandle(apple.Get(), nullptr);
    Send(MsgType::BeginEatingPerformance);
    ASSERT_EQ(recorder->seen.size(), 1u);
    EXPECT_EQ(SeenNumber(recorder->seen[0], "EntityInteractionType"), 0.0f);
    EXPECT_EQ(SeenEntity(recorder->seen[0], "SecondEntity"), 601u);
    EXPECT_TRUE(animal.perception->records[3].partOfMyInteraction);

    // The reaction names the plinth, which is the point's parent, and not the perch the animal
    // uses.
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetEntityHandle(*payload, StringToken("FirstEntity"),
                                   EntityHandle(plinth.Get(), nullptr));
    KRPropertyMapMessage reaction(MsgType::TriggerObjectReaction, payload.Get());
    messages.Send(&reaction);
    EXPECT_TRUE(animal.behavior->events.empty()) << "not engaged";
    // The same message that was ignored above counts once the point is engaged.
    Send(MsgType::InitiatePerformance);
    messages.Send(&reaction);
    EXPECT_EQ(animal.behavior->events, std::vector<std::string>{"ReactToObject"});

    // With the record gone before the call, even a successful termination ends and pays nothing,
    // and the reaction finds no parent to match. The one event counted at the end is the earlier
    // one.
    animal.perception->records.erase(18);
    recorder->seen.clear();
    Succeed(true);
    Send(MsgType::TerminatePerformance);
    messages.Send(&reaction);
    EXPECT_TRUE(recorder->seen.empty());
    EXPECT_EQ(animal.behavior->events.size(), 1u);
}

// Shows by its count whether the interaction's step was run. The test keeps its own pointer to it,
// so the count can be read while the handler map refers to it too.
class CountingOperator final : public IPropertyMapOperator {
public:
    bool Apply(IKRPropertyContainer&) override {
        ++applied;
        return true;
    }
    int32_t applied = 0;
};

// The animal's own trigger runs the running step of its performance at the engaged point's
// parent; another entity's trigger, or none engaged, runs nothing.
TEST_F(PerformanceControllerTest, TriggerRunsTheParentInteractionsRunningStep) {
    // The plinth gets a list with one handler for its running interactions. The handler carries
    // type 2, the same type as the interaction entered in the registry below.
    KRIntrusivePointer<CountingOperator> counter(new CountingOperator());
    KRIntrusivePointer<KRPropertyMap> handler(new KRPropertyMap());
    KRPropertyMap::SetInt(*handler, StringToken("EntityInteractionType"), 2);
    handler->Set(StringToken("Operator"),
                 KRPropertyValueRef::Make(new OperatorObjectValue(counter.Get())));
    KRIntrusivePointer<KRPropertyVector> running(new KRPropertyVector());
    running->AppendValue(KRPropertyType::PropertyMap,
                         KRPropertyValueRef::Make(new MapPropertyValue(handler.Get())));
    KRPropertyMap::SetObject(*plinth, StringToken("OnEntityInteractionRunning"), running.Get());
    OperatorInteractionMaker maker;
    EntityInteractionRegistry registry(&maker);
    // Has to come before Build, which passes the services on to the controller.
    services.interactions = &registry;
    Build();
    // The running interaction is entered by hand before the animal engages the point. The first
    // check below therefore shows that an entry in the registry is not enough by itself.
    registry.Add(animal.Handle(), EntityHandle(plinth.Get(), nullptr), 2);

    // The trigger has no target, so the controller must tell from "FirstEntity" whether it comes
    // from its own animal.
    const auto trigger = [&](Entity* first) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetEntityHandle(*payload, StringToken("FirstEntity"),
                                       EntityHandle(first, nullptr));
        KRPropertyMapMessage message(MsgType::TriggerObjectInteraction, payload.Get());
        messages.Send(&message);
    };
    trigger(animal.Get());
    EXPECT_EQ(counter->applied, 0) << "not engaged";
    Send(MsgType::InitiatePerformance);
    trigger(plinth.Get());
    EXPECT_EQ(counter->applied, 0) << "someone else's trigger";
    trigger(animal.Get());
    EXPECT_EQ(counter->applied, 1);
}

// An interaction's handlers may take the point out of the animal's table (its entity leaves
// the world) while the controller starts, ends or pays for a performance: the controller goes
// on without the record, ends what it began and pays what the point offered.
TEST_F(PerformanceControllerTest, APointDroppedByTheMessagesHandlersIsNotTouchedAgain) {
    // Takes a slot out of the table from inside a message handler, while the controller is still
    // at work. Once `dropped` is true the condition stops short and erases nothing more. An
    // instance lives for one case.
    class DropPoint final : public KRUListener {
    public:
        DropPoint(KRMessageManager* messages, SlotPerception& slots, int32_t type, int32_t slot)
            : KRUListener(messages), m_slots(slots), m_slot(slot) {
            messages->Subscribe(type, this);
        }
        void OnMessage(KRMessage*) override {
            dropped = dropped || m_slots.records.erase(m_slot) > 0;
        }
        bool dropped = false;

    private:
        SlotPerception& m_slots;
        int32_t m_slot;
    };
    struct DropCase {
        const char* label;
        int32_t droppedOn;
        // 0: none, 1: terminate, 2: terminate after success, 3: time out, 4: eat (slot 3)
        int32_t finish;
        float timer;
        int32_t hearts;
    };
    // The record goes at the first message of the given type. For "paid" that is EndPerformance,
    // which comes before the endings and the hearts, yet 0.5 * 4 = 2 hearts must follow. "start"
    // expects 0 because the performance did begin; "eating" starts no timer, so it stays at -1.
    const DropCase cases[] = {
        {"start", MsgType::BeginEntityInteraction, 0, 0.0f, 0},
        {"end", MsgType::EndEntityInteraction, 1, -1.0f, 0},
        {"paid", MsgType::EndPerformance, 2, -1.0f, 2},
        {"timed out", MsgType::EndEntityInteraction, 3, -1.0f, 0},
        {"eating", MsgType::BeginEntityInteraction, 4, -1.0f, 0},
    };
    Build();
    for (const DropCase& c : cases) {
        // The case before has erased the record, so the fields are filled in again. `point` must
        // not be used after the drop, which destroys what it refers to.
        PerceptionInfo& point = animal.perception->records[18];
        point.entity = EntityHandle(perch.Get(), nullptr);
        point.ParentEntity = EntityHandle(plinth.Get(), nullptr);
        point.performanceEventName = StringToken("Rest");
        point.HeadlookAtParent = true;
        point.NeedSatisfied = 3;
        point.HeartReward = 4;
        if (c.finish == 4) {
            animal.perception->records[3].entity = EntityHandle(perch.Get(), nullptr);
        } else if (c.finish != 0) {
            // The performance begins before DropPoint exists, so the point is engaged and the drop
            // comes at the ending.
            Send(MsgType::InitiatePerformance);
        }
        recorder->seen.clear();
        DropPoint drop(&messages, *animal.perception, c.droppedOn, c.finish == 4 ? 3 : 18);
        Succeed(c.finish == 2);
        if (c.finish == 0) {
            Send(MsgType::InitiatePerformance);
        } else if (c.finish == 4) {
            Send(MsgType::BeginEatingPerformance);
            EXPECT_EQ(recorder->Count(MsgType::BeginEntityInteraction), 1);
        } else if (c.finish == 3) {
            // One frame of 61 s passes the limit of 60 s at once. The short step is then put back
            // for the later cases.
            clock.Step(61.0f);
            controller->Update();
            clock.Step(0.5f);
        } else {
            Send(MsgType::TerminatePerformance);
        }
        EXPECT_TRUE(drop.dropped) << c.label;
        EXPECT_EQ(controller->GetTimer(), c.timer) << c.label;
        // The record disappears at the first ending, or before it in the "paid" case. Both endings
        // must still be sent, and the flag and the headlook cleared.
        if (c.finish != 0 && c.finish != 4) {
            EXPECT_EQ(recorder->Count(MsgType::EndEntityInteraction), 2) << c.label;
            EXPECT_FALSE(CheckFlag()) << c.label;
            EXPECT_EQ(headlook->GetTarget(), nullptr) << c.label;
        }
        const CareSeen* earned = recorder->First(MsgType::EarnedHearts);
        EXPECT_EQ(earned != nullptr ? SeenNumber(*earned, "IntValue") : 0.0f,
                  static_cast<float>(c.hearts))
            << c.label;
        // A performance that began but lost its record must still time out. This also brings the
        // timer to rest for the next case.
        if (c.finish == 0) {
            clock.Step(61.0f);
            controller->Update();
            clock.Step(0.5f);
            EXPECT_EQ(controller->GetTimer(), -1.0f) << c.label;
        }
    }
}

} // namespace
