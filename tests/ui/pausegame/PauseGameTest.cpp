#include "MovieInput.h"
#include "SampleGameTest.h"
#include "SampleMouse.h"

#include "app/GameApplication.h"
#include "app/GameClock.h"
#include "app/GameWindow.h"
#include "app/StartupConfig.h"
#include "audio/SoundSystem.h"
#include "core/math/Vector2.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/WALWindowWin32.h"
#include "input/ActiveHandlerList.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageTypeRegistry.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/ValueMessages.h"
#include "platform/flash/MovieView.h"
#include "platform/os/Window.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/userfiles/SaveSlots.h"
#include "progression/userfiles/UserSettingsFile.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "ui/GUILayout.h"
#include "ui/GUIMovie.h"
#include "ui/GuiArgumentList.h"
#include "ui/GuiManager.h"
#include "world/setting/InstanceDataStore.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The pause menu in the sample park: Escape opens it as the tool well's button does, the game
// stands still under it, the statistics and options open over it, and leaving the park ends
// the sample's run.
namespace {

class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* bus, std::vector<int32_t> types) : KRUListener(bus) {
        for (const int32_t type : types) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override { types.push_back(message->GetTypeId()); }
    int32_t Count(int32_t type) const {
        return static_cast<int32_t>(std::count(types.begin(), types.end(), type));
    }
    std::vector<int32_t> types;
};

class PauseGame : public SampleGameSuite {
protected:
    GUILayout* Movie(const char* name) {
        return Game()->GetGuiManager()->FindMovie(StringToken(name));
    }
    void Post(KRMessage* message) {
        KRIntrusivePointer<KRMessage> held(message);
        Game()->GetMessageManager()->Post(held.Get());
        Game()->RunOneFrame();
    }
    void StatsAction(const char* action) {
        auto* message = new KRPropertyMapMessage(MsgType::StatsGUIAction);
        KRPropertyMap::SetStringToken(*message->GetPayload(), StringToken("UIAction"),
                                      StringToken(action));
        Post(message);
    }
    void SetUp() override {
        SampleGameSuite::SetUp();
        HoldClock();
    }
    static void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            RunSteppedFrame(33);
        }
    }
};

// Build mode by the tool well's shovel: a playset button the player cannot pay for says why,
// with the price and the tokens held, and builds nothing. First, while nothing is bought.
TEST_F(PauseGame, ABuildThePlayerCannotPayForSaysWhy) {
    IGuiManager* gui = Game()->GetGuiManager();
    KRMessageManager* bus = Game()->GetMessageManager();
    InputConfiguration* input = Game()->GetInputConfiguration();
    ASSERT_NE(input, nullptr);
    // As the park's story does: the hand, the 2D cursor and the tool well.
    input->SetInputMode(0, 2);
    BoolMessage shown(MsgType::Show2DCursor, true);
    bus->Send(&shown);
    Post(new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
    TokenEconomy* economy = Game()->GetTokenEconomy();
    ASSERT_NE(economy, nullptr);
    const uint32_t tokens = economy->GetTokenBalance();
    ReleaseClock();
    SampleMovieInput player(*Game());
    // The shovel is the sixth tool, on the tools' first page.
    ASSERT_EQ(movie_input::Text(gui, "ToolWellPanel", "_root.tool5.up.label"),
              "{id:TOOL_SHOVEL_TITLE}");
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool5"));
    Frames(2);
    ASSERT_EQ(input->GetHandlerSet(0)->GetMode(0), 12) << "not in build mode";
    ASSERT_TRUE(Movie("PlaysetSelection")->IsOpen());
    const std::string price = movie_input::Text(gui, "PlaysetSelection", "_root.button0.up.price");
    ASSERT_FALSE(price.empty()) << "the hut is bought already";
    const unsigned long cost = std::stoul(price);
    ASSERT_GT(cost, tokens);
    // The price says what it counts.
    EXPECT_EQ(price, std::to_string(cost) + " {id:UI_TOKENS_WORD}");
    // The balance is shown once, by the well.
    EXPECT_TRUE(movie_input::Shown(gui, "ToolWellPanel", "_root.tokens"));
    EXPECT_FALSE(movie_input::Shown(gui, "PlaysetSelection", "_root.tokens"));
    EXPECT_FALSE(movie_input::Shown(gui, "PlaysetSelection", "_root.refusal"));
    ASSERT_TRUE(player.ClickControl("PlaysetSelection", "button0"));
    EXPECT_TRUE(movie_input::Shown(gui, "PlaysetSelection", "_root.refusal"));
    // On its dark plate, which shows over the sky and the horizon alike.
    EXPECT_TRUE(movie_input::Shown(gui, "PlaysetSelection", "_root.refusalPlate"));
    EXPECT_EQ(movie_input::Text(gui, "PlaysetSelection", "_root.refusal"),
              "{id:UI_PLAYSET_SHORT} " + std::to_string(cost) + "  {id:UI_TOKENS} " +
                  std::to_string(tokens));
    EXPECT_EQ(economy->GetTokenBalance(), tokens);
    // Back to the hand: build mode ends.
    ASSERT_TRUE(player.ClickControl("ToolWellPanel", "tool0"));
    HoldClock();
    Frames(2);
    EXPECT_EQ(input->GetHandlerSet(0)->GetMode(0), 2);
    EXPECT_FALSE(Movie("PlaysetSelection")->IsOpen());
}

TEST_F(PauseGame, EscapeOpensTheMenuAndTheGameStandsStill) {
    // The park's play mode, as its story sets it.
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    Frames(1);
    GUILayout* pause = Movie("ExhibitPauseScreen");
    ASSERT_NE(pause, nullptr);
    GameClock* clock = Game()->GetGameClock();
    ASSERT_NE(clock, nullptr);
    Heard heard(Game()->GetMessageManager(), {MsgType::ActivateExhibitPauseScreen});
    // Escape, as the player presses it in the park.
    auto& window = Game()->GetInputConfiguration()->GetWindow()->GetPlatformWindow()->GetOsWindow();
    for (const uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = window.GetId();
        event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        GetPlatform()->PumpMessages();
        Frames(1);
    }
    Frames(2);
    EXPECT_EQ(heard.Count(MsgType::ActivateExhibitPauseScreen), 1);
    EXPECT_TRUE(pause->IsOpen());
    EXPECT_TRUE(clock->IsPaused());
    const uint32_t stoodAt = clock->GetRunningMilliseconds();
    Frames(10);
    EXPECT_EQ(clock->GetRunningMilliseconds(), stoodAt);
    // A second activation while the menu shows adds nothing.
    Post(new KRMessage(MsgType::ActivateExhibitPauseScreen));
    EXPECT_TRUE(pause->IsOpen());
}

TEST_F(PauseGame, StatisticsAndOptionsOpenOverTheMenu) {
    GUILayout* stats = Movie("StatsScreen");
    GUILayout* options = Movie("LanguageSelection");
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(options, nullptr);
    Post(new KRMessage(MsgType::ShowExhibitStats));
    Frames(1);
    EXPECT_TRUE(stats->IsOpen());
    StatsAction("OptionsClicked");
    Frames(1);
    EXPECT_TRUE(options->IsOpen());
    EXPECT_TRUE(stats->IsOpen());
    Post(new BoolMessage(MsgType::CloseLanguageSelectionScreen, false));
    Frames(2);
    EXPECT_FALSE(options->IsOpen());
    StatsAction("backClicked");
    Frames(2);
    EXPECT_FALSE(stats->IsOpen());
    EXPECT_TRUE(Movie("ExhibitPauseScreen")->IsOpen());
}

TEST_F(PauseGame, ResumeLetsTheGameRunAgain) {
    GUILayout* pause = Movie("ExhibitPauseScreen");
    Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("ExhibitPauseScreen")));
    Frames(3);
    EXPECT_FALSE(pause->IsOpen());
    GameClock* clock = Game()->GetGameClock();
    EXPECT_FALSE(clock->IsPaused());
    const uint32_t before = clock->GetRunningMilliseconds();
    Frames(5);
    EXPECT_GT(clock->GetRunningMilliseconds(), before);
}

