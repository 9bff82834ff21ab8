// The pause menu's ways in the booted sample game, taken by clicks on the movies' controls: the
// awards and their views, the tutorial hub and back into the exhibit, and the exhibit hub. Every
// button clicked is heard on the loopback sound device.
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "GameLogFailures.h"
#include "MovieInput.h"
#include "app/GameApplication.h"
#include "app/services/TokenConstants.h"
#include "audio/SoundEmitterManager.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageTypeRegistry.h"
#include "platform/flash/MovieView.h"
#include "platform/sound/Engine.h"
#include "progression/economy/TokenEconomy.h"
#include "ui/GUIMovie.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the walk watches: the movies opened and closed, the UI states moved to, the settings
// loaded and the interface sounds asked for.
class Watcher final : public KRUListener {
public:
    explicit Watcher(KRMessageManager* manager) : KRUListener(manager) {
        for (int32_t type : {MsgType::OpenGUI, MsgType::CloseGUI, MsgType::SettingFullyLoaded,
                             MsgType::UIStateTransition, MsgType::GUIActionSoundResponse}) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        const int32_t type = message->GetTypeId();
        if (type == MsgType::SettingFullyLoaded) {
            ++loads;
            return;
        }
        if (type == MsgType::UIStateTransition || type == MsgType::GUIActionSoundResponse) {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            if (type == MsgType::UIStateTransition) {
                const int32_t none = -1;
                states.push_back(
                    *payload->GetValueOrDefault<int32_t>(StringToken("NextUIState"), &none));
            } else {
                StringToken action;
                KRPropertyMap::GetStringToken(*payload, StringToken("GUISoundAction"), action);
                sounds.emplace_back(action.CStr());
            }
            return;
        }
        if (const auto* gui = dynamic_cast<KRGUIMessage*>(message)) {
            (type == MsgType::OpenGUI ? opened : closed).emplace_back(gui->GetGUIName().CStr());
        }
    }
    int32_t loads = 0;
    std::vector<std::string> opened;
    std::vector<std::string> closed;
    std::vector<int32_t> states;
    std::vector<std::string> sounds;
};

// The player's way into the sample exhibit: the main menu and the hubs, walked by the player's
// choices, from the application's start until the park is entered.
bool WalkIntoThePark(GameBootstrap& game, const StartupConfig& config) {
    SampleParkChooser player(game.GetMessageManager());
    DrawFrames(game, false);
    game.GetApplication()->Start(config);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!player.InPark() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        game.RunOneFrame();
    }
    return player.InPark();
}

// The energy of a tenth of a second of what the loopback device plays.
double HeardEnergy(amv::sound::Engine& engine) {
    std::vector<float> samples(2 * 4800, 0.0f);
    if (engine.RenderSamples(samples.data(), 4800) != 4800u) {
        return 0.0;
    }
    double energy = 0.0;
    for (const float sample : samples) {
        energy += static_cast<double>(sample) * sample;
    }
    return energy;
}

