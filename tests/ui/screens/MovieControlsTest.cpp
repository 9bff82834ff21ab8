#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// The screens against the movies the player sees: every action a screen takes from a movie has
// a control in some movie that sends it, and every movie function a screen calls is defined by
// that screen's movie and uses what it is given. The tables were gathered from the screens'
// code (the actions they compare and the functions they invoke); the movies are read as they
// stand in data/.
namespace movie_controls_test {

struct Action {
    // The message a movie sends.
    const char* message;
    // The "UIAction" (or the payload key) it carries; empty when the message is the action.
    const char* action;
};

// Every action the screens take from the movies.
const Action kHandled[] = {
    {"ZooHubGUIAction", "backClicked"},
    {"ZooHubGUIAction", "RewardDismissed"},
    {"ZooHubGUIAction", "AnimalFamilySelected"},
    {"ZooHubGUIAction", "awardsClicked"},
    {"ZooHubGUIAction", "photosClicked"},
    {"ZooHubGUIAction", "statsClicked"},
    {"ZooHubGUIAction", "tutorialClicked"},
    {"ZooHubGUIAction", "ZooNameChanged"},
    {"FamilyHubGUIAction", "viewClicked"},
    {"FamilyHubGUIAction", "nurseryClicked"},
    {"FamilyHubGUIAction", "exhibitClicked"},
    {"FamilyHubGUIAction", "zooMapClicked"},
    {"FamilyHubGUIAction", "newClicked"},
    {"ExhibitHubGUIAction", "backClicked"},
    {"ExhibitHubGUIAction", "playClicked"},
    {"ExhibitHubGUIAction", "galleryClicked"},
    {"ExhibitHubGUIAction", "randomClicked"},
    {"ExhibitHubGUIAction", "SlotSelected"},
    {"ExhibitHubGUIAction", "editClicked"},
    {"ExhibitHubGUIAction", "infoClicked"},
    {"ExhibitHubGUIAction", "removeClicked"},
    {"ExhibitHubGUIAction", "leftClicked"},
    {"ExhibitHubGUIAction", "rightClicked"},
    {"AnimalGalleryGUIAction", "newClicked"},
    {"AnimalGalleryGUIAction", "backClicked"},
    {"AnimalGalleryGUIAction", "GallerySlotSelected"},
    {"AnimalGalleryGUIAction", "GallerySlotUnlocked"},
    {"AnimalGalleryGUIAction", "importClicked"},
    {"AnimalGalleryGUIAction", "ImportSlotSelected"},
    {"AnimalGalleryGUIAction", "ShowExportFolder"},
    {"AnimalInfoAction", "Back"},
    {"AnimalInfoAction", "Edit"},
    {"ChangeBackstory", ""},
    {"TerravueAnimalFamilySelected", ""},
    {"TerravueAnimalSpeciesSelected", ""},
    {"TerravueTemplateIDSelected", ""},
    {"TerravueExit", ""},
    {"StatsGUIAction", "backClicked"},
    {"StatsGUIAction", "OptionsClicked"},
    {"CloseLanguageSelectionScreen", ""},
    {"LocaleSelected", ""},
    {"GetSliderPosition", ""},
    {"GUISliderPositionUpdate", ""},
    {"KeeperPromotionGUIAction", "OKPressed"},
    {"PlaysetButtonClicked", ""},
    {"ErrorMessageGUIAction", "ButtonSelected"},
    {"MainMenuGUIAction", "ZooSelected"},
    {"MainMenuGUIAction", "ZooDeleted"},
    {"MainMenuGUIAction", "WebClicked"},
    {"PhotoAction", "GUIListboxContentFilterID"},
    {"PhotoAction", "Export"},
    {"PhotoAction", "ShowExportFolder"},
    {"PhotoGalleryExited", ""},
    {"TutorialHubExited", ""},
    {"ExitAchievementBrowserScreen", ""},
    {"GUINextPageArrow", ""},
    {"GUIPrevPageArrow", ""},
    {"ActivateAchievementCategoryScreen", ""},
    {"ActivateAchievementDetailScreen", ""},
    {"ActivateAchievementBrowserScreen", "GUIListboxContentFilterID"},
    {"RequestShowAllAchievements", ""},
    {"ChallengeGalleryClosed", ""},
    {"ExhibitHubStartChallengeRequest", ""},
    {"GUIContinueButtonPressed", ""},
    {"QuitChallengeTask", ""},
    {"ShowChallengeDetail", ""},
    {"ShowChallengeRules", ""},
    {"ToggleQuitChallengeScreen", ""},
    {"ShowChallengeResults", ""},
    {"ActivateExhibitPauseScreen", ""},
    {"ExitToZooHub", ""},
    {"ExitToTutorialHub", ""},
    {"ExitFromExhibit", ""},
    {"ShowChallengeGallery", ""},
    {"ShowExhibitAchievements", ""},
    {"ShowExhibitStats", ""},
    {"ShowHintScreen", ""},
    {"ActivatePhotoBrowser", ""},
    {"ShowAnimalInfoScreen", ""},
    {"AnimalEditorGuiAction", "AnimalTemplatesSelected"},
    {"AnimalEditorGuiAction", "Export"},
    {"AnimalEditorGuiAction", "ForceExport"},
    {"AnimalEditorGuiAction", "ShowExportFolder"},
    {"AnimalEditorGuiAction", "Remove"},
    {"AnimalEditorAgeStateChange", ""},
    {"AnimalEditorAnimalColor", ""},
    {"AnimalEditorColorPickerSelected", ""},
    {"AnimalEditorContextChange", ""},
    {"AnimalEditorEvenVoiceTraitSelected", ""},
    {"AnimalEditorGenderStateChange", ""},
    {"AnimalEditorGetPartPatterns", ""},
    {"AnimalEditorGetPatternSets", ""},
    {"AnimalEditorGetSliderPosition", ""},
    {"AnimalEditorGreedyTraitSelected", ""},
    {"AnimalEditorHighTrustTraitSelected", ""},
    {"AnimalEditorHighVoiceTraitSelected", ""},
    {"AnimalEditorLowTrustTraitSelected", ""},
    {"AnimalEditorLowVoiceTraitSelected", ""},
    {"AnimalEditorMediumTrustTraitSelected", ""},
    {"AnimalEditorPartButtonPressed", ""},
    {"AnimalEditorPlayfulTraitSelected", ""},
    {"AnimalEditorPrepareIcons", ""},
    {"AnimalEditorRandomizeAnimal", ""},
    {"AnimalEditorReset", "Color"},
    {"AnimalEditorReset", "Morph"},
    {"AnimalEditorReset", "Texture"},
    {"AnimalEditorSleepyTraitSelected", ""},
    {"AnimalEditorTemplateSelected", ""},
    {"ChangeAnimalEditorCategory", ""},
    {"ChangeAnimalEditorName", ""},
    {"ChangeAnimalEditorPart", ""},
    {"ChangeAnimalEditorPatternSet", ""},
    {"ChangeAnimalEditorTexture", ""},
    {"ChangePartSlider", ""},
    {"ChangeScaleSlider", ""},
    {"DisplayAnimalInfoScreen", ""},
    {"ExitedAnimalEditor", ""},
    {"GUIChangeColor", ""},
    {"SaveAnimalInEditor", ""},
    // The turntable's area follows the screens that show the pen's animal.
    {"ActivateTurntableAnimalEditor", ""},
    {"ActivateTurntableExhibitHub", ""},
    {"ActivateTurntableTerravue", ""},
    {"DeactivateTurntable", ""},
    // A carried item let go over the well goes back to it.
    {"ToolWellItemReleased", ""},
};

struct Unsent {
    const char* message;
    const char* action;
    const char* reason;
};

// Actions no movie's control sends, each with its reason. A row whose action gains a sender
// fails the test until it leaves this table (docs/ui.md keeps the same list).
const Unsent kUnsent[] = {
    // The pause menu's buttons send what the game names in "addMenuButton".
    {"ShowChallengeGallery", "", "a pause menu button, named by the game"},
    {"ShowExhibitAchievements", "", "a pause menu button, named by the game"},
    {"ActivatePhotoBrowser", "", "a pause menu button, named by the game"},
    {"ShowExhibitStats", "", "a pause menu button, named by the game"},
    {"ShowHintScreen", "", "a pause menu button, named by the game"},
    {"ExitToZooHub", "", "a pause menu button, named by the game"},
    // The state table has no state of context 7 (the nursery) and the sample's families no
    // baby instance: input 17 leads nowhere.
    {"FamilyHubGUIAction", "nurseryClicked", "no nursery state in the UI state table"},
    // Show-all is never enabled: nothing in this game sends "EnableShowAllAchievements", and
    // nothing hears the "ShowAllAchievements" a request would send.
    {"RequestShowAllAchievements", "", "show-all is never enabled in this game"},
    // The palette sends "GUIChangeColor", which the editor handles the same way.
    {"AnimalEditorAnimalColor", "", "an alias of \"GUIChangeColor\""},
    // The template is chosen on the species cards ("TerravueTemplateIDSelected") and taken as
    // the editor opens; no editor view lists templates to confirm.
    {"AnimalEditorTemplateSelected", "", "the template is taken as the editor opens"},
};

struct Call {
    // The movie's folder under data/data/Retail/UI.
    const char* movie;
    const char* function;
};

// Every movie function the screens invoke, with the movie it is invoked on. The header
// functions ("setTokenCount", "setUserRank", "setKeeperRank", "setAnimalLayoutData") come
// from the shared header feed, the slot cards ("addExhibitAnimal", "addEmptySlot",
// "updateCurrentAnimalData") from the animal slot panel.
const Call kInvoked[] = {
    {"AchievementBrowserScreen", "setAchievementBrowserData"},
    {"AchievementBrowserScreen", "setContext"},
    {"AchievementBrowserScreen", "setZooIndex"},
    {"AchievementBrowserScreen", "showBackground"},
    {"AchievementBrowserScreen", "updateUI"},
    {"AchievementBrowserScreen", "addCategoryItem"},
    {"AchievementBrowserScreen", "addAchievementItem"},
    {"AchievementBrowserScreen", "addUnlockData"},
    {"AchievementBrowserScreen", "flushUnlockData"},
    {"AchievementBrowserScreen", "loadAchievementGalleryDetail"},
    {"AchievementBrowserScreen", "setTokenCount"},
    {"AchievementBrowserScreen", "setAnimalLayoutData"},
    {"AchievementPopups", "showAchievementPopup"},
    {"AnimalEditorScreen", "addAnimalColor"},
    {"AnimalEditorScreen", "addCategory"},
    {"AnimalEditorScreen", "addPaletteColor"},
    {"AnimalEditorScreen", "addPart"},
    {"AnimalEditorScreen", "addPatternSet"},
    {"AnimalEditorScreen", "addTexture"},
    {"AnimalEditorScreen", "animalEditorIconsReady"},
    {"AnimalEditorScreen", "ignoreCharLimit"},
    {"AnimalEditorScreen", "setAnimalChanged"},
    {"AnimalEditorScreen", "setAnimalName"},
    {"AnimalEditorScreen", "setBabyMode"},
    {"AnimalEditorScreen", "setContext"},
    {"AnimalEditorScreen", "setGridElementSelected"},
    {"AnimalEditorScreen", "setHeartNumber"},
    {"AnimalEditorScreen", "setHighlightedGenderAge"},
    {"AnimalEditorScreen", "setHighlightedTraits"},
    {"AnimalEditorScreen", "setNewAnimal"},
    {"AnimalEditorScreen", "setSliderPosition"},
    {"AnimalEditorScreen", "showCommonUI"},
    {"AnimalEditorScreen", "showExportButton"},
    {"AnimalEditorScreen", "showExportOverwriteWarning"},
    {"AnimalEditorScreen", "showExportResult"},
    {"AnimalEditorScreen", "updateUI"},
    {"AnimalGallery", "setCurrentContext"},
    {"AnimalGallery", "setNewAnimalText"},
    {"AnimalGallery", "showImportButton"},
    {"AnimalGallery", "isNursery"},
    {"AnimalGallery", "updateUI"},
    {"AnimalGallery", "addImportItem"},
    {"AnimalGallery", "importRefused"},
    {"AnimalGallery", "addGalleryItem"},
    {"AnimalGallery", "addEmptyGallerySlot"},
    {"AnimalGallery", "setFocusOnGalleryItem"},
    {"AnimalGallery", "setAnimalLayoutData"},
    {"AnimalGallery", "setTokenCount"},
    {"AnimalInfoScreen", "addFavorite"},
    {"AnimalInfoScreen", "importSucceeded"},
    {"AnimalInfoScreen", "setAnimalInfo"},
    {"AnimalInfoScreen", "setContext"},
    {"AnimalInfoScreen", "setStarAnimal"},
    {"AnimalInfoScreen", "updateUI"},
    {"AnimalInfoScreen", "setAnimalLayoutData"},
    {"ChallengeBrowser", "addChallengeItem"},
    {"ChallengeBrowser", "loadChallengeGalleryDetail"},
    {"ChallengeBrowser", "updateUI"},
    {"ChallengeQuitDialog", "setTitle"},
    {"ErrorMessage", "setButton"},
    {"ErrorMessage", "setMessageText"},
    {"ErrorMessage", "showSavingIcon"},
    {"ErrorMessage", "updateUI"},
    {"ExhibitHub", "isNursery"},
    {"ExhibitHub", "setSelectedSlot"},
    {"ExhibitHub", "updateUI"},
    {"ExhibitHub", "setAnimalLayoutData"},
    {"ExhibitHub", "setTokenCount"},
    {"ExhibitHub", "addExhibitAnimal"},
    {"ExhibitHub", "addEmptySlot"},
    {"ExhibitHub", "updateCurrentAnimalData"},
    {"ExhibitPauseScreen", "addMenuButton"},
    {"ExhibitPauseScreen", "updateUI"},
    {"ExhibitPauseScreen", "setAnimalLayoutData"},
    {"ExhibitPauseScreen", "setTokenCount"},
    {"ExhibitPauseScreen", "setUserRank"},
    {"ExhibitPauseScreen", "addExhibitAnimal"},
    {"ExhibitPauseScreen", "addEmptySlot"},
    {"FamilyHub", "setExhibitName"},
    {"FamilyHub", "disableNewButton"},
    {"FamilyHub", "updateUI"},
    {"FamilyHub", "setTokenCount"},
    {"FamilyHub", "setKeeperRank"},
    {"FamilyHub", "setAnimalLayoutData"},
    {"Flash", "setNewCursorImage"},
    {"HintScreen", "showControls"},
    {"HintScreen", "hideBackButton"},
    {"HintScreen", "updateUI"},
    {"InjuryMagicMoment", "showScanner"},
    {"InjuryMagicMoment", "setScannerDistance"},
    {"KeeperPromotion", "addChallengeItem"},
    {"KeeperPromotion", "addNewAnimal"},
    {"KeeperPromotion", "animalPartsUnlocked"},
    {"KeeperPromotion", "setKeeperRank"},
    {"KeeperPromotion", "updateUI"},
    {"KeeperPromotion", "setAnimalLayoutData"},
    {"KeeperPromotion", "setUserRank"},
    {"KeeperPromotion", "setTokenCount"},
    {"KeeperPromotion", "addItem"},
    {"LanguageSelection", "addLanguageOption"},
    {"LanguageSelection", "setGameVersion"},
    {"LanguageSelection", "setSelectedLanguageIndex"},
    {"LanguageSelection", "updateUI"},
    {"LanguageSelection", "setSliderPosition"},
    {"LetterboxOverlay", "closeLetterBox"},
    {"LetterboxOverlay", "restartLetterBox"},
    {"LoadingScreen", "displayLoadMessage"},
    {"LoadingScreen", "setAnimalLayoutData"},
    {"MagicMoments", "setCurrentAnimalGuid"},
    {"MainMenu", "resetZooData"},
    {"MainMenu", "setFirstTime"},
    {"MainMenu", "setInitialZoo"},
    {"MainMenu", "showPCButtons"},
    {"MainMenu", "showSlotContent"},
    {"MainMenu", "updateUI"},
    {"PhotoBrowser", "addPhoto"},
    {"PhotoBrowser", "setContext"},
    {"PhotoBrowser", "setExhibitMode"},
    {"PhotoBrowser", "setTotalPhotoSlots"},
    {"PhotoBrowser", "showExportButton"},
    {"PhotoBrowser", "showExportResult"},
    {"PhotoBrowser", "updateUI"},
    {"PhotoBrowser", "setAnimalLayoutData"},
    {"PlaysetSelection", "setTokenCount"},
    {"PlaysetSelection", "showPlaysetButton"},
    {"PlaysetSelection", "updateLocation"},
    {"StatsScreen", "addFunFact"},
    {"StatsScreen", "readyForContinue"},
    {"StatsScreen", "setScreenName"},
    {"StatsScreen", "setStat"},
    {"StatsScreen", "setStatsScreenContext"},
    {"StatsScreen", "updateUI"},
    {"StatsScreen", "setTokenCount"},
    {"StatsScreen", "setUserRank"},
    {"TallyScreen", "addStat"},
    {"TallyScreen", "setMedalEarned"},
    {"TallyScreen", "setTitle"},
    {"TallyScreen", "updateUI"},
    {"TallyScreen", "addExhibitAnimal"},
    {"TallyScreen", "addEmptySlot"},
    {"TallyScreen", "setAnimalLayoutData"},
    {"TerravueCards", "addAnimalMenuItem"},
    {"TerravueCards", "addCardFact"},
    {"TerravueCards", "loadCardDetail"},
    {"TerravueCards", "updateUI"},
    {"TerravueCards", "setAnimalLayoutData"},
    {"TerravueCards", "setTokenCount"},
    {"TextPopUp", "addIcon"},
    {"TextPopUp", "hideDialog"},
    {"TextPopUp", "setDialogContents"},
    {"ToolWellPanel", "loadChallengeStatusOverlay"},
    {"ToolWellPanel", "updateChallengeStatusOverlay"},
    {"ToolWellPanel", "displayPhotoSlotsFullDialog"},
    {"ToolWellPanel", "loadPhotoSlotsDisplay"},
    {"ToolWellPanel", "showChallengeComplete"},
    {"ToolWellPanel", "loadFavoriteItems"},
    {"ToolWellPanel", "unloadFavoriteItems"},
    {"ToolWellPanel", "updateHeartCounter"},
    {"ToolWellPanel", "setSkipAnimationFlag"},
    {"ToolWellPanel", "ResetInputHandler"},
    {"ToolWellPanel", "activateDebugMode"},
    {"ToolWellPanel", "forceItemPress"},
    {"ToolWellPanel", "hideAllThoughtBubbles"},
    {"ToolWellPanel", "setBabyMode"},
    {"ToolWellPanel", "setItemLockState"},
    {"ToolWellPanel", "setItemsRemaining"},
    {"ToolWellPanel", "updateUI"},
    {"ToolWellPanel", "addFood"},
    {"ToolWellPanel", "addToy"},
    {"ToolWellPanel", "addTool"},
    {"ToolWellPanel", "setUserRank"},
    {"ToolWellPanel", "setTokenCount"},
    {"ToolWellPanel", "setAnimalLayoutData"},
    {"TutorialHub", "playTutorialMovie"},
    {"TutorialHub", "setTutorialMode"},
    {"ZooHub", "setContext"},
    {"ZooHub", "addFamilyItem"},
    {"ZooHub", "setRewardData"},
    {"ZooHub", "setZooData"},
    {"ZooHub", "updateUI"},
    {"ZooHub", "setTokenCount"},
};

struct Unshown {
    const char* movie;
    const char* function;
    const char* reason;
};

// Invoked functions a movie may leave empty (or whose arguments it may pass over), each with
// its reason. A row whose function comes to draw what it is given fails the test until it
// leaves this table.
const Unshown kUnshown[] = {
    {"KeeperPromotion", "setAnimalLayoutData", "the promotion always sends an empty name"},
    {"TutorialHub", "playTutorialMovie", "one tutorial movie: the index is always 0"},
    {"HintScreen", "updateUI", "the hint screen draws as each value comes"},
    {"TutorialHub", "setTutorialMode", "a mode of the movie, nothing to show"},
    {"ToolWellPanel", "activateDebugMode", "a mode of the movie, nothing to show"},
    // Context 7, the nursery, has no state in the UI state table: the flag is always false.
    {"ToolWellPanel", "setBabyMode", "no nursery state in the UI state table"},
    // The header feed sends these movies the family and its icon's name with an empty text;
    // neither has a header to show a family in.
    {"ToolWellPanel", "setAnimalLayoutData", "an empty text; no header over the park"},
    {"PhotoBrowser", "setAnimalLayoutData", "an empty text; the browser has no header"},
    // The awards are always the open zoo's: its slot's index chooses nothing more.
    {"AchievementBrowserScreen", "setZooIndex", "always the open zoo's awards"},
    // The game always opens the editor on its first view (0).
    {"AnimalEditorScreen", "setContext", "always 0, the editor's first view"},
};

std::string Root() {
    return std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
        .lexically_normal()
        .string();
}

// A movie's script without its comment lines.
struct Script {
    std::string file;
    std::string text;
};

// Every movie's scripts, by the movie's folder name.
std::map<std::string, std::vector<Script>> ReadMovies() {
    std::map<std::string, std::vector<Script>> movies;
    const std::filesystem::path ui = std::filesystem::path(Root()) / "data/data/Retail/UI";
    for (const auto& folder : std::filesystem::directory_iterator(ui)) {
        const std::filesystem::path retail = folder.path() / "Retail";
        if (!folder.is_directory() || !std::filesystem::is_directory(retail)) {
            continue;
        }
        for (const auto& file : std::filesystem::directory_iterator(retail)) {
            if (file.path().extension() != ".lua") {
                continue;
            }
            std::ifstream in(file.path());
            std::string line;
            std::string text;
            while (std::getline(in, line)) {
                const size_t start = line.find_first_not_of(" \t");
                if (start == std::string::npos || line.compare(start, 2, "--") != 0) {
                    text += line + "\n";
                }
            }
            movies[folder.path().filename().string()].push_back(
                {file.path().filename().string(), text});
        }
    }
    return movies;
}

bool Quoted(const std::string& text, const std::string& name) {
    return text.find('"' + name + '"') != std::string::npos ||
           text.find('\'' + name + '\'') != std::string::npos;
}

// Whether some script names the message and, in the same script, the action.
bool Sent(const std::map<std::string, std::vector<Script>>& movies, const Action& sent) {
    for (const auto& [movie, scripts] : movies) {
        for (const Script& script : scripts) {
            if (Quoted(script.text, sent.message) &&
                (*sent.action == '\0' || Quoted(script.text, sent.action))) {
                return true;
            }
        }
    }
    return false;
}

struct Function {
    std::vector<std::string> parameters;
    std::string body;
};

// The script's global functions: "function name(parameters)" at the start of a line, the body
// up to the first line that starts with "end" (or the same line's closing "end").
std::map<std::string, Function> FunctionsOf(const std::string& text) {
    std::map<std::string, Function> functions;
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    static const std::regex head(R"(^function ([A-Za-z_][A-Za-z_0-9]*)\()");
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        if (!std::regex_search(lines[i], match, head)) {
            continue;
        }
        std::string signature = lines[i];
        while (signature.find(')') == std::string::npos && i + 1 < lines.size()) {
            signature += lines[++i];
        }
        const size_t open = signature.find('(');
        const size_t close = signature.find(')');
        if (close == std::string::npos) {
            continue;
        }
        Function function;
        std::istringstream parameters(signature.substr(open + 1, close - open - 1));
        for (std::string parameter; std::getline(parameters, parameter, ',');) {
            parameter.erase(0, parameter.find_first_not_of(" \t"));
            parameter.erase(parameter.find_last_not_of(" \t") + 1);
            if (!parameter.empty()) {
                function.parameters.push_back(parameter);
            }
        }
        std::string rest = signature.substr(close + 1);
        const size_t end = rest.rfind("end");
        if (end != std::string::npos &&
            rest.find_first_not_of(" \t", end + 3) == std::string::npos) {
            function.body = rest.substr(0, end);
        } else {
            function.body = rest;
            while (i + 1 < lines.size() && lines[i + 1].rfind("end", 0) != 0) {
                function.body += "\n" + lines[++i];
            }
        }
        functions[match[1].str()] = function;
    }
    return functions;
}

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool HasWord(const std::string& text, const std::string& word) {
    return std::regex_search(text, std::regex("\\b" + word + "\\b"));
}

