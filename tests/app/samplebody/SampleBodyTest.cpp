#include "SampleGameTest.h"

#include "animation/character/SimpleCharacter.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/nodes/KRAlignSurfaceModifier.h"
#include "animation/nodes/KRHeadlookModifiers.h"
#include "animation/nodes/KRJumpModifier.h"
#include "animation/nodes/KRRagdollNodes.h"
#include "animation/nodes/KRSpeedMatchingModifier.h"
#include "animation/nodes/NodeSupport.h"
#include "core/math/Matrix44.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/behavior/graph/Nodes.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"
#include "world/HeadlookInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr float kToDegrees = 57.29578f;
// Where the hut stands on its plinth.
constexpr float kHutX = 5.5f;
constexpr float kHutZ = 0.5f;

// The park's animals with their bodies following the world in the running game.
// Every frame lasts a 30th of a second on a held clock: how far a body moves and settles in a
// frame depends on its length, and a busy machine would otherwise decide the outcome.
class SampleBody : public SampleGameSuite {
protected:
    void SetUp() override {
        SampleGameSuite::SetUp();
        HoldClock();
    }
    void TearDown() override {
        // Whatever a case held the animals' looks on, their attention has them back.
        for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
            HeadlookInfo* look = Animal(name) != nullptr ? FindHeadlookInfo(Animal(name)) : nullptr;
            if (look != nullptr && look->GetTarget() != nullptr) {
                look->SetTarget(EntityHandle());
            }
        }
        ReleaseClock();
    }

    static void Frame() { RunSteppedFrame(kFrameMilliseconds); }
    static constexpr uint32_t kFrameMilliseconds = 33;

    static Entity* Animal(const char* name) {
        return Entities()->FindEntityByName(StringToken(name)).Get();
    }

    static BehaviorComponent* ComponentOf(Entity* animal) {
        return animal != nullptr ? dynamic_cast<BehaviorComponent*>(FindBehaviorBones(*animal))
                                 : nullptr;
    }

    static void Tell(Entity& animal, int32_t type, const std::string& text) {
        StringTokenMessage message(type, StringToken(text.c_str()));
        Game()->GetMessageManager()->SendToTarget(static_cast<int32_t>(animal.GetGUID()), &message);
    }

    static std::string StateOf(BehaviorComponent& behavior) {
        auto* machine =
            dynamic_cast<amv::behavior::StateMachine*>(behavior.FindNodeByName("Locomotion"));
        const amv::behavior::State* state =
            machine != nullptr ? machine->GetCurrentState() : nullptr;
        return state != nullptr ? state->name : "";
    }

    // The head-look node, which runs every frame, tells the game time that passed.
    // Runs frames until `done` holds or that much game time has passed; the seconds passed.
    template <class Done>
    static float RunUntil(BehaviorComponent& behavior, float seconds, Done done) {
        auto* look = dynamic_cast<KRHeadlookModifierTwo*>(behavior.FindNodeByName("Headlook"));
        float passed = 0.0f;
        for (int frame = 0; look != nullptr && frame < 100000 && passed < seconds && !done();
             ++frame) {
            Frame();
            passed += look->dt;
        }
        return passed;
    }
    static void RunSeconds(BehaviorComponent& behavior, float seconds) {
        EXPECT_GE(RunUntil(behavior, seconds, [] { return false; }), seconds);
    }
    // Whether the locomotion reached the state (its transition done) within a second.
    static bool RunUntilState(BehaviorComponent& behavior, const char* state) {
        RunUntil(behavior, 1.0f, [&] { return StateOf(behavior) == state; });
        return StateOf(behavior) == state;
    }

    // Whatever the cases before left it doing, back to standing.
    static void BackToIdle(Entity& animal, BehaviorComponent& behavior) {
        auto* machine =
            dynamic_cast<amv::behavior::StateMachine*>(behavior.FindNodeByName("Locomotion"));
        ASSERT_NE(machine, nullptr);
        for (int32_t frame = 0; frame < 6000; ++frame) {
            const std::string state = StateOf(behavior);
            if (state == "Idle" && !machine->IsInTransition()) {
                return;
            }
            if (!machine->IsInTransition() && state != "Collapse" && state != "Jump") {
                Tell(animal, MsgType::SendBehaviorEvent,
                     state == "Walk" ? "StopWalk" : "StartWalk");
            }
            Frame();
        }
        ASSERT_EQ(StateOf(behavior), "Idle");
    }

    // The horizontal angle in degrees between a world direction and the one from `from` to `to`.
    static float OffTheWay(const AnimVec3& from, const AnimVec3& to, const AnimVec3& direction) {
        const float toward = std::atan2(to.x - from.x, to.z - from.z);
        float off = std::atan2(direction.x, direction.z) - toward;
        while (off > 3.14159265f) {
            off -= 6.2831853f;
        }
        while (off < -3.14159265f) {
            off += 6.2831853f;
        }
        return std::fabs(off) * kToDegrees;
    }

    static AnimVec3 ToWorld(const Matrix44& world, const AnimVec3& v, bool point) {
        AnimVec3 out{v.x * world.At(0, 0) + v.y * world.At(1, 0) + v.z * world.At(2, 0),
                     v.x * world.At(0, 1) + v.y * world.At(1, 1) + v.z * world.At(2, 1),
                     v.x * world.At(0, 2) + v.y * world.At(1, 2) + v.z * world.At(2, 2)};
        if (point) {
            out = VAdd(out, {world.At(3, 0), world.At(3, 1), world.At(3, 2)});
        }
        return out;
    }
};