class PauseWays : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!Run()) {
            Run() = std::make_unique<SampleGameRun>(WalkIntoThePark);
        }
    }
    static void TearDownTestSuite() { Run().reset(); }

    void SetUp() override {
        ASSERT_NE(Game(), nullptr) << "the game did not reach the exhibit through the menu";
        m_watcher = std::make_unique<Watcher>(Game()->GetMessageManager());
        m_sound = dynamic_cast<WwiseSoundSystem*>(Game()->GetSoundSystem());
        ASSERT_NE(m_sound, nullptr);
        ASSERT_EQ(m_sound->GetEngine()->Output(), amv::sound::OutputKind::Loopback);
    }
    void TearDown() override {
        m_watcher.reset();
        // The movies' scripts ran without an error, and nothing else on the way went wrong that
        // the player did not do.
        EXPECT_EQ(game_log::Failures(Run()->Log().lines), std::vector<std::string>());
    }

    static GameBootstrap* Game() { return Run() ? Run()->Game() : nullptr; }
    static GuiManager* Gui() { return Game()->GetGuiManager(); }
    static bool IsOpen(const char* movie) {
        GUILayout* layout = Gui()->FindMovie(StringToken(movie));
        return layout != nullptr && layout->IsOpen();
    }
    static void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            Game()->RunOneFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Frames of a tenth of a second each, as many as the seconds take.
    static void GameSeconds(float seconds) {
        for (int32_t frame = 0; frame < static_cast<int32_t>(seconds * 10.0f); ++frame) {
            Run()->Platform().RunAhead(100);
            Game()->RunOneFrame();
        }
    }
    // Runs frames until done says so, for two minutes at most; false when it never did.
    template <class Done>
    static bool FramesUntil(Done done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            Frames(1);
        }
        return done();
    }

    // The player clicks a point of a movie: the click is taken, the frame after delivers what
    // its button sent, and its interface sound is heard over the silence before it.
    void Click(const char* movie, float x, float y) {
        SCOPED_TRACE(std::string(movie) + " at " + std::to_string(x) + ", " + std::to_string(y));
        amv::sound::Engine& engine = *m_sound->GetEngine();
        // The park's lasting sounds off (a setting loaded since starts its own), the music
        // muted and what still plays stopped: the click is all there is to hear.
        for (const auto& [groupName, group] : Game()->GetSoundEmitters()->GetGroups()) {
            for (const auto& [name, emitter] : group) {
                if (emitter->IsActive() && !emitter->IsOneTime()) {
                    emitter->SetActive(false);
                }
            }
        }
        m_sound->MuteMusic(true);
        m_sound->StopAll();
        for (int32_t block = 0; block < 4; ++block) {
            HeardEnergy(engine);
        }
        const double before = HeardEnergy(engine);
        const size_t asked = m_watcher->sounds.size();
        ASSERT_TRUE(movie_input::Click(Gui(), movie, x, y));
        Frames(1);
        EXPECT_EQ(m_watcher->sounds.size(), asked + 1) << "no interface sound was asked for";
        engine.RenderAudio();
        const double after = HeardEnergy(engine);
        EXPECT_GT(after, 1.0) << "the click is not heard";
        EXPECT_GT(after, 10.0 * before) << before << " " << after;
        m_sound->MuteMusic(false);
    }
    std::string Text(const char* movie, const char* path) {
        return movie_input::Text(Gui(), movie, path);
    }

    void OpenPauseMenu() {
        ASSERT_FALSE(IsOpen("ExhibitPauseScreen"));
        Click("ToolWellPanel", 597.0f, 428.0f); // its Pause
        ASSERT_TRUE(IsOpen("ExhibitPauseScreen"));
    }

    std::unique_ptr<Watcher> m_watcher;
    WwiseSoundSystem* m_sound = nullptr;

private:
    static std::unique_ptr<SampleGameRun>& Run() {
        static std::unique_ptr<SampleGameRun> run;
        return run;
    }
};

constexpr const char* kAwards = "AchievementBrowserScreen";