// The global a line assigns ("name = ..."); empty for any other line.
std::string AssignedGlobal(const std::string& line) {
    static const std::regex assignment(R"(^\s*([A-Za-z_][A-Za-z_0-9]*)\s*=[^=])");
    std::smatch match;
    return std::regex_search(line, match, assignment) ? match[1].str() : std::string();
}

// Empty when the movie uses what it is given; else what it does not do. A function whose
// arguments only go into globals uses them when the script reads one of those globals
// elsewhere (in "updateUI", say).
std::string Ignored(const Function& function, const std::string& script) {
    if (function.body.find_first_not_of(" \t\n") == std::string::npos) {
        return "an empty body";
    }
    std::vector<std::string> used;
    bool named = false;
    for (const std::string& parameter : function.parameters) {
        if (parameter != "...") {
            named = true;
            if (HasWord(function.body, parameter)) {
                used.push_back(parameter);
            }
        }
    }
    if (used.empty()) {
        return named ? "none of its arguments used" : "";
    }
    std::set<std::string> stored;
    for (const std::string& line : LinesOf(function.body)) {
        if (std::none_of(used.begin(), used.end(),
                         [&](const std::string& p) { return HasWord(line, p); })) {
            continue;
        }
        const std::string global = AssignedGlobal(line);
        if (global.empty()) {
            return ""; // drawn, or handed on, where it is given
        }
        stored.insert(global);
    }
    for (const std::string& global : stored) {
        for (const std::string& line : LinesOf(script)) {
            if (HasWord(line, global) && AssignedGlobal(line) != global) {
                return "";
            }
        }
    }
    std::string names;
    for (const std::string& global : stored) {
        names += (names.empty() ? "" : ", ") + global;
    }
    return "kept in " + names + ", never read";
}

