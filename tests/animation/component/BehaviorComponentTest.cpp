#include "tests/animation/component/ComponentTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

TEST_F(BehaviorComponentTest, TheAnimalFollowsItsWalksRootMotion) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    ASSERT_NE(animal, nullptr);
    Matrix44 world;
    Run(*animal, world, 10);
    EXPECT_NEAR(Translation(world).z, 0.0f, 1e-5f); // the idle stands
    WalkStraight(*animal);
    Run(*animal, world, 100);
    // 100 frames at 1.2 units a second, less the frame the event waits for the pose update
    // and what the 0.3 s blend from the idle held back.
    const float walked = Translation(world).z;
    EXPECT_GT(walked, 4.0f - 0.04f - 0.2f);
    EXPECT_LT(walked, 4.0f + 0.01f);
    EXPECT_NEAR(Translation(world).x, 0.0f, 1e-3f);
    EXPECT_GT(Forward(world).z, 0.999f);
    // The model has the walk's pose; the character its root.
    ASSERT_EQ(animal->GetModelPose().size(), 22u);
    EXPECT_NEAR(animal->GetCharacter()->GetWorldFromModel().translation.z, walked, 1e-5f);
}

TEST_F(BehaviorComponentTest, TheSampleAnimalSetsOffByItselfAndTurnsToItsTarget) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    Matrix44 world;
    world.Translation(4.0f, 0.0f, 0.0f); // facing +z, the target (the origin) on its -x side
    Run(*animal, world, 45);
    EXPECT_NEAR(Translation(world).z, 0.0f, 1e-5f);
    // It turns on the spot to face the target first (two cycles), then walks.
    Run(*animal, world, 150);
    EXPECT_GT(std::fabs(Translation(world).z) + std::fabs(Translation(world).x - 4.0f), 0.5f);
    EXPECT_LT(Forward(world).x, -0.2f);
    EXPECT_TRUE(animal->IsLocomotionModifierActive());
    float radius = 0.0f;
    EXPECT_TRUE(animal->GetMinimumTurnRadius(radius));
    EXPECT_GT(radius, 0.0f);
}

TEST_F(BehaviorComponentTest, PoseUpdateEdgeCases) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    MessageCounter generated(&messages);
    messages.Subscribe(MsgType::PostGenerate, &generated);

    // Too short a frame does nothing at all.
    Matrix44 world;
    world.Translation(1.0f, 2.0f, 3.0f);
    animal->UpdatePose(0.0001f, world);
    EXPECT_EQ(Translation(world).y, 2.0f);
    EXPECT_TRUE(generated.texts.empty());

    // Snap: an upright animal facing +z turned to face +x and placed, in the same frame.
    animal->SnapTo({1.0f, 0.0f, 2.0f}, {1.0f, 0.0f, 0.0f});
    EXPECT_TRUE(animal->IsSnapPending());
    animal->UpdatePose(kFrame, world);
    EXPECT_FALSE(animal->IsSnapPending());
    EXPECT_NEAR(Translation(world).x, 1.0f, 1e-5f);
    EXPECT_NEAR(Translation(world).z, 2.0f, 1e-5f);
    EXPECT_NEAR(Forward(world).x, 1.0f, 1e-4f);
    EXPECT_EQ(generated.texts.size(), 1u);
    // A direction straight up has no turn: the facing stays, the place is taken.
    animal->SnapTo({5.0f, 0.0f, 5.0f}, {0.0f, 1.0f, 0.0f});
    animal->UpdatePose(kFrame, world);
    EXPECT_NEAR(Translation(world).x, 5.0f, 1e-5f);
    EXPECT_NEAR(Forward(world).x, 1.0f, 1e-4f);
    EXPECT_TRUE(std::isfinite(Forward(world).z));

    // The sample graph's align node turns a tilted root back toward upright, a quarter of the
    // way each frame, however small the tilt (the upright rule is for graphs without one).
    for (const float degrees : {10.0f, 0.2f}) {
        SCOPED_TRACE(degrees);
        Matrix44 tilted;
        tilted.RotationAxis(degrees * 0.0174533f, Vector3(1.0f, 0.0f, 0.0f));
        animal->UpdatePose(kFrame, tilted);
        EXPECT_NEAR(std::acos(std::min(tilted.At(1, 1), 1.0f)) / 0.0174533f, 0.75f * degrees,
                    0.01f);
    }
    messages.Unsubscribe(MsgType::PostGenerate, &generated);
}

TEST_F(BehaviorComponentTest, RootMotionScalesWithTheEntityBeyondTheTolerance) {
    float walked[3] = {};
    const float scales[3] = {1.0f, 1.004f, 1.006f};
    for (int i = 0; i < 3; ++i) {
        KRIntrusivePointer<Entity> entity = MakeEntity(500 + static_cast<uint32_t>(i), scales[i]);
        KRIntrusivePointer<BehaviorComponent> animal = Make(entity.Get());
        WalkStraight(*animal);
        Matrix44 world;
        Run(*animal, world, 40);
        walked[i] = Translation(world).z;
    }
    EXPECT_FLOAT_EQ(walked[1], walked[0]);
    EXPECT_NEAR(walked[2], walked[0] * 1.006f, 1e-4f);
}