TEST_F(PauseWays, TheAwardsViewsAreReachedByTheirControlsAndEachIsLeft) {
    OpenPauseMenu();
    // The menu's header: the keeper's rank in the exhibit and the token balance.
    EXPECT_NE(Text("ExhibitPauseScreen", "_root.rank"), "");
    EXPECT_EQ(Text("ExhibitPauseScreen", "_root.tokens").rfind("{id:UI_TOKENS} ", 0), 0u);
    Click("ExhibitPauseScreen", 320.0f, 164.0f); // Awards
    ASSERT_TRUE(IsOpen(kAwards));
    EXPECT_EQ(Text(kAwards, "_root.tokens"), Text("ExhibitPauseScreen", "_root.tokens"));
    // The exhibit's family's awards: the sample's one, not yet earned, with its progress.
    EXPECT_EQ(Text(kAwards, "_root.category"), "{id:SAMPLE_ANIMAL_AWARDS}");
    EXPECT_EQ(Text(kAwards, "_root.count"), "0 / 1");
    EXPECT_EQ(Text(kAwards, "_root.row1.up.label"), "{id:ACH_20HEARTS_TITLE}");
    EXPECT_EQ(Text(kAwards, "_root.row1.up.status").back(), '%');
    EXPECT_FALSE(movie_input::Shown(Gui(), kAwards, "_root.row2"));

    // The filters: recent completions hold nothing yet; those worth stars, those by their
    // unlocks and all hold the one.
    struct Filter {
        float x;
        bool listed;
    } filters[] = {{200.0f, false}, {310.0f, true}, {420.0f, true}, {90.0f, true}};
    for (const Filter& filter : filters) {
        Click(kAwards, filter.x, 113.0f);
        EXPECT_EQ(movie_input::Shown(Gui(), kAwards, "_root.row1"), filter.listed) << filter.x;
        EXPECT_EQ(movie_input::Shown(Gui(), kAwards, "_root.empty"), !filter.listed) << filter.x;
    }

    // The award's detail: its text, progress and the unlock it releases.
    Click(kAwards, 320.0f, 150.0f);
    EXPECT_TRUE(movie_input::Shown(Gui(), kAwards, "_root.detail"));
    EXPECT_FALSE(movie_input::Shown(Gui(), kAwards, "_root.row1"));
    EXPECT_EQ(Text(kAwards, "_root.detail.title"), "{id:ACH_20HEARTS_TITLE}");
    EXPECT_EQ(Text(kAwards, "_root.detail.description"), "{id:ACH_20HEARTS_DESC}");
    // It gives no tokens, and says nothing of them.
    EXPECT_EQ(Text(kAwards, "_root.detail.reward"), "");
    EXPECT_EQ(Text(kAwards, "_root.detail.unlocks"),
              "{id:TO_TOTAL_UNLOCKS}: {id:SAMPLE_GOLDEN_BALL}");
    EXPECT_EQ(Text(kAwards, "_root.page"), "1 / 1");
    Frames(1);
    EXPECT_EQ(movie_input::ShownText(Gui(), kAwards, "_root.detail.unlocks"),
              "Unlocks: Golden ball");
    // Its arrows step through the list, which wraps at one award.
    Click(kAwards, 550.0f, 375.0f);
    EXPECT_EQ(Text(kAwards, "_root.detail.title"), "{id:ACH_20HEARTS_TITLE}");
    // A step the game takes draws at once: it sends the next detail and no updateUI.
    {
        using amv::flash::Value;
        const Value detail[] = {Value::String(""),     Value::String("Second award"),
                                Value::String(""),     Value::String("Its text"),
                                Value::Number(5),      Value::Boolean(true),
                                Value::Boolean(false), Value::Number(1),
                                Value::Number(2),      Value::Number(2),
                                Value::Boolean(false)};
        movie_input::ViewOf(Gui(), kAwards)->Invoke("flushUnlockData", nullptr, 0);
        movie_input::ViewOf(Gui(), kAwards)->Invoke("loadAchievementGalleryDetail", detail, 11);
        EXPECT_EQ(Text(kAwards, "_root.detail.title"), "Second award");
        EXPECT_EQ(Text(kAwards, "_root.detail.state"), "{id:UI_AWARDS_EARNED}");
        EXPECT_EQ(Text(kAwards, "_root.detail.reward"), "{id:UI_AWARD_REWARD} 5");
        EXPECT_EQ(Text(kAwards, "_root.detail.unlocks"), "");
        EXPECT_EQ(Text(kAwards, "_root.page"), "2 / 2");
    }

    // Back climbs: the list, then the categories (the zoo's, then the family's)...
    Click(kAwards, 320.0f, 430.0f);
    EXPECT_TRUE(movie_input::Shown(Gui(), kAwards, "_root.row1"));
    EXPECT_FALSE(movie_input::Shown(Gui(), kAwards, "_root.detail"));
    Click(kAwards, 540.0f, 113.0f); // Categories
    EXPECT_EQ(Text(kAwards, "_root.row1.up.label"), "{id:AC_ZOO_AWARDS_TITLE}");
    EXPECT_EQ(Text(kAwards, "_root.row1.up.status"), "0 / 1");
    EXPECT_EQ(Text(kAwards, "_root.row2.up.label"), "{id:SAMPLE_ANIMAL_NAME}");
    EXPECT_FALSE(movie_input::Shown(Gui(), kAwards, "_root.filter0"));
    // ... a category chosen lists its awards under its own title ...
    Click(kAwards, 320.0f, 150.0f);
    EXPECT_EQ(Text(kAwards, "_root.category"), "{id:AC_ZOO_AWARDS_TITLE}");
    EXPECT_EQ(Text(kAwards, "_root.row1.up.label"), "{id:ACH_20HEARTS_TITLE}");
    // ... and from the categories back leaves, into the pause menu it was opened from.
    Click(kAwards, 320.0f, 430.0f);
    Click(kAwards, 320.0f, 430.0f);
    Frames(2);
    EXPECT_FALSE(IsOpen(kAwards));
    EXPECT_TRUE(IsOpen("ExhibitPauseScreen"));
    Click("ExhibitPauseScreen", 320.0f, 398.0f); // Resume
    Frames(2);
    EXPECT_FALSE(IsOpen("ExhibitPauseScreen"));
    // The buttons that leave a panel close it; the others click.
    const std::vector<std::string>& sounds = m_watcher->sounds;
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "PanelClose"), 4);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "ButtonClick"),
              static_cast<long>(sounds.size()) - 4);
}

