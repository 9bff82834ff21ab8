#include "SampleGameTest.h"

#include "animation/character/SimpleCharacter.h"
#include "animation/component/BehaviorComponent.h"
#include "animation/nodes/KRAlignSurfaceModifier.h"
#include "animation/nodes/KRHeadlookModifiers.h"
#include "animation/nodes/KRJumpModifier.h"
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

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr float kToDegrees = 57.29578f;
// Where the hut stands on its plinth, which the animals look at until their AI says otherwise.
constexpr float kHutX = 5.5f;
constexpr float kHutZ = 0.5f;

// The park's animals with their bodies following the world in the running game.
class SampleBody : public SampleGameSuite {
protected:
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

    // Runs frames until the animal's locomotion is in the state, at most `frames`.
    static bool RunUntilState(BehaviorComponent& behavior, const char* state, int frames) {
        for (int frame = 0; frame < frames; ++frame) {
            if (StateOf(behavior) == state) {
                return true;
            }
            Game()->RunOneFrame();
        }
        return StateOf(behavior) == state;
    }

    // The horizontal angle in degrees between a world direction and the one from `from` to the
    // hut.
    static float OffTheHut(const AnimVec3& from, const AnimVec3& direction) {
        const float toHut = std::atan2(kHutX - from.x, kHutZ - from.z);
        float off = std::atan2(direction.x, direction.z) - toHut;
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
    for (int frame = 0; frame < 45; ++frame) {
        Game()->RunOneFrame();
    }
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
        // Level in the park's flat middle, its feet on the ground.
        EXPECT_TRUE(align->inContact);
        const Matrix44& world = animal->GetWorldMatrix();
        const AnimVec3 up = VNormalized(ToWorld(world, {0.0f, 1.0f, 0.0f}, false));
        EXPECT_GT(up.y, std::cos(2.0f / kToDegrees));

        // The head turned toward the hut as far as its neck allows.
        const amv::anim::Skeleton& skeleton =
            *behavior->GetCharacter()->GetSetup()->animationSkeleton;
        const AnimXf head =
            NodeModelTransform(skeleton, behavior->GetModelPose(), look->headBoneIndex);
        const AnimVec3 headAt = ToWorld(world, head.translation, true);
        const AnimVec3 gaze =
            ToWorld(world, amv::anim::Rotate(head.rotation, {0.0f, 0.0f, 1.0f}), false);
        const AnimVec3 facing = ToWorld(world, {0.0f, 0.0f, 1.0f}, false);
        const float beyondReach = std::max(OffTheHut(headAt, facing) - look->maxPanDegrees, 0.0f);
        EXPECT_LT(OffTheHut(headAt, gaze), beyondReach + 20.0f);
        EXPECT_LE(std::fabs(look->anglePan), look->maxPanDegrees);
    }
}

TEST_F(SampleBody, ACollapsedAnimalGetsUpOnceItsRagdollRests) {
    Entity* animal = Animal("SampleAnimal");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    ASSERT_TRUE(RunUntilState(*behavior, "Idle", 600) || RunUntilState(*behavior, "Walk", 1));
    Tell(*animal, MsgType::SendBehaviorEvent, "Collapse");
    ASSERT_TRUE(RunUntilState(*behavior, "Collapse", 5));
    // It lies there until its ragdoll has rested, then stands up into its idle.
    bool left = false;
    int frames = 0;
    for (; frames < 3000 && !left; ++frames) {
        Game()->RunOneFrame();
        left = StateOf(*behavior) != "Collapse";
    }
    ASSERT_TRUE(left) << "it never got up";
    EXPECT_EQ(StateOf(*behavior), "Idle");
    EXPECT_GT(frames, 10);
}

TEST_F(SampleBody, AJumpUpBlendsByItsHeightAndLands) {
    Entity* animal = Animal("SampleAnimalElder");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    auto* jump = dynamic_cast<KRJumpModifier*>(behavior->FindNodeByName("JumpParameters"));
    ASSERT_NE(jump, nullptr);
    ASSERT_TRUE(RunUntilState(*behavior, "Idle", 600) || RunUntilState(*behavior, "Walk", 1));
    const Matrix44& world = animal->GetWorldMatrix();
    // Half way between the low and the high jump, in the elder's size of 1.5.
    const float height = world.At(3, 1) + 1.5f * 0.65f;
    Tell(*animal, MsgType::SetBehaviorVar, "TransitionTargetX " + std::to_string(world.At(3, 0)));
    Tell(*animal, MsgType::SetBehaviorVar, "TransitionTargetY " + std::to_string(height));
    Tell(*animal, MsgType::SetBehaviorVar, "TransitionTargetZ " + std::to_string(world.At(3, 2)));
    Tell(*animal, MsgType::SendBehaviorEvent, "JumpUp");
    ASSERT_TRUE(RunUntilState(*behavior, "Jump", 5));
    Game()->RunOneFrame();
    EXPECT_NEAR(jump->jumpBlendValue, 0.5f, 0.05f);
    bool landed = false;
    for (int frame = 0; frame < 3000 && !landed; ++frame) {
        Game()->RunOneFrame();
        landed = StateOf(*behavior) != "Jump";
    }
    ASSERT_TRUE(landed);
    EXPECT_EQ(StateOf(*behavior), "Idle");
}

TEST_F(SampleBody, ACoastCarriesTheWalkOnUntilItSlows) {
    Entity* animal = Animal("SampleAnimal");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    auto* coast = dynamic_cast<KRSpeedMatchingModifier*>(behavior->FindNodeByName("Coast"));
    ASSERT_NE(coast, nullptr);
    ASSERT_TRUE(RunUntilState(*behavior, "Idle", 600) || RunUntilState(*behavior, "Walk", 1));
    if (StateOf(*behavior) != "Walk") {
        Tell(*animal, MsgType::SendBehaviorEvent, "StartWalk");
        ASSERT_TRUE(RunUntilState(*behavior, "Walk", 5));
    }
    for (int frame = 0; frame < 20; ++frame) {
        Game()->RunOneFrame();
    }
    Tell(*animal, MsgType::SendBehaviorEvent, "Coast");
    Game()->RunOneFrame();
    EXPECT_EQ(coast->mode, KRSpeedMatchingModifier::MODE_PLAY);
    EXPECT_EQ(StateOf(*behavior), "Idle");
    const float speed = coast->offsetPerSecondMS.z;
    EXPECT_GT(speed, 0.2f);
    // On the park's level middle drag drains the speed, and once slow it says so.
    for (int frame = 0; frame < 3000 && !coast->eventSent; ++frame) {
        Game()->RunOneFrame();
        ASSERT_LE(coast->offsetPerSecondMS.z, speed + 1e-4f);
    }
    EXPECT_TRUE(coast->eventSent);
}

} // namespace