TEST_F(SampleBody, BothAnimalsLieAlongTheGroundAndLookTowardTheHut) {
    // Their heads follow what their AI attends to, unless something the player points at them
    // comes first: held on the hut's plinth that way, where each should look is known.
    Entity* plinth = Entities()->FindEntityByName(StringToken("SamplePlinth")).Get();
    ASSERT_NE(plinth, nullptr);
    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        ASSERT_NE(Animal(name), nullptr);
        HeadlookInfo* look = FindHeadlookInfo(Animal(name));
        ASSERT_NE(look, nullptr);
        look->SetTarget(EntityHandle(plinth, nullptr));
    }
    RunSeconds(*ComponentOf(Animal("SampleAnimal")), 1.5f);
    for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
        SCOPED_TRACE(name);
        Entity* animal = Animal(name);
        BehaviorComponent* behavior = ComponentOf(animal);
        ASSERT_NE(behavior, nullptr);
        auto* align =
            dynamic_cast<KRAlignSurfaceModifier*>(behavior->FindNodeByName("AlignSurface"));
        auto* look = dynamic_cast<KRHeadlookModifierTwo*>(behavior->FindNodeByName("Headlook"));
        ASSERT_NE(align, nullptr);
        ASSERT_NE(look, nullptr);
        // Level in the park's flat middle, every foot on the ground.
        for (const AnimVec3& foot : align->surfacePositionsWS) {
            EXPECT_NE(foot.y, KRAlignSurfaceModifier::NoSurface().y);
        }
        const Matrix44& world = animal->GetWorldMatrix();
        const AnimVec3 up = VNormalized(ToWorld(world, {0.0f, 1.0f, 0.0f}, false));
        EXPECT_GT(up.y, std::cos(2.0f / kToDegrees));

        // The graph was given a point toward the hut (a larger animal's nearer, in proportion
        // to its size) and turned the head toward that point as far as its neck allows.
        float lookX = NAN;
        float lookY = NAN;
        float lookZ = NAN;
        ASSERT_TRUE(behavior->GetFloatVariable("TargetHeadlookX", lookX));
        ASSERT_TRUE(behavior->GetFloatVariable("TargetHeadlookY", lookY));
        ASSERT_TRUE(behavior->GetFloatVariable("TargetHeadlookZ", lookZ));
        const AnimVec3 lookAt{lookX, lookY, lookZ};
        const AnimVec3 origin{world.At(3, 0), world.At(3, 1), world.At(3, 2)};
        EXPECT_LT(OffTheWay(origin, {kHutX, 0.0f, kHutZ}, VSub(lookAt, origin)), 1.0f);
        const amv::anim::Skeleton& skeleton =
            *behavior->GetCharacter()->GetSetup()->animationSkeleton;
        const AnimXf head =
            NodeModelTransform(skeleton, behavior->GetModelPose(), look->headBoneIndex);
        const AnimVec3 headAt = ToWorld(world, head.translation, true);
        const AnimVec3 gaze =
            ToWorld(world, amv::anim::Rotate(head.rotation, {0.0f, 0.0f, 1.0f}), false);
        const AnimVec3 facing = ToWorld(world, {0.0f, 0.0f, 1.0f}, false);
        const float beyondReach =
            std::max(OffTheWay(headAt, lookAt, facing) - look->maxPanDegrees, 0.0f);
        EXPECT_LT(OffTheWay(headAt, lookAt, gaze), beyondReach + 20.0f);
        EXPECT_LE(std::fabs(look->anglePan), look->maxPanDegrees);
    }
}