// A list longer than its page: the game's feed gives nine awards; the arrows turn the pages
// and wrap, and each award of the last page is shown.
TEST_F(PauseWays, TheAwardsListTurnsItsPagesToItsLastAward) {
    OpenPauseMenu();
    Click("ExhibitPauseScreen", 320.0f, 164.0f);
    ASSERT_TRUE(IsOpen(kAwards));
    amv::flash::MovieView* view = movie_input::ViewOf(Gui(), kAwards);
    ASSERT_NE(view, nullptr);
    for (int32_t i = 1; i <= 9; ++i) {
        const amv::flash::Value item[] = {amv::flash::Value::String("Award " + std::to_string(i)),
                                          amv::flash::Value::String(""),
                                          amv::flash::Value::String("Award" + std::to_string(i)),
                                          amv::flash::Value::Boolean(i == 9),
                                          amv::flash::Value::Number(0.25),
                                          amv::flash::Value::Number(i)};
        view->Invoke("addAchievementItem", item, 6);
    }
    view->Invoke("updateUI", nullptr, 0);
    EXPECT_EQ(Text(kAwards, "_root.page"), "1 / 2");
    EXPECT_EQ(Text(kAwards, "_root.row6.up.label"), "Award 6");
    EXPECT_EQ(Text(kAwards, "_root.row6.up.status"), "25%   {id:UI_AWARD_REWARD} 6");
    Click(kAwards, 550.0f, 375.0f);
    EXPECT_EQ(Text(kAwards, "_root.page"), "2 / 2");
    EXPECT_EQ(Text(kAwards, "_root.row1.up.label"), "Award 7");
    EXPECT_EQ(Text(kAwards, "_root.row3.up.label"), "Award 9");
    EXPECT_EQ(Text(kAwards, "_root.row3.up.status"),
              "{id:UI_AWARDS_EARNED}   {id:UI_AWARD_REWARD} 9");
    EXPECT_FALSE(movie_input::Shown(Gui(), kAwards, "_root.row4"));
    Click(kAwards, 550.0f, 375.0f);
    EXPECT_EQ(Text(kAwards, "_root.page"), "1 / 2");
    Click(kAwards, 90.0f, 375.0f);
    EXPECT_EQ(Text(kAwards, "_root.row2.up.label"), "Award 8");
    // Back from the list shows the categories; back again leaves.
    Click(kAwards, 320.0f, 430.0f);
    Click(kAwards, 320.0f, 430.0f);
    Frames(2);
    EXPECT_FALSE(IsOpen(kAwards));
    Click("ExhibitPauseScreen", 320.0f, 398.0f);
    Frames(2);
}

// An exhibit with more slots than the menu's row of cards: the arrows page through them all.
TEST_F(PauseWays, ThePauseMenusSlotCardsReachEverySlot) {
    OpenPauseMenu();
    amv::flash::MovieView* view = movie_input::ViewOf(Gui(), "ExhibitPauseScreen");
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(movie_input::Shown(Gui(), "ExhibitPauseScreen", "_root.cardsNext"));
    for (int32_t i = 1; i <= 6; ++i) {
        const amv::flash::Value slot[] = {amv::flash::Value::String("Slot " + std::to_string(i))};
        view->Invoke("addEmptySlot", slot, 1);
    }
    view->Invoke("updateUI", nullptr, 0);
    EXPECT_EQ(Text("ExhibitPauseScreen", "_root.cardsPage"), "1 / 2");
    EXPECT_EQ(Text("ExhibitPauseScreen", "_root.card4"), "Slot 4");
    Click("ExhibitPauseScreen", 606.0f, 444.0f);
    EXPECT_EQ(Text("ExhibitPauseScreen", "_root.cardsPage"), "2 / 2");
    EXPECT_EQ(Text("ExhibitPauseScreen", "_root.card1"), "Slot 5");
    EXPECT_EQ(Text("ExhibitPauseScreen", "_root.card2"), "Slot 6");
    EXPECT_FALSE(movie_input::Shown(Gui(), "ExhibitPauseScreen", "_root.card3"));
    Click("ExhibitPauseScreen", 34.0f, 444.0f);
    EXPECT_EQ(Text("ExhibitPauseScreen", "_root.card1"), "Slot 1");
    Click("ExhibitPauseScreen", 320.0f, 398.0f);
    Frames(2);
    EXPECT_FALSE(IsOpen("ExhibitPauseScreen"));
}

