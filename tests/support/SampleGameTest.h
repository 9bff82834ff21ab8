#pragma once

#include "PrivateRuntimeFolder.h"
#include "RecordingLog.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "boot/GameBootstrap.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRUnicodeString.h"
#include "core/util/RandomGenerator.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Device.h"
#include "properties/KRPropertyMap.h"
#include "render/ral/d3d/RALDeviceD3D.h"
#include "render/scene/SceneRenderer.h"
#include "render/system/RenderSystem.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// The repository's root folder, where data/ lies.
inline const std::string& SampleRepositoryRoot() {
    static const std::string root =
        std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
            .lexically_normal()
            .string();
    return root;
}

// The game as scripts/run starts it: in the data folder, with its start-up configuration, its
// own platform and file services, no player copy of the configuration (the data folder's own is
// read), dummy video and audio, and a runtime folder of its own (the console channel's name is
// the game's: concurrent runs must not share it).
class SampleGameTest : public ::testing::Test {
protected:
    SampleGameTest() {
        m_previous = std::filesystem::current_path().string();
        std::filesystem::current_path(SampleRepositoryRoot() + "/data");
        SetPlatform(&m_platform);
        amv::os::InstallPosixFileServices(m_files);
    }
    ~SampleGameTest() override {
        UninstallFileServices();
        SetPlatform(nullptr);
        std::filesystem::current_path(m_previous);
    }

    TempFolder m_home;
    ScopedEnvironment m_homeVariable{"HOME", m_home.Path().c_str()};
    ScopedEnvironment m_documents{"XDG_DOCUMENTS_DIR", m_home.Path().c_str()};
    // The player's saves go below the temporary home: every run starts without a saved zoo.
    ScopedEnvironment m_dataHome{"XDG_DATA_HOME", nullptr};
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment m_audio{"SDL_AUDIODRIVER", "dummy"};
    PrivateRuntimeFolder m_runtime;
    std::string m_previous;
    KRPlatform m_platform;
    LooseFileDeviceTable m_files;
};

// Whether the booted game draws its frames. Under the sanitizers the CPU renderer is nearly
// all of a frame's time, so the cases draw only where they look at a picture.
inline void DrawFrames(GameBootstrap& bootstrap, bool on) {
    if (SceneRenderer* scene = bootstrap.GetSceneRenderer()) {
        scene->SetRenderingEnabled(on);
    }
}

// A game of a program's own, for cases that start the game more than once over one user
// folder: the player's configuration with the short intro in the tests' small window, frames
// not drawn. False when the configuration or the application did not come up (game is then
// what was made, if anything).
inline bool BootOwnSampleGame(const CommandLine& commandLine, StartupConfig& config,
                              RecordingLog& log, std::unique_ptr<GameBootstrap>& game) {
    if (!config.Load()) {
        return false;
    }
    config.fastIntro = true;
    config.width = 160;
    config.height = 120;
    log = RecordingLog();
    game = std::make_unique<GameBootstrap>(commandLine, config, &log);
    if (!game->CreateApplication()) {
        return false;
    }
    DrawFrames(*game, false);
    return true;
}

// The player at the main menu and the hubs, as their buttons do: picks the sample park (slot 0),
// then in the zoo hub the sample family, dismisses its reward, opens the exhibit hub from the
// family hub and plays. The park loads twice on the way: as the family's setting behind the
// hubs, then as the exhibit.
class SampleParkChooser final : public KRUListener {
public:
    // Without the menu, only the hubs' choices are made (the park is chosen elsewhere).
    explicit SampleParkChooser(KRMessageManager* manager, bool inMenu = true)
        : KRUListener(manager) {
        if (inMenu) {
            manager->Subscribe(MsgType::ActivateMainMenu, this);
        }
        manager->Subscribe(MsgType::ActivateZooHubScreen, this);
        manager->Subscribe(MsgType::ActivateFamilyHubScreen, this);
        manager->Subscribe(MsgType::ActivateExhibitHubScreen, this);
        manager->Subscribe(MsgType::SettingFullyLoaded, this);
    }
    // The exhibit has loaded for play: the family's setting loads first, behind the hubs.
    bool InPark() const { return m_inPark; }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::SettingFullyLoaded) {
            m_inPark = m_inPark || m_played;
        } else if (type == MsgType::ActivateMainMenu) {
            Choose(MsgType::MainMenuGUIAction, "ZooSelected", [](KRPropertyMap& choice) {
                KRPropertyMap::SetInt(choice, StringToken("IntValue"), 0);
            });
        } else if (type == MsgType::ActivateZooHubScreen) {
            // The sample family, then its reward dismissed.
            Choose(MsgType::ZooHubGUIAction, "AnimalFamilySelected", [](KRPropertyMap& choice) {
                KRPropertyMap::SetStringToken(choice, StringToken("AnimalFamily"),
                                              StringToken("SampleFamily"));
            });
            Choose(MsgType::ZooHubGUIAction, "RewardDismissed", [](KRPropertyMap&) {});
        } else if (type == MsgType::ActivateFamilyHubScreen) {
            Choose(MsgType::FamilyHubGUIAction, "exhibitClicked", [](KRPropertyMap&) {});
        } else if (type == MsgType::ActivateExhibitHubScreen) {
            Choose(MsgType::ExhibitHubGUIAction, "playClicked", [](KRPropertyMap&) {});
            m_played = true;
        }
    }

