// The screens a player opens over the park are left by their own controls, in one booted game:
// the controls help, the challenge tally and the challenge browser, the animal info panel over
// the park and over the editor. Every click and key goes through the game's window.
#include "GameLogFailures.h"
#include "MovieInput.h"
#include "SampleGameTest.h"

#include "boot/progression/AnimalEditorBoot.h"
#include "boot/ui/AnimalEditorBoot.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/KRUnicodeString.h"
#include "input/InputConfiguration.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "progression/economy/AnimalFamilyCatalog.h"
#include "properties/KRPropertyMap.h"
#include "ui/GUILayout.h"
#include "ui/GuiArgumentList.h"
#include "ui/GuiManager.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class WayOutGame : public SampleGameSuite {
protected:
    // Stage and window alike: a click lands on the stage point it aims at.
    static void SetUpTestSuite() {
        SampleGameFrame().width = 640;
        SampleGameFrame().height = 480;
        SampleGameSuite::SetUpTestSuite();
    }

    void SetUp() override {
        SampleGameSuite::SetUp();
        m_logFrom = GameLog().lines.size();
        // As the play story does in the park: its input mode and the tool well.
        Game()->GetInputConfiguration()->SetInputMode(0, 2);
        KRIntrusivePointer<KRMessage> well(
            new KRPropertyMapMessage(MsgType::ActivateToolWellScreen));
        Game()->GetMessageManager()->Send(well.Get());
        Game()->RunOneFrame();
    }

    // Nothing on the case's way went wrong that the player did not do.
    void TearDown() override {
        EXPECT_EQ(game_log::Failures(GameLog().lines, m_logFrom), std::vector<std::string>());
    }

    void Send(KRMessage* message) {
        KRIntrusivePointer<KRMessage> held(message);
        Game()->GetMessageManager()->Send(held.Get());
        Game()->RunOneFrame();
    }

    // Clicks the pause menu's button whose label is the text id; false when none shows it.
    static bool ClickPauseButton(SampleMovieInput& input, const char* textId) {
        const std::string button =
            input.ControlLabelled("ExhibitPauseScreen", std::string("{id:") + textId + "}");
        return !button.empty() && input.ClickControl("ExhibitPauseScreen", button);
    }

    static bool ScriptErrorsIn(const char* movie) {
        for (const std::string& line : GameLog().lines) {
            if (line.find(movie) != std::string::npos) {
                ADD_FAILURE() << line;
                return true;
            }
        }
        return false;
    }

    size_t m_logFrom = 0;
};

// The tool well's Pause, the pause menu's Controls; the help goes at a click anywhere and at
// Escape, and the pause menu is still there under it; Resume leaves the pause menu.
TEST_F(WayOutGame, TheControlsHelpGoesAtAClickAnywhereOrEscape) {
    SampleMovieInput input(*Game());
    ASSERT_TRUE(input.IsOpen("ToolWellPanel"));
    ASSERT_TRUE(input.Click("ToolWellPanel", 597.0f, 428.0f));
    ASSERT_TRUE(input.IsOpen("ExhibitPauseScreen"));

    ASSERT_TRUE(ClickPauseButton(input, "UI_HELP"));
    ASSERT_TRUE(input.IsOpen("HintScreen"));
    // Out of developer mode the back button is hidden, and the screen says how to leave.
    EXPECT_FALSE(input.Shown("HintScreen", "back"));
    EXPECT_TRUE(input.Shown("HintScreen", "leave"));
    ASSERT_TRUE(input.Click("HintScreen", 100.0f, 200.0f));
    EXPECT_FALSE(input.IsOpen("HintScreen"));
    EXPECT_TRUE(input.IsOpen("ExhibitPauseScreen"));

    ASSERT_TRUE(ClickPauseButton(input, "UI_HELP"));
    ASSERT_TRUE(input.IsOpen("HintScreen"));
    input.PressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(input.IsOpen("HintScreen"));
    EXPECT_TRUE(input.IsOpen("ExhibitPauseScreen"));

    // In developer mode the back button leads out and a click beside it does nothing.
    ASSERT_TRUE(ClickPauseButton(input, "UI_HELP"));
    GUILayout* hint = Game()->GetGuiManager()->FindMovie(StringToken("HintScreen"));
    GuiArgumentList shown;
    shown.AddBool(false);
    shown.InvokeOn(hint, "hideBackButton");
    ASSERT_TRUE(input.Click("HintScreen", 100.0f, 200.0f));
    EXPECT_TRUE(input.IsOpen("HintScreen"));
    ASSERT_TRUE(input.Click("HintScreen", 320.0f, 420.0f));
    EXPECT_FALSE(input.IsOpen("HintScreen"));

    ASSERT_TRUE(input.Click("ExhibitPauseScreen", 320.0f, 410.0f));
    EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen"));
    EXPECT_FALSE(ScriptErrorsIn("HintScreenMovie"));
}