// The pause menu's challenges button: the family's browser opens; its back button closes it and
// gives the player the hand again.
TEST_F(PauseGame, ChallengesOpenTheBrowserAndBackGivesTheHand) {
    GUILayout* browser = Movie("ChallengeBrowser");
    ASSERT_NE(browser, nullptr);
    Heard heard(Game()->GetMessageManager(), {MsgType::ToolWellForceItemPress});
    Post(new KRMessage(MsgType::ShowChallengeGallery));
    Frames(1);
    EXPECT_TRUE(browser->IsOpen());
    // What the back button sends: its closing, and its own close request.
    Post(new KRMessage(MsgType::ChallengeGalleryClosed));
    Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("ChallengeBrowser")));
    Frames(3);
    EXPECT_FALSE(browser->IsOpen());
    EXPECT_EQ(heard.Count(MsgType::ToolWellForceItemPress), 1);
}

// The pause menu's button whose label is the text id, clicked; false when none shows it.
bool ClickPauseButton(SampleMovieInput& input, const char* textId) {
    const std::string button =
        input.ControlLabelled("ExhibitPauseScreen", std::string("{id:") + textId + "}");
    return !button.empty() && input.ClickControl("ExhibitPauseScreen", button);
}

// Escape leaves each screen over the pause menu alone, as its Back or Cancel does, and then the
// menu itself as Resume does; the park's Escape does not open the menu again at once. While
// the menu shows, the tool well is put away: the menu's slot cards are not drawn over its
// buttons.
TEST_F(PauseGame, EscapeLeavesEachScreenOverTheMenuAndThenTheMenu) {
    SampleMovieInput input(*Game());
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    KRIntrusivePointer<KRMessage> well(new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
    Game()->GetMessageManager()->Send(well.Get());
    Frames(1);
    ASSERT_FALSE(input.IsOpen("ExhibitPauseScreen"));
    GUILayout* toolWell = Movie("ToolWellPanel");
    ASSERT_TRUE(toolWell->IsOpen());
    input.PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));
    EXPECT_TRUE(toolWell->IsSuspended());

    // The awards open on the family's list, whose Back climbs to the categories first.
    const struct {
        const char* button;
        const char* screen;
        int escapes;
    } screens[] = {
        {"TO_CHALLENGES", "ChallengeBrowser", 1},
        {"TO_ACHIEVEMENTS", "AchievementBrowserScreen", 2},
        {"TO_ZOO_STATS", "StatsScreen", 1},
        {"UI_HELP", "HintScreen", 1},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.screen);
        ASSERT_TRUE(ClickPauseButton(input, screen.button));
        ASSERT_TRUE(input.IsOpen(screen.screen));
        for (int i = 0; i < screen.escapes; ++i) {
            EXPECT_TRUE(input.IsOpen(screen.screen)) << i;
            input.PressKey(SDL_SCANCODE_ESCAPE);
        }
        EXPECT_FALSE(input.IsOpen(screen.screen));
        ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));
    }
    // The options over the statistics: one Escape each.
    ASSERT_TRUE(ClickPauseButton(input, "TO_ZOO_STATS"));
    ASSERT_TRUE(input.ClickControl("StatsScreen", "options"));
    ASSERT_TRUE(input.IsOpen("LanguageSelection"));
    input.PressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(input.IsOpen("LanguageSelection"));
    EXPECT_TRUE(input.IsOpen("StatsScreen"));
    input.PressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(input.IsOpen("StatsScreen"));
    ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));

    input.PressKey(SDL_SCANCODE_ESCAPE);
    Frames(3);
    EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
    EXPECT_FALSE(Game()->GetGameClock()->IsPaused());
    EXPECT_FALSE(toolWell->IsSuspended());
}

