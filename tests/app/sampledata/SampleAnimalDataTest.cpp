#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "animation/character/BehaviorAssetSource.h"
#include "animation/character/BehaviorCharacter.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/boot/GameBootstrap.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/refs/EntityHandle.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"
#include "resources/system/ResourceSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// In the data folder with the game's file services, as the game runs; all undone on leaving.
struct InDataFolder {
    InDataFolder() : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(
            std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../../data")
                .lexically_normal());
        SetPlatform(&platform);
        amv::os::InstallPosixFileServices(files);
    }
    ~InDataFolder() {
        UninstallFileServices();
        SetPlatform(nullptr);
        std::filesystem::current_path(previous);
    }
    std::filesystem::path previous;
    KRPlatform platform;
    LooseFileDeviceTable files;
};

// The sample animal's behaviour files through the game's own resource system and loaders, as
// the running game requests them: from the data folder, with its start-up configuration.
TEST(SampleAnimalData, TheGamesLoadersReadTheAnimalsBehaviourFiles) {
    InDataFolder data;
    {
        TempFolder home;
        ScopedEnvironment homeVariable{"HOME", home.Path().c_str()};
        ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", home.Path().c_str()};
        ScopedEnvironment video{"SDL_VIDEODRIVER", "dummy"};
        ScopedEnvironment audio{"SDL_AUDIODRIVER", "dummy"};
        PrivateRuntimeFolder runtime;
        StartupConfig config;
        ASSERT_TRUE(config.Load());
        CommandLine commandLine;
        GameBootstrap bootstrap(commandLine, config, nullptr);
        ASSERT_TRUE(bootstrap.CreateApplication());

        DatabaseBehaviorAssets assets(bootstrap.GetResourceSystem()->GetDatabase());
        const ResourceHandle project = assets.Request(
            u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
        ASSERT_TRUE(project);
        KRIntrusivePointer<BehaviorCharacter> animal(new BehaviorCharacter(project));
        animal->Load(assets, u"Actors/SampleAnimal", u"SampleAnimal_",
                     StringToken("SampleAnimalGraph"), EntityHandle());
        ASSERT_NE(animal->GetBehaviorGraph(), nullptr);
        EXPECT_EQ(animal->GetAnimationResources().size(), 2u);
        ASSERT_NE(animal->GetCharacter()->GetRagdollController().GetRagdoll(), nullptr);
        EXPECT_EQ(animal->GetCharacter()->GetRagdollController().GetRagdoll()->BodyCount(), 8u);
    }
}

} // namespace
