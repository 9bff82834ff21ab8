#include "GameLogFailures.h"
#include "MovieInput.h"
#include "SampleGameTest.h"

#include "app/CommandLine.h"
#include "app/GameApplication.h"
#include "app/StartupConfig.h"
#include "boot/GameBootstrap.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "input/InputConfiguration.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/flash/MovieView.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "tests/support/RecordingLog.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "ui/IGuiManager.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// The player's way from the main menu through the hubs into the sample exhibit, its build
// mode and a finished challenge, in one booted game whose frames go undrawn.
namespace {

class MenuFlowGame : public SampleGameTest {};

// The movies opened and closed, the forced movie actions, the UI states moved to, the items
// built in slots and whether the park has loaded.
class FlowWatcher final : public KRUListener {
public:
    explicit FlowWatcher(KRMessageManager* manager) : KRUListener(manager) {
        for (int32_t type : {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::ForceGUIAction,
                             MsgType::SettingFullyLoaded, MsgType::PlayUISound,
                             MsgType::UIStateTransition, MsgType::BuildNextItemInSlot}) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::SettingFullyLoaded) {
            loaded = true;
        } else if (type == MsgType::PlayUISound) {
            sounds.emplace_back(static_cast<StringTokenMessage*>(message)->GetValue().CStr());
        } else if (type == MsgType::UIStateTransition || type == MsgType::BuildNextItemInSlot) {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            const int32_t none = -1;
            const uint32_t noGuid = 0;
            if (type == MsgType::UIStateTransition) {
                states.push_back(
                    *payload->GetValueOrDefault<int32_t>(StringToken("NextUIState"), &none));
            } else {
                built.push_back(
                    *payload->GetValueOrDefault<uint32_t>(StringToken("GUID"), &noGuid));
            }
        } else if (const auto* gui = dynamic_cast<KRGUIMessage*>(message)) {
            const std::string name = gui->GetGUIName().CStr();
            if (type == MsgType::OpenGUI) {
                opened.push_back(name);
                return;
            }
            if (type == MsgType::CloseGUI) {
                closed.push_back(name);
                return;
            }
            const KRPropertyMap* payload = gui->GetPayload();
            const StringToken none;
            if (payload != nullptr) {
                forced.push_back(
                    name + " " +
                    payload->GetValueOrDefault<StringToken>(StringToken("GUIActionToForce"), &none)
                        ->CStr());
            }
        }
    }
    bool Opened(const char* name) const {
        return std::find(opened.begin(), opened.end(), name) != opened.end();
    }
    bool Closed(const char* name) const {
        return std::find(closed.begin(), closed.end(), name) != closed.end();
    }
    bool loaded = false;
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    std::vector<std::string> forced;
    std::vector<std::string> sounds;
    std::vector<int32_t> states;
    std::vector<uint32_t> built;
};

void Send(KRMessageManager* bus, KRMessage* message) {
    KRIntrusivePointer<KRMessage> held(message);
    bus->Send(held.Get());
}

// A click in a movie, as its script sends it: a property-map message of the movie's own.
template <class Fill>
void Click(KRMessageManager* bus, int32_t type, Fill fill) {
    KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
    fill(*payload);
    KRIntrusivePointer<KRMessage> clicked(new KRPropertyMapMessage(type, payload.Get()));
    bus->Post(clicked.Get());
}

// The actions an exhibit hub's buttons send.
class ExhibitHubActions final : public KRUListener {
public:
    explicit ExhibitHubActions(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::ExhibitHubGUIAction, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const StringToken none;
        heard.emplace_back(
            payload->GetValueOrDefault<StringToken>(StringToken("UIAction"), &none)->CStr());
    }
    std::vector<std::string> heard;
};

void ChooseTool(KRMessageManager* bus, const char* tool) {
    Click(bus, MsgType::ToolWellCursorClicked, [tool](KRPropertyMap& choice) {
        KRPropertyMap::SetInt(choice, StringToken("PlayerID"), 0);
        KRPropertyMap::SetStringToken(choice, StringToken("ToolID"), StringToken(tool));
    });
}