// The tally's Continue, and Escape, close it and lead to the challenge's results in the
// challenge browser, beside the exhibit's challenges; its Back leads back to the park.
TEST_F(WayOutGame, TheTallyLeadsToTheResultsByContinueOrEscape) {
    SampleMovieInput input(*Game());
    for (const bool byEscape : {false, true}) {
        // A challenge ends; the tool well's banner tells it, and the tally follows.
        KRIntrusivePointer<KRPropertyMap> start(new KRPropertyMap());
        KRPropertyMap::SetStringToken(*start, StringToken("StateID"), StringToken("WayOutRace"));
        Send(new KRPropertyMapMessage(MsgType::StartChallengeTask, start.Get()));
        Send(new KRMessage(MsgType::ChallengeComplete));
        RunGameSeconds(6.0f, [&] { return input.IsOpen("TallyScreen"); });
        ASSERT_TRUE(input.IsOpen("TallyScreen")) << byEscape;
        if (!byEscape) {
            // An exhibit of more animals than the tally's lines pages them.
            GUILayout* tally = Game()->GetGuiManager()->FindMovie(StringToken("TallyScreen"));
            GuiArgumentList animal;
            animal.AddString().AddText().AddInt(0).AddUnsigned(0).AddBool(false);
            for (int i = 0; i < 7; ++i) {
                const std::u16string name = u"Runner" + std::u16string(1, u'0' + i);
                animal.SetText(1, KRUnicodeString(name.c_str()));
                animal.SetInt(2, i);
                animal.SetBool(4, i == 6);
                animal.InvokeOn(tally, "addExhibitAnimal");
            }
            tally->Invoke("updateUI");
            EXPECT_EQ(input.Text("TallyScreen", "animalPage"), "1 / 2");
            ASSERT_TRUE(input.Click("TallyScreen", 600.0f, 315.0f));
            EXPECT_EQ(input.Text("TallyScreen", "animals"),
                      "Runner5  5 hearts\nRunner6  6 hearts *");
            ASSERT_TRUE(input.Click("TallyScreen", 550.0f, 315.0f));
            EXPECT_EQ(input.Text("TallyScreen", "animals").rfind("Runner0  0 hearts\n", 0), 0u);
        }
        if (byEscape) {
            input.PressKey(SDL_SCANCODE_ESCAPE);
        } else {
            ASSERT_TRUE(input.Click("TallyScreen", 320.0f, 430.0f));
        }
        EXPECT_FALSE(input.IsOpen("TallyScreen")) << byEscape;
        ASSERT_TRUE(input.IsOpen("ChallengeBrowser")) << byEscape;
        EXPECT_TRUE(input.Shown("ChallengeBrowser", "detail")) << byEscape;
        EXPECT_NE(input.Text("ChallengeBrowser", "detail").find("{id:UI_CH_LAST_SCORE}: "),
                  std::string::npos)
            << input.Text("ChallengeBrowser", "detail");
        // Beside the results, the exhibit's challenges to choose from.
        EXPECT_TRUE(input.Shown("ChallengeBrowser", "tile1")) << byEscape;
        ASSERT_TRUE(input.Click("ChallengeBrowser", 110.0f, 430.0f));
        EXPECT_FALSE(input.IsOpen("ChallengeBrowser")) << byEscape;
        // Escape closed the tally alone: neither the pause menu nor the quit dialog came.
        EXPECT_FALSE(input.IsOpen("ExhibitPauseScreen")) << byEscape;
        EXPECT_FALSE(input.IsOpen("ChallengeQuitDialog")) << byEscape;
    }
    EXPECT_FALSE(ScriptErrorsIn("TallyScreenMovie"));
}