private:
    bool m_played = false;
    bool m_inPark = false;

    template <class Fill>
    void Choose(int32_t type, const char* action, Fill fill) {
        KRIntrusivePointer<KRPropertyMap> choice(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*choice, StringToken("UIAction"), StringToken(action));
        fill(*choice);
        KRIntrusivePointer<KRMessage> chosen(new KRPropertyMapMessage(type, choice.Get()));
        GetManager()->Post(chosen.Get());
    }
};

// The sample park's instance of a new game, which holds the park's animals.
inline constexpr const char* kSampleParkInstance = "SampleMeadow_Exhibit";

// Asks the booted game for the setting (under the instance name; without one a park opens
// without its animals) and runs frames until it is fully loaded, for two minutes at most; false
// when it never was. The loading frames go undrawn, each held to 5 ms: the setting's package is
// read beside them, and quick frames would only spin. eachFrame, when given, runs after each
// loading frame. The game draws again afterwards.
inline bool LoadSetting(GameBootstrap& bootstrap, const char16_t* setting, const char* instanceName,
                        const std::function<void()>& eachFrame = nullptr) {
    class FullyLoaded final : public KRUListener {
    public:
        explicit FullyLoaded(KRMessageManager* manager) : KRUListener(manager) {
            manager->Subscribe(MsgType::SettingFullyLoaded, this);
        }
        void OnMessage(KRMessage*) override { loaded = true; }
        bool loaded = false;
    };
    KRMessageManager* bus = bootstrap.GetMessageManager();
    FullyLoaded listener(bus);
    KRIntrusivePointer<KRPropertyMap> request(new KRPropertyMap());
    KRPropertyMap::SetUnicodeString(*request, StringToken("Setting"), KRUnicodeString(setting));
    if (instanceName != nullptr) {
        KRPropertyMap::SetStringToken(*request, StringToken("InstanceName"),
                                      StringToken(instanceName));
    }
    KRIntrusivePointer<KRMessage> load(
        new KRPropertyMapMessage(MsgType::LoadSetting, request.Get()));
    DrawFrames(bootstrap, false);
    bus->Send(load.Get());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!listener.loaded && std::chrono::steady_clock::now() < giveUp) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        bootstrap.RunOneFrame();
        if (eachFrame) {
            eachFrame();
        }
        std::this_thread::sleep_until(until);
    }
    DrawFrames(bootstrap, true);
    return listener.loaded;
}

// The sample park, as the boot story loads it (ShowLoadedPark, for a case that looks at it).
inline bool LoadSampleSetting(GameBootstrap& bootstrap,
                              const char* instanceName = kSampleParkInstance) {
    return LoadSetting(bootstrap, u"Settings/Sample/SampleSetting.xml", instanceName);
}

// The GUIDs of the loaded park's entities of the name, in the order the park holds them; none
// without a park.
inline std::vector<uint32_t> SampleEntityGUIDs(GameBootstrap& bootstrap, const char* name) {
    std::vector<uint32_t> guids;
    SettingContent* content = bootstrap.GetSettingManager() != nullptr
                                  ? bootstrap.GetSettingManager()->GetSettingContent()
                                  : nullptr;
    auto* entities =
        content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
    if (entities == nullptr) {
        return guids;
    }
    const StringToken wanted(name);
    EntityCollection& all = entities->GetEntities();
    for (Entity* entity = all.First(); entity != nullptr; entity = all.Next()) {
        if (entity->GetName() == wanted) {
            guids.push_back(entity->GetGUID());
        }
    }
    return guids;
}

