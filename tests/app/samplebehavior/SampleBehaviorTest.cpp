#include "SampleGameTest.h"

#include "animation/component/BehaviorComponent.h"
#include "animation/nodes/KREnergyModifier.h"
#include "animation/nodes/KRScaleModifier.h"
#include "core/math/Matrix44.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The park's animals, their behaviour nodes at work in the running game.
class SampleBehavior : public SampleGameSuite {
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
};

TEST_F(SampleBehavior, TheEldersScaleNodeSizesItEveryFrame) {
    Entity* elder = Animal("SampleAnimalElder");
    Entity* young = Animal("SampleAnimal");
    BehaviorComponent* elderBehavior = ComponentOf(elder);
    BehaviorComponent* youngBehavior = ComponentOf(young);
    ASSERT_NE(elderBehavior, nullptr);
    ASSERT_NE(youngBehavior, nullptr);
    ASSERT_NE(elderBehavior->GetScaleModifier(), nullptr);
    EXPECT_EQ(elderBehavior->GetScaleModifier()->name, "krScaleModifier");
    EXPECT_FLOAT_EQ(elderBehavior->GetScaleModifier()->scale, 1.5f);
    for (int32_t frame = 0; frame < 5; ++frame) {
        Game()->RunOneFrame();
        ASSERT_FALSE(elderBehavior->GetModelPose().empty());
        const AnimXf& root = elderBehavior->GetModelPose()[0];
        EXPECT_FLOAT_EQ(root.scale.x, 1.5f) << frame;
        EXPECT_FLOAT_EQ(root.scale.y, 1.5f) << frame;
        EXPECT_FLOAT_EQ(root.scale.z, 1.5f) << frame;
        ASSERT_FALSE(youngBehavior->GetModelPose().empty());
        EXPECT_FLOAT_EQ(youngBehavior->GetModelPose()[0].scale.x, 1.0f) << frame;
    }
}

TEST_F(SampleBehavior, AWalkSendsItsGaitEveryHalfSecondAndItsClipFollowsTheEnergy) {
    Entity* animal = Animal("SampleAnimal");
    BehaviorComponent* behavior = ComponentOf(animal);
    ASSERT_NE(behavior, nullptr);
    auto* energy = dynamic_cast<KREnergyModifier*>(behavior->FindNodeByName("Energy"));
    ASSERT_NE(energy, nullptr);
    const int32_t walkGait = behavior->GetEventId("GaitWalk");
    const int32_t trotGait = behavior->GetEventId("GaitTrot");
    ASSERT_GE(walkGait, 0);
    ASSERT_GE(trotGait, 0);

    // Far ahead along its facing, and off.
    const Matrix44& at = animal->GetWorldMatrix();
    Tell(*animal, MsgType::SetBehaviorVar,
         "TargetX " + std::to_string(at.At(3, 0) + at.At(2, 0) * 1000.0f));
    Tell(*animal, MsgType::SetBehaviorVar,
         "TargetZ " + std::to_string(at.At(3, 2) + at.At(2, 2) * 1000.0f));
    Tell(*animal, MsgType::SendBehaviorEvent, "StartWalk");
    // Frames take what the clock gives them: the node's own time step tells each one.
    std::vector<float> gaitAfter; // walking seconds since the last gait event, at each one
    float walking = 0.0f;
    float sinceGait = 0.0f;
    float longestStep = 0.0f;
    bool trotted = false;
    for (int32_t frame = 0; frame < 3000 && walking < 2.4f; ++frame) {
        Game()->RunOneFrame();
        if (!energy->isActiveFlag) {
            continue;
        }
        walking += energy->timestep;
        sinceGait += energy->timestep;
        longestStep = std::max(longestStep, energy->timestep);
        const amv::behavior::EventQueue& sent = behavior->GetDispatchedEvents();
        trotted = trotted || sent.HasPendingEvent(trotGait);
        if (sent.HasPendingEvent(walkGait)) {
            gaitAfter.push_back(sinceGait);
            sinceGait = 0.0f;
            // The step that made it go; the repeat goes once more than half a second gathered.
            if (gaitAfter.size() > 1) {
                EXPECT_GT(gaitAfter.back(), 0.5f);
                EXPECT_LE(gaitAfter.back() - energy->timestep, 0.5f + 1e-4f);
            }
        }
    }
    ASSERT_GE(walking, 2.4f) << "the animal never walked";
    EXPECT_GE(gaitAfter.size(), 4u) << "longest step " << longestStep;
    EXPECT_FALSE(trotted);
    // At the default energy the walk clip plays at its own speed.
    float speed = 0.0f;
    ASSERT_TRUE(behavior->GetFloatVariable("Speed", speed));
    EXPECT_FLOAT_EQ(speed, 1.0f);

    // Tired, it walks slower, still walking.
    Tell(*animal, MsgType::SetBehaviorVar, "Energy 0.3");
    for (int32_t frame = 0; frame < 3; ++frame) {
        Game()->RunOneFrame();
    }
    ASSERT_TRUE(behavior->GetFloatVariable("Speed", speed));
    EXPECT_NEAR(speed, 0.9f, 1e-5f);
    EXPECT_EQ(energy->currentGaitIndex, 0);

    Tell(*animal, MsgType::SetBehaviorVar, "Energy 0.5");
    Tell(*animal, MsgType::SendBehaviorEvent, "StopWalk");
    Game()->RunOneFrame();
}

} // namespace