template <class Row>
bool Listed(const Row* begin, const Row* end, const char* a, const char* b) {
    return std::any_of(begin, end, [&](const Row& row) {
        return std::strcmp(row.message, a) == 0 && std::strcmp(row.action, b) == 0;
    });
}

TEST(MovieControls, TheMoviesAreAllRead) {
    const auto movies = ReadMovies();
    size_t scripts = 0;
    for (const auto& [movie, list] : movies) {
        scripts += list.size();
    }
    EXPECT_EQ(scripts, 32u);
    for (const Call& call : kInvoked) {
        EXPECT_EQ(movies.count(call.movie), 1u) << call.movie;
    }
}

// Every action a screen takes has a control that sends it, or its reason in the exceptions;
// an exception that gained a sender must leave the table.
TEST(MovieControls, EveryHandledActionHasAControl) {
    const auto movies = ReadMovies();
    for (const Action& action : kHandled) {
        SCOPED_TRACE(std::string(action.message) + " " + action.action);
        const bool excepted =
            std::any_of(std::begin(kUnsent), std::end(kUnsent), [&](const Unsent& row) {
                return std::strcmp(row.message, action.message) == 0 &&
                       std::strcmp(row.action, action.action) == 0;
            });
        EXPECT_NE(Sent(movies, action), excepted)
            << (excepted ? "has a sender now: take it out of the exceptions" : "no movie sends it");
    }
    for (const Unsent& row : kUnsent) {
        EXPECT_TRUE(Listed(std::begin(kHandled), std::end(kHandled), row.message, row.action))
            << row.message << " " << row.action << ": an exception for no handled action";
    }
}