// The pause menu's Challenges: the exhibit's challenge with its medal and best score; a list
// longer than the tiles pages to its last item; a locked one tells why; the chosen one's detail
// shows its medal and last score; Back leaves.
TEST_F(WayOutGame, TheChallengeBrowserPagesAndTellsMedalsLocksAndLastScores) {
    SampleMovieInput input(*Game());
    ASSERT_TRUE(input.Click("ToolWellPanel", 597.0f, 428.0f));
    ASSERT_TRUE(ClickPauseButton(input, "TO_CHALLENGES"));
    ASSERT_TRUE(input.IsOpen("ChallengeBrowser"));
    const std::string first = input.Text("ChallengeBrowser", "tile1.up.label");
    EXPECT_NE(first.find("{id:UI_CH_MEDAL_NONE}"), std::string::npos) << first;
    EXPECT_FALSE(input.Shown("ChallengeBrowser", "next"));

    // The game lists seven: three pages of three tiles.
    GUILayout* browser = Game()->GetGuiManager()->FindMovie(StringToken("ChallengeBrowser"));
    GuiArgumentList item;
    item.AddText().AddString().AddBool(false).AddInt(0).AddInt(0).AddText().AddString().AddBool(
        false);
    for (int i = 0; i < 7; ++i) {
        const std::string label = "Race" + std::to_string(i);
        const std::u16string wide(label.begin(), label.end());
        item.SetText(0, KRUnicodeString(wide.c_str()));
        item.SetBool(2, i == 6);
        item.SetInt(3, i % 4);
        item.SetInt(4, 10 * i);
        item.SetText(5, KRUnicodeString(i == 6 ? u"Earn 20 hearts first" : u""));
        item.SetString(6, KRString(label.c_str()));
        item.InvokeOn(browser, "addChallengeItem");
    }
    browser->Invoke("updateUI");
    EXPECT_EQ(input.Text("ChallengeBrowser", "pageNumber"), "1 / 3");
    EXPECT_EQ(input.Text("ChallengeBrowser", "tile2.up.label"),
              "Race1  {id:UI_MEDAL_BRONZE}  {id:UI_CH_BEST} 10");
    ASSERT_TRUE(input.Click("ChallengeBrowser", 270.0f, 215.0f));
    ASSERT_TRUE(input.Click("ChallengeBrowser", 270.0f, 215.0f));
    EXPECT_EQ(input.Text("ChallengeBrowser", "pageNumber"), "3 / 3");
    EXPECT_EQ(input.Text("ChallengeBrowser", "tile1.up.label"), "Race6  -  Earn 20 hearts first");
    EXPECT_FALSE(input.Shown("ChallengeBrowser", "tile2"));
    // Past the last page nothing moves; back a page shows its tiles again.
    ASSERT_TRUE(input.Click("ChallengeBrowser", 270.0f, 215.0f));
    EXPECT_EQ(input.Text("ChallengeBrowser", "pageNumber"), "3 / 3");
    ASSERT_TRUE(input.Click("ChallengeBrowser", 70.0f, 215.0f));
    EXPECT_EQ(input.Text("ChallengeBrowser", "pageNumber"), "2 / 3");
    EXPECT_EQ(input.Text("ChallengeBrowser", "tile3.up.label"),
              "Race5  {id:UI_MEDAL_BRONZE}  {id:UI_CH_BEST} 50");

    // The chosen tile's detail: Race3 (gold, best 30).
    ASSERT_TRUE(input.Click("ChallengeBrowser", 170.0f, 97.0f));
    const std::string detail = input.Text("ChallengeBrowser", "detail");
    EXPECT_NE(detail.find("{id:UI_CH_LAST_SCORE}: 0"), std::string::npos) << detail;

    ASSERT_TRUE(input.Click("ChallengeBrowser", 110.0f, 430.0f));
    EXPECT_FALSE(input.IsOpen("ChallengeBrowser"));
    if (input.IsOpen("ExhibitPauseScreen")) {
        ASSERT_TRUE(input.Click("ExhibitPauseScreen", 320.0f, 410.0f));
    }
    EXPECT_FALSE(ScriptErrorsIn("ChallengeBrowserMovie"));
}

// The animals the stage camera reports following, as the tool well's header hears of them.
class FollowedAnimals final : public KRUListener {
public:
    explicit FollowedAnimals(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::AutoTrackingStarted, this);
    }
    ~FollowedAnimals() override { GetManager()->Unsubscribe(MsgType::AutoTrackingStarted, this); }
    void OnMessage(KRMessage* message) override {
        const auto* started = dynamic_cast<KRPropertyMapMessage*>(message);
        const KRPropertyMap* map = started != nullptr ? started->GetPayload() : nullptr;
        const EntityHandle* entity =
            map != nullptr ? map->GetValueOrDefault<EntityHandle>(StringToken("Entity"), nullptr)
                           : nullptr;
        animals.push_back(entity != nullptr ? entity->Get() : nullptr);
    }
    std::vector<Entity*> animals;
};

