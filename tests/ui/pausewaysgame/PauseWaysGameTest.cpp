// The pause menu's ways in the booted sample game, taken by clicks on the movies' controls: the
// awards and their views, the tutorial hub and back into the exhibit, and the exhibit hub. Every
// button clicked is heard on the loopback sound device.
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "GameLogFailures.h"
#include "MovieInput.h"
#include "app/GameApplication.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/services/TokenConstants.h"
#include "audio/SoundEmitterManager.h"
#include "audio/wwise/WwiseSoundSystem.h"
#include "core/math/Matrix44.h"
#include "core/strings/StringToken.h"
#include "input/InputConfiguration.h"
#include "input/TargetEntityLatch.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageTypeRegistry.h"
#include "platform/flash/MovieView.h"
#include "platform/sound/Engine.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/TokenEconomy.h"
#include "properties/IKRPropertyContainer.h"
#include "render/ral/RALTypes.h"
#include "ui/GUIMovie.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"
#include "world/EntityManager.h"
#include "world/setting/InstanceDataStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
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
    // The exhibit hub, from the gallery the case before left open, or by the pause menu.
    void OpenExhibitHub() {
        if (IsOpen("ExhibitHub")) {
            return;
        }
        if (IsOpen("AnimalGallery")) {
            ClickControl("AnimalGallery", "back");
        } else {
            OpenPauseMenu();
            Click("ExhibitPauseScreen", 243.0f, 348.0f); // Exhibit hub
        }
        ASSERT_TRUE(FramesUntil([] { return IsOpen("ExhibitHub"); }));
        Frames(2);
    }
    // Clicks the middle of a shown control, as Click does a point.
    void ClickControl(const char* movie, const std::string& control) {
        float x = 0.0f;
        float y = 0.0f;
        ASSERT_TRUE(movie_input::ControlPoint(Gui(), movie, control, x, y)) << control;
        Click(movie, x, y);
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

// The park's welcome, still up when the player pauses at once, shows over the pause menu: a
// click on its OK is the pop-up's alone, and the menu's button beneath hears nothing of it, nor
// of the click after. First, while the welcome of the park's entry is still to come or shown.
TEST_F(PauseWays, AClickOnThePopUpsOkOverThePauseMenuIsThePopUpsAlone) {
    ASSERT_TRUE(FramesUntil([] { return movie_input::Shown(Gui(), "TextPopUp", "_root.dialog"); }));
    ASSERT_EQ(Text("TextPopUp", "_root.dialog.message"), "{id:UI_SAMPLE_WELCOME}");
    // The player reads it a moment: its OK answers once its lockout is over.
    ASSERT_TRUE(FramesUntil([] {
        amv::flash::MovieView* popUps = movie_input::ViewOf(Gui(), "TextPopUp");
        return popUps != nullptr && popUps->GetVariable("elapsed").GetNumber() > 600.0;
    }));
    SampleMovieInput player(*Game());
    player.PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(IsOpen("ExhibitPauseScreen"));
    ASSERT_TRUE(movie_input::Shown(Gui(), "TextPopUp", "_root.dialog"));
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(movie_input::ControlPoint(Gui(), "TextPopUp", "dialog.ok", x, y));
    amv::flash::MovieView* menu = movie_input::ViewOf(Gui(), "ExhibitPauseScreen");
    ASSERT_NE(menu, nullptr);
    float px = 0.0f;
    float py = 0.0f;
    movie_input::StageToScreen(*menu, x, y, px, py);
    ASSERT_TRUE(menu->HitTestButton(px, py)) << "no menu button lies under the OK";
    const size_t opened = m_watcher->opened.size();
    const size_t states = m_watcher->states.size();
    const size_t sounds = m_watcher->sounds.size();
    ASSERT_TRUE(player.Click("TextPopUp", x, y));
    Frames(2);
    EXPECT_FALSE(movie_input::Shown(Gui(), "TextPopUp", "_root.dialog"));
    EXPECT_TRUE(IsOpen("ExhibitPauseScreen"));
    EXPECT_EQ(std::vector<std::string>(m_watcher->opened.begin() + opened, m_watcher->opened.end()),
              std::vector<std::string>());
    EXPECT_EQ(m_watcher->states.size(), states);
    EXPECT_LE(m_watcher->sounds.size(), sounds + 1) << "two buttons answered one click";
    // The menu's buttons answer the next click where it lands, as ever.
    ASSERT_TRUE(player.ClickControl("ExhibitPauseScreen", "resume"));
    Frames(2);
    EXPECT_FALSE(IsOpen("ExhibitPauseScreen"));
    EXPECT_EQ(std::vector<std::string>(m_watcher->opened.begin() + opened, m_watcher->opened.end()),
              std::vector<std::string>());
}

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
    EXPECT_EQ(Text(kAwards, "_root.count"), "{id:UI_AWARDS_COUNT} 0 / 1");
    EXPECT_EQ(Text(kAwards, "_root.row1.up.label"), "{id:ACH_20HEARTS_TITLE}");
    EXPECT_EQ(Text(kAwards, "_root.row1.up.status").back(), '%');
    EXPECT_FALSE(movie_input::Shown(Gui(), kAwards, "_root.row2"));

    // The filters: recent completions hold nothing yet; those worth stars, those by their
    // unlocks and all hold the one.
    struct Filter {
        float x;
        bool listed;
    } filters[] = {{200.0f, false}, {310.0f, true}, {420.0f, true}, {90.0f, true}};
    // The tab clicked is the one marked; none is dimmed, each can still be chosen.
    amv::flash::MovieView* awards = movie_input::ViewOf(Gui(), kAwards);
    ASSERT_NE(awards, nullptr);
    // At opening the list shows the game's filter (all awards) and its tab is the one marked.
    for (const char* tab : {"_root.filter0", "_root.filter1", "_root.filter2", "_root.filter4"}) {
        EXPECT_EQ(movie_input::Shown(Gui(), kAwards, (std::string(tab) + ".up.mark").c_str()),
                  std::string(tab) == "_root.filter0")
            << tab << " at opening";
    }
    // Categories is drawn as a control that works, in the tabs' colour, not a greyed one.
    const amv::flash::ViewNode* categoriesFace = awards->FindNode("_root.categories.up.face");
    const amv::flash::ViewNode* tabFace = awards->FindNode("_root.filter0.up.face");
    ASSERT_TRUE(categoriesFace != nullptr && categoriesFace->shape != nullptr);
    ASSERT_TRUE(tabFace != nullptr && tabFace->shape != nullptr);
    EXPECT_EQ(categoriesFace->shape->color, tabFace->shape->color);
    for (const Filter& filter : filters) {
        Click(kAwards, filter.x, 113.0f);
        EXPECT_EQ(movie_input::Shown(Gui(), kAwards, "_root.row1"), filter.listed) << filter.x;
        EXPECT_EQ(movie_input::Shown(Gui(), kAwards, "_root.empty"), !filter.listed) << filter.x;
        int32_t marked = 0;
        for (const char* tab :
             {"_root.filter0", "_root.filter1", "_root.filter2", "_root.filter4"}) {
            const std::string mark = std::string(tab) + ".up.mark";
            if (movie_input::Shown(Gui(), kAwards, mark.c_str())) {
                ++marked;
                const amv::flash::ViewNode* node = awards->FindNode(tab);
                ASSERT_NE(node, nullptr);
                EXPECT_LE(std::abs(node->x + 50.0f - filter.x), 50.0f)
                    << tab << " is marked after a click at " << filter.x;
            }
            EXPECT_EQ(awards->FindNode(tab)->alpha, 1.0f) << tab;
        }
        EXPECT_EQ(marked, 1) << filter.x;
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
              "{id:UI_AWARDS_UNLOCKS}: {id:SAMPLE_GOLDEN_BALL}");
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
    EXPECT_EQ(Text(kAwards, "_root.row1.up.status"), "{id:UI_AWARDS_COUNT} 0 / 1");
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
// Every count the pause menu and the screens it opens show says what it counts, as the player
// reads it: the hearts towards the next rank, the awards earned, a challenge's best score and
// the photographs kept against the exhibit's places.
TEST_F(PauseWays, EveryCountOnThePauseMenusScreensSaysWhatItCounts) {
    OpenPauseMenu();
    Frames(1);
    const std::string rank = movie_input::ShownText(Gui(), "ExhibitPauseScreen", "_root.rank");
    EXPECT_EQ(rank.rfind("Next rank: 0/", 0), 0u) << rank;
    EXPECT_EQ(rank.substr(rank.size() - 7), " hearts") << rank;

    Click("ExhibitPauseScreen", 320.0f, 236.0f); // Statistics
    ASSERT_TRUE(IsOpen("StatsScreen"));
    Frames(1);
    EXPECT_EQ(movie_input::ShownText(Gui(), "StatsScreen", "_root.header"), "Rank 1  " + rank);
    Click("StatsScreen", 190.0f, 419.0f); // Back
    Frames(2);
    ASSERT_FALSE(IsOpen("StatsScreen"));

    Click("ExhibitPauseScreen", 320.0f, 164.0f); // Awards
    ASSERT_TRUE(IsOpen(kAwards));
    Frames(1);
    EXPECT_EQ(movie_input::ShownText(Gui(), kAwards, "_root.count"), "Awards earned: 0 / 1");
    Click(kAwards, 320.0f, 430.0f);
    Click(kAwards, 320.0f, 430.0f);
    Frames(2);
    ASSERT_FALSE(IsOpen(kAwards));

    Click("ExhibitPauseScreen", 320.0f, 129.0f); // Challenges
    ASSERT_TRUE(IsOpen("ChallengeBrowser"));
    Frames(1);
    const std::string tile =
        movie_input::ShownText(Gui(), "ChallengeBrowser", "_root.tile1.up.label");
    EXPECT_NE(tile.find("No medal yet  Best score: "), std::string::npos) << tile;
    Click("ChallengeBrowser", 110.0f, 429.0f); // Back
    Frames(2);
    ASSERT_FALSE(IsOpen("ChallengeBrowser"));
    ASSERT_TRUE(IsOpen("ExhibitPauseScreen"));

    Click("ExhibitPauseScreen", 320.0f, 200.0f); // Photos
    ASSERT_TRUE(IsOpen("PhotoBrowser"));
    Frames(1);
    const std::string places = movie_input::ShownText(Gui(), "PhotoBrowser", "_root.slots");
    EXPECT_EQ(places.rfind("Places used at this exhibit: ", 0), 0u) << places;
    EXPECT_NE(places.find(" / 10"), std::string::npos) << places;
    Click("PhotoBrowser", 320.0f, 442.0f); // Back
    Frames(2);
    ASSERT_FALSE(IsOpen("PhotoBrowser"));
    Click("ExhibitPauseScreen", 320.0f, 398.0f); // Resume
    Frames(2);
    EXPECT_FALSE(IsOpen("ExhibitPauseScreen"));
}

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

// The items of a description lying in the park that the tool well put there (they carry its
// mark), or else strays: neither the well's nor the park's own ones, which it names.
int32_t Lying(GameBootstrap& game, const char16_t* item, bool fromTheWell) {
    auto* entities = dynamic_cast<EntityManager*>(
        game.GetSettingManager()->GetSettingContent()->GetEntityManager());
    if (entities == nullptr) {
        return -1;
    }
    struct Counter final : EntityVisitor {
        bool Visit(Entity* entity) override {
            const std::u16string description(entity->GetDescriptionName().CStr());
            if (description.find(item) == std::u16string::npos) {
                return true;
            }
            const bool no = false;
            const bool marked =
                *entity->GetValueOrDefault<bool>(StringToken("ToolWellSource"), &no);
            const std::string name = entity->GetName().CStr();
            const bool parksOwn = name == "SampleBall" || name == "DroppedBall";
            count += (fromTheWell ? marked : !marked && !parksOwn) ? 1 : 0;
            return true;
        }
        const char16_t* item = nullptr;
        bool fromTheWell = true;
        int32_t count = 0;
    } counter;
    counter.item = item;
    counter.fromTheWell = fromTheWell;
    entities->ForEachEntity(counter);
    return counter.count;
}

// The well's counts are the places its items have in the park: what the player put there and
// left unused goes back to the well when the park is loaded again (the tutorial's Back does),
// also one over the places and one still carried; nothing is had twice. An apple and balls
// dragged from the well with the mouse, then the tutorial and its Back.
TEST_F(PauseWays, WhatTheWellPutIntoTheParkGoesBackToItWhenTheParkLoadsAgain) {
    ASSERT_TRUE(FramesUntil([] {
        auto* popUps = dynamic_cast<GUIMovie*>(Gui()->FindMovie(StringToken("TextPopUp")));
        return popUps == nullptr || !popUps->IsOpen() || popUps->GetView() == nullptr ||
               !popUps->GetView()->GetVariable("ticking").GetBool();
    }));
    // The animals far off, so that nothing eats or plays with what is put down: again before
    // each item, as they walk back, and in each park loaded.
    const auto sendAnimalsAway = [] {
        auto* entities = dynamic_cast<EntityManager*>(
            Game()->GetSettingManager()->GetSettingContent()->GetEntityManager());
        ASSERT_NE(entities, nullptr);
        for (const char* name : {"SampleAnimal", "SampleAnimalElder"}) {
            Entity* each = entities->FindEntityByName(StringToken(name)).Get();
            ASSERT_NE(each, nullptr);
            Matrix44 away = each->GetWorldMatrix();
            away.At(3, 0) = std::string(name) == "SampleAnimal" ? -14.0f : 14.0f;
            away.At(3, 2) = 14.0f;
            each->SetWorldMatrix(away, true);
        }
    };
    InputConfiguration* input = Game()->GetInputConfiguration();
    const RALDeviceSettings* size = input->GetServices().renderSize;
    ASSERT_NE(size, nullptr);
    const float width = static_cast<float>(size->backBufferWidth);
    const float height = static_cast<float>(size->backBufferHeight);
    SampleMouse mouse(*input);
    mouse.Enter();
    mouse.Refocus();
    Frames(2);
    const auto carried = [input] {
        TargetEntityLatch* latch = input->GetTargetLatch(0);
        return latch != nullptr && !latch->IsReleased() ? latch->GetTarget().Get() : nullptr;
    };
    // The well's count of an item, and the items of the well lying in the park.
    const auto well = [this](const char* button, const char16_t* item) {
        return Text("ToolWellPanel", (std::string("_root.") + button + ".up.count").c_str()) +
               " + " + std::to_string(Lying(*Game(), item, true));
    };
    // The mouse pressed on an item's button, then (dragged) let go over the park there, or let
    // go on the button, which leaves the item on the cursor.
    const auto take = [&](const char* button, bool drag, float tx, float ty) {
        ASSERT_NO_FATAL_FAILURE(sendAnimalsAway());
        float x = 0.0f;
        float y = 0.0f;
        ASSERT_TRUE(movie_input::ControlPoint(Gui(), "ToolWellPanel", button, x, y)) << button;
        amv::flash::MovieView* view = movie_input::ViewOf(Gui(), "ToolWellPanel");
        ASSERT_NE(view, nullptr);
        float px = 0.0f;
        float py = 0.0f;
        movie_input::StageToScreen(*view, x, y, px, py);
        mouse.Refocus();
        mouse.MoveTo(px, py);
        Frames(1);
        mouse.Press();
        Frames(3);
        ASSERT_NE(carried(), nullptr) << button << " put nothing on the cursor";
        for (int32_t step = 1; drag && step <= 8; ++step) {
            const float t = static_cast<float>(step) / 8.0f;
            mouse.Refocus();
            mouse.MoveTo(px + (tx * width - px) * t, py + (ty * height - py) * t);
            Frames(1);
        }
        mouse.Release();
        Frames(20);
        EXPECT_EQ(carried() == nullptr, drag) << button;
    };
    // The pause menu's Tutorial, and the hub's Back into the park, loaded again.
    const auto tutorialAndBack = [this] {
        OpenPauseMenu();
        const int32_t loads = m_watcher->loads;
        Click("ExhibitPauseScreen", 397.0f, 348.0f); // Tutorial
        ASSERT_TRUE(FramesUntil([] { return IsOpen("TutorialHub"); }));
        Click("TutorialHub", 320.0f, 430.0f); // Back
        ASSERT_TRUE(FramesUntil([this, loads] { return m_watcher->loads == loads + 2; }));
        ASSERT_TRUE(FramesUntil([] { return IsOpen("ToolWellPanel"); }));
        Frames(10);
    };

    // No item of the well comes back into a park loaded again without the well's mark.
    const auto strays = [] {
        return std::to_string(Lying(*Game(), u"SampleApple", false)) + " apples, " +
               std::to_string(Lying(*Game(), u"SampleBall", false)) + " balls";
    };
    EXPECT_EQ(strays(), "0 apples, 0 balls");
    EXPECT_EQ(well("food0", u"SampleApple"), "3 + 0");
    EXPECT_EQ(well("toy0", u"SampleBall"), "2 + 0");
    take("food0", true, 0.35f, 0.6f);
    EXPECT_EQ(well("food0", u"SampleApple"), "2 + 1");
    take("toy0", true, 0.6f, 0.6f);
    EXPECT_EQ(well("toy0", u"SampleBall"), "1 + 1");
    // The balls' last place, and one past it: the oldest ball makes room.
    take("toy0", true, 0.65f, 0.55f);
    EXPECT_EQ(well("toy0", u"SampleBall"), "0 + 2");
    take("toy0", true, 0.55f, 0.55f);
    EXPECT_EQ(well("toy0", u"SampleBall"), "0 + 2");
    ASSERT_NO_FATAL_FAILURE(tutorialAndBack());
    EXPECT_EQ(well("food0", u"SampleApple"), "3 + 0");
    EXPECT_EQ(well("toy0", u"SampleBall"), "2 + 0");
    EXPECT_EQ(strays(), "0 apples, 0 balls");

    // An apple left on the cursor as the park is left: it is not carried into the park loaded
    // again, and a click there puts nothing down.
    take("food0", false, 0.0f, 0.0f);
    EXPECT_EQ(well("food0", u"SampleApple"), "2 + 1");
    ASSERT_NO_FATAL_FAILURE(tutorialAndBack());
    EXPECT_EQ(carried(), nullptr);
    mouse.Refocus();
    mouse.MoveTo(0.5f * width, 0.6f * height);
    Frames(3);
    mouse.Press();
    Frames(1);
    mouse.Release();
    Frames(20);
    EXPECT_EQ(well("food0", u"SampleApple"), "3 + 0");
    EXPECT_EQ(well("toy0", u"SampleBall"), "2 + 0");
    EXPECT_EQ(strays(), "0 apples, 0 balls");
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
    amv::flash::MovieView* gallery = movie_input::ViewOf(Gui(), "AnimalGallery");
    ASSERT_NE(gallery, nullptr);
    float nameCapital = -1.0f;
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
            // An animal's card: as bright as any (each can be chosen), its hearts told even
            // when it has none, and its name at the size of every other name.
            const amv::flash::ViewNode* card = gallery->FindNode(path);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->alpha, 1.0f) << label;
            const std::string hearts = Text("AnimalGallery", (path + ".up.hearts").c_str());
            EXPECT_EQ(hearts.size() > 15 ? hearts.substr(hearts.size() - 15) : hearts,
                      " {id:UI_HEARTS}")
                << label;
            const amv::flash::ViewNode* name = gallery->FindNode(path + ".up.label");
            ASSERT_NE(name, nullptr);
            ASSERT_FALSE(name->glyphs.empty() || name->glyphs[0].quads.empty()) << label;
            const amv::flash::RectF first = name->glyphs[0].quads[0].coords;
            const float capital = first.bottom - first.top;
            if (nameCapital < 0.0f) {
                nameCapital = capital;
            }
            EXPECT_NEAR(capital, nameCapital, 1.0f) << label;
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

// The exhibit hub's slot row says what its buttons do: "?" and "-" are named in words, and each
// button of the row tells more while the pointer rests on it ("-" acts at once).
TEST_F(PauseWays, TheExhibitHubsSlotButtonsSayWhatTheyDo) {
    OpenExhibitHub();
    EXPECT_EQ(movie_input::ShownText(Gui(), "ExhibitHub", "_root.random.up.label"),
              "Fill at random");
    EXPECT_EQ(movie_input::ShownText(Gui(), "ExhibitHub", "_root.removeAnimal.up.label"),
              "Take out");
    amv::flash::MovieView* view = movie_input::ViewOf(Gui(), "ExhibitHub");
    ASSERT_NE(view, nullptr);
    auto hover = [view](const char* control) {
        float x = 320.0f;
        float y = 460.0f;
        if (control != nullptr) {
            EXPECT_TRUE(movie_input::ControlPoint(Gui(), "ExhibitHub", control, x, y));
        }
        float px = 0.0f;
        float py = 0.0f;
        movie_input::StageToScreen(*view, x, y, px, py);
        view->HandleMouseMove(0, px, py);
        Frames(1);
        return movie_input::Shown(Gui(), "ExhibitHub", "_root.hint")
                   ? movie_input::ShownText(Gui(), "ExhibitHub", "_root.hint")
                   : std::string();
    };
    EXPECT_EQ(hover(nullptr), "");
    const struct {
        const char* control;
        const char* told;
    } tips[] = {
        {"random", "Puts one of your animals, chosen at random, into each empty slot."},
        {"removeAnimal", "Takes this animal out of the exhibit: it waits with your animals, and "
                         "the arrows bring it back."},
        {"left", "Swaps the animal in this slot for another of yours."},
        {"right", "Swaps the animal in this slot for another of yours."},
    };
    for (const auto& tip : tips) {
        EXPECT_EQ(hover(tip.control), tip.told) << tip.control;
        EXPECT_EQ(hover(nullptr), "") << tip.control;
    }
}

// New animals made from the exhibit hub's gallery: the first goes into the exhibit's empty slot
// though another slot is selected, and the hub selects it; with no slot empty the next stays
// in the gallery and the line-up is as it was; only an animal picked in the gallery for the
// selected slot takes an animal's place.
TEST_F(PauseWays, ANewAnimalTakesAnEmptySlotOrNoneAndNeverAnAnimalsPlace) {
    OpenExhibitHub();
    InstanceDataStore& store = *Game()->GetInstanceStore();
    const StringToken exhibit("SampleMeadow_Exhibit");
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    // The exhibit's animals by their slots.
    auto lineUp = [&store, &exhibit] {
        std::map<int32_t, uint32_t> slots;
        std::vector<uint32_t> guids;
        store.CollectEntityGUIDs(exhibit, guids);
        for (const uint32_t guid : guids) {
            const KRIntrusivePointer<IKRPropertyContainer> animal =
                store.FindEntityInstance(exhibit, guid);
            int32_t slot = 0;
            if (animal != nullptr && ReadInteger(*animal, StringToken("SlotIndex"), slot)) {
                slots[slot] = guid;
            }
        }
        return slots;
    };
    auto galleryAnimals = [&store, &gallery] {
        std::vector<uint32_t> guids;
        store.CollectEntityGUIDs(gallery, guids);
        std::sort(guids.begin(), guids.end());
        return guids;
    };
    // A new animal by the gallery's first free place, saved and left by Done.
    auto makeAnimal = [this, &galleryAnimals]() -> uint32_t {
        Click("ExhibitHub", 225.0f, 320.0f); // View the animals
        EXPECT_TRUE(FramesUntil([] { return IsOpen("AnimalGallery"); }));
        Frames(2);
        std::string free;
        for (int32_t place = 0; place < 6 && free.empty(); ++place) {
            const std::string name = "place" + std::to_string(place);
            if (Text("AnimalGallery", ("_root." + name + ".up.label").c_str()) == "+") {
                free = name;
            }
        }
        EXPECT_FALSE(free.empty()) << "no free place";
        if (free.empty()) {
            return 0;
        }
        const std::vector<uint32_t> before = galleryAnimals();
        ClickControl("AnimalGallery", free);
        EXPECT_TRUE(FramesUntil([] { return IsOpen("AnimalEditorScreen"); }));
        Frames(2);
        ClickControl("AnimalEditorScreen", "save");
        const std::vector<uint32_t> after = galleryAnimals();
        std::vector<uint32_t> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        EXPECT_EQ(added.size(), 1u);
        ClickControl("AnimalEditorScreen", "exit");
        EXPECT_TRUE(FramesUntil([] { return IsOpen("ExhibitHub"); }));
        Frames(2);
        return added.size() == 1 ? added.front() : 0u;
    };

    // Two animals and an empty third slot; the first slot selected.
    Click("ExhibitHub", 150.0f, 120.0f);
    std::map<int32_t, uint32_t> slots = lineUp();
    ASSERT_EQ(slots.size(), 2u);
    ASSERT_EQ(slots.count(2), 0u);
    const std::string firstName = Text("ExhibitHub", "_root.slot0.up.label");
    ASSERT_EQ(Text("ExhibitHub", "_root.animal").rfind(firstName, 0), 0u);

    const uint32_t made = makeAnimal();
    ASSERT_NE(made, 0u);
    std::map<int32_t, uint32_t> expected = slots;
    expected[2] = made;
    EXPECT_EQ(lineUp(), expected);
    EXPECT_EQ(Text("ExhibitHub", "_root.slot0.up.label"), firstName);
    const std::string madeName = Text("ExhibitHub", "_root.slot2.up.label");
    EXPECT_NE(madeName, "");
    EXPECT_EQ(Text("ExhibitHub", "_root.animal").rfind(madeName, 0), 0u);

    // The exhibit is full: the next new animal waits in the gallery.
    Click("ExhibitHub", 150.0f, 120.0f);
    const uint32_t second = makeAnimal();
    ASSERT_NE(second, 0u);
    EXPECT_EQ(lineUp(), expected);
    EXPECT_EQ(store.FindInstanceOfEntity(second), gallery);
    EXPECT_EQ(Text("ExhibitHub", "_root.slot0.up.label"), firstName);

    // Picked in the gallery for the selected slot, it takes that slot; the animal it replaced
    // goes to the gallery.
    Click("ExhibitHub", 490.0f, 120.0f);
    Click("ExhibitHub", 225.0f, 320.0f); // View the animals
    ASSERT_TRUE(FramesUntil([] { return IsOpen("AnimalGallery"); }));
    Frames(2);
    std::string secondPlace;
    const KRIntrusivePointer<IKRPropertyContainer> secondAnimal =
        store.FindEntityInstance(gallery, second);
    ASSERT_NE(secondAnimal, nullptr);
    for (int32_t place = 0; place < 6 && secondPlace.empty(); ++place) {
        const std::string name = "place" + std::to_string(place);
        const std::string label = Text("AnimalGallery", ("_root." + name + ".up.label").c_str());
        if (label != "+" && label.find(" *") == std::string::npos) {
            secondPlace = name;
        }
    }
    ASSERT_FALSE(secondPlace.empty());
    ClickControl("AnimalGallery", secondPlace);
    ASSERT_TRUE(FramesUntil([] { return IsOpen("ExhibitHub"); }));
    Frames(2);
    expected[2] = second;
    EXPECT_EQ(lineUp(), expected);
    EXPECT_EQ(store.FindInstanceOfEntity(made), gallery);
}

} // namespace