inline uint32_t SamplePresentCount() {
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    auto* device =
        renderSystem != nullptr ? dynamic_cast<RALDeviceD3D*>(renderSystem->GetDevice()) : nullptr;
    return device != nullptr ? device->GetNativeDevice()->GetPresentCount() : 0;
}

// Runs drawn frames until the game has presented a picture of the park loaded undrawn (the
// load leaves a frame to skip, and a frame shows at the start of the next), at most 10; false
// when none came.
inline bool ShowLoadedPark(GameBootstrap& bootstrap) {
    DrawFrames(bootstrap, true);
    const uint32_t before = SamplePresentCount();
    for (int32_t frames = 0; frames < 10 && SamplePresentCount() == before; ++frames) {
        bootstrap.RunOneFrame();
    }
    return SamplePresentCount() != before;
}

// The booted game's platform, whose clock a case may run ahead of the wall clock (timed events
// seconds away then come within a few frames; each frame still steps the game by 0.1 s at most).
// A held clock moves only when a case runs it ahead: its frames then last what the case says,
// however busy the machine is.
class SampleGamePlatform final : public KRPlatform {
public:
    uint64_t GetMilliseconds() const override {
        return (m_held ? m_heldAt : KRPlatform::GetMilliseconds()) + m_ahead;
    }
    void RunAhead(uint64_t milliseconds) { m_ahead += milliseconds; }
    void Hold() {
        if (!m_held) {
            m_heldAt = KRPlatform::GetMilliseconds();
            m_held = true;
        }
    }
    // The wall clock is never behind where the clock was held, so time only moves on.
    void Release() { m_held = false; }

private:
    uint64_t m_ahead = 0;
    uint64_t m_heldAt = 0;
    bool m_held = false;
};

// The size of the booted game's window: 160 x 120 unless a test program that looks at a
// picture sets another before its first case.
struct SampleGameFrameSize {
    uint32_t width = 160;
    uint32_t height = 120;
};

inline SampleGameFrameSize& SampleGameFrame() {
    static SampleGameFrameSize size;
    return size;
}

// The game booted over the sample setting, as SampleGameTest sets it up for a case, for as long
// as the object lives: a small window, the park loaded and its simulation started, every frame
// undrawn until a case draws. The park is met alike however busy the machine is: the boot's
// loading frames take no game time (how many the package's reader needs varies with the load)
// and the draws start from a fixed seed once the park has loaded. A park loaded again runs on the
// case's clock: leaving the park it replaces takes game time.
class SampleGameRun {
public:
    static constexpr uint32_t kParkSeed = 20261217;

    // How the game reaches the park once it runs: by default its setting loaded straight away;
    // a walk (the main menu and the hubs, as a player goes) answers whether it got there.
    using ParkEntry = std::function<bool(GameBootstrap&, const StartupConfig&)>;

    explicit SampleGameRun(ParkEntry enter = ParkEntry()) {
        m_previous = std::filesystem::current_path().string();
        std::filesystem::current_path(SampleRepositoryRoot() + "/data");
        m_platform.Hold();
        SetPlatform(&m_platform);
        amv::os::InstallPosixFileServices(m_files);
        // Sound renders into memory, where a test can hear it.
        WwiseSoundSystem::UseLoopbackOutput(true);
        if (!m_config.Load()) {
            return;
        }
        // Straight to the main menu: the intro movie has a test program of its own.
        m_config.fastIntro = true;
        m_config.width = SampleGameFrame().width;
        m_config.height = SampleGameFrame().height;
        m_bootstrap = std::make_unique<GameBootstrap>(m_commandLine, m_config, &m_log);
        if (!m_bootstrap->CreateApplication()) {
            return;
        }
        if (!enter) {
            LoadPark();
        } else {
            // A walk through the menus paces its own frames.
            m_platform.Release();
            if (enter(*m_bootstrap, m_config)) {
                RandomGenerator::Seed(kParkSeed);
                m_entities = dynamic_cast<EntityManager*>(
                    m_bootstrap->GetSettingManager()->GetSettingContent()->GetEntityManager());
            }
        }
        m_platform.Release();
    }
    // Loads the park (again) and runs its simulation; false, with no game left to run cases
    // on, when it did not load.
    bool LoadPark() {
        m_entities = nullptr;
        if (m_bootstrap == nullptr || !LoadSampleSetting(*m_bootstrap)) {
            return false;
        }
        DrawFrames(*m_bootstrap, false);
        RandomGenerator::Seed(kParkSeed);
        // A setting change stops the simulation; the game's play story starts it again.
        KRMessage start(MsgType::StartGameSimulation);
        m_bootstrap->GetMessageManager()->Send(&start);
        m_entities = dynamic_cast<EntityManager*>(
            m_bootstrap->GetSettingManager()->GetSettingContent()->GetEntityManager());
        return m_entities != nullptr;
    }
    ~SampleGameRun() {
        m_bootstrap.reset();
        UninstallFileServices();
        SetPlatform(nullptr);
        std::filesystem::current_path(m_previous);
    }
    SampleGameRun(const SampleGameRun&) = delete;
    SampleGameRun& operator=(const SampleGameRun&) = delete;