// The controls help, opened from the pause menu, tells each of the park's view controls by what
// it does: the wheel zooms, and a right click turns the view to the spot under the pointer and
// closes in (the camera's zoom at a point), which a player sees as a turn, not a zoom.
TEST_F(PauseGame, TheControlsHelpSaysWhatTheWheelAndARightClickDo) {
    SampleMovieInput input(*Game());
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    Frames(1);
    input.PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));
    ASSERT_TRUE(ClickPauseButton(input, "UI_HELP"));
    ASSERT_TRUE(input.IsOpen("HintScreen"));
    Frames(2);
    const std::string help =
        movie_input::ShownText(Game()->GetGuiManager(), "HintScreen", "_root.help");
    ASSERT_FALSE(help.empty());
    ASSERT_EQ(help.find("{id:"), std::string::npos) << help;
    // The sentence (up to its full stop) that names the control, and what it must say of it.
    const auto sentenceOf = [&help](const std::string& control) {
        const size_t at = help.find(control);
        if (at == std::string::npos) {
            return std::string();
        }
        const size_t start = help.find_last_of(".;\n", at);
        const size_t end = help.find_first_of(".;", at);
        return help.substr(start == std::string::npos ? 0 : start + 1,
                           end == std::string::npos ? std::string::npos : end - start);
    };
    const struct {
        const char* control;
        const char* does;
    } controls[] = {
        {"wheel", "zoom"},
        {"right click", "turns to the spot under the pointer"},
        {"side edge", "turn the view"},
        // The lock-on's keys: Down ends a follow, the others start or change it.
        {"Up arrows", "follow an animal"},
        {"Down arrow", "stops following"},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.control);
        const std::string sentence = sentenceOf(control.control);
        ASSERT_FALSE(sentence.empty()) << help;
        EXPECT_NE(sentence.find(control.does), std::string::npos) << sentence;
    }
    // No drag turns the stage view, so the help offers none.
    EXPECT_EQ(sentenceOf("drag").find("look"), std::string::npos) << help;
    // The picture's keys say which they are, and its parts are named.
    const struct {
        const char* path;
        const char* text;
    } named[] = {{"_root.keyLeft", "<"},
                 {"_root.keyRight", ">"},
                 {"_root.mouseName", "Mouse"},
                 {"_root.keysName", "Arrow keys"}};
    for (const auto& part : named) {
        EXPECT_EQ(movie_input::ShownText(Game()->GetGuiManager(), "HintScreen", part.path),
                  part.text)
            << part.path;
    }
    input.PressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(input.IsOpen("HintScreen"));
    input.PressKey(SDL_SCANCODE_ESCAPE);
    Frames(3);
    EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
}

// A language chosen in the options is kept by OK only, as the volume is: Cancel (or Escape)
// leaves the game's language as it was. Choosing one says when the screens show it.
TEST_F(PauseGame, ALanguageChosenInTheOptionsIsKeptByOkOnly) {
    SampleMovieInput input(*Game());
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    Frames(1);
    input.PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));
    UserSettingsFile& settings = Game()->GetUserFiles()->GetSettings();
    const std::string before = settings.GetLocale().CStr();
    const bool fromUk = before == "UK";
    const std::string other = fromUk ? "US" : "UK";
    const char* otherName = fromUk ? "English (US)" : "English (UK)";
    const char* beforeName = fromUk ? "English (UK)" : "English (US)";
    auto openOptions = [&input] {
        return ClickPauseButton(input, "TO_ZOO_STATS") &&
               input.ClickControl("StatsScreen", "options") && input.IsOpen("LanguageSelection");
    };
    auto choose = [&input](const char* name) {
        const std::string button = input.ControlLabelled("LanguageSelection", name);
        return !button.empty() && input.ClickControl("LanguageSelection", button);
    };
    auto note = [&input] { return input.Text("LanguageSelection", "_root.languageNote"); };
    auto closeStats = [&input] {
        input.PressKey(SDL_SCANCODE_ESCAPE);
        return !input.IsOpen("StatsScreen") && input.IsOpen("ExhibitPauseScreen");
    };

    // Chosen, then Cancel; chosen again, then Escape: the language stays.
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escape" : "cancel");
        ASSERT_TRUE(openOptions());
        EXPECT_EQ(note(), "");
        ASSERT_TRUE(choose(otherName));
        EXPECT_EQ(note(), "{id:UI_LANG_NEXT_START}");
        EXPECT_EQ(settings.GetLocale().CStr(), before);
        if (escape) {
            input.PressKey(SDL_SCANCODE_ESCAPE);
        } else {
            ASSERT_TRUE(input.ClickControl("LanguageSelection", "cancel"));
        }
        EXPECT_FALSE(input.IsOpen("LanguageSelection"));
        EXPECT_EQ(settings.GetLocale().CStr(), before);
        ASSERT_TRUE(closeStats());
    }
    // Chosen back to the current one, the note goes; OK on another keeps that one.
    ASSERT_TRUE(openOptions());
    ASSERT_TRUE(choose(otherName));
    ASSERT_TRUE(choose(beforeName));
    EXPECT_EQ(note(), "");
    ASSERT_TRUE(choose(otherName));
    ASSERT_TRUE(input.ClickControl("LanguageSelection", "ok"));
    EXPECT_FALSE(input.IsOpen("LanguageSelection"));
    EXPECT_EQ(settings.GetLocale().CStr(), other);
    ASSERT_TRUE(closeStats());
    // And back, for the cases after this one.
    ASSERT_TRUE(openOptions());
    ASSERT_TRUE(choose(beforeName));
    ASSERT_TRUE(input.ClickControl("LanguageSelection", "ok"));
    EXPECT_EQ(settings.GetLocale().CStr(), before);
    ASSERT_TRUE(closeStats());
    input.PressKey(SDL_SCANCODE_ESCAPE);
    Frames(3);
    EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
}

// The options' slider shows the volume the game plays at, from the first start on: the start-up
// configuration's, then wherever the player puts the knob, the knob under the pointer and its
// ends the volume's. OK keeps it in the player's settings, which the next start reads.
TEST_F(PauseGame, TheVolumeSliderShowsTheVolumeInEffectAndOkKeepsIt) {
    SampleMovieInput input(*Game());
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    Frames(1);
    StartupConfig startup;
    ASSERT_TRUE(startup.Load());
    // The sample's configuration sets a volume below full, or this would prove nothing.
    ASSERT_LT(startup.GetVolume(), 0.95f);
    SoundSystem* sound = Game()->GetSoundSystem();
    ASSERT_NE(sound, nullptr);
    UserSettingsFile& settings = Game()->GetUserFiles()->GetSettings();
    // Where the knob's middle sits on the stage; the screen asks the game for it as it opens.
    auto knob = [&input] {
        amv::flash::MovieView* view = input.ViewOf("LanguageSelection");
        const amv::flash::ViewNode* node = view != nullptr ? view->FindNode("_root.knob") : nullptr;
        return node != nullptr ? node->x + 8.0f : -1.0f;
    };
    constexpr float kLeft = 128.0f;
    constexpr float kRun = 384.0f;
    auto openOptions = [&input] {
        return ClickPauseButton(input, "TO_ZOO_STATS") &&
               input.ClickControl("StatsScreen", "options") && input.IsOpen("LanguageSelection");
    };
    input.PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));
    ASSERT_TRUE(openOptions());
    Frames(3);
    EXPECT_FLOAT_EQ(sound->GetGlobalVolume(), startup.GetVolume());
    EXPECT_NEAR(knob(), kLeft + startup.GetVolume() * kRun, 0.01f);

    // A click on the track: the knob's middle comes under the pointer, and the volume is where
    // the knob shows it. The track's ends give silence and full volume.
    for (const float volume : {0.25f, 0.0f, 1.0f, 0.5f}) {
        SCOPED_TRACE(volume);
        const float x = volume == 0.0f ? 121.0f : volume == 1.0f ? 516.0f : kLeft + volume * kRun;
        ASSERT_TRUE(input.Click("LanguageSelection", x, 266.0f));
        EXPECT_NEAR(sound->GetGlobalVolume(), volume, 0.002f);
        EXPECT_NEAR(knob(), kLeft + sound->GetGlobalVolume() * kRun, 0.01f);
    }
    ASSERT_TRUE(input.ClickControl("LanguageSelection", "ok"));
    EXPECT_FALSE(input.IsOpen("LanguageSelection"));
    EXPECT_NEAR(sound->GetGlobalVolume(), 0.5f, 0.002f);

    // The next start reads the kept volume from the player's file.
    sound->SetGlobalVolume(startup.GetVolume());
    settings.Load();
    EXPECT_NEAR(sound->GetGlobalVolume(), 0.5f, 0.002f);
    ASSERT_TRUE(openOptions());
    Frames(3);
    EXPECT_NEAR(knob(), kLeft + 0.5f * kRun, 0.01f);
    ASSERT_TRUE(input.ClickControl("LanguageSelection", "cancel"));
    EXPECT_NEAR(sound->GetGlobalVolume(), 0.5f, 0.002f);
    input.PressKey(SDL_SCANCODE_ESCAPE);
    input.PressKey(SDL_SCANCODE_ESCAPE);
    Frames(3);
    EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
}

