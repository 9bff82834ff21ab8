#include "FlashTestSupport.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

// The sample data's screens and questions, played by the kit alone: a screen with a way back
// (Back, Cancel, Keep, Carry on) answers Escape as a click on that control does, and nothing
// else does; what a screen shows is not lost under another control or under the screen beneath.
namespace amv::flash::test::sample_screens {
namespace {

// Every call a movie makes to the game: the method and its first argument.
class Calls final : public ExternalInterface {
public:
    void Callback(MovieView&, const char* method, const Value* args, uint32_t count,
                  Value& result) override {
        result = Value();
        std::string line = method;
        if (count >= 1) {
            line +=
                " " + (args[0].GetType() == Value::Type::WideString ? WideToUtf8(args[0].GetWide())
                                                                    : args[0].GetString());
        }
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

constexpr uint32_t kEscape = 27;

class SampleScreens : public KitTest {
protected:
    std::unique_ptr<MovieView> Open(const std::string& folder, const std::string& movie,
                                    Calls& calls) {
        std::unique_ptr<MovieView> view = OpenSample(folder, movie, &calls);
        if (view != nullptr) {
            view->Advance(1.0f / 30.0f);
        }
        return view;
    }

    static bool PressEscape(MovieView& view) {
        KeyEvent down;
        down.down = true;
        down.code = kEscape;
        const bool taken = view.HandleKey(down);
        KeyEvent up = down;
        up.down = false;
        view.HandleKey(up);
        return taken;
    }
};

// What the game and the player did on a screen before Escape.
using Shown = std::function<void(MovieView&)>;

void Call(MovieView& view, const char* function, std::vector<Value> args = {}) {
    view.Invoke(function, args.data(), static_cast<uint32_t>(args.size()));
}

// A screen or question and its way back: the movie, what was shown on it first and the control.
struct WayBack {
    const char* folder;
    const char* movie;
    Shown shown;
    const char* control;
};

// The park's delete question: Keep comes first.
void AskToDeleteThePark(MovieView& view) {
    Call(view, "setMessageText", {Value::String("Delete?")});
    Call(view, "setButton", {Value::Number(0), Value::String("Keep it")});
    Call(view, "setButton", {Value::Number(1), Value::String("Delete")});
    Call(view, "updateUI");
}

// The photographs' delete question over their browser.
void AskToDeleteThePhotographs(MovieView& view) {
    Call(view, "addPhoto",
         {Value::String("img://photo/1"), Value::String(""), Value::String("One"), Value::Number(1),
          Value::Number(0), Value::Boolean(false)});
    Call(view, "updateUI");
    ASSERT_TRUE(ClickControl(view, "deleteAll"));
    ASSERT_TRUE(view.FindNode("confirm")->visible);
}

// A family chosen on the zoo hub: its reward over the hub.
void ShowTheFamilyReward(MovieView& view) {
    Call(view, "setRewardData", {Value::String("A new family joins your zoo")});
}

// The editor's question before a saved animal is removed.
void AskToRemoveTheAnimal(MovieView& view) {
    ASSERT_TRUE(ClickControl(view, "forget"));
    ASSERT_TRUE(view.FindNode("confirmRemove")->visible);
}

const WayBack kWaysBack[] = {
    {"AchievementBrowserScreen", "AchievementBrowserScreenMovie", nullptr, "back"},
    {"AnimalGallery", "AnimalGalleryMovie", nullptr, "back"},
    // The editor's remove question: Escape keeps the animal, and the editor stays.
    {"AnimalEditorScreen", "AnimalEditorScreenMovie", AskToRemoveTheAnimal, "confirmRemove.no"},
    {"AnimalInfoScreen", "AnimalInfoScreenMovie", nullptr, "back"},
    {"ChallengeBrowser", "ChallengeBrowserMovie", nullptr, "back"},
    {"ChallengeQuitDialog", "ChallengeQuitDialogMovie", nullptr, "continue"},
    {"Credits", "CreditsMovie", nullptr, "back"},
    // The park's delete question: Keep comes first.
    {"ErrorMessage", "ErrorMessageMovie", AskToDeleteThePark, "button0"},
    {"ExhibitHub", "ExhibitHubMovie", nullptr, "back"},
    {"ExhibitPauseScreen", "ExhibitPauseScreenMovie", nullptr, "resume"},
    {"LanguageSelection", "LanguageSelectionMovie", nullptr, "cancel"},
    {"PhotoBrowser", "PhotoBrowserMovie", nullptr, "back"},
    // The photographs' delete question over their browser: Escape keeps them, and the browser
    // stays.
    {"PhotoBrowser", "PhotoBrowserMovie", AskToDeleteThePhotographs, "confirm.no"},
    {"StatsScreen", "StatsScreenMovie", nullptr, "back"},
    {"TallyScreen", "TallyScreenMovie", nullptr, "continue"},
    {"TerravueCards", "TerravueCardsMovie", nullptr, "exit"},
    {"TutorialHub", "TutorialHubMovie", nullptr, "done"},
    {"ZooHub", "ZooHubMovie", nullptr, "back"},
    // Over the reward Escape dismisses it; the hub's way back would leave the new park unkept.
    {"ZooHub", "ZooHubMovie", ShowTheFamilyReward, "dismiss"},
};

// Each screen answers Escape as its way back's click: the same calls to the game, in the same
// order, and the key is taken so that the screens beneath do not hear it.
TEST_F(SampleScreens, EveryWayBackAnswersEscapeAsItsClick) {
    for (const WayBack& way : kWaysBack) {
        SCOPED_TRACE(std::string(way.movie) + " " + way.control);
        Calls clicked;
        std::unique_ptr<MovieView> byClick = Open(way.folder, way.movie, clicked);
        ASSERT_NE(byClick, nullptr);
        Calls escaped;
        std::unique_ptr<MovieView> byEscape = Open(way.folder, way.movie, escaped);
        ASSERT_NE(byEscape, nullptr);
        if (way.shown) {
            way.shown(*byClick);
            way.shown(*byEscape);
        }
        clicked.lines.clear();
        escaped.lines.clear();
        ASSERT_TRUE(ClickControl(*byClick, way.control));
        ASSERT_FALSE(clicked.lines.empty());
        EXPECT_TRUE(PressEscape(*byEscape));
        EXPECT_EQ(escaped.lines, clicked.lines);
    }
}

// Every movie with a control named as a way back is in the table above: a new screen's Back
// that Escape does not reach fails here.
TEST_F(SampleScreens, EveryScreenWithABackOrCancelIsInTheTable) {
    std::set<std::string> listed;
    for (const WayBack& way : kWaysBack) {
        listed.insert(way.movie);
    }
    // Left by a click anywhere and by Escape of its own; or a tool's close, not a screen's.
    const std::set<std::string> own{"HintScreenMovie", "ToolWellPanelMovie"};
    const std::filesystem::path ui =
        std::filesystem::path(AMV_TEST_FIXTURES) / "../../../../data/data/Retail/UI";
    for (const auto& folder : std::filesystem::directory_iterator(ui)) {
        const std::filesystem::path retail = folder.path() / "Retail";
        if (!std::filesystem::is_directory(retail)) {
            continue;
        }
        for (const auto& file : std::filesystem::directory_iterator(retail)) {
            const std::string text = file.path().extension() == ".xml"
                                         ? ReadSample("UI/" + folder.path().filename().string() +
                                                      "/Retail/" + file.path().filename().string())
                                         : std::string();
            const std::string movie = file.path().stem().string();
            for (const char* name : {"\"back\"", "\"cancel\"", "\"no\""}) {
                if (text.find(std::string("<button name=") + name) != std::string::npos &&
                    own.count(movie) == 0) {
                    EXPECT_EQ(listed.count(movie), 1u) << movie << " " << name;
                }
            }
        }
    }
}

// Escape is no click where a screen has no way back, and while a field takes typing it is the
// field's: the screen stays.
TEST_F(SampleScreens, EscapeLeavesNothingWithoutAWayBackOrWhileTyping) {
    const struct {
        const char* folder;
        const char* movie;
        const char* field;
        bool taken;
    } cases[] = {
        {"MainMenu", "MainMenuMovie", nullptr, false},
        {"FamilyHub", "FamilyHubMovie", nullptr, false},
        {"ZooHub", "ZooHubMovie", "nameField", true},
        {"AnimalInfoScreen", "AnimalInfoScreenMovie", "storyField", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie);
        Calls calls;
        std::unique_ptr<MovieView> view = Open(c.folder, c.movie, calls);
        ASSERT_NE(view, nullptr);
        if (c.field != nullptr) {
            // The gallery's info screen writes a backstory.
            Call(*view, "setContext", {Value::Number(1)});
            Call(*view, "updateUI");
            ASSERT_TRUE(ClickControl(*view, c.field));
        }
        calls.lines.clear();
        EXPECT_EQ(PressEscape(*view), c.taken);
        EXPECT_TRUE(calls.lines.empty()) << calls.lines.front();
        if (c.field != nullptr) {
            // The typing ended; a second Escape leads back.
            view->HandleChar(kEscape);
            EXPECT_TRUE(PressEscape(*view));
            EXPECT_FALSE(calls.lines.empty());
        }
    }
}

// A zoo name still being typed when the player chooses a family is kept, before the family is
// entered, as Return would keep it.
TEST_F(SampleScreens, ChoosingAFamilyKeepsTheZooNameBeingTyped) {
    Calls calls;
    std::unique_ptr<MovieView> view = Open("ZooHub", "ZooHubMovie", calls);
    ASSERT_NE(view, nullptr);
    Call(*view, "setZooData", {Value::String("My zoo")});
    Call(*view, "addFamilyItem",
         {Value::String("MeadowRunners"), Value::String("Meadow runners"), Value::Boolean(false),
          Value::Number(0)});
    Call(*view, "updateUI");
    ASSERT_TRUE(ClickControl(*view, "nameField"));
    for (const char c : std::string("Zed")) {
        view->HandleChar(static_cast<uint32_t>(c));
    }
    calls.lines.clear();
    ASSERT_TRUE(ClickControl(*view, "family0"));
    std::vector<std::string> actions;
    for (const std::string& line : calls.lines) {
        if (line.find("ZooHubGUIAction") != std::string::npos) {
            actions.push_back(line);
        }
    }
    ASSERT_EQ(actions.size(), 2u);
    // Typing goes on from the name shown.
    EXPECT_NE(actions[0].find("val=\"My zooZed\""), std::string::npos) << actions[0];
    EXPECT_NE(actions[1].find("AnimalFamilySelected"), std::string::npos) << actions[1];
}

// A partner card shows the facts its species has: a population the species leaves empty shows
// no bare family name with a colon, and empty facts leave no blank lines.
TEST_F(SampleScreens, APartnersCardShowsOnlyTheFactsItHas) {
    const struct {
        const char* population;
        const char* fact;
        const char* shown;
    } cases[] = {
        {"About a thousand", "Fast", "Meadow runner: About a thousand\nFast"},
        {"", "Fast", "Fast"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Calls calls;
        std::unique_ptr<MovieView> view = Open("TerravueCards", "TerravueCardsMovie", calls);
        ASSERT_NE(view, nullptr);
        Call(*view, "addCardFact",
             {Value::String("Meadow runner"), Value::String(c.population), Value::String(""),
              Value::Number(1)});
        Call(*view, "addCardFact",
             {Value::String(""), Value::String(""), Value::String(""), Value::Number(2)});
        Call(*view, "addCardFact",
             {Value::String(""), Value::String(c.fact), Value::String(""), Value::Number(0)});
        Call(*view, "addCardFact",
             {Value::String(""), Value::String(""), Value::String(""), Value::Number(0)});
        Call(*view, "loadCardDetail",
             {Value::String("Meadow runner foal"), Value::Number(1), Value::Number(2),
              Value::Boolean(false), Value::String(""), Value::Number(1)});
        const ViewNode* facts = view->FindNode("facts");
        ASSERT_NE(facts, nullptr);
        EXPECT_EQ(WideToUtf8(facts->text), c.shown);
    }
}

// Every number a screen shows says what it counts: a balance, an animal's hearts, an award's
// reward. Each screen is given a count by the call the game makes, and the text shown with it
// carries its word.
TEST_F(SampleScreens, NumbersShowWhatTheyCount) {
    const struct {
        const char* folder;
        const char* movie;
        const char* function;
        std::vector<Value> args;
        const char* path;
        const char* shown;
    } cases[] = {
        {"TerravueCards",
         "TerravueCardsMovie",
         "setTokenCount",
         {Value::Number(7)},
         "tokens",
         "{id:UI_TOKENS} 7"},
        {"PlaysetSelection",
         "PlaysetSelectionMovie",
         "setTokenCount",
         {Value::Number(7)},
         "tokens",
         "{id:UI_TOKENS} 7"},
        {"AnimalGallery",
         "AnimalGalleryMovie",
         "addGalleryItem",
         {Value::String(""), Value::String(""), Value(), Value::Boolean(false),
          Value::Boolean(false), Value::Boolean(false), Value::String("Bramble"),
          Value::Number(12)},
         "place0.up.hearts",
         "12 {id:UI_HEARTS}"},
        {"AnimalGallery",
         "AnimalGalleryMovie",
         "addGalleryItem",
         {Value::String(""), Value::String(""), Value(), Value::Boolean(false),
          Value::Boolean(false), Value::Boolean(false), Value::String("Skye"), Value::Number(0)},
         "place0.up.hearts",
         "0 {id:UI_HEARTS}"},
        {"ExhibitPauseScreen",
         "ExhibitPauseScreenMovie",
         "addExhibitAnimal",
         {Value::String(""), Value::String("Bramble"), Value::Number(12)},
         "card1",
         "Bramble\n12 {id:UI_HEARTS}"},
        {"AnimalEditorScreen",
         "AnimalEditorScreenMovie",
         "setHeartNumber",
         {Value::Number(3)},
         "hearts",
         "3 {id:UI_HEARTS}"},
        {"ExhibitHub",
         "ExhibitHubMovie",
         "updateCurrentAnimalData",
         {Value::String(""), Value::String("Pip"), Value::Number(4), Value::Number(9),
          Value::Boolean(true)},
         "animal",
         "Pip *  4 {id:UI_HEARTS}"},
        {"AnimalInfoScreen",
         "AnimalInfoScreenMovie",
         "setAnimalInfo",
         {Value::String("Pip"), Value::Number(5), Value::String(""), Value::Number(2)},
         "hearts",
         "5 {id:UI_HEARTS}  {id:UI_ANIMAL_NATURE} {id:UI_ED_SLEEPY}"},
        {"PlaysetSelection",
         "PlaysetSelectionMovie",
         "showPlaysetButton",
         {Value::Number(0), Value::Boolean(true), Value::String(""), Value::String(""),
          Value::String("Hut"), Value::Number(2), Value::Boolean(true), Value::Boolean(false),
          Value::Boolean(false), Value::Number(0)},
         "button0.up.price",
         "2 {id:UI_TOKENS_WORD}"},
        {"PlaysetSelection",
         "PlaysetSelectionMovie",
         "showPlaysetButton",
         {Value::Number(0), Value::Boolean(true), Value::String(""), Value::String(""),
          Value::String("Hut"), Value::Number(1), Value::Boolean(true), Value::Boolean(false),
          Value::Boolean(false), Value::Number(0)},
         "button0.up.price",
         "1 {id:UI_TOKEN_WORD}"},
        {"ToolWellPanel",
         "ToolWellPanelMovie",
         "setTokenCount",
         {Value::Number(7)},
         "tokens",
         "{id:UI_TOKENS} 7"},
        {"ToolWellPanel",
         "ToolWellPanelMovie",
         "updateHeartCounter",
         {Value::Boolean(true), Value::Number(12), Value::String("Bramble")},
         "hearts",
         "12 {id:UI_HEARTS}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movie);
        Calls calls;
        std::unique_ptr<MovieView> view = Open(c.folder, c.movie, calls);
        ASSERT_NE(view, nullptr);
        Call(*view, c.function, c.args);
        Call(*view, "updateUI");
        const ViewNode* node = view->FindNode(c.path);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(WideToUtf8(node->text), c.shown);
    }
}

// The gallery's signs: a star animal's mark is not the sign of a free place, and the legend
// names the signs the list shows, no other.
TEST_F(SampleScreens, TheGallerysSignsDifferAndAreNamed) {
    Calls calls;
    std::unique_ptr<MovieView> view = Open("AnimalGallery", "AnimalGalleryMovie", calls);
    ASSERT_NE(view, nullptr);
    Call(*view, "setCurrentContext", {Value::Number(0)});
    Call(*view, "addEmptyGallerySlot");
    Call(*view, "addGalleryItem",
         {Value::String(""), Value::String(""), Value(), Value::Boolean(false),
          Value::Boolean(false), Value::Boolean(true), Value::String("Comet"), Value::Number(0)});
    Call(*view, "updateUI");
    const ViewNode* free = view->FindNode("place0.up.label");
    const ViewNode* star = view->FindNode("place1.up.label");
    const ViewNode* legend = view->FindNode("marks");
    ASSERT_NE(free, nullptr);
    ASSERT_NE(star, nullptr);
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(WideToUtf8(free->text), "+");
    EXPECT_EQ(WideToUtf8(star->text), "Comet #");
    EXPECT_TRUE(legend->visible);
    EXPECT_EQ(WideToUtf8(legend->text), "{id:UI_GALLERY_MARK_STAR}, {id:UI_GALLERY_MARK_FREE}");
}

// Whether a shown shape covers the whole stage in an opaque colour: nothing beneath shows.
bool CoversTheStage(const ViewNode& node, float x, float y) {
    if (!node.visible || node.alpha < 1.0f) {
        return false;
    }
    x += node.x;
    y += node.y;
    if (node.shape != nullptr && node.shape->kind == ShapeDef::Kind::Rect &&
        (node.shape->color >> 24) == 0xffu && x + node.shape->x <= 0.0f &&
        y + node.shape->y <= 0.0f && x + node.shape->x + node.shape->width >= 640.0f &&
        y + node.shape->y + node.shape->height >= 480.0f) {
        return true;
    }
    for (const auto& child : node.children) {
        if (CoversTheStage(*child, x, y)) {
            return true;
        }
    }
    return false;
}

// Whether a shown shape shades a stage point: drawn at more than a quarter's opacity over it.
bool ShadesPoint(const ViewNode& node, float x, float y, float px, float py) {
    if (!node.visible || node.alpha <= 0.25f) {
        return false;
    }
    x += node.x;
    y += node.y;
    if (node.shape != nullptr && node.shape->fill != ShapeDef::Fill::None &&
        static_cast<float>(node.shape->color >> 24) * node.alpha > 0.25f * 255.0f &&
        px >= x + node.shape->x && px <= x + node.shape->x + node.shape->width &&
        py >= y + node.shape->y && py <= y + node.shape->y + node.shape->height) {
        return true;
    }
    for (const auto& child : node.children) {
        if (ShadesPoint(*child, x, y, px, py)) {
            return true;
        }
    }
    return false;
}

// The partner cards show the chosen species' animal in the viewing pen: with a card shown,
// nothing shades the middle of the stage, where the pen's animal stands, from its head to its
// feet.
TEST_F(SampleScreens, ThePartnerCardsLeaveThePensAnimalInView) {
    Calls calls;
    std::unique_ptr<MovieView> view = Open("TerravueCards", "TerravueCardsMovie", calls);
    ASSERT_NE(view, nullptr);
    Call(*view, "addCardFact",
         {Value::String("Meadow runner"), Value::String("About a thousand"),
          Value::String("UI/Cursor/General.dds"), Value::Number(1)});
    Call(*view, "addCardFact",
         {Value::String(""), Value::String(""), Value::String("UI/Cursor/General.dds"),
          Value::Number(2)});
    Call(*view, "loadCardDetail",
         {Value::String("Meadow runner foal"), Value::Number(1), Value::Number(2),
          Value::Boolean(false), Value::String(""), Value::Number(1)});
    const ViewNode* root = view->Root();
    ASSERT_NE(root, nullptr);
    for (const float y : {80.0f, 160.0f, 240.0f, 320.0f, 360.0f}) {
        for (const float x : {260.0f, 320.0f, 380.0f}) {
            EXPECT_FALSE(ShadesPoint(*root, 0.0f, 0.0f, x, y)) << x << ", " << y;
        }
    }
}

// The screens that open over the pause menu hide it: its buttons do not show through their
// text.
TEST_F(SampleScreens, TheScreensOverThePauseMenuHideIt) {
    const std::pair<const char*, const char*> screens[] = {
        {"ChallengeBrowser", "ChallengeBrowserMovie"},
        {"AchievementBrowserScreen", "AchievementBrowserScreenMovie"},
        {"StatsScreen", "StatsScreenMovie"},
        {"HintScreen", "HintScreenMovie"},
        // Options, opened from the statistics: the statistics' title showed through its own.
        {"LanguageSelection", "LanguageSelectionMovie"},
    };
    for (const auto& [folder, movie] : screens) {
        Calls calls;
        std::unique_ptr<MovieView> view = Open(folder, movie, calls);
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(CoversTheStage(*view->Root(), 0.0f, 0.0f)) << movie;
    }
}

// The shown buttons' faces on the stage, by name.
std::vector<std::pair<std::string, ShapeDef>> ShownFaces(const ViewNode& node, float x, float y,
                                                         const std::string& path) {
    std::vector<std::pair<std::string, ShapeDef>> faces;
    if (!node.visible) {
        return faces;
    }
    x += node.x;
    y += node.y;
    for (const auto& child : node.children) {
        const std::string name = path.empty() ? child->name : path + "." + child->name;
        if (child->kind == NodeKind::Button) {
            if (const ViewNode* up =
                    child->visible ? MovieView::FindChild(*child, "up") : nullptr) {
                const ViewNode* face = MovieView::FindChild(*up, "face");
                if (face != nullptr && face->shape != nullptr) {
                    ShapeDef placed = *face->shape;
                    placed.x += x + child->x + up->x + face->x;
                    placed.y += y + child->y + up->y + face->y;
                    faces.emplace_back(name, placed);
                }
            }
        } else {
            auto inner = ShownFaces(*child, x, y, name);
            faces.insert(faces.end(), inner.begin(), inner.end());
        }
    }
    return faces;
}

// The gallery's import list, empty and filled: its banner and, when there is nothing to bring
// in, words that say so; no button lies over another.
TEST_F(SampleScreens, TheImportListHasItsBannerAndWordsAndNoButtonOverAnother) {
    for (const int animals : {0, 2}) {
        SCOPED_TRACE(animals);
        Calls calls;
        std::unique_ptr<MovieView> view = Open("AnimalGallery", "AnimalGalleryMovie", calls);
        ASSERT_NE(view, nullptr);
        Call(*view, "setCurrentContext", {Value::Number(1)});
        for (int i = 0; i < animals; ++i) {
            Call(*view, "addImportItem", {Value::String("Pip"), Value::String("")});
        }
        Call(*view, "updateUI");
        EXPECT_EQ(WideToUtf8(view->FindNode("title")->text), "{id:UI_IMPORT_TITLE}");
        EXPECT_EQ(WideToUtf8(view->FindNode("hint")->text),
                  animals == 0 ? "{id:UI_IMPORT_NONE}" : "");
        const auto faces = ShownFaces(*view->Root(), 0.0f, 0.0f, "");
        // The animals, the export folder and Back.
        EXPECT_EQ(faces.size(), 2u + static_cast<size_t>(animals));
        for (size_t i = 0; i < faces.size(); ++i) {
            for (size_t j = i + 1; j < faces.size(); ++j) {
                const ShapeDef& a = faces[i].second;
                const ShapeDef& b = faces[j].second;
                const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x ||
                                   a.y + a.height <= b.y || b.y + b.height <= a.y;
                EXPECT_TRUE(apart) << faces[i].first << " over " << faces[j].first;
            }
        }
    }
}

} // namespace
} // namespace amv::flash::test::sample_screens
