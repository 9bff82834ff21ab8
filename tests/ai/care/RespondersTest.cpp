/*
 * Checks small responders that turn a message into a change in an animal's variable table, another
 * message or a call on an interface. Doubles take the place of the terrain probe and the click
 * target and record what they were given. The terrain test is one long sequence on a half-second
 * clock: each check depends on the timers left by the steps before it, so adding or moving a step
 * shifts all later probes.
 */
#include "ai/set/SmallResponders.h"
#include "messages/MessageTypeIds.h"
#include "tests/ai/care/CareDoubles.h"
#include "world/WorldTouch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A null `value` leaves "BoolValue" out of the payload, giving a message with nothing to write.
void SendSetVariable(KRMessageManager& messages, const char* key, const bool* value) {
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetStringTokenValue(*payload, StringToken("KeyToSet"), StringToken(key));
    if (value != nullptr) {
        KRPropertyMap::SetBool(*payload, StringToken("BoolValue"), *value);
    }
    KRPropertyMapMessage message(MsgType::SetVariable, payload.Get());
    messages.Send(&message);
}

// Every animal's setter hears "SetVariable"; only a bool value is written, and only over a
// bool or a missing key.
TEST(VariableSetterTest, SetsBoolsAndRefusesOtherKinds) {
    KRMessageManager messages;
    TestAnimal animal(77);
    KRPropertyMap::SetFloat(*animal.family, StringToken("Speed"), 2.0f);
    std::unique_ptr<KRController> setter =
        VariableSetterFactory(0).Create(&messages, animal.Handle(), animal.table.Get());
    ASSERT_NE(setter, nullptr);
    // Without a variable table there is nothing to write to, and the factory returns no
    // controller.
    EXPECT_EQ(VariableSetterFactory(0).Create(&messages, animal.Handle(), nullptr), nullptr);
    NeedsReports reports;
    const bool yes = true;
    const bool no = false;
    SendSetVariable(messages, "Hiding", &yes);
    // Each read of "Hiding" takes the opposite of the expected value as its default, so a missing
    // key cannot pass for a written one.
    EXPECT_TRUE(rule_description::ReadBool(*animal.table, StringToken("Hiding"), false));
    SendSetVariable(messages, "Hiding", nullptr);
    EXPECT_TRUE(rule_description::ReadBool(*animal.table, StringToken("Hiding"), false));
    SendSetVariable(messages, "Hiding", &no);
    EXPECT_FALSE(rule_description::ReadBool(*animal.table, StringToken("Hiding"), true));
    EXPECT_TRUE(reports.lines.empty());
    // The key already holds a float, so the bool is refused with a report. The message without a
    // value above was ignored without one.
    SendSetVariable(messages, "Speed", &yes);
    EXPECT_EQ(TableFloat(*animal.table, "Speed"), 2.0f);
    ASSERT_EQ(reports.lines.size(), 1u);
    EXPECT_NE(reports.lines[0].find("Speed"), std::string::npos);
}

// Answers with values set by the test. Equal kinds, as in the starting 1 and 1, mean flat ground;
// different kinds together with `hit` mean a step.
class ScriptedProbe final : public ITerrainProbe {
public:
    bool Probe(const Vector3&, const Vector3& forward, int32_t (&kinds)[2]) override {
        ++calls;
        lastForward = forward;
        kinds[0] = first;
        kinds[1] = second;
        return hit;
    }
    int32_t calls = 0;
    Vector3 lastForward;
    bool hit = true;
    int32_t first = 1;
    int32_t second = 1;
};