// The pause menu's tutorial: the hub opens in the family's viewing pen with its slides, which
// its arrows turn; its back leads into the exhibit again.
TEST_F(PauseWays, TheTutorialHubShowsItsSlidesAndLeadsBackIntoTheExhibit) {
    auto welcomed = [] {
        return IsOpen("TextPopUp") &&
               movie_input::Text(Gui(), "TextPopUp", "_root.dialog.message") ==
                   "{id:UI_SAMPLE_WELCOME}";
    };
    // The welcome of the park's first entry, and any pop-up after it, shown and gone by.
    ASSERT_TRUE(FramesUntil([] {
        auto* popUps = dynamic_cast<GUIMovie*>(Gui()->FindMovie(StringToken("TextPopUp")));
        return popUps == nullptr || !popUps->IsOpen() || popUps->GetView() == nullptr ||
               !popUps->GetView()->GetVariable("ticking").GetBool();
    }));
    OpenPauseMenu();
    const int32_t loads = m_watcher->loads;
    // The hub's ">" lies where the menu's stage point (550, 375) does: both fill the stage.
    float arrowX = 0.0f;
    float arrowY = 0.0f;
    amv::flash::MovieView* menu = movie_input::ViewOf(Gui(), "ExhibitPauseScreen");
    ASSERT_NE(menu, nullptr);
    movie_input::StageToScreen(*menu, 550.0f, 375.0f, arrowX, arrowY);
    Click("ExhibitPauseScreen", 397.0f, 348.0f); // Tutorial
    // The player's mouse goes to the ">" while the pen loads and waits there; the button is
    // pressed in the frame the hub shows, through the window, without another move.
    SampleMouse mouse(*Game()->GetInputConfiguration());
    mouse.Refocus();
    mouse.MoveTo(arrowX, arrowY);
    ASSERT_TRUE(FramesUntil([] { return IsOpen("TutorialHub"); }));
    EXPECT_FALSE(IsOpen("ExhibitPauseScreen"));
    EXPECT_EQ(m_watcher->loads, loads + 1); // the viewing pen
    ASSERT_FALSE(m_watcher->states.empty());
    EXPECT_EQ(m_watcher->states.front(), 31); // "TutorialHubAdult"
    EXPECT_EQ(Text("TutorialHub", "_root.page"), "1 / 3");
    // The first visit plays the slides as a show: the player, who has only just seen the hub
    // after the loading, reads the first slide and finds the arrows before it moves on.
    GameSeconds(6.0f);
    EXPECT_EQ(Text("TutorialHub", "_root.page"), "1 / 3");
    mouse.Refocus();
    mouse.Press();
    Game()->RunOneFrame();
    mouse.Release();
    Frames(2);
    EXPECT_EQ(Text("TutorialHub", "_root.page"), "2 / 3");
    // The page the player turned to stays: the show is over.
    GameSeconds(30.0f);
    EXPECT_EQ(Text("TutorialHub", "_root.page"), "2 / 3");
    // The slide on tokens says how hearts give them: an earning of the economy's count at once.
    {
        const TokenConstants* constants = Game()->GetTokenEconomy()->GetConstants();
        ASSERT_NE(constants, nullptr);
        const std::string shown = movie_input::ShownText(Gui(), "TutorialHub", "_root.slide");
        EXPECT_NE(shown.find(std::to_string(constants->GetHeartDeltaForTokenAward()) + " hearts"),
                  std::string::npos)
            << shown;
    }
    struct Turn {
        float x;
        const char* slide;
        const char* page;
    } turns[] = {{550.0f, "{id:UI_TUTORIAL_SLIDE_3}", "3 / 3"},
                 {550.0f, "{id:UI_TUTORIAL_SLIDE_1}", "1 / 3"},
                 {90.0f, "{id:UI_TUTORIAL_SLIDE_3}", "3 / 3"}};
    for (const Turn& turn : turns) {
        Click("TutorialHub", turn.x, 375.0f);
        EXPECT_EQ(Text("TutorialHub", "_root.slide"), turn.slide);
        EXPECT_EQ(Text("TutorialHub", "_root.page"), turn.page);
    }
    // The show was taken over: the page stays where the arrows left it.
    Frames(10);
    EXPECT_EQ(Text("TutorialHub", "_root.page"), "3 / 3");
    Click("TutorialHub", 320.0f, 430.0f); // Back
    ASSERT_TRUE(FramesUntil([this, loads] { return m_watcher->loads == loads + 2; }));
    Frames(2);
    EXPECT_FALSE(IsOpen("TutorialHub"));
    EXPECT_EQ(m_watcher->states.back(), 32); // "ExhibitPlayAdult"
    EXPECT_TRUE(IsOpen("ToolWellPanel"));
    // The park's welcome was given at its first entry: coming back, it is not given again (it
    // would show a second after the entry).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    bool again = false;
    while (!again && std::chrono::steady_clock::now() < until) {
        Frames(1);
        again = welcomed();
    }
    EXPECT_FALSE(again);
}

