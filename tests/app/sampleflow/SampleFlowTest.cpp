#include "../../ui/PlayerStartSupport.h"
#include "BootedAlbum.h"

#include "app/services/PlayTime.h"
#include "boot/progression/PhotoBoot.h"
#include "camera/PhotoCapture.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The player's session from the main menu's new park to its quit, walked with the messages the
// movies' buttons send, and the next start over the same saves.
namespace {

// Which screens, loads and menu states the walk has reached, the movies opened and the
// setting instances the screens were set up for.
class FlowHeard final : public KRUListener {
public:
    explicit FlowHeard(KRMessageManager* bus) : KRUListener(bus) {
        for (const int32_t type :
             {MsgType::ActivateMainMenu, MsgType::ActivateZooHubScreen,
              MsgType::ActivateFamilyHubScreen, MsgType::ActivateExhibitHubScreen,
              MsgType::ActivateTutorialHubScreen, MsgType::SettingFullyLoaded,
              MsgType::SettingDeactivated, MsgType::ExitApp, MsgType::UIStateTransition,
              MsgType::OpenGUI, MsgType::SetupGUIForSetting}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        ++counts[message->GetTypeId()];
        if (const auto* gui = dynamic_cast<KRGUIMessage*>(message)) {
            opened = gui->GetGUIName().CStr();
            return;
        }
        const KRPropertyMap* payload =
            message->IsPropertyMapMessage()
                ? static_cast<KRPropertyMapMessage*>(message)->GetPayload()
                : nullptr;
        if (payload == nullptr) {
            return;
        }
        if (message->GetTypeId() == MsgType::UIStateTransition) {
            const int32_t none = -1;
            state = *payload->GetValueOrDefault<int32_t>(StringToken("NextUIState"), &none);
        } else if (message->GetTypeId() == MsgType::SetupGUIForSetting) {
            const StringToken none;
            setUpFor =
                payload->GetValueOrDefault<StringToken>(StringToken("InstanceName"), &none)->CStr();
        }
    }
    int32_t Count(int32_t type) const {
        const auto found = counts.find(type);
        return found != counts.end() ? found->second : 0;
    }
    std::map<int32_t, int32_t> counts;
    int32_t state = -1;
    std::string opened;
    std::string setUpFor;
};

struct Zoo {
    uint32_t balance = 0;
    uint32_t hearts = 0;
    bool familyUnlocked = false;
    std::vector<uint32_t> animal;
    std::vector<uint32_t> elder;
    uint32_t elderHearts = 0;
    int32_t playTime = 0;
};

using booted_album::Photo;
using booted_album::ReadAlbum;

Zoo ReadZoo(GameBootstrap& game) {
    Zoo zoo;
    TokenEconomy* economy = game.GetTokenEconomy();
    zoo.balance = economy->GetTokenBalance();
    zoo.hearts = economy->GetCurrentSettingStats().GetHeartCounter().GetAccumulated();
    zoo.familyUnlocked = game.GetFamilyCatalog()
                             ->GetOrCreateFamilyTracker(StringToken("SampleFamily"))
                             ->IsUnlocked();
    zoo.animal = SampleEntityGUIDs(game, "SampleAnimal");
    zoo.elder = SampleEntityGUIDs(game, "SampleAnimalElder");
    zoo.playTime = game.GetPlayTime()->TotalPlayTime();
    SettingContent* content = game.GetSettingManager()->GetSettingContent();
    auto* entities =
        content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
    Entity* elder = entities != nullptr
                        ? entities->FindEntityByName(StringToken("SampleAnimalElder")).Get()
                        : nullptr;
    const uint32_t none = 0;
    zoo.elderHearts = elder != nullptr
                          ? *elder->GetValueOrDefault<uint32_t>(StringToken("HeartsTotal"), &none)
                          : 0u;
    return zoo;
}

class SampleFlow : public SampleGameTest {
protected:
    // A clock the case runs ahead, so that the park's twenty seconds pass in a few frames.
    SampleFlow() { SetPlatform(&m_clock); }
    ~SampleFlow() override { SetPlatform(&m_platform); }

