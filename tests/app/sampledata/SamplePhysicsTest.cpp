#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/boot/GameBootstrap.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "core/math/Matrix44.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace {

class SettingLoadWatch final : public KRUListener {
public:
    explicit SettingLoadWatch(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::SettingFullyLoaded, this);
    }
    void OnMessage(KRMessage*) override { loaded = true; }
    bool loaded = false;
};

// The game over the sample setting, as scripts/run starts it, in the data folder; all undone on
// leaving.
class SamplePhysicsTest : public ::testing::Test {
protected:
    SamplePhysicsTest() : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(
            std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../../data")
                .lexically_normal());
        SetPlatform(&m_platform);
        amv::os::InstallPosixFileServices(m_files);
    }
    ~SamplePhysicsTest() override {
        UninstallFileServices();
        SetPlatform(nullptr);
        std::filesystem::current_path(m_previous);
    }

    // Loads the sample setting; null when it did not load.
    EntityManager* LoadSample(GameBootstrap& bootstrap) {
        KRMessageManager* bus = bootstrap.GetMessageManager();
        SettingLoadWatch listener(bus);
        KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
        KRPropertyMap::SetUnicodeString(*request, StringToken("Setting"),
                                        KRUnicodeString(u"Settings/Sample/SampleSetting.xml"));
        KRIntrusivePointer<KRMessage> load(
            new KRPropertyMapMessage(MsgType::LoadSetting, request.Get()));
        bus->Send(load.Get());
        for (int32_t frames = 0; frames < 200 && !listener.loaded; ++frames) {
            bootstrap.RunOneFrame();
        }
        if (!listener.loaded) {
            return nullptr;
        }
        // A setting change stops the simulation; the game's play story starts it again.
        KRMessage start(MsgType::StartGameSimulation);
        bus->Send(&start);
        return dynamic_cast<EntityManager*>(
            bootstrap.GetSettingManager()->GetSettingContent()->GetEntityManager());
    }

    TempFolder m_home;
    ScopedEnvironment m_homeVariable{"HOME", m_home.Path().c_str()};
    ScopedEnvironment m_documents{"XDG_DOCUMENTS_DIR", m_home.Path().c_str()};
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment m_audio{"SDL_AUDIODRIVER", "dummy"};
    PrivateRuntimeFolder m_runtime;
    std::filesystem::path m_previous;
    KRPlatform m_platform;
    LooseFileDeviceTable m_files;
};

float EntityHeight(Entity* entity) { return entity->GetWorldMatrix().At(3, 1); }

// The crate starts half a unit up; dropped onto the terrain's triangles it comes to rest with its
// box's centre half its size above the ground, and stays there.
TEST_F(SamplePhysicsTest, TheCrateFallsOntoTheTerrainAndRests) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.width = 160;
    config.height = 120;
    CommandLine commandLine;
    GameBootstrap bootstrap(commandLine, config, nullptr);
    ASSERT_TRUE(bootstrap.CreateApplication());
    EntityManager* entities = LoadSample(bootstrap);
    ASSERT_NE(entities, nullptr);
    Entity* crate = entities->FindEntityByName(StringToken("SampleCrate")).Get();
    ASSERT_NE(crate, nullptr);
    const float start = EntityHeight(crate);
    float lowest = start;
    for (int32_t frame = 0; frame < 160; ++frame) {
        bootstrap.RunOneFrame();
        lowest = std::min(lowest, EntityHeight(crate));
    }
    // It fell: the model's box sits half a unit above the entity's origin.
    EXPECT_LT(lowest, start - 0.2f);
    const float settled = EntityHeight(crate);
    for (int32_t frame = 0; frame < 20; ++frame) {
        bootstrap.RunOneFrame();
    }
    EXPECT_NEAR(EntityHeight(crate), settled, 0.01f);
    EXPECT_NEAR(EntityHeight(crate) + 0.5f, 0.5f, 0.05f);
    // Upright, where it was dropped.
    EXPECT_NEAR(crate->GetWorldMatrix().At(1, 1), 1.0f, 0.01f);
    EXPECT_NEAR(crate->GetWorldMatrix().At(3, 0), 2.5f, 0.1f);
    EXPECT_NEAR(crate->GetWorldMatrix().At(3, 2), -2.5f, 0.1f);
}

} // namespace