    // Null when the game did not start or the park did not load.
    GameBootstrap* Game() const { return m_entities != nullptr ? m_bootstrap.get() : nullptr; }
    EntityManager* Entities() const { return m_entities; }
    SampleGamePlatform& Platform() { return m_platform; }
    // What the game wrote to its debug log.
    const RecordingLog& Log() const { return m_log; }
    // Tears the game down as the program's end does; its log stays.
    void EndGame() {
        m_entities = nullptr;
        m_bootstrap.reset();
    }

private:
    TempFolder m_home;
    ScopedEnvironment m_homeVariable{"HOME", m_home.Path().c_str()};
    ScopedEnvironment m_documents{"XDG_DOCUMENTS_DIR", m_home.Path().c_str()};
    // The player's saves go below the temporary home: every run starts without a saved zoo.
    ScopedEnvironment m_dataHome{"XDG_DATA_HOME", nullptr};
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment m_audio{"SDL_AUDIODRIVER", "dummy"};
    PrivateRuntimeFolder m_runtime;
    std::string m_previous;
    SampleGamePlatform m_platform;
    LooseFileDeviceTable m_files;
    StartupConfig m_config;
    CommandLine m_commandLine;
    RecordingLog m_log;
    std::unique_ptr<GameBootstrap> m_bootstrap;
    EntityManager* m_entities = nullptr;
};

// Cases that share one booted game: the park boots and loads once for the test program (the
// first suite's set-up), never per case nor per suite, and goes when the program's cases are
// done; each case leaves the game as it found it where it can.
class SampleGameSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Run()) {
            Run() = std::make_unique<SampleGameRun>();
        }
    }

    void SetUp() override {
        ASSERT_NE(Game(), nullptr) << "the sample game did not start or load its park";
    }

    static GameBootstrap* Game() { return Run() ? Run()->Game() : nullptr; }
    static EntityManager* Entities() { return Run() ? Run()->Entities() : nullptr; }
    // Whether the game's debug log holds the line.
    static bool Logged(const std::string& line) {
        const std::vector<std::string>& lines = Run()->Log().lines;
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static const RecordingLog& GameLog() { return Run()->Log(); }
    // Runs frames, each with the game's clock run 0.1 s ahead, until the game has run the
    // seconds or the test says it is done.
    template <class Done>
    static void RunGameSeconds(float seconds, Done done) {
        const auto frames = static_cast<int32_t>(seconds * 10.0f);
        for (int32_t frame = 0; frame < frames && !done(); ++frame) {
            Run()->Platform().RunAhead(100);
            Game()->RunOneFrame();
        }
    }

    // Frames of a fixed length on a held clock, for cases whose outcome depends on how long a
    // frame is; ReleaseClock gives the game the wall clock back.
    static void HoldClock() { Run()->Platform().Hold(); }
    static void ReleaseClock() { Run()->Platform().Release(); }
    static void RunSteppedFrame(uint32_t milliseconds) {
        Run()->Platform().RunAhead(milliseconds);
        Game()->RunOneFrame();
    }

    // For a case that left the park: loads it again for the cases after it.
    static bool ReloadPark() { return Run()->LoadPark(); }

    // The shared game, handed to a case that ends it; a suite after that case boots another.
    static std::unique_ptr<SampleGameRun> TakeGame() { return std::move(Run()); }

private:
    friend class SampleGameEnvironment;

    static std::unique_ptr<SampleGameRun>& Run() {
        static std::unique_ptr<SampleGameRun> run;
        return run;
    }
};

// Ends the shared game after the program's last case, before the program's own exit.
class SampleGameEnvironment final : public ::testing::Environment {
public:
    void TearDown() override { SampleGameSuite::Run().reset(); }
};

inline ::testing::Environment* const kSampleGameEnvironment =
    ::testing::AddGlobalTestEnvironment(new SampleGameEnvironment);