    bool Start() {
        if (!m_config.Load()) {
            return false;
        }
        m_config.fastIntro = true;
        m_config.width = 160;
        m_config.height = 120;
        m_log = RecordingLog();
        m_game = std::make_unique<GameBootstrap>(m_commandLine, m_config, &m_log);
        if (!m_game->CreateApplication()) {
            return false;
        }
        DrawFrames(*m_game, false);
        m_heard = std::make_unique<FlowHeard>(m_game->GetMessageManager());
        m_game->GetApplication()->Start(m_config);
        m_game->RunOneFrame();
        return true;
    }
    void End() {
        m_heard.reset();
        m_game.reset();
    }

    // Posts the message as a movie's button sends it.
    void Press(const char* xml) {
        KRIntrusivePointer<KRMessage> message = player_start::MessageFromXml(xml);
        ASSERT_NE(message, nullptr) << xml;
        m_game->GetMessageManager()->Post(message.Get());
    }
    // Frames of a tenth of a second each until done says so, for two minutes at most.
    template <class Done>
    bool RunUntil(Done done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            m_clock.RunAhead(100);
            m_game->RunOneFrame();
        }
        return done();
    }
    // Until the count of the type reaches the number.
    bool RunUntilHeard(int32_t type, int32_t count) {
        return RunUntil([&] { return m_heard->Count(type) >= count; });
    }
    void RunSeconds(int32_t seconds) {
        for (int32_t frame = 0; frame < seconds * 10; ++frame) {
            m_clock.RunAhead(100);
            m_game->RunOneFrame();
        }
    }

    // New park (or the saved one) to the exhibit hub's play.
    void EnterPark() {
        const int32_t loads = m_heard->Count(MsgType::SettingFullyLoaded);
        Press("<Message type=\"MainMenuGUIAction\"><Property name=\"UIAction\" "
              "type=\"stringtoken\" val=\"ZooSelected\"/><Property name=\"IntValue\" "
              "type=\"int\" val=\"0\"/></Message>");
        ASSERT_TRUE(RunUntilHeard(MsgType::ActivateZooHubScreen, 1));
        Press("<Message type=\"ZooHubGUIAction\"><Property name=\"UIAction\" "
              "type=\"stringtoken\" val=\"AnimalFamilySelected\"/><Property "
              "name=\"AnimalFamily\" type=\"stringtoken\" val=\"SampleFamily\"/></Message>");
        Press("<Message type=\"ZooHubGUIAction\"><Property name=\"UIAction\" "
              "type=\"stringtoken\" val=\"RewardDismissed\"/></Message>");
        ASSERT_TRUE(RunUntilHeard(MsgType::ActivateFamilyHubScreen, 1));
        Press("<Message type=\"FamilyHubGUIAction\"><Property name=\"UIAction\" "
              "type=\"stringtoken\" val=\"exhibitClicked\"/></Message>");
        ASSERT_TRUE(RunUntilHeard(MsgType::ActivateExhibitHubScreen, 1));
        Press("<Message type=\"ExhibitHubGUIAction\"><Property name=\"UIAction\" "
              "type=\"stringtoken\" val=\"playClicked\"/></Message>");
        ASSERT_TRUE(RunUntilHeard(MsgType::SettingFullyLoaded, loads + 2));
    }