// With no animal followed the tool well's Info is greyed and opens nothing. The lock-on key
// follows an animal, the header names it and Info shows it; the panel goes at its Back, and
// with the park when the player leaves it, and then Info is greyed again.
TEST_F(WayOutGame, TheInfoPanelOverTheParkShowsTheFollowedAnimalAndGoesAtBackAndWithThePark) {
    SampleMovieInput input(*Game());
    const amv::flash::ViewNode* info = input.ViewOf("ToolWellPanel")->FindNode("info");
    ASSERT_NE(info, nullptr);
    EXPECT_LT(info->alpha, 1.0f);
    ASSERT_TRUE(input.Click("ToolWellPanel", 597.0f, 458.0f));
    EXPECT_FALSE(input.IsOpen("AnimalInfoScreen"));

    FollowedAnimals followed(Game()->GetMessageManager());
    input.PressKey(SDL_SCANCODE_LEFT);
    ASSERT_EQ(followed.animals.size(), 1u);
    Entity* animal = followed.animals[0];
    ASSERT_NE(animal, nullptr);
    const KRUnicodeString none;
    const KRUnicodeString* name =
        animal->GetValueOrDefault<KRUnicodeString>(StringToken("AnimalDisplayName"), &none);
    const std::string utf8 = amv::flash::WideToUtf8(name->CStr());
    ASSERT_FALSE(utf8.empty());
    EXPECT_EQ(input.Text("ToolWellPanel", "animalName"), utf8);
    EXPECT_EQ(info->alpha, 1.0f);

    ASSERT_TRUE(input.Click("ToolWellPanel", 597.0f, 458.0f));
    ASSERT_TRUE(input.IsOpen("AnimalInfoScreen"));
    EXPECT_EQ(input.Text("AnimalInfoScreen", "name"), utf8);
    // Its hearts and its personality's needs.
    const uint32_t noHearts = 0;
    const uint32_t hearts =
        *animal->GetValueOrDefault<uint32_t>(StringToken("HeartsTotal"), &noHearts);
    const std::string shown = input.Text("AnimalInfoScreen", "hearts");
    EXPECT_EQ(shown.rfind(
                  std::to_string(hearts) + " {id:UI_HEARTS}  {id:UI_ANIMAL_NATURE} {id:UI_ED_", 0),
              0u)
        << shown;
    // Over the park the panel leads nowhere further, and keeps no backstory written.
    EXPECT_FALSE(input.Shown("AnimalInfoScreen", "edit"));
    EXPECT_FALSE(input.Shown("AnimalInfoScreen", "storyField"));
    // More favourites than its lines page; a locked one tells what unlocks it, a new one is
    // marked.
    GUILayout* panel = Game()->GetGuiManager()->FindMovie(StringToken("AnimalInfoScreen"));
    GuiArgumentList favorite;
    favorite.AddString()
        .AddText()
        .AddString()
        .AddString()
        .AddBool(false)
        .AddText()
        .AddInt(0)
        .AddBool(false);
    for (int i = 0; i < 8; ++i) {
        const std::u16string title = u"Toy" + std::u16string(1, u'0' + i);
        favorite.SetText(1, KRUnicodeString(title.c_str()));
        favorite.SetBool(4, i == 7);
        favorite.SetText(5, KRUnicodeString(i == 7 ? u"Earn 5 hearts" : u""));
        favorite.SetBool(7, i == 6);
        favorite.InvokeOn(panel, "addFavorite");
    }
    panel->Invoke("updateUI");
    EXPECT_EQ(input.Text("AnimalInfoScreen", "favoritePage"), "1 / 2");
    ASSERT_TRUE(input.ClickControl("AnimalInfoScreen", "nextFavorites"));
    EXPECT_EQ(input.Text("AnimalInfoScreen", "favorites"),
              "Toy6  {id:UI_CH_NEW}\nToy7  (Earn 5 hearts)");
    ASSERT_TRUE(input.ClickControl("AnimalInfoScreen", "back"));
    EXPECT_FALSE(input.IsOpen("AnimalInfoScreen"));
    // The tool well's buttons under it answer again.
    ASSERT_TRUE(input.Click("ToolWellPanel", 597.0f, 458.0f));
    ASSERT_TRUE(input.IsOpen("AnimalInfoScreen"));

    ASSERT_TRUE(ReloadPark());
    Game()->RunOneFrame();
    EXPECT_FALSE(input.IsOpen("AnimalInfoScreen"));
    // The new park's camera follows nothing: the header names no animal and Info is greyed.
    EXPECT_EQ(input.Text("ToolWellPanel", "animalName"), "");
    EXPECT_LT(info->alpha, 1.0f);
    ASSERT_TRUE(input.Click("ToolWellPanel", 597.0f, 458.0f));
    EXPECT_FALSE(input.IsOpen("AnimalInfoScreen"));
    // Following an animal of the new park makes Info answer again.
    input.PressKey(SDL_SCANCODE_LEFT);
    ASSERT_EQ(followed.animals.size(), 2u);
    EXPECT_FALSE(input.Text("ToolWellPanel", "animalName").empty());
    ASSERT_TRUE(input.Click("ToolWellPanel", 597.0f, 458.0f));
    EXPECT_TRUE(input.IsOpen("AnimalInfoScreen"));
    EXPECT_EQ(input.Text("AnimalInfoScreen", "name"), input.Text("ToolWellPanel", "animalName"));
    ASSERT_TRUE(input.ClickControl("AnimalInfoScreen", "back"));
    EXPECT_FALSE(input.IsOpen("AnimalInfoScreen"));
    EXPECT_FALSE(ScriptErrorsIn("AnimalInfoScreenMovie"));
    EXPECT_FALSE(ScriptErrorsIn("ToolWellPanelMovie"));
}