// The pause menu's exhibit hub: the exhibit is left for the family's viewing pen, where its
// exhibit hub opens. Last: the game stays in the pen.
TEST_F(PauseWays, TheExhibitHubButtonLeavesForTheExhibitHub) {
    OpenPauseMenu();
    Click("ExhibitPauseScreen", 243.0f, 348.0f); // Exhibit hub
    ASSERT_TRUE(FramesUntil([] { return IsOpen("ExhibitHub"); }));
    EXPECT_FALSE(IsOpen("ExhibitPauseScreen"));
    ASSERT_FALSE(m_watcher->states.empty());
    EXPECT_EQ(m_watcher->states.front(), 16); // "ExhibitHubAdult"
}

// The exhibit hub's About and Edit: the info screen's Back and the editor's Done come back to
// the exhibit hub, its slots and its selected animal as they were, not to the gallery.
TEST_F(PauseWays, TheExhibitHubsAboutAndEditComeBackToTheExhibitHub) {
    if (!IsOpen("ExhibitHub")) {
        OpenPauseMenu();
        Click("ExhibitPauseScreen", 243.0f, 348.0f); // Exhibit hub
        ASSERT_TRUE(FramesUntil([] { return IsOpen("ExhibitHub"); }));
    }
    const std::string selected = Text("ExhibitHub", "_root.animal");
    ASSERT_NE(selected, "");
    auto showsTheHubAgain = [this, &selected] {
        EXPECT_TRUE(IsOpen("ExhibitHub"));
        EXPECT_FALSE(IsOpen("AnimalGallery"));
        EXPECT_EQ(Text("ExhibitHub", "_root.slot0.up.label"), "Pip");
        EXPECT_EQ(Text("ExhibitHub", "_root.slot1.up.label"), "Bramble");
        EXPECT_EQ(Text("ExhibitHub", "_root.animal"), selected);
        ASSERT_FALSE(m_watcher->states.empty());
        EXPECT_EQ(m_watcher->states.back(), 16); // "ExhibitHubAdult"
    };

    Click("ExhibitHub", 415.0f, 260.0f); // About
    ASSERT_TRUE(FramesUntil([] { return IsOpen("AnimalInfoScreen"); }));
    EXPECT_FALSE(IsOpen("ExhibitHub"));
    // The selected animal's.
    const std::string name = Text("AnimalInfoScreen", "_root.name");
    EXPECT_NE(name, "");
    EXPECT_EQ(selected.rfind(name, 0), 0u) << name << " / " << selected;
    Click("AnimalInfoScreen", 457.0f, 455.0f); // Back
    ASSERT_TRUE(FramesUntil([] { return IsOpen("ExhibitHub"); }));
    EXPECT_FALSE(IsOpen("AnimalInfoScreen"));
    showsTheHubAgain();

    // The hub's Edit, and the info screen's own Edit: the editor's Done comes back to the hub.
    const struct {
        const char* way;
        const char* movie;
        float x, y;
    } edits[] = {{"Edit", "ExhibitHub", 225.0f, 260.0f},
                 {"About, then its Edit", "AnimalInfoScreen", 562.0f, 455.0f}};
    for (const auto& edit : edits) {
        SCOPED_TRACE(edit.way);
        if (std::string(edit.movie) == "AnimalInfoScreen") {
            Click("ExhibitHub", 415.0f, 260.0f); // About
            ASSERT_TRUE(FramesUntil([] { return IsOpen("AnimalInfoScreen"); }));
        }
        m_watcher->states.clear();
        Click(edit.movie, edit.x, edit.y);
        ASSERT_TRUE(FramesUntil([] { return IsOpen("AnimalEditorScreen"); }));
        EXPECT_FALSE(IsOpen("ExhibitHub"));
        EXPECT_FALSE(IsOpen("AnimalInfoScreen"));
        ASSERT_FALSE(m_watcher->states.empty());
        EXPECT_EQ(m_watcher->states.back(), 18);     // "EditorHubAdult"
        Click("AnimalEditorScreen", 574.0f, 411.0f); // Done
        ASSERT_TRUE(FramesUntil([] { return IsOpen("ExhibitHub"); }));
        EXPECT_FALSE(IsOpen("AnimalEditorScreen"));
        showsTheHubAgain();
    }
}