TEST_F(SampleBody, ACollapsedAnimalGetsUpOnceItsRagdollRests) {
    Entity* animal = Animal("SampleAnimal");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    BackToIdle(*animal, *behavior);
    Tell(*animal, MsgType::SendBehaviorEvent, "Collapse");
    // It lies there until its ragdoll has rested, then stands up into its idle.
    bool collapsed = false;
    const float lay = RunUntil(*behavior, 15.0f, [&] {
        collapsed = collapsed || StateOf(*behavior) == "Collapse";
        return collapsed && StateOf(*behavior) != "Collapse";
    });
    ASSERT_TRUE(collapsed);
    ASSERT_NE(StateOf(*behavior), "Collapse") << "it never got up";
    EXPECT_TRUE(RunUntilState(*behavior, "Idle"));
    EXPECT_GT(lay, 0.0f);
    // It got up because its ragdoll had come to rest, past the trigger's least time.
    auto* rest = dynamic_cast<KRRagdollSpeedTrigger*>(behavior->FindNodeByName("RagdollRest"));
    ASSERT_NE(rest, nullptr);
    EXPECT_LT(rest->avgSpeed, 1.0f); // far below the 5 it starts from
    EXPECT_GT(rest->elapsedTimeSinceActivation, rest->minTime);
}

TEST_F(SampleBody, AJumpUpBlendsByItsHeightAndLands) {
    Entity* animal = Animal("SampleAnimalElder");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    auto* jump = dynamic_cast<KRJumpModifier*>(behavior->FindNodeByName("JumpParameters"));
    ASSERT_NE(jump, nullptr);
    BackToIdle(*animal, *behavior);
    const Matrix44& world = animal->GetWorldMatrix();
    // Half way between the low and the high jump, in the elder's size of 1.5.
    const float height = world.At(3, 1) + 1.5f * 0.65f;
    Tell(*animal, MsgType::SetBehaviorVar, "TransitionTargetX " + std::to_string(world.At(3, 0)));
    Tell(*animal, MsgType::SetBehaviorVar, "TransitionTargetY " + std::to_string(height));
    Tell(*animal, MsgType::SetBehaviorVar, "TransitionTargetZ " + std::to_string(world.At(3, 2)));
    Tell(*animal, MsgType::SendBehaviorEvent, "JumpUp");
    ASSERT_TRUE(RunUntilState(*behavior, "Jump"));
    Frame();
    EXPECT_NEAR(jump->jumpBlendValue, 0.5f, 0.05f);
    RunUntil(*behavior, 3.0f, [&] { return StateOf(*behavior) != "Jump"; });
    EXPECT_TRUE(RunUntilState(*behavior, "Idle"));
}

TEST_F(SampleBody, ACoastCarriesTheWalkOnUntilItSlows) {
    Entity* animal = Animal("SampleAnimal");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    auto* coast = dynamic_cast<KRSpeedMatchingModifier*>(behavior->FindNodeByName("Coast"));
    ASSERT_NE(coast, nullptr);
    BackToIdle(*animal, *behavior);
    if (StateOf(*behavior) != "Walk") {
        Tell(*animal, MsgType::SendBehaviorEvent, "StartWalk");
        ASSERT_TRUE(RunUntilState(*behavior, "Walk"));
    }
    RunSeconds(*behavior, 1.0f);
    Tell(*animal, MsgType::SendBehaviorEvent, "Coast");
    Frame();
    EXPECT_EQ(coast->mode, KRSpeedMatchingModifier::MODE_PLAY);
    const float speed = coast->offsetPerSecondMS.z;
    EXPECT_GT(speed, 0.2f);
    // On the park's level middle drag drains the speed, and once slow it says so (before the
    // idle sets off again).
    float fastest = 0.0f;
    RunUntil(*behavior, 5.0f, [&] {
        fastest = std::max(fastest, coast->offsetPerSecondMS.z);
        return coast->eventSent || coast->mode != KRSpeedMatchingModifier::MODE_PLAY;
    });
    EXPECT_TRUE(coast->eventSent);
    EXPECT_LE(fastest, speed + 1e-4f);
}

} // namespace