// The editor's Info: the panel takes a typed backstory, bounded, into the edited animal, and its
// Back shows the editor again with the panel gone.
TEST_F(WayOutGame, TheInfoPanelOverTheEditorTakesATypedBackstoryAndGoesAtBack) {
    SampleMovieInput input(*Game());
    // The family the zoo hub chose, whose animal the editor shows.
    const StringToken family("SampleFamily");
    Game()->GetFamilyCatalog()->SetCurrentFamily(family);
    Game()->GetAnimalEditor()->session.SetCurrentFamily(family);
    Send(new KRMessage(MsgType::ActivateAnimalEditor));
    ASSERT_TRUE(input.IsOpen("AnimalEditorScreen"));
    ASSERT_NE(Game()->GetAnimalEditor()->model.GetDescription(), nullptr);
    ASSERT_TRUE(input.Click("AnimalEditorScreen", 574.0f, 375.0f));
    ASSERT_TRUE(input.IsOpen("AnimalInfoScreen"));
    EXPECT_FALSE(input.IsVisible("AnimalEditorScreen"));
    EXPECT_FALSE(input.Shown("AnimalInfoScreen", "edit"));
    ASSERT_TRUE(input.Shown("AnimalInfoScreen", "storyField"));

    const IKRPropertyContainer* edited = Game()->GetAnimalEditor()->model.GetDescription();
    ASSERT_NE(edited, nullptr);
    auto backstory = [&] {
        const KRUnicodeString none;
        return std::u16string(
            edited->GetValueOrDefault<KRUnicodeString>(StringToken("AnimalDisplayBackstory"), &none)
                ->CStr());
    };
    ASSERT_TRUE(input.Click("AnimalInfoScreen", 510.0f, 180.0f));
    input.Type("Found in a hedgf");
    input.PressKey(SDL_SCANCODE_BACKSPACE);
    input.Type("e \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(backstory(), u"Found in a hedge \u00e9t\u00e9");
    EXPECT_EQ(input.Text("AnimalInfoScreen", "backstory"), "Found in a hedge \xc3\xa9t\xc3\xa9|");
    // Typing on past the bound keeps the first 256 characters.
    input.Type(std::string(300, 'x'));
    EXPECT_EQ(backstory().size(), 256u);
    EXPECT_EQ(backstory().substr(0, 21), u"Found in a hedge \u00e9t\u00e9x");

    ASSERT_TRUE(input.ClickControl("AnimalInfoScreen", "back"));
    EXPECT_FALSE(input.IsOpen("AnimalInfoScreen"));
    EXPECT_TRUE(input.IsVisible("AnimalEditorScreen"));
    // The backstory is an unsaved change: Done asks once, and leaves at the second click.
    ASSERT_TRUE(input.ClickControl("AnimalEditorScreen", "exit"));
    EXPECT_TRUE(input.IsOpen("AnimalEditorScreen"));
    EXPECT_EQ(input.Text("AnimalEditorScreen", "status"), "{id:UI_ED_LEAVE_ASK}");
    ASSERT_TRUE(input.ClickControl("AnimalEditorScreen", "exit"));
    EXPECT_FALSE(input.IsOpen("AnimalEditorScreen"));
    EXPECT_FALSE(ScriptErrorsIn("AnimalInfoScreenMovie"));
}

} // namespace