TEST_F(MenuFlowGame, TheMainMenuLeadsThroughTheHubsIntoTheExhibitItsPlaysetsAndTheTally) {
    StartupConfig config;
    ASSERT_TRUE(config.Load());
    config.fastIntro = true;
    config.width = 160;
    config.height = 120;
    CommandLine commandLine;
    RecordingLog log;
    GameBootstrap bootstrap(commandLine, config, &log);
    ASSERT_TRUE(bootstrap.CreateApplication());
    KRMessageManager* bus = bootstrap.GetMessageManager();
    FlowWatcher watcher(bus);
    // Picks the park, the sample family (dismissing its reward), the family hub's exhibit and
    // the exhibit hub's play, as the movies' buttons do.
    SampleParkChooser player(bus);
    DrawFrames(bootstrap, false);
    bootstrap.GetApplication()->Start(config);
    const auto started = std::chrono::steady_clock::now();
    while (!player.InPark() &&
           std::chrono::steady_clock::now() - started < std::chrono::minutes(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bootstrap.RunOneFrame();
    }
    ASSERT_TRUE(player.InPark());
    bootstrap.RunOneFrame();
    // Main menu, zoo hub, the family's reward and its entry, the family hub's exhibit, the
    // exhibit hub's play, the tutorial's check (seen or not, on into the exhibit).
    EXPECT_EQ(watcher.states, (std::vector<int32_t>{2, 2, 15, 16, 30, 32}));
    for (const char* name : {"MainMenu", "ZooHub", "FamilyHub", "ExhibitHub"}) {
        EXPECT_TRUE(watcher.Opened(name)) << name;
        EXPECT_TRUE(watcher.Closed(name)) << name;
    }
    EXPECT_FALSE(watcher.Opened("TutorialHub"));
    // The chosen family became the animal editor's.
    ASSERT_NE(bootstrap.GetAnimalEditor(), nullptr);
    EXPECT_EQ(bootstrap.GetAnimalEditor()->session.GetFamily(), StringToken("SampleFamily"));
    // The family's viewing pen behind the hubs, then the exhibit, each loaded by the transition
    // once its start data (the instance) has arrived.
    EXPECT_EQ(log.With("story TransitionToEnclosureExhibitView enters state "),
              (std::vector<std::string>{"1", "3", "2", "1", "3", "2"}));
    EXPECT_EQ(log.With("setting change to "),
              (std::vector<std::string>{"Settings/Sample/SamplePen.xml",
                                        "Settings/Sample/SampleSetting.xml"}));
    EXPECT_EQ(log.With("story PlayStory enters state "), std::vector<std::string>{"1"});
    // The hubs and the playset panels have what they need.
    EXPECT_TRUE(log.With("setting services: playset objects").empty());
    EXPECT_EQ(log.With("GUIScreenRegistry "), std::vector<std::string>{"43 of 53 members"});

    // The tool well's shovel enters build mode, which puts the hut's button over the plinth and
    // keeps it there.
    watcher.forced.clear();
    ChooseTool(bus, "Shovel");
    bootstrap.RunOneFrame();
    bootstrap.RunOneFrame();
    EXPECT_TRUE(watcher.Opened("PlaysetSelection"));
    ASSERT_GE(watcher.forced.size(), 3u);
    EXPECT_EQ(watcher.forced[0], "PlaysetSelection showPlaysetButton");
    EXPECT_EQ(watcher.forced[1], "PlaysetSelection updateLocation");
    EXPECT_EQ(watcher.forced.back(), "PlaysetSelection updateLocation");
    GUILayout* panel = bootstrap.GetGuiManager()->FindMovie(StringToken("PlaysetSelection"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->IsOpen());
    // Its button, clicked with tokens enough, buys the hut and builds it on the plinth.
    Send(bus, new IntMessage(MsgType::EarnedTokens, 100));
    const uint32_t before = bootstrap.GetTokenEconomy()->GetTokenBalance();
    const size_t builtBefore = watcher.built.size();
    Click(bus, MsgType::PlaysetButtonClicked, [](KRPropertyMap& click) {
        KRPropertyMap::SetUnsignedIntValue(click, StringToken("PlaysetID"), 0);
        KRPropertyMap::SetInt(click, StringToken("PlayerID"), 0);
    });
    bootstrap.RunOneFrame();
    ASSERT_EQ(watcher.built.size(), builtBefore + 1);
    EXPECT_NE(watcher.built.back(), 0u);
    EXPECT_LT(bootstrap.GetTokenEconomy()->GetTokenBalance(), before);
    // The hand leaves build mode, and the panel goes.
    ChooseTool(bus, "Hand");
    bootstrap.RunOneFrame();
    bootstrap.RunOneFrame();
    EXPECT_FALSE(panel->IsOpen());

    // Every screen of the flow has its movie in the sample data.
    for (const int32_t type : {MsgType::ActivateFamilyHubScreen, MsgType::ActivateExhibitHubScreen,
                               MsgType::ActivateAnimalGalleryScreen,
                               MsgType::ActivateTutorialHubScreen, MsgType::ActivatePhotoGallery}) {
        Send(bus, new KRMessage(type));
    }
    Send(bus, new KRPropertyMapMessage(MsgType::ActivateMagicMomentScreen));
    bootstrap.RunOneFrame();
    for (const char* name : {"FamilyHub", "ExhibitHub", "AnimalGallery", "TutorialHub",
                             "PhotoBrowser", "MagicMoments"}) {
        GUILayout* movie = bootstrap.GetGuiManager()->FindMovie(StringToken(name));
        ASSERT_NE(movie, nullptr) << name;
        EXPECT_TRUE(movie->IsOpen()) << name;
    }
    GuiManager* gui = bootstrap.GetGuiManager();
    // The family hub's header shows the token balance (the sample's ranks have no titles).
    const std::string balance = std::to_string(bootstrap.GetTokenEconomy()->GetTokenBalance());
    EXPECT_EQ(movie_input::Text(gui, "FamilyHub", "_root.tokens"), "{id:UI_TOKENS} " + balance);
    // The exhibit hub shows the animal in each slot and the selected slot's; clicking the
    // second slot shows its animal, and the first again.
    EXPECT_EQ(movie_input::Text(gui, "ExhibitHub", "_root.slot0.up.label"), "Pip");
    EXPECT_EQ(movie_input::Text(gui, "ExhibitHub", "_root.slot1.up.label"), "Bramble");
    EXPECT_EQ(movie_input::Text(gui, "ExhibitHub", "_root.animal").rfind("Pip", 0), 0u);
    EXPECT_TRUE(movie_input::Shown(gui, "ExhibitHub", "_root.info"));
    ExhibitHubActions actions(bus);
    EXPECT_TRUE(movie_input::Click(gui, "ExhibitHub", 320.0f, 120.0f));
    bootstrap.RunOneFrame();
    EXPECT_EQ(movie_input::Text(gui, "ExhibitHub", "_root.animal").rfind("Bramble", 0), 0u);
    EXPECT_TRUE(movie_input::Click(gui, "ExhibitHub", 150.0f, 120.0f));
    bootstrap.RunOneFrame();
    EXPECT_EQ(movie_input::Text(gui, "ExhibitHub", "_root.animal").rfind("Pip", 0), 0u);
    actions.heard.clear();
    // The exhibit hub's buttons, clicked, send their actions (in play none leads anywhere).
    EXPECT_TRUE(movie_input::Click(bootstrap.GetGuiManager(), "ExhibitHub", 365.0f, 200.0f));
    EXPECT_TRUE(movie_input::Click(bootstrap.GetGuiManager(), "ExhibitHub", 415.0f, 320.0f));
    bootstrap.RunOneFrame();
    EXPECT_EQ(actions.heard, (std::vector<std::string>{"removeClicked", "playClicked"}));

    // A finished challenge opens the tally and plays its result.
    KRIntrusivePointer<KRPropertyMap> start(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*start, StringToken("StateID"), StringToken("MenuFlowRace"));
    Send(bus, new KRPropertyMapMessage(MsgType::StartChallengeTask, start.Get()));
    Send(bus, new KRMessage(MsgType::ChallengeResultsTransitionFinished));
    bootstrap.RunOneFrame();
    EXPECT_TRUE(watcher.Opened("TallyScreen"));
    ASSERT_FALSE(watcher.sounds.empty());
    EXPECT_EQ(watcher.sounds.back().rfind("Play_UI_Challenge_", 0), 0u) << watcher.sounds.back();

    // Left and entered again, as the hubs' Play does, the exhibit saved its animals and spawns
    // them from its store: each once, as itself (its GUID and its own state), nothing twice.
    const std::vector<uint32_t> animal = SampleEntityGUIDs(bootstrap, "SampleAnimal");
    const std::vector<uint32_t> elderGuid = SampleEntityGUIDs(bootstrap, "SampleAnimalElder");
    ASSERT_EQ(animal.size(), 1u);
    ASSERT_EQ(elderGuid.size(), 1u);
    for (int32_t entry = 0; entry < 2; ++entry) {
        ASSERT_TRUE(LoadSampleSetting(bootstrap)) << entry;
        DrawFrames(bootstrap, false);
        EXPECT_EQ(SampleEntityGUIDs(bootstrap, "SampleAnimal"), animal) << entry;
        EXPECT_EQ(SampleEntityGUIDs(bootstrap, "SampleAnimalElder"), elderGuid) << entry;
        for (const char* name : {"SampleCrate", "SampleToy", "SampleFloat"}) {
            EXPECT_EQ(SampleEntityGUIDs(bootstrap, name).size(), 1u) << name << " " << entry;
        }
        EXPECT_TRUE(SampleEntityGUIDs(bootstrap, "UnNamed").empty()) << entry;
    }
    auto* entities = dynamic_cast<EntityManager*>(
        bootstrap.GetSettingManager()->GetSettingContent()->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    Entity* elder = entities->FindEntityByName(StringToken("SampleAnimalElder")).Get();
    ASSERT_NE(elder, nullptr);
    const uint32_t noCount = 0;
    EXPECT_EQ(*elder->GetValueOrDefault<uint32_t>(StringToken("HeartsTotal"), &noCount), 12u);
    EXPECT_EQ(*elder->GetValueOrDefault<uint32_t>(StringToken("SlotIndex"), &noCount), 1u);
    EXPECT_EQ(*elder->GetValueOrDefault<uint32_t>(StringToken("PersonalityNeeds"), &noCount), 2u);
    const float noScale = 0.0f;
    EXPECT_FLOAT_EQ(*elder->GetValueOrDefault<float>(StringToken("EntityScale"), &noScale), 1.5f);

    // The window closed in the park: the game leaves the park as the pause menu's way out does,
    // saves the zoo, and only then ends.
    const size_t changes = log.With("setting change to ").size();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID =
        bootstrap.GetInputConfiguration()->GetWindow()->GetPlatformWindow()->GetOsWindow().GetId();
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    GameApplication* application = bootstrap.GetApplication();
    application->RunPass();
    EXPECT_FALSE(application->IsQuitRequested());
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!application->IsQuitRequested() && std::chrono::steady_clock::now() < giveUp) {
        application->RunPass();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(application->IsQuitRequested());
    const std::vector<std::string> after = log.With("setting change to ");
    ASSERT_EQ(after.size(), changes + 1);
    EXPECT_EQ(after.back(), "Environments/Amv_VS/Data/VSStartupSetting.xml");
    EXPECT_EQ(log.With("quit: "), (std::vector<std::string>{"leaving the park first",
                                                            "the zoo saved before the game ends"}));
    // Nothing on the way went wrong that the player did not do.
    EXPECT_EQ(game_log::Failures(log.lines), std::vector<std::string>());
}

} // namespace
