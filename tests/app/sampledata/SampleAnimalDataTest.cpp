#include "GraphLedWalk.h"
#include "SampleGameTest.h"

#include "animation/character/BehaviorAssetSource.h"
#include "animation/character/BehaviorCharacter.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/GameBootstrap.h"
#include "core/math/Matrix44.h"
#include "core/refs/EntityHandle.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "resources/system/ResourceSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class SampleAnimalData : public SampleGameTest {};

// The sample animal's behaviour files through the game's own resource system and loaders, as
// the running game requests them: from the data folder, with its start-up configuration.
TEST_F(SampleAnimalData, TheGamesLoadersReadTheAnimalsBehaviourFiles) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    ASSERT_TRUE(bootstrap.CreateApplication());

    DatabaseBehaviorAssets assets(bootstrap.GetResourceSystem()->GetDatabase());
    const ResourceHandle project =
        assets.Request(u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
    ASSERT_TRUE(project);
    KRIntrusivePointer<BehaviorCharacter> animal(new BehaviorCharacter(project));
    animal->Load(assets, u"Actors/SampleAnimal", u"SampleAnimal_", StringToken("SampleAnimalGraph"),
                 EntityHandle());
    ASSERT_NE(animal->GetBehaviorGraph(), nullptr);
    EXPECT_EQ(animal->GetAnimationResources().size(), 17u); // one for each clip node
    ASSERT_NE(animal->GetCharacter()->GetRagdollController().GetRagdoll(), nullptr);
    EXPECT_EQ(animal->GetCharacter()->GetRagdollController().GetRagdoll()->BodyCount(), 8u);
}

// The running game's sample animal: its actor drives the behaviour component, which moves the
// entity along the walk's root motion, forward and on the ground.
TEST_F(SampleAnimalData, TheParksAnimalWalksWhereItFaces) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    config.width = 160;
    config.height = 120;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    ASSERT_TRUE(bootstrap.CreateApplication());
    ASSERT_TRUE(LoadSampleSetting(bootstrap));
    KRMessageManager* bus = bootstrap.GetMessageManager();
    auto* entities = dynamic_cast<EntityManager*>(
        bootstrap.GetSettingManager()->GetSettingContent()->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    Entity* animal = entities->FindEntityByName(StringToken("SampleAnimal")).Get();
    ASSERT_NE(animal, nullptr);
    const Matrix44 start = animal->GetWorldMatrix();

    // Far ahead along its facing, so that it walks straight, and off at once.
    const float aheadX = start.At(3, 0) + start.At(2, 0) * 1000.0f;
    const float aheadZ = start.At(3, 2) + start.At(2, 2) * 1000.0f;
    const GraphLedWalk ahead(*animal, bus, aheadX, aheadZ);
    ASSERT_TRUE(ahead.Ready());
    const int32_t target = static_cast<int32_t>(animal->GetGUID());
    StringTokenMessage walk(MsgType::SendBehaviorEvent, StringToken("StartWalk"));
    bus->SendToTarget(target, &walk);
    float walked = 0.0f;
    for (int32_t frames = 0; frames < 600 && walked < 0.6f; ++frames) {
        bootstrap.RunOneFrame();
        ahead.FollowGraph();
        const Matrix44& now = animal->GetWorldMatrix();
        walked = (now.At(3, 0) - start.At(3, 0)) * start.At(2, 0) +
                 (now.At(3, 2) - start.At(3, 2)) * start.At(2, 2);
    }
    const Matrix44& now = animal->GetWorldMatrix();
    EXPECT_GE(walked, 0.6f);
    // Straight on: nothing sideways, still upright, still on the ground.
    const float sideways = (now.At(3, 0) - start.At(3, 0)) * start.At(2, 2) -
                           (now.At(3, 2) - start.At(3, 2)) * start.At(2, 0);
    EXPECT_LT(std::fabs(sideways), 0.05f);
    EXPECT_NEAR(now.At(1, 1), 1.0f, 1e-4f);
    // Frames run on the wall clock here: a long one, on a busy machine, lets the feet's
    // ground follow settle a little later, well under a millimetre.
    EXPECT_NEAR(now.At(3, 1), start.At(3, 1), 2e-3f);
}

} // namespace