// Every movie function a screen invokes is defined by its movie and uses what it is given, or
// its reason is in the exceptions.
TEST(MovieControls, EveryInvokedFunctionIsDefinedAndDrawsItsArguments) {
    const auto movies = ReadMovies();
    for (const Call& call : kInvoked) {
        SCOPED_TRACE(std::string(call.movie) + " " + call.function);
        std::map<std::string, Function> functions;
        std::string scripts;
        const auto found = movies.find(call.movie);
        for (const Script& script : found != movies.end() ? found->second : std::vector<Script>()) {
            const auto more = FunctionsOf(script.text);
            functions.insert(more.begin(), more.end());
            scripts += script.text;
        }
        const auto function = functions.find(call.function);
        ASSERT_NE(function, functions.end()) << "not defined by the movie";
        const bool excepted =
            std::any_of(std::begin(kUnshown), std::end(kUnshown), [&](const Unshown& row) {
                return std::strcmp(row.movie, call.movie) == 0 &&
                       std::strcmp(row.function, call.function) == 0;
            });
        const std::string ignored = Ignored(function->second, scripts);
        EXPECT_NE(ignored.empty(), excepted)
            << (excepted ? "uses its arguments now: take it out of the exceptions" : ignored);
    }
}

// The parser the checks above stand on: one-line and multi-line functions, and bodies that
// ignore their arguments or keep them where nothing reads them.
TEST(MovieControls, FunctionsAreReadWithTheirBodies) {
    const std::string script = "shown = 0\nkept = 0\n"
                               "function a(x, y)\n  shown = y\nend\n"
                               "function b(...)\nend\n"
                               "function c(first,\n           second)\n  z = 1\nend\n"
                               "function d(t) item(t) end\n"
                               "local function e(v)\n  w = v\nend\n"
                               "function f(v)\n  kept = v or 0\nend\n"
                               "function updateUI()\n  _root.label.text = shown\nend\n";
    const auto functions = FunctionsOf(script);
    ASSERT_EQ(functions.size(), 6u);
    EXPECT_EQ(Ignored(functions.at("a"), script), "");
    EXPECT_EQ(Ignored(functions.at("b"), script), "an empty body");
    EXPECT_EQ(functions.at("c").parameters, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(Ignored(functions.at("c"), script), "none of its arguments used");
    EXPECT_EQ(Ignored(functions.at("d"), script), "");
    EXPECT_EQ(functions.count("e"), 0u);
    EXPECT_EQ(Ignored(functions.at("f"), script), "kept in kept, never read");
}

} // namespace movie_controls_test