// The image the player's cursor shows.
std::string ShownCursor(SampleMovieInput& input) {
    amv::flash::MovieView* view = input.ViewOf("PlayerCursor");
    const amv::flash::ViewNode* image =
        view != nullptr ? view->FindNode("_root.cursor1.image") : nullptr;
    return image != nullptr ? image->src : std::string("<no cursor>");
}

// A tool picked in the well and used in the park: its cursor gives way to the normal one while
// the pause menu holds the input, and comes back with the park.
TEST_F(PauseGame, AToolsCursorGivesWayToTheNormalOneUnderTheMenu) {
    SampleMovieInput input(*Game());
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    KRIntrusivePointer<KRMessage> well(new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
    Game()->GetMessageManager()->Send(well.Get());
    Frames(1);
    // The park's hand is a hand; the menu's pointer is the plain arrow.
    const std::string hand = "UI/Cursor/Hand.dds";
    const std::string normal = "UI/Cursor/General.dds";
    ASSERT_EQ(ShownCursor(input), hand);
    SampleMouse mouse(*Game()->GetInputConfiguration());
    const RALDeviceSettings* size = Game()->GetInputConfiguration()->GetServices().renderSize;
    ASSERT_NE(size, nullptr);
    const auto width = static_cast<float>(size->backBufferWidth);
    const auto height = static_cast<float>(size->backBufferHeight);
    const struct {
        const char* title;
        const char* cursor;
    } tools[] = {
        {"{id:TOOL_BUBBLES_TITLE}", "UI/Cursor/BubbleGun.dds"},
        {"{id:TOOL_BRUSH_TITLE}", "UI/Cursor/Brush.dds"},
    };
    for (const auto& tool : tools) {
        SCOPED_TRACE(tool.title);
        ASSERT_TRUE(input.ClickControl("ToolWellPanel",
                                       input.ControlLabelled("ToolWellPanel", tool.title)));
        // A stroke over the park, above the well.
        mouse.MoveTo(width * 0.5f, height * 0.4f);
        Frames(1);
        mouse.Press();
        for (int i = 1; i <= 3; ++i) {
            mouse.MoveTo(width * (0.5f + 0.05f * static_cast<float>(i)), height * 0.4f);
            Frames(1);
        }
        mouse.Release();
        Frames(1);
        EXPECT_EQ(ShownCursor(input), tool.cursor);

        input.PressKey(SDL_SCANCODE_ESCAPE);
        ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));
        EXPECT_EQ(ShownCursor(input), normal);
        input.PressKey(SDL_SCANCODE_ESCAPE);
        Frames(2);
        ASSERT_FALSE(input.IsOpen("ExhibitPauseScreen"));
        EXPECT_EQ(ShownCursor(input), tool.cursor) << "the tool is still in hand";
    }
    // The hand again, for the cases after this one.
    ASSERT_TRUE(input.ClickControl("ToolWellPanel", "tool0"));
    EXPECT_EQ(ShownCursor(input), hand);
}

// Escape over the animal info panel in the park is the panel's Back: the panel goes and the
// pause menu does not come over it; the tool well's Pause answers again.
TEST_F(PauseGame, EscapeOverTheInfoPanelIsItsBack) {
    SampleMovieInput input(*Game());
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    Frames(1);
    // An animal followed: the tool well's Info shows it.
    input.PressKey(SDL_SCANCODE_LEFT);
    amv::flash::MovieView* well = input.ViewOf("ToolWellPanel");
    ASSERT_NE(well, nullptr);
    float x = 0.0f;
    float y = 0.0f;
    ASSERT_TRUE(movie_input::ControlPoint(Game()->GetGuiManager(), "ToolWellPanel", "info", x, y));
    ASSERT_TRUE(input.Click("ToolWellPanel", x, y));
    ASSERT_TRUE(input.IsOpen("AnimalInfoScreen"));
    // The panel hides the well beneath it, and its Back stands on it.
    {
        amv::flash::MovieView* info = input.ViewOf("AnimalInfoScreen");
        ASSERT_NE(info, nullptr);
        const amv::flash::ViewNode* panel = info->FindNode("_root.panel");
        const amv::flash::ViewNode* back = info->FindNode("_root.back.up.face");
        ASSERT_TRUE(panel != nullptr && panel->shape != nullptr && back != nullptr &&
                    back->shape != nullptr);
        EXPECT_EQ(panel->shape->color >> 24, 0xffu);
        float backX = 0.0f;
        float backY = 0.0f;
        ASSERT_TRUE(movie_input::ControlPoint(Game()->GetGuiManager(), "AnimalInfoScreen", "back",
                                              backX, backY));
        const float left = panel->x + panel->shape->x;
        const float top = panel->y + panel->shape->y;
        const float halfWidth = back->shape->width * 0.5f;
        const float halfHeight = back->shape->height * 0.5f;
        EXPECT_GE(backX - halfWidth, left);
        EXPECT_LE(backX + halfWidth, left + panel->shape->width);
        EXPECT_GE(backY - halfHeight, top);
        EXPECT_LE(backY + halfHeight, top + panel->shape->height);
    }
    input.PressKey(SDL_SCANCODE_ESCAPE);
    Frames(2);
    EXPECT_FALSE(input.IsOpen("AnimalInfoScreen"));
    EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
    ASSERT_TRUE(input.ClickControl("ToolWellPanel", "pause"));
    EXPECT_TRUE(input.IsOpen("ExhibitPauseScreen"));
    input.PressKey(SDL_SCANCODE_ESCAPE);
    Frames(3);
    EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
}