TEST_F(BehaviorComponentTest, EventsByNameAndToTheDispatcher) {
    KRIntrusivePointer<BehaviorComponent> animal = Make();
    amv::behavior::BehaviorGraph& graph = *animal->GetGraph();
    const int32_t stopNow = graph.AppendEventName("StopNow");
    const int32_t begin = graph.AppendEventName("RDE_Begin");
    const int32_t end = graph.AppendEventName("RDE_End");
    RecordingDispatcher& dispatched = services.dispatcher;

    // An unknown sound still plays; an unknown other event is refused.
    EXPECT_TRUE(animal->SendEventByName("SFX_Roar"));
    EXPECT_EQ(dispatched.names, (std::vector<std::string>{"|", "SFX_Roar"}));
    EXPECT_FALSE(animal->SendEventByName("Roar"));
    EXPECT_FALSE(animal->SendEventByName("startwalk"));
    // A known "StopNow" plays its stop sound first, then goes to the graph.
    dispatched.names.clear();
    EXPECT_TRUE(animal->SendEventByName("StopNow"));
    EXPECT_EQ(dispatched.names, (std::vector<std::string>{"|", "SFX_NULL_Stop_Tiger_StopNow"}));

    // The update hands the pending events over; id 0 (the first event) never goes out.
    EXPECT_TRUE(animal->QueueEvent(0, nullptr));
    EXPECT_TRUE(animal->QueueEvent(begin, nullptr));
    dispatched.names.clear();
    animal->Update(kFrame);
    // The idle raises "RDE_End" as it starts; the beginning wins.
    EXPECT_EQ(dispatched.names, (std::vector<std::string>{"|", "StopNow", "RDE_Begin", "RDE_End"}));
    EXPECT_TRUE(animal->IsRootDriven());
    Matrix44 world;
    animal->UpdatePose(kFrame, world); // handles (and so empties) the queue
    animal->QueueEvent(end, nullptr);
    animal->Update(kFrame);
    EXPECT_FALSE(animal->IsRootDriven());
    animal->UpdatePose(kFrame, world);
    animal->QueueEvent(begin, nullptr);
    animal->QueueEvent(end, nullptr);
    animal->Update(kFrame);
    EXPECT_TRUE(animal->IsRootDriven()); // the beginning wins
    (void)stopNow;

    EXPECT_STREQ(animal->GetEventName(begin), "RDE_Begin");
    EXPECT_STREQ(animal->GetEventName(999), "");
    EXPECT_STREQ(animal->GetEventName(-1), "");
}

TEST_F(BehaviorComponentTest, MessagesSetVariablesAndSwitchEvents) {
    KRIntrusivePointer<Entity> entity = MakeEntity(700, 1.0f);
    KRIntrusivePointer<BehaviorComponent> animal = Make(entity.Get());
    const struct {
        const char* text;
        bool sets;
    } texts[] = {{"Speed 2.5", true},  {"Speed", false},      {"Speed 2.5 3", false},
                 {"Speed 2,5", false}, {"Speed 2.5x", false}, {"speed 2.5", false},
                 {"Speed nan", false}, {"Speed 1e1", true}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        animal->SetFloatVariable("Speed", 1.0f);
        StringTokenMessage message(MsgType::SetBehaviorVar, StringToken(t.text));
        messages.SendToTarget(700, &message);
        float speed = 0.0f;
        ASSERT_TRUE(animal->GetFloatVariable("Speed", speed));
        EXPECT_EQ(speed != 1.0f, t.sets) << speed;
    }

    KRMessage disable(MsgType::DisableAllBehaviorEvents);
    messages.SendToTarget(700, &disable);
    EXPECT_TRUE(animal->AreEventsDisabled());
    EXPECT_FALSE(animal->SendEventByName("StartWalk"));
    EXPECT_FALSE(animal->SendEventByName("SFX_Roar"));
    KRMessage enable(MsgType::EnableAllBehaviorEvents);
    messages.SendToTarget(700, &enable);
    EXPECT_TRUE(animal->SendEventByName("StartWalk"));

    // The plain component hears events only.
    KRIntrusivePointer<Entity> other = MakeEntity(701, 1.0f);
    KRIntrusivePointer<BehaviorComponent> plain = Make(other.Get(), kSimpleBehaviorComponentType);
    ASSERT_NE(dynamic_cast<SimpleBehaviorComponent*>(plain.Get()), nullptr);
    StringTokenMessage set(MsgType::SetBehaviorVar, StringToken("Speed 2.5"));
    messages.SendToTarget(701, &set);
    float speed = 0.0f;
    plain->GetFloatVariable("Speed", speed);
    EXPECT_EQ(speed, 1.0f);
    StringTokenMessage walk(MsgType::SendBehaviorEvent, StringToken("StartWalk"));
    messages.SendToTarget(701, &walk);
    EXPECT_EQ(plain->GetCharacter()->GetEventQueue().Size(), 1u);
}