// The gallery reached from the exhibit hub tells what the marks after its animals' names mean:
// the exhibit's animals carry one.
TEST_F(PauseWays, TheGallerysMarksAreTold) {
    if (!IsOpen("ExhibitHub")) {
        OpenPauseMenu();
        Click("ExhibitPauseScreen", 243.0f, 348.0f); // Exhibit hub
        ASSERT_TRUE(FramesUntil([] { return IsOpen("ExhibitHub"); }));
    }
    Click("ExhibitHub", 225.0f, 320.0f); // View the animals
    ASSERT_TRUE(FramesUntil([] { return IsOpen("AnimalGallery"); }));
    Frames(2);
    bool marked = false;
    for (int32_t place = 0; place < 6; ++place) {
        const std::string label =
            Text("AnimalGallery", ("_root.place" + std::to_string(place) + ".up.label").c_str());
        marked = marked || label.find(" *") != std::string::npos;
    }
    ASSERT_TRUE(marked) << "no animal of the exhibit is listed";
    EXPECT_TRUE(movie_input::Shown(Gui(), "AnimalGallery", "_root.marks"));
    const std::string told = movie_input::ShownText(Gui(), "AnimalGallery", "_root.marks");
    EXPECT_NE(told.find("* "), std::string::npos) << told;
    // Every page through ">": each sign a place shows is named by the legend, and a free
    // place's sign is none that follows a name.
    std::set<std::string> signs;
    std::set<std::string> free;
    const std::string firstPage = Text("AnimalGallery", "_root.page");
    for (int32_t page = 0; page < 10; ++page) {
        for (int32_t place = 0; place < 6; ++place) {
            const std::string path = "_root.place" + std::to_string(place);
            if (!movie_input::Shown(Gui(), "AnimalGallery", path.c_str())) {
                continue;
            }
            const std::string label = Text("AnimalGallery", (path + ".up.label").c_str());
            if (label.size() == 1) { // a free place shows its sign alone
                free.insert(label);
                continue;
            }
            for (const char* sign : {" *", " #", " !", " +"}) {
                if (label.find(sign) != std::string::npos) {
                    signs.insert(std::string(sign + 1));
                }
            }
        }
        if (!movie_input::Shown(Gui(), "AnimalGallery", "_root.more")) {
            break;
        }
        Click("AnimalGallery", 530.0f, 265.0f); // >
        Frames(1);
        if (Text("AnimalGallery", "_root.page") == firstPage) {
            break;
        }
    }
    ASSERT_FALSE(free.empty()) << "no free place is listed";
    const std::string legend = movie_input::ShownText(Gui(), "AnimalGallery", "_root.marks");
    for (const std::string& sign : free) {
        EXPECT_EQ(signs.count(sign), 0u) << sign << " marks both a free place and an animal";
        signs.insert(sign);
    }
    for (const std::string& sign : signs) {
        EXPECT_NE(legend.find(sign + " ="), std::string::npos)
            << sign << " is not told: " << legend;
    }
}

} // namespace