// During a challenge Escape asks "Leave this challenge?"; the challenge's time stands still
// while the question shows, and a second Escape carries on, the time running again.
TEST_F(PauseGame, TheChallengesQuitQuestionStopsItsTimeAndGoesAtEscape) {
    SampleMovieInput input(*Game());
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    class Seconds final : public KRUListener {
    public:
        explicit Seconds(KRMessageManager* bus) : KRUListener(bus) {
            bus->Subscribe(MsgType::UpdateChallengeTime, this);
        }
        void OnMessage(KRMessage* message) override {
            const int32_t none = -1;
            shown.push_back(
                *static_cast<KRPropertyMapMessage*>(message)
                     ->GetPayload()
                     ->GetValueOrDefault<int32_t>(StringToken("ChallengeSeconds"), &none));
        }
        std::vector<int32_t> shown;
    } seconds(Game()->GetMessageManager());
    auto* start = new KRPropertyMapMessage(MsgType::StartChallengeTask);
    KRPropertyMap::SetStringToken(*start->GetPayload(), StringToken("StateID"),
                                  StringToken("EscapeRace"));
    Post(start);
    auto* timer = new KRPropertyMapMessage(MsgType::SetChallengeTimer);
    KRPropertyMap::SetInt(*timer->GetPayload(), StringToken("ChallengeSeconds"), 60);
    Post(timer);
    Post(new KRPropertyMapMessage(MsgType::StartChallengeTimer));
    Frames(35);
    ASSERT_FALSE(seconds.shown.empty());
    EXPECT_EQ(seconds.shown.back(), 59);

    input.PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(input.IsOpen("ChallengeQuitDialog"));
    EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
    Frames(100);
    EXPECT_EQ(seconds.shown.back(), 59);
    input.PressKey(SDL_SCANCODE_ESCAPE);
    Frames(2);
    EXPECT_FALSE(input.IsOpen("ChallengeQuitDialog"));
    Frames(35);
    EXPECT_EQ(seconds.shown.back(), 58);

    // Quit: the challenge ends and its browser shows the family's challenges.
    input.PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(input.IsOpen("ChallengeQuitDialog"));
    ASSERT_TRUE(input.ClickControl("ChallengeQuitDialog", "quit"));
    Frames(2);
    EXPECT_FALSE(input.IsOpen("ChallengeQuitDialog"));
    if (input.IsOpen("ChallengeBrowser")) {
        input.PressKey(SDL_SCANCODE_ESCAPE);
        Frames(2);
    }
    EXPECT_FALSE(input.IsOpen("ChallengeBrowser"));
}

// Leaving the park starts the story that leaves it, which leads to the zoo hub (the sample
// stories' own test follows the story).
TEST_F(PauseGame, LeavingTheParkStartsItsStory) {
    class Stories final : public KRUListener {
    public:
        explicit Stories(KRMessageManager* bus) : KRUListener(bus) {
            bus->Subscribe(MsgType::StartStory, this);
            bus->Subscribe(MsgType::ExitingExhibit, this);
            bus->Subscribe(MsgType::ActivateZooHubScreen, this);
        }
        void OnMessage(KRMessage* message) override {
            if (message->GetTypeId() != MsgType::StartStory) {
                lines.push_back(
                    KRMessageTypeRegistry::Instance().FindNameById(message->GetTypeId()).CStr());
                return;
            }
            const StringToken none;
            lines.push_back(static_cast<KRPropertyMapMessage*>(message)
                                ->GetPayload()
                                ->GetValueOrDefault<StringToken>(StringToken("StoryID"), &none)
                                ->CStr());
        }
        std::vector<std::string> lines;
    } stories(Game()->GetMessageManager());
    Post(new KRMessage(MsgType::ExitToZooHub));
    EXPECT_EQ(stories.lines, (std::vector<std::string>{"ExitToZooHub", "ExitingExhibit"}));
    // What the story sends opens the zoo hub over the park.
    KRIntrusivePointer<KRMessage> hub(new KRMessage(MsgType::ActivateZooHubScreen));
    Game()->GetMessageManager()->Send(hub.Get());
    EXPECT_TRUE(Movie("ZooHub")->IsOpen());
    EXPECT_EQ(stories.lines.back(), "ActivateZooHubScreen");
}

// The menu's slot row: one card per animal of the sample exhibit, with its hearts, then the
// exhibit's free places up to its slot count. The park is loaded here without the instance
// the boot story names, so the store is given one under the setting's own name, where the
// screens look for it; the store holds no animals yet, so the cards show the park's own.
TEST_F(PauseGame, TheMenuShowsACardPerAnimalOfTheExhibit) {
    InstanceDataStore* store = Game()->GetInstanceStore();
    ASSERT_NE(store, nullptr);
    store->AddInstance(StringToken("SampleMeadow"),
                       UnicodeStringToken(u"Settings/Sample/SampleSetting.xml"));
    auto* pause = dynamic_cast<GUIMovie*>(Movie("ExhibitPauseScreen"));
    ASSERT_NE(pause, nullptr);
    if (pause->IsOpen()) {
        Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("ExhibitPauseScreen")));
        Frames(3);
    }
    Post(new KRMessage(MsgType::ActivateExhibitPauseScreen));
    Frames(2);
    ASSERT_TRUE(pause->IsOpen());
    std::vector<std::string> cards;
    for (const char* path : {"card1", "card2", "card3", "card4"}) {
        cards.push_back(movie_input::Text(Game()->GetGuiManager(), "ExhibitPauseScreen", path));
    }
    // The sample's two animals fill slots 0 and 1 (0 and 12 hearts), a name and its hearts on
    // lines of their own (a long name beside its hearts ran into the next card); the third of
    // the exhibit's three places is free and the fourth listed slot lies past the exhibit's
    // count.
    EXPECT_EQ(cards[0], "Pip\n0 {id:UI_HEARTS}");
    EXPECT_EQ(cards[1], "Bramble\n12 {id:UI_HEARTS}");
    EXPECT_FALSE(cards[2].empty());
    EXPECT_EQ(cards[2].find("UI_HEARTS"), std::string::npos) << cards[2];
    EXPECT_EQ(cards[3], "");
    Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("ExhibitPauseScreen")));
    Frames(3);
    EXPECT_FALSE(pause->IsOpen());
}