// The watcher probes once a second while the animal moves; its timers run on while it stands,
// so the first moving frame probes; a step seen keeps it quiet for 5 seconds. The relay turns
// the notice into attention event 31.
TEST(TerrainResponderTest, WatchesWhileMovingAndRelaysAStepAsAttention) {
    KRMessageManager messages;
    NeedsTestClock clock;
    clock.Step(0.5f);
    TestAnimal animal(77);
    Matrix44 facing;
    // Turns the third row to point along x, the direction the probe is expected to receive.
    facing.At(2, 0) = 1.0f;
    facing.At(2, 2) = 0.0f;
    animal.Get()->SetWorldMatrix(facing, false);
    auto owned = std::make_unique<ScriptedProbe>();
    // The watcher takes ownership of the probe, so this pointer is good only as long as the
    // watcher lives.
    ScriptedProbe* probe = owned.get();
    TerrainApproachWatcher watcher(&messages, &clock, animal.Handle(), animal.table.Get(),
                                   std::move(owned));
    TerrainAttentionRelay relay(&messages, animal.Handle());
    CareRecorder recorder(&messages,
                          {MsgType::ApproachingTerrainVertDown, MsgType::AttentionEventGenerated},
                          animal.Guid());
    // 20 s of standing bring the cooldown below zero, but no probe is made without movement.
    for (int i = 0; i < 40; ++i) {
        watcher.Step();
    }
    EXPECT_EQ(probe->calls, 0) << "a standing animal";
    EXPECT_LT(watcher.GetCooldown(), 0.0f);
    KRPropertyMap::SetBool(*animal.own, StringToken("CurrentlyMoving"), true);
    watcher.Step();
    EXPECT_EQ(probe->calls, 1) << "the first moving frame";
    EXPECT_EQ(probe->lastForward.x, 1.0f) << "along the third row";
    EXPECT_TRUE(recorder.seen.empty()) << "flat ground";
    // The second must be passed, not just reached: the steps at 0.5 s and 1.0 s make no probe and
    // the one at 1.5 s does. This is why the steps below come in threes.
    watcher.Step();
    EXPECT_EQ(probe->calls, 1);
    watcher.Step();
    watcher.Step();
    EXPECT_EQ(probe->calls, 2) << "a second later";

    // The kinds now differ, 1 and 3, but a probe that returns false leads to no notice whatever
    // kinds it filled in.
    probe->second = 3;
    probe->hit = false;
    watcher.Step();
    watcher.Step();
    watcher.Step();
    EXPECT_EQ(probe->calls, 3);
    EXPECT_TRUE(recorder.seen.empty()) << "the ground changed since the last probe";
    probe->hit = true;
    watcher.Step();
    watcher.Step();
    watcher.Step();
    EXPECT_EQ(probe->calls, 4);
    // The relay hears the notice before the recorder does.
    ASSERT_EQ(recorder.seen.size(), 2u);
    EXPECT_EQ(recorder.Count(MsgType::ApproachingTerrainVertDown), 1);
    const CareSeen* event = recorder.First(MsgType::AttentionEventGenerated);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(recorder.seen[0].target, animal.Guid());
    EXPECT_EQ(recorder.seen[1].target, animal.Guid());
    EXPECT_EQ(SeenNumber(*event, "AttentionEventType"), 31.0f);
    EXPECT_EQ(SeenEntity(*event, "Initiator"), static_cast<uintptr_t>(77));
    EXPECT_EQ(watcher.GetCooldown(), 5.0f);
    // Ten steps of 0.5 s bring the cooldown from 5 to 0, which is still quiet. The eleventh goes
    // below zero and probes again.
    for (int i = 0; i < 10; ++i) {
        watcher.Step();
    }
    EXPECT_EQ(probe->calls, 4) << "quiet for 5 seconds";
    watcher.Step();
    EXPECT_EQ(probe->calls, 5);

    KRMessage up(MsgType::ApproachingTerrainVertUp);
    messages.SendToTarget(animal.Guid(), &up);
    // Three in all: one from the fourth probe, one from the fifth, which found the same step after
    // the quiet time, and one from this upward notice.
    EXPECT_EQ(recorder.Count(MsgType::AttentionEventGenerated), 3);
}

// Keeps what the click passed on. Both the starting `surface` and the default of the read are -1,
// so the 0 expected below must have come in the parameters.
class RecordingInteractable final : public IInteractableTest {
public:
    bool Evaluate(Entity& entity, const StringToken& touchType,
                  IKRPropertyContainer& parameters) override {
        clicked.push_back(entity.GetGUID());
        action = touchType.CStr();
        surface = rule_description::ReadInt(parameters, StringToken("SurfaceType"), -1);
        animalClick = rule_description::ReadBool(parameters, StringToken("AnimalClick"), false);
        return true;
    }
    std::vector<uint32_t> clicked;
    std::string action;
    int32_t surface = -1;
    bool animalClick = false;
};

// The animal clicks its point's parent as the player would; without a point or a parent
// nothing is clicked.
TEST(AnimalClickRelayTest, ClicksThePerformancePointsParent) {
    KRMessageManager messages;
    TestAnimal animal(77);
    RecordingInteractable interactable;
    AnimalClickRelay relay(&messages, animal.Handle(), &interactable);
    KRMessage click(MsgType::AnimalTriggerClick);
    messages.SendToTarget(animal.Guid(), &click);
    // The first click found no record at all; the second finds a point without a parent.
    animal.perception->records[18].performanceEventName = StringToken("Rest");
    messages.SendToTarget(animal.Guid(), &click);
    EXPECT_TRUE(interactable.clicked.empty());
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*map, StringToken("GUID"), 1007);
    KRIntrusivePointer<Entity> plinth(new Entity(map.Get()));
    animal.perception->records[18].ParentEntity = EntityHandle(plinth.Get(), nullptr);
    messages.SendToTarget(animal.Guid(), &click);
    // The whole list is compared, so three clicks must have led to one call.
    EXPECT_EQ(interactable.clicked, std::vector<uint32_t>{1007});
    EXPECT_EQ(interactable.action, "ActionButtonClick");
    EXPECT_EQ(interactable.surface, 0);
    EXPECT_TRUE(interactable.animalClick);
}

TEST(HighLevelBehaviorTrackerTest, ClearMovesTheCurrentBehaviourToLast) {
    KRMessageManager messages;
    TestAnimal animal(77);
    HighLevelBehaviorTracker tracker(&messages, animal.Handle(), animal.table.Get());
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    KRPropertyMap::SetInt(*payload, StringToken("NewHighLevelBehavior"), 5);
    KRPropertyMapMessage update(MsgType::UpdateHighLevelBehavior, payload.Get());
    messages.SendToTarget(animal.Guid(), &update);
    EXPECT_EQ(TableInt(*animal.table, "CurrentHighLevelBehavior"), 5);
    KRMessage clear(MsgType::ClearHighLevelBehavior);
    messages.SendToTarget(animal.Guid(), &clear);
    EXPECT_EQ(TableInt(*animal.table, "LastHighLevelBehavior"), 5);
    EXPECT_EQ(TableInt(*animal.table, "CurrentHighLevelBehavior"), 0);
    // The move is made even when the current behaviour is already 0, so a second clear also
    // overwrites the last behaviour.
    messages.SendToTarget(animal.Guid(), &clear);
    EXPECT_EQ(TableInt(*animal.table, "LastHighLevelBehavior"), 0);
    EXPECT_EQ(TableInt(*animal.table, "CurrentHighLevelBehavior"), 0);
}

} // namespace