    SampleGamePlatform m_clock;
    TempFolder m_data;
    ScopedEnvironment m_dataHome{"XDG_DATA_HOME", m_data.Path().c_str()};
    StartupConfig m_config;
    CommandLine m_commandLine;
    RecordingLog m_log;
    std::unique_ptr<GameBootstrap> m_game;
    std::unique_ptr<FlowHeard> m_heard;
};

TEST_F(SampleFlow, TheNextStartFindsTheZooThePlayerLeftThroughTheMenus) {
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_log.With("user files: "), std::vector<std::string>{"no saved zoo"});
    EnterPark();
    if (HasFatalFailure()) {
        return;
    }
    // Twenty seconds in the park without the player earn nothing; then the animals' care
    // earns twenty hearts and their tokens.
    RunSeconds(20);
    const Zoo idle = ReadZoo(*m_game);
    EXPECT_EQ(idle.hearts, 0u);
    EXPECT_EQ(idle.balance, 0u);
    for (int32_t i = 0; i < 2; ++i) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("IntValue"), 10);
        KRPropertyMapMessage hearts(MsgType::EarnedHearts, payload.Get());
        m_game->GetMessageManager()->Send(&hearts);
    }
    RunSeconds(1);
    const Zoo played = ReadZoo(*m_game);
    EXPECT_GT(played.hearts, 0u);
    EXPECT_GT(played.balance, 0u);
    EXPECT_TRUE(played.familyUnlocked);
    ASSERT_EQ(played.animal.size(), 1u);
    ASSERT_EQ(played.elder.size(), 1u);
    // Two photographs with the camera tool's message (only their own frames are drawn); the
    // browser then labels the second and marks the first.
    for (int32_t shot = 0; shot < 2; ++shot) {
        KRIntrusivePointer<KRMessage> take(new IntMessage(MsgType::TakePhoto, 0));
        m_game->GetMessageManager()->Post(take.Get());
        DrawFrames(*m_game, true);
        m_game->RunOneFrame();
        DrawFrames(*m_game, false);
        // The photo screen's freeze frame ends, and the camera is ready again.
        KRIntrusivePointer<KRMessage> thawed(new KRMessage(MsgType::PhotoFreezeEnded));
        m_game->GetMessageManager()->Post(thawed.Get());
        RunSeconds(1);
    }
    Press("<Message type=\"PhotoAction\"><Property name=\"UIAction\" type=\"stringtoken\" "
          "val=\"SavePhotoLabel\"/><Property name=\"PhotoID\" type=\"int\" val=\"2\"/>"
          "<Property name=\"PhotoLabel\" type=\"stringtoken\" val=\"Meadow\"/></Message>");
    Press("<Message type=\"PhotoAction\"><Property name=\"UIAction\" type=\"stringtoken\" "
          "val=\"Favorite\"/><Property name=\"PhotoID\" type=\"int\" val=\"1\"/></Message>");
    RunSeconds(1);
    const std::vector<Photo> album{{1, u"", true}, {2, u"Meadow", false}};
    EXPECT_EQ(ReadAlbum(*m_game), album);
    // Pause; in its statistics the options, where the player picks the other language and
    // keeps it.
    Press("<Message type=\"ActivateExhibitPauseScreen\"/>");
    Press("<Message type=\"ShowExhibitStats\"/>");
    RunSeconds(1);
    Press("<Message type=\"StatsGUIAction\"><Property name=\"UIAction\" "
          "type=\"stringtoken\" val=\"OptionsClicked\"/></Message>");
    RunSeconds(1);
    Press("<Message type=\"LocaleSelected\" val=\"UK\"/>");
    Press("<Message type=\"CloseLanguageSelectionScreen\" val=\"true\"/>");
    Press("<Message type=\"StatsGUIAction\"><Property name=\"UIAction\" "
          "type=\"stringtoken\" val=\"backClicked\"/></Message>");
    RunSeconds(1);
    EXPECT_EQ(m_log.With("gui: ").size(), 1u);
    EXPECT_NE(m_log.With("gui: ").front().find("language US"), std::string::npos);
    EXPECT_EQ(m_heard->setUpFor, "SampleMeadow_Exhibit");

    // The pause menu's other ways out, each to its hub over the family's viewing pen, and from
    // there back into play in the park.
    const struct {
        const char* exit;
        int32_t activation;
        int32_t state;
        const char* movie;
        const char* back;
    } exits[] = {
        {"<Message type=\"ExitFromExhibit\"/>", MsgType::ActivateExhibitHubScreen, 16, "ExhibitHub",
         "<Message type=\"ExhibitHubGUIAction\"><Property name=\"UIAction\" "
         "type=\"stringtoken\" val=\"playClicked\"/></Message>"},
        {"<Message type=\"ExitToTutorialHub\"/>", MsgType::ActivateTutorialHubScreen, 31,
         "TutorialHub", "<Message type=\"TutorialHubExited\"/>"},
    };
    for (const auto& row : exits) {
        SCOPED_TRACE(row.exit);
        const int32_t shown = m_heard->Count(row.activation);
        Press("<Message type=\"ActivateExhibitPauseScreen\"/>");
        Press(row.exit);
        ASSERT_TRUE(RunUntilHeard(row.activation, shown + 1));
        EXPECT_EQ(m_heard->state, row.state);
        EXPECT_EQ(m_heard->opened, row.movie);
        EXPECT_EQ(m_heard->setUpFor, "UI_Animal_Viewing_Pen");
        const int32_t loads = m_heard->Count(MsgType::SettingFullyLoaded);
        Press(row.back);
        ASSERT_TRUE(RunUntilHeard(MsgType::SettingFullyLoaded, loads + 1));
        EXPECT_EQ(m_heard->state, 32);
        EXPECT_EQ(m_heard->setUpFor, "SampleMeadow_Exhibit");
        EXPECT_EQ(ReadZoo(*m_game).animal, played.animal);
    }

    // Leaving for the zoo hub, whose statistics lead back to it and whose back leads to the
    // main menu. The zoo as the park was left.
    const Zoo left = ReadZoo(*m_game);
    EXPECT_GE(left.hearts, played.hearts);
    const int32_t hubs = m_heard->Count(MsgType::ActivateZooHubScreen);
    Press("<Message type=\"ActivateExhibitPauseScreen\"/>");
    Press("<Message type=\"ExitToZooHub\"/>");
    ASSERT_TRUE(RunUntilHeard(MsgType::ActivateZooHubScreen, hubs + 1));
    EXPECT_EQ(m_heard->state, 3);
    Press("<Message type=\"ZooHubGUIAction\"><Property name=\"UIAction\" "
          "type=\"stringtoken\" val=\"statsClicked\"/></Message>");
    ASSERT_TRUE(RunUntil([&] { return m_heard->opened == "StatsScreen"; }));
    EXPECT_EQ(m_heard->state, 6);
    Press("<Message type=\"StatsGUIAction\"><Property name=\"UIAction\" "
          "type=\"stringtoken\" val=\"backClicked\"/></Message>");
    ASSERT_TRUE(RunUntilHeard(MsgType::ActivateZooHubScreen, hubs + 2));
    EXPECT_EQ(m_heard->state, 3);
    Press("<Message type=\"ZooHubGUIAction\"><Property name=\"UIAction\" "
          "type=\"stringtoken\" val=\"backClicked\"/></Message>");
    ASSERT_TRUE(RunUntilHeard(MsgType::ActivateMainMenu, 2));
    EXPECT_EQ(m_heard->state, 1);
    // The tokens as the zoo was left (leaving may still turn hearts into tokens).
    const uint32_t balance = m_game->GetTokenEconomy()->GetTokenBalance();
    EXPECT_GE(balance, left.balance);
    Press("<Message type=\"ExitApp\"/>");
    ASSERT_TRUE(RunUntilHeard(MsgType::ExitApp, 1));
    End();

    // The next start over the same saves.
    ASSERT_TRUE(Start());
    EXPECT_EQ(m_log.With("user files: "), std::vector<std::string>{"zoo in slot 0"});
    // The language the options kept is the interface's from the start.
    ASSERT_EQ(m_log.With("gui: ").size(), 1u);
    EXPECT_NE(m_log.With("gui: ").front().find("language UK"), std::string::npos)
        << m_log.With("gui: ").front();
    EnterPark();
    if (HasFatalFailure()) {
        return;
    }
    const Zoo found = ReadZoo(*m_game);
    EXPECT_EQ(found.hearts, left.hearts);
    EXPECT_EQ(found.balance, balance);
    EXPECT_TRUE(found.familyUnlocked);
    EXPECT_EQ(found.animal, left.animal);
    EXPECT_EQ(found.elderHearts, left.elderHearts);
    // The time played before, and what this run has added.
    EXPECT_GE(found.playTime, left.playTime);
    EXPECT_GT(left.playTime, 0);
    EXPECT_TRUE(SampleEntityGUIDs(*m_game, "UnNamed").empty());
    EXPECT_EQ(found.elder, left.elder);
    // The photographs as they were left, and every count of them agrees.
    EXPECT_EQ(ReadAlbum(*m_game), album);
    PhotoCapture* capture = m_game->GetPhotoCapture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->GetAlbumPhotoCount(0), 2);
    // The exhibit's album holds this visit's photographs: none yet.
    EXPECT_EQ(capture->GetAlbumPhotoCount(1), 0);
    EXPECT_EQ(m_game->GetParkPictures()->album.counter.GetCount(), 2u);
    End();
}

} // namespace