// An animal earns its hearts in the park while the store keeps the copy it was spawned from;
// the menu Escape opens shows the hearts the animal has now, not the copy's.
TEST_F(PauseGame, TheMenuShowsTheHeartsAnAnimalEarnedInThePark) {
    InstanceDataStore* store = Game()->GetInstanceStore();
    ASSERT_NE(store, nullptr);
    const StringToken setting("SampleMeadow");
    store->AddInstance(setting, UnicodeStringToken(u"Settings/Sample/SampleSetting.xml"));
    auto* entities = dynamic_cast<EntityManager*>(
        Game()->GetSettingManager()->GetSettingContent()->GetEntityManager());
    ASSERT_NE(entities, nullptr);
    Entity* elder = entities->FindEntityByName(StringToken("SampleAnimalElder")).Get();
    ASSERT_NE(elder, nullptr);
    const StringToken hearts("HeartsTotal");
    KRIntrusivePointer<KRPropertyMap> copy(new KRPropertyMap());
    KRPropertyMap::SetUnsignedIntValue(*copy, StringToken("GUID"), elder->GetGUID());
    KRPropertyMap::SetUnsignedIntValue(*copy, StringToken("SlotIndex"), 1);
    KRPropertyMap::SetUnicodeString(*copy, StringToken("AnimalDisplayName"),
                                    KRUnicodeString(u"Bramble"));
    KRPropertyMap::SetUnsignedIntValue(*copy, hearts, 12);
    store->AddEntityInstanceWithGUID(setting, KRIntrusivePointer<IKRPropertyContainer>(copy.Get()),
                                     false);
    const uint32_t noCount = 0;
    const uint32_t earned = *elder->GetValueOrDefault<uint32_t>(hearts, &noCount) + 3;
    KRPropertyMap::SetUnsignedIntValue(*elder->GetPropertyMap(), hearts, earned);

    auto* pause = dynamic_cast<GUIMovie*>(Movie("ExhibitPauseScreen"));
    ASSERT_NE(pause, nullptr);
    // Back in the park, nothing over it (the cases before leave the menu or the zoo hub open).
    for (const char* over : {"ExhibitPauseScreen", "ZooHub"}) {
        auto* movie = dynamic_cast<GUIMovie*>(Movie(over));
        if (movie != nullptr && movie->IsOpen()) {
            Post(new KRGUIMessage(MsgType::CloseGUI, StringToken(over)));
            Frames(3);
        }
    }
    Game()->GetInputConfiguration()->SetInputMode(0, 2);
    Frames(1);
    auto& window = Game()->GetInputConfiguration()->GetWindow()->GetPlatformWindow()->GetOsWindow();
    for (const uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event event{};
        event.type = type;
        event.key.windowID = window.GetId();
        event.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        GetPlatform()->PumpMessages();
        Frames(1);
    }
    Frames(2);
    ASSERT_TRUE(pause->IsOpen());
    EXPECT_EQ(movie_input::Text(Game()->GetGuiManager(), "ExhibitPauseScreen", "card2"),
              "Bramble\n" + std::to_string(earned) + " {id:UI_HEARTS}");
    Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("ExhibitPauseScreen")));
    Frames(3);
    store->RemoveInstance(setting, elder->GetGUID());
    KRPropertyMap::SetUnsignedIntValue(*elder->GetPropertyMap(), hearts, earned - 3);
}

} // namespace

// The animal screens open their sample movies by their messages and leave as their buttons say.
TEST_F(PauseGame, PartnerCardsAndAnimalImportOpenTheirMovies) {
    GUILayout* cards = Movie("TerravueCards");
    GUILayout* gallery = Movie("AnimalGallery");
    ASSERT_NE(cards, nullptr);
    ASSERT_NE(gallery, nullptr);
    // The sample family's two species become the cards' menu.
    AnimalFamilyCatalog* catalog = Game()->GetFamilyCatalog();
    ASSERT_NE(catalog, nullptr);
    const StringToken chosen = catalog->GetCurrentFamily();
    catalog->SetCurrentFamily(StringToken("SampleFamily"));
    Post(new KRPropertyMapMessage(MsgType::LoadTerravueAchievements));
    Frames(1);
    EXPECT_TRUE(cards->IsOpen());
    auto* cardsMovie = dynamic_cast<GUIMovie*>(cards);
    ASSERT_NE(cardsMovie, nullptr);
    ASSERT_NE(cardsMovie->GetView(), nullptr);
    const amv::flash::Value listed = cardsMovie->GetView()->GetVariable("listed");
    ASSERT_EQ(listed.GetType(), amv::flash::Value::Type::String);
    EXPECT_EQ(listed.GetString(), "0;1");
    catalog->ClearInstanceTemplates();
    catalog->SetCurrentFamily(chosen);
    Post(new KRMessage(MsgType::ActivateAnimalImportScreen));
    Frames(1);
    EXPECT_TRUE(gallery->IsOpen());
    Heard heard(Game()->GetMessageManager(), {MsgType::ActivateAnimalGalleryScreen});
    auto* back = new KRPropertyMapMessage(MsgType::AnimalGalleryGUIAction);
    KRPropertyMap::SetStringToken(*back->GetPayload(), StringToken("UIAction"),
                                  StringToken("backClicked"));
    Post(back);
    Frames(2);
    // Leaving the import list goes back to the family's gallery in the same movie.
    EXPECT_EQ(heard.Count(MsgType::ActivateAnimalGalleryScreen), 1);
    EXPECT_TRUE(gallery->IsOpen());
    auto* galleryMovie = dynamic_cast<GUIMovie*>(gallery);
    ASSERT_NE(galleryMovie, nullptr);
    ASSERT_NE(galleryMovie->GetView(), nullptr);
    EXPECT_EQ(galleryMovie->GetView()->GetVariable("context").GetNumber(), 0.0);
    auto* closeCards = new KRGUIMessage(MsgType::CloseGUI, StringToken("TerravueCards"));
    Post(closeCards);
    Frames(2);
    EXPECT_FALSE(cards->IsOpen());
}

// Lists longer than a page, as families and language lists can be: the arrows under the
// species cards and under the languages turn to the last items and round again.
TEST_F(PauseGame, LongListsTurnTheirPagesByTheirArrows) {
    GuiManager* gui = Game()->GetGuiManager();
    AnimalFamilyCatalog* catalog = Game()->GetFamilyCatalog();
    ASSERT_NE(catalog, nullptr);
    const StringToken chosen = catalog->GetCurrentFamily();
    catalog->SetCurrentFamily(StringToken("SampleFamily"));
    Post(new KRPropertyMapMessage(MsgType::LoadTerravueAchievements));
    Frames(1);
    GUILayout* cards = Movie("TerravueCards");
    ASSERT_TRUE(cards->IsOpen());
    // Six species, as the game lists them for a larger family.
    GuiArgumentList species;
    species.AddString().AddText().AddInt().AddBool().AddText().AddUnsigned().AddBool().AddToken();
    for (int32_t i = 0; i < 6; ++i) {
        const std::u16string name =
            u"Species " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        species.SetText(1, KRUnicodeString(name.c_str()));
        species.SetInt(2, i);
        species.InvokeOn(cards, "addAnimalMenuItem");
    }
    cards->Invoke("updateUI");
    EXPECT_EQ(movie_input::Text(gui, "TerravueCards", "_root.species4.up.label"), "Species D");
    EXPECT_EQ(movie_input::Text(gui, "TerravueCards", "_root.speciesPage"), "1 / 2");
    EXPECT_TRUE(movie_input::Click(gui, "TerravueCards", 180.0f, 285.0f));
    EXPECT_EQ(movie_input::Text(gui, "TerravueCards", "_root.species1.up.label"), "Species E");
    EXPECT_EQ(movie_input::Text(gui, "TerravueCards", "_root.species2.up.label"), "Species F");
    EXPECT_FALSE(movie_input::Shown(gui, "TerravueCards", "_root.species3"));
    EXPECT_EQ(movie_input::Text(gui, "TerravueCards", "_root.speciesPage"), "2 / 2");
    EXPECT_TRUE(movie_input::Click(gui, "TerravueCards", 40.0f, 285.0f));
    EXPECT_EQ(movie_input::Text(gui, "TerravueCards", "_root.species1.up.label"), "Species A");
    catalog->ClearInstanceTemplates();
    catalog->SetCurrentFamily(chosen);
    Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("TerravueCards")));
    Frames(2);
    EXPECT_FALSE(cards->IsOpen());

    // Five languages: the second page holds the last two; cancel leaves.
    GUILayout* options = Movie("LanguageSelection");
    Post(new KRMessage(MsgType::ActivateLanguageSelectionScreen));
    Frames(1);
    ASSERT_TRUE(options->IsOpen());
    GuiArgumentList language;
    language.AddText().AddToken();
    for (int32_t i = 0; i < 5; ++i) {
        const std::u16string name =
            u"Language " + std::u16string(1, static_cast<char16_t>(u'1' + i));
        language.SetText(0, KRUnicodeString(name.c_str()));
        language.SetToken(1, StringToken("US"));
        language.InvokeOn(options, "addLanguageOption");
    }
    options->Invoke("updateUI");
    EXPECT_EQ(movie_input::Text(gui, "LanguageSelection", "_root.languagePage"), "1 / 2");
    EXPECT_TRUE(movie_input::Click(gui, "LanguageSelection", 450.0f, 209.0f));
    EXPECT_EQ(movie_input::Text(gui, "LanguageSelection", "_root.language0.up.label"),
              "Language 4");
    EXPECT_EQ(movie_input::Text(gui, "LanguageSelection", "_root.language1.up.label"),
              "Language 5");
    EXPECT_FALSE(movie_input::Shown(gui, "LanguageSelection", "_root.language2"));
    EXPECT_TRUE(movie_input::Click(gui, "LanguageSelection", 450.0f, 209.0f));
    EXPECT_EQ(movie_input::Text(gui, "LanguageSelection", "_root.language0.up.label"),
              "Language 1");
    EXPECT_TRUE(movie_input::Click(gui, "LanguageSelection", 430.0f, 350.0f));
    Frames(2);
    EXPECT_FALSE(options->IsOpen());

    // Ten facts: the arrow beside them shows the last two.
    GUILayout* stats = Movie("StatsScreen");
    Post(new KRMessage(MsgType::ShowExhibitStats));
    Frames(1);
    ASSERT_TRUE(stats->IsOpen());
    GuiArgumentList fact;
    fact.AddText().AddString();
    for (int32_t i = 0; i < 10; ++i) {
        const std::u16string label = u"Fact " + std::u16string(1, static_cast<char16_t>(u'0' + i));
        fact.SetText(0, KRUnicodeString(label.c_str()));
        fact.SetString(1, KRString("1"));
        fact.InvokeOn(stats, "addFunFact");
    }
    stats->Invoke("updateUI");
    EXPECT_EQ(movie_input::Text(gui, "StatsScreen", "_root.factsPage"), "1 / 2");
    EXPECT_TRUE(movie_input::Click(gui, "StatsScreen", 610.0f, 255.0f));
    EXPECT_EQ(movie_input::Text(gui, "StatsScreen", "_root.factsPage"), "2 / 2");
    EXPECT_EQ(movie_input::Text(gui, "StatsScreen", "_root.facts").rfind("Fact 8", 0), 0u);
    Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("StatsScreen")));
    Frames(1);

    // Eight exported animals to bring in: "more" shows the last two, then the first six again.
    GUILayout* gallery = Movie("AnimalGallery");
    Post(new KRMessage(MsgType::ActivateAnimalImportScreen));
    Frames(1);
    ASSERT_TRUE(gallery->IsOpen());
    GuiArgumentList import;
    import.AddText().AddString();
    for (int32_t i = 0; i < 8; ++i) {
        const std::u16string name = u"Import " + std::u16string(1, static_cast<char16_t>(u'1' + i));
        import.SetText(0, KRUnicodeString(name.c_str()));
        import.InvokeOn(gallery, "addImportItem");
    }
    gallery->Invoke("updateUI");
    EXPECT_TRUE(movie_input::Shown(gui, "AnimalGallery", "_root.more"));
    EXPECT_TRUE(movie_input::Click(gui, "AnimalGallery", 530.0f, 265.0f));
    EXPECT_EQ(movie_input::Text(gui, "AnimalGallery", "_root.item1.up.label"), "Import 7");
    EXPECT_EQ(movie_input::Text(gui, "AnimalGallery", "_root.item2.up.label"), "Import 8");
    EXPECT_FALSE(movie_input::Shown(gui, "AnimalGallery", "_root.item3"));
    EXPECT_TRUE(movie_input::Click(gui, "AnimalGallery", 530.0f, 265.0f));
    EXPECT_EQ(movie_input::Text(gui, "AnimalGallery", "_root.item1.up.label"), "Import 1");
    // Back leaves the import list for the family's gallery.
    EXPECT_TRUE(movie_input::Click(gui, "AnimalGallery", 320.0f, 430.0f));
    Frames(2);
    auto* galleryMovie = dynamic_cast<GUIMovie*>(gallery);
    ASSERT_NE(galleryMovie, nullptr);
    EXPECT_EQ(galleryMovie->GetView()->GetVariable("context").GetNumber(), 0.0);
    Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("AnimalGallery")));
    Frames(1);
}

// An exhibit with more playset slots than the movie draws buttons for: the slot past them gets
// a button of its own, which asks for that slot.
TEST_F(PauseGame, EveryPlaysetSlotGetsAButton) {
    GuiManager* gui = Game()->GetGuiManager();
    GUILayout* panel = Movie("PlaysetSelection");
    ASSERT_NE(panel, nullptr);
    Post(new KRGUIMessage(MsgType::OpenGUI, StringToken("PlaysetSelection")));
    Frames(1);
    ASSERT_TRUE(panel->IsOpen());
    GuiArgumentList show;
    show.AddInt(3).AddBool(true).AddResource().AddResource().AddText().AddUnsigned(40);
    show.AddBool(true).AddBool(false).AddBool(false).AddIdentifier();
    show.SetText(4, KRUnicodeString(u"Slide"));
    show.InvokeOn(panel, "showPlaysetButton");
    GuiArgumentList place;
    place.AddInt(3).AddFloat(0.5f).AddFloat(0.5f);
    place.InvokeOn(panel, "updateLocation");
    EXPECT_TRUE(movie_input::Shown(gui, "PlaysetSelection", "_root.button3"));
    EXPECT_EQ(movie_input::Text(gui, "PlaysetSelection", "_root.button3.up.label"), "Slide");
    class Clicked final : public KRUListener {
    public:
        explicit Clicked(KRMessageManager* bus) : KRUListener(bus) {
            bus->Subscribe(MsgType::PlaysetButtonClicked, this);
        }
        void OnMessage(KRMessage* message) override {
            const KRPropertyMap* payload =
                static_cast<KRPropertyMapMessage*>(message)->GetPayload();
            const uint32_t none = 99;
            ids.push_back(*payload->GetValueOrDefault<uint32_t>(StringToken("PlaysetID"), &none));
        }
        std::vector<uint32_t> ids;
    } clicked(Game()->GetMessageManager());
    EXPECT_TRUE(movie_input::Click(gui, "PlaysetSelection", 320.0f, 240.0f));
    Frames(1);
    EXPECT_EQ(clicked.ids, std::vector<uint32_t>{3});
    Post(new KRGUIMessage(MsgType::CloseGUI, StringToken("PlaysetSelection")));
    Frames(1);
    EXPECT_FALSE(panel->IsOpen());
}

// A modal pop-up with an icon, placed on the screen, with an icon over the game: the icons are
// pictures, the dialog stands where it was placed over a shade, and OK ends it.
TEST_F(PauseGame, TheTextPopUpShowsItsIconsAsPictures) {
    GuiManager* gui = Game()->GetGuiManager();
    const auto at = [](float x, float y) {
        return KRPropertyValueRef::Make(new Vector2PropertyValue(Vector2(x, y)));
    };
    auto* show = new KRPropertyMapMessage(MsgType::ShowTextPopUp);
    KRPropertyMap& payload = *show->GetPayload();
    KRPropertyMap::SetUnicodeString(payload, StringToken("UnicodeStringValue"),
                                    KRUnicodeString(u"Mind the gap"));
    KRPropertyMap::SetString(payload, StringToken("IconName"), KRString("UI/Cursor/General.dds"));
    KRPropertyMap::SetBool(payload, StringToken("Modal"), true);
    KRPropertyMap::SetUnsignedIntValue(payload, StringToken("LockoutTime"), 0);
    payload.Set(StringToken("ScreenPosition"), at(0.25f, 0.75f));
    KRIntrusivePointer<KRPropertyMap> overlay(new KRPropertyMap());
    KRPropertyMap::SetString(*overlay, StringToken("IconName"), KRString("UI/Cursor/General.dds"));
    overlay->Set(StringToken("ScreenPosition"), at(0.5f, 0.5f));
    KRIntrusivePointer<KRPropertyVector> overlays(new KRPropertyVector());
    overlays->AppendValue(KRPropertyType::PropertyMap,
                          KRPropertyValueRef::Make(new MapPropertyValue(overlay.Get())));
    payload.Set(StringToken("OverlayList"),
                KRPropertyValueRef::Make(new VectorPropertyValue(overlays.Get())));
    Post(show);
    Frames(2);
    GUILayout* popUp = Movie("TextPopUp");
    ASSERT_TRUE(popUp->IsOpen());
    amv::flash::MovieView* view = movie_input::ViewOf(gui, "TextPopUp");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(movie_input::Text(gui, "TextPopUp", "_root.dialog.message"), "Mind the gap");
    EXPECT_TRUE(movie_input::Shown(gui, "TextPopUp", "_root.dialog.icon"));
    EXPECT_EQ(view->FindNode("_root.dialog.icon")->src, "UI/Cursor/General.dds");
    EXPECT_TRUE(movie_input::Shown(gui, "TextPopUp", "_root.shade"));
    ASSERT_NE(view->FindNode("_root.icon1"), nullptr);
    EXPECT_TRUE(view->FindNode("_root.icon1")->visible);
    EXPECT_FLOAT_EQ(view->FindNode("_root.icon1")->x, 320.0f);
    EXPECT_FLOAT_EQ(view->FindNode("_root.dialog")->x, 0.25f * 640.0f - 320.0f);
    EXPECT_FLOAT_EQ(view->FindNode("_root.dialog")->y, 0.75f * 480.0f - 255.0f);
    // OK where the placed dialog shows it.
    EXPECT_TRUE(
        movie_input::Click(gui, "TextPopUp", 270.0f - 160.0f + 50.0f, 266.0f + 105.0f + 16.0f));
    Frames(2);
    EXPECT_FALSE(movie_input::Shown(gui, "TextPopUp", "_root.shade"));
    EXPECT_FALSE(movie_input::Shown(gui, "TextPopUp", "_root.icon1"));
    EXPECT_FALSE(popUp->IsOpen());
}
