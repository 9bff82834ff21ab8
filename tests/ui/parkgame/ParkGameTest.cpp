#include "../PlayerStartSupport.h"
#include "MovieDrawnRects.h"
#include "MovieInput.h"

#include "app/GameApplication.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/progression/AnimalEditorBoot.h"
#include "core/math/Vector3.h"
#include "input/InputConfiguration.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "progression/economy/ProgressionData.h"
#include "progression/economy/TokenEconomy.h"
#include "progression/editor/EditorData.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyVector.h"
#include "ui/GUILayout.h"
#include "ui/GuiManager.h"
#include "ui/KRUITextLocalizer.h"
#include "world/Entity.h"
#include "world/EntityManager.h"
#include "world/InstanceRecordWriter.h"
#include "world/setting/InstanceDataStore.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// The player's park as a player handles it, by the movies' own controls only: two animals
// edited in turn with the age and gender buttons, the park named on the zoo hub and found so at
// the next start, its exhibit's animal taken out and put back, the window closed on what was
// not saved yet, and the park's deletion asked for, refused, then made.
namespace {

using movie_input::ClickControl;
using movie_input::Shown;
using movie_input::ShownText;
using movie_input::Text;
using movie_input::Type;

// The UI states moved to, in turn.
class States final : public KRUListener {
public:
    explicit States(KRMessageManager* bus) : KRUListener(bus) {
        bus->Subscribe(MsgType::UIStateTransition, this);
    }
    void OnMessage(KRMessage* message) override {
        const KRPropertyMap* payload = static_cast<KRPropertyMapMessage*>(message)->GetPayload();
        const int32_t none = -1;
        seen.push_back(*payload->GetValueOrDefault<int32_t>(StringToken("NextUIState"), &none));
    }
    std::vector<int32_t> seen;
};

// The body part the edited animal has.
std::string BodyPart(GameBootstrap& game) {
    const IKRPropertyContainer* animal = game.GetAnimalEditor()->model.GetDescription();
    return animal != nullptr
               ? AnimalDescription::GetPartMorphPackage(*animal, StringToken("Body")).CStr()
               : "no animal";
}

class ParkGame : public SampleGameTest {
protected:
    bool Open(const char* movie) {
        GUILayout* layout = Gui()->FindMovie(StringToken(movie));
        return layout != nullptr && layout->IsOpen();
    }
    GuiManager* Gui() { return start->bootstrap->GetGuiManager(); }
    // Runs frames until the movie is open (and a few more, for its first calls to settle).
    bool WaitFor(const char* movie) {
        start->RunUntil([&] { return Open(movie); });
        Frames(3);
        return Open(movie);
    }
    void Frames(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            start->bootstrap->RunOneFrame();
        }
    }
    // The awards' view (0 the categories, 1 a list, 2 a detail); 0 for any other movie.
    int32_t AwardsView(const char* movie) {
        amv::flash::MovieView* view = movie_input::ViewOf(Gui(), movie);
        if (std::string(movie) != "AchievementBrowserScreen" || view == nullptr) {
            return 0;
        }
        const amv::flash::Value context = view->GetVariable("context");
        return context.GetType() == amv::flash::Value::Type::Number
                   ? static_cast<int32_t>(context.GetNumber())
                   : 0;
    }
    // A click, and the frames that deliver what it posted.
    bool Press(const char* movie, const char* control) {
        const bool taken = ClickControl(Gui(), movie, control);
        Frames(2);
        return taken;
    }
    bool Boot() {
        player.reset();
        start = std::make_unique<player_start::Game>();
        if (!start->Start()) {
            return false;
        }
        player = std::make_unique<SampleMovieInput>(*start->bootstrap);
        return WaitFor("MainMenu");
    }
    // A click through the game's window, and a frame for what it posted.
    bool Tap(const char* movie, const std::string& control) {
        const bool taken = player->ClickControl(movie, control);
        Frames(1);
        return taken;
    }
    std::string SlotLabel(int32_t slot) {
        const std::string path = "_root.slot" + std::to_string(slot) + ".up.label";
        return Text(Gui(), "ExhibitHub", path.c_str());
    }
    // The window's close button, and the passes of the main loop until the game ends.
    bool CloseWindow() {
        SDL_Event close{};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = start->bootstrap->GetInputConfiguration()
                                    ->GetWindow()
                                    ->GetPlatformWindow()
                                    ->GetOsWindow()
                                    .GetId();
        if (SDL_PushEvent(&close) != 1) {
            return false;
        }
        GameApplication* application = start->bootstrap->GetApplication();
        start->RunUntil([&] {
            application->RunPass();
            return application->IsQuitRequested();
        });
        return application->IsQuitRequested();
    }

    // The info panel over the park and the tool well, the well showing the given part: neither
    // covers what the other draws. Both movies stretch over the display alike, so what holds
    // here holds at every size.
    void ExpectInfoPanelClearOfWell(const std::string& wellPart) {
        amv::flash::MovieView* well = movie_input::ViewOf(Gui(), "ToolWellPanel");
        amv::flash::MovieView* panel = movie_input::ViewOf(Gui(), "AnimalInfoScreen");
        ASSERT_TRUE(well != nullptr && panel != nullptr);
        // The bubbles and trust bars float over the animals in the world, not in the well.
        const std::vector<movie_drawn::Drawn> inWell =
            movie_drawn::Rects(*well, {"bubble", "trust0", "trust1"});
        const std::vector<movie_drawn::Drawn> inPanel = movie_drawn::Rects(*panel);
        ASSERT_TRUE(std::any_of(inWell.begin(), inWell.end(), [&](const movie_drawn::Drawn& d) {
            return d.path == wellPart;
        })) << wellPart;
        ASSERT_FALSE(inPanel.empty());
        for (const movie_drawn::Drawn& a : inPanel) {
            for (const movie_drawn::Drawn& b : inWell) {
                EXPECT_FALSE(movie_drawn::Overlap(a.rect, b.rect)) << a.path << " over " << b.path;
            }
        }
    }

    // A new player's park, played, and its Meadow dash started from the pause menu's
    // challenges: the box of the running challenge shows.
    void StartMeadowDash() {
        ASSERT_TRUE(Boot());
        ASSERT_TRUE(Tap("MainMenu", "slot0"));
        ASSERT_TRUE(WaitFor("ZooHub"));
        ASSERT_TRUE(Tap("ZooHub", "family0"));
        ASSERT_TRUE(Tap("ZooHub", "dismiss"));
        ASSERT_TRUE(WaitFor("FamilyHub"));
        ASSERT_TRUE(Tap("FamilyHub", "exhibit"));
        ASSERT_TRUE(WaitFor("ExhibitHub"));
        ASSERT_TRUE(Tap("ExhibitHub", "play"));
        start->RunUntil([&] { return Open("ToolWellPanel"); });
        ASSERT_TRUE(WaitFor("ToolWellPanel"));
        player->PressKey(SDL_SCANCODE_ESCAPE);
        ASSERT_TRUE(WaitFor("ExhibitPauseScreen"));
        const std::string challenges =
            player->ControlLabelled("ExhibitPauseScreen", "{id:TO_CHALLENGES}");
        ASSERT_FALSE(challenges.empty());
        ASSERT_TRUE(Tap("ExhibitPauseScreen", challenges));
        ASSERT_TRUE(WaitFor("ChallengeBrowser"));
        ASSERT_TRUE(Tap("ChallengeBrowser", "tile1"));
        Frames(2);
        ASSERT_TRUE(Tap("ChallengeBrowser", "start"));
        start->RunUntil([&] { return Shown(Gui(), "ToolWellPanel", "challenge"); });
        ASSERT_TRUE(Shown(Gui(), "ToolWellPanel", "challenge"));
        Frames(2);
    }

    std::unique_ptr<player_start::Game> start;
    // Declared after the game: it goes first.
    std::unique_ptr<SampleMovieInput> player;
};

// Whether the zoo's gallery keeps an animal of the name (a new zoo gives the sample animals
// GUIDs of their own).
bool GalleryHolds(GameBootstrap& game, const std::u16string& name) {
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    std::vector<uint32_t> guids;
    game.GetInstanceStore()->CollectEntityGUIDs(gallery, guids);
    for (const uint32_t guid : guids) {
        KRIntrusivePointer<IKRPropertyContainer> animal =
            game.GetInstanceStore()->FindEntityInstance(gallery, guid);
        const KRUnicodeString none;
        if (animal != nullptr &&
            animal->GetValueOrDefault<KRUnicodeString>(StringToken("AnimalDisplayName"), &none)
                    ->CStr() == name) {
            return true;
        }
    }
    return false;
}

std::u16string DisplayName(const IKRPropertyContainer& animal) {
    const KRUnicodeString none;
    return animal.GetValueOrDefault<KRUnicodeString>(StringToken("AnimalDisplayName"), &none)
        ->CStr();
}

// The stored animal of the name in the instance; null when there is none.
KRIntrusivePointer<IKRPropertyContainer> StoredNamed(GameBootstrap& game, const StringToken& where,
                                                     const std::u16string& name) {
    std::vector<uint32_t> guids;
    game.GetInstanceStore()->CollectEntityGUIDs(where, guids);
    for (const uint32_t guid : guids) {
        KRIntrusivePointer<IKRPropertyContainer> animal =
            game.GetInstanceStore()->FindEntityInstance(where, guid);
        if (animal != nullptr && DisplayName(*animal) == name) {
            return animal;
        }
    }
    return nullptr;
}

// The loaded park's animal of the name; null when there is none.
Entity* ParkAnimalNamed(GameBootstrap& game, const std::u16string& name) {
    SettingContent* content = game.GetSettingManager()->GetSettingContent();
    auto* entities =
        content != nullptr ? dynamic_cast<EntityManager*>(content->GetEntityManager()) : nullptr;
    if (entities == nullptr) {
        return nullptr;
    }
    EntityCollection& all = entities->GetEntities();
    for (Entity* entity = all.First(); entity != nullptr; entity = all.Next()) {
        if (entity->GetPropertyMap() != nullptr && DisplayName(*entity->GetPropertyMap()) == name) {
            return entity;
        }
    }
    return nullptr;
}

// An animal's coat as its layers hold it: each layer's name, whether it is drawn, and its colour.
std::string Coat(const IKRPropertyContainer& animal) {
    std::string text;
    KRIntrusivePointer<KRPropertyVector> descs = AnimalDescription::GetTextureGenDescs(animal);
    for (int32_t i = 0; descs != nullptr && i < descs->Count(); ++i) {
        const IKRPropertyContainer* desc = ListMapAt(*descs, i);
        KRIntrusivePointer<KRPropertyVector> ops =
            desc != nullptr ? ReadList(*desc, StringToken("TextureGenOps")) : nullptr;
        for (int32_t j = 0; ops != nullptr && j < ops->Count(); ++j) {
            const IKRPropertyContainer* op = ListMapAt(*ops, j);
            if (op == nullptr) {
                continue;
            }
            const Vector3 none;
            const Vector3* colour =
                op->GetValueOrDefault<Vector3>(StringToken("LayerBlenderColor"), &none);
            char line[96];
            std::snprintf(line, sizeof(line), "%s %s %.2f %.2f %.2f; ",
                          ReadToken(*op, StringToken("Name")).CStr(),
                          ReadBool(*op, StringToken("Active"), false) ? "on" : "off", colour->x,
                          colour->y, colour->z);
            text += line;
        }
    }
    return text;
}

// The coat an animal's own recipe calls for: its base in its first colour, its patches, when
// its body wears them, in its second.
std::string Recipe(const IKRPropertyContainer& animal) {
    Vector3 base;
    Vector3 patches;
    AnimalDescription::GetColor(animal, 0, base);
    AnimalDescription::GetColor(animal, 1, patches);
    const bool patched = AnimalDescription::GetPartTexturePackage(animal, StringToken("Body")) !=
                         StringToken("CoatPlain");
    // The patches' rim is dark in any colours.
    char text[200];
    std::snprintf(text, sizeof(text),
                  "Base on %.2f %.2f %.2f; PatchRim %s 0.12 0.08 0.05; Patch %s %.2f %.2f %.2f; ",
                  base.x, base.y, base.z, patched ? "on" : "off", patched ? "on" : "off", patches.x,
                  patches.y, patches.z);
    return text;
}

// A statistics screen's rows as the movie holds them: "{id:LABEL}: value", one a line.
std::vector<std::string> StatRows(IGuiManager* gui) {
    std::vector<std::string> rows;
    const std::string text = Text(gui, "StatsScreen", "_root.stats");
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        rows.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return rows;
}

// A text with its "{id:NAME}" references put into words from one language's common table, as
// the player reading that language sees it.
std::string InLanguage(const std::string& text, const char* language) {
    const std::string path =
        SampleRepositoryRoot() + "/data/data/Retail/UI/Text/" + language + "/Retail/Common.stb";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    KRUIStringTable table;
    if (!table.Load(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        return "no table " + path;
    }
    std::string out;
    size_t at = 0;
    for (size_t open = text.find("{id:"); open != std::string::npos; open = text.find("{id:", at)) {
        const size_t close = text.find('}', open);
        if (close == std::string::npos) {
            break;
        }
        std::u16string words;
        table.Lookup(StringToken(text.substr(open + 4, close - open - 4).c_str()), words);
        out += text.substr(at, open - at) + amv::flash::WideToUtf8(words);
        at = close + 1;
    }
    return out + text.substr(at);
}

// Ämber Park 動物: characters of one, two and three bytes.
const std::u32string kName = U"\u00c4mber Park \u52d5\u7269";
const std::string kName8 = "\u00c4mber Park \u52d5\u7269";

TEST_F(ParkGame, TwoAnimalsEditedInTurnTheParkNamedKeptAndDeletedOnlyWhenConfirmed) {
    ASSERT_TRUE(Boot());
    GameBootstrap& game = *start->bootstrap;
    auto states = std::make_unique<States>(game.GetMessageManager());
    // A new park from the main menu; its first family, its reward dismissed, leads through the
    // viewing pen to the family hub, whose New animal opens the editor.
    EXPECT_FALSE(Shown(Gui(), "MainMenu", "delete"));
    ASSERT_TRUE(Press("MainMenu", "slot0"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    EXPECT_FALSE(Shown(Gui(), "ZooHub", "awards")); // the first visit leads only into a family
    ASSERT_TRUE(Press("ZooHub", "family0"));
    ASSERT_TRUE(Press("ZooHub", "dismiss"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Press("FamilyHub", "newAnimal"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));

    // The first animal, made female, gets the other body; made male again it has the male
    // look it had.
    const std::string firstBody = BodyPart(game);
    const bool sleek = firstBody == "BodySleek";
    const char* other = sleek ? "BodyTufted" : "BodySleek";
    ASSERT_TRUE(Press("AnimalEditorScreen", "female"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "parts"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "category0"));
    ASSERT_TRUE(Press("AnimalEditorScreen", sleek ? "cell1" : "cell0"));
    ASSERT_EQ(BodyPart(game), other);
    ASSERT_TRUE(Press("AnimalEditorScreen", "male"));
    EXPECT_EQ(BodyPart(game), firstBody);
    // Done warns of the changes not saved; Done again leaves for the family hub it came from,
    // whose view leads to the family's gallery.
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    EXPECT_TRUE(Open("AnimalEditorScreen"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Press("FamilyHub", "view"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));

    // The second animal, made female, keeps its own body: the first one's female look stays
    // with the first. It is saved.
    ASSERT_TRUE(Press("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    const std::string secondBody = BodyPart(game);
    // Its size knob stands where its size is, not at the left end (10) the movie starts at:
    // the sample animal is bigger than the smallest.
    const amv::flash::ViewNode* knob =
        movie_input::ViewOf(Gui(), "AnimalEditorScreen")->FindNode("scaleKnob");
    ASSERT_NE(knob, nullptr);
    EXPECT_GT(knob->x, 11.0f);
    ASSERT_TRUE(Press("AnimalEditorScreen", "female"));
    EXPECT_EQ(BodyPart(game), secondBody);
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    std::vector<uint32_t> before;
    game.GetInstanceStore()->CollectEntityGUIDs(gallery, before);
    ASSERT_TRUE(Press("AnimalEditorScreen", "save"));
    std::vector<uint32_t> after;
    game.GetInstanceStore()->CollectEntityGUIDs(gallery, after);
    ASSERT_EQ(after.size(), before.size() + 1);
    const uint32_t saved = after.back();
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));

    // Chosen again in the gallery, given another body and left without saving, the saved
    // animal is as it was saved.
    ASSERT_TRUE(Press("AnimalGallery", "place0"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    ASSERT_EQ(BodyPart(game), secondBody);
    ASSERT_TRUE(Press("AnimalEditorScreen", "parts"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "category0"));
    ASSERT_TRUE(Press("AnimalEditorScreen", secondBody == "BodySleek" ? "cell1" : "cell0"));
    ASSERT_NE(BodyPart(game), secondBody);
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    {
        // The store's map goes before the game that pools it.
        KRIntrusivePointer<IKRPropertyContainer> stored =
            game.GetInstanceStore()->FindEntityInstance(gallery, saved);
        ASSERT_NE(stored, nullptr);
        EXPECT_STREQ(AnimalDescription::GetPartMorphPackage(*stored, StringToken("Body")).CStr(),
                     secondBody.c_str());
    }

    // The gallery's back leads to the family hub it was reached from, whose header names its
    // counts; its park map leads to the zoo hub the player comes back to, which has its other
    // places and lets the park be named.
    ASSERT_TRUE(Tap("AnimalGallery", "back"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    EXPECT_FALSE(Open("ZooHub"));
    EXPECT_EQ(ShownText(Gui(), "FamilyHub", "_root.tokens").rfind("Tokens: ", 0), 0u)
        << ShownText(Gui(), "FamilyHub", "_root.tokens");
    EXPECT_EQ(ShownText(Gui(), "FamilyHub", "_root.rank"), "Keeper rank 1");
    ASSERT_TRUE(Tap("FamilyHub", "zooMap"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    for (const char* place : {"awards", "photos", "stats", "tutorial"}) {
        EXPECT_TRUE(Shown(Gui(), "ZooHub", place)) << place;
    }
    // The tutorial, the photographs, the awards and the statistics each open in their place and
    // lead back.
    const struct {
        const char* place;
        const char* movie;
        const char* back;
    } places[] = {{"tutorial", "TutorialHub", "done"},
                  {"photos", "PhotoBrowser", "back"},
                  {"awards", "AchievementBrowserScreen", "back"},
                  {"stats", "StatsScreen", "back"}};
    for (const auto& row : places) {
        SCOPED_TRACE(row.place);
        ASSERT_TRUE(Press("ZooHub", row.place));
        EXPECT_FALSE(Open("ZooHub"));
        ASSERT_TRUE(WaitFor(row.movie));
        if (std::string(row.place) == "awards") {
            // The zoo's own awards, under their title and count, listed.
            EXPECT_EQ(Text(Gui(), row.movie, "_root.category"), "{id:AC_ZOO_AWARDS_TITLE}");
            EXPECT_EQ(ShownText(Gui(), row.movie, "_root.count"), "Awards earned: 0 / 1");
            EXPECT_TRUE(Shown(Gui(), row.movie, "_root.row1"));
            EXPECT_FALSE(Shown(Gui(), row.movie, "_root.empty"));
        } else if (std::string(row.place) == "photos") {
            // The album's places, named as such as the exhibit's are.
            EXPECT_EQ(
                ShownText(Gui(), row.movie, "_root.slots").rfind("Places used in the album: ", 0),
                0u)
                << ShownText(Gui(), row.movie, "_root.slots");
        } else if (std::string(row.place) == "stats") {
            // The balance says what it counts, and no fact stands without its value.
            EXPECT_EQ(Text(Gui(), row.movie, "_root.header"), "{id:UI_TOKENS} 0");
            const std::string facts = Text(Gui(), row.movie, "_root.facts");
            EXPECT_EQ(facts.find(": \n"), std::string::npos) << facts;
            EXPECT_TRUE(facts.empty() || facts.back() != ' ') << facts;
        }
        // The awards' back steps out of the list and the detail views before it leaves.
        for (int32_t step = 0; step < 2 && AwardsView(row.movie) > 0; ++step) {
            ASSERT_TRUE(Press(row.movie, row.back));
        }
        ASSERT_TRUE(Press(row.movie, row.back));
        ASSERT_TRUE(WaitFor("ZooHub"));
    }
    // Braces would start a text reference wherever the name is shown: the field takes none.
    ASSERT_TRUE(Press("ZooHub", "nameField"));
    ASSERT_TRUE(Type(Gui(), "ZooHub", U"Zoo {North}"));
    Frames(2);
    EXPECT_EQ(ShownText(Gui(), "ZooHub", "_root.nameField.up.label"), "Zoo North_");
    ASSERT_TRUE(Type(Gui(), "ZooHub", U"\x1b"));
    ASSERT_TRUE(Press("ZooHub", "nameField"));
    ASSERT_TRUE(Type(Gui(), "ZooHub", kName + U"\r"));
    Frames(2);
    EXPECT_EQ(Text(Gui(), "ZooHub", "_root.nameField.up.label"), kName8);
    // Its way back to the main menu saves the park, which the menu shows by its name under
    // what the button does.
    ASSERT_TRUE(Press("ZooHub", "back"));
    ASSERT_TRUE(WaitFor("MainMenu"));
    Frames(1);
    EXPECT_EQ(ShownText(Gui(), "MainMenu", "_root.slot0.up.label"), "Continue");
    EXPECT_EQ(Text(Gui(), "MainMenu", "_root.slot0.up.park"), kName8);
    EXPECT_TRUE(Shown(Gui(), "MainMenu", "delete"));
    // Main menu, zoo hub, reward, family hub, its editor, family hub, gallery, editor, gallery,
    // editor, gallery, family hub, zoo hub come back to, its tutorial, photos, awards and
    // statistics and back from each, main menu.
    EXPECT_EQ(states->seen, (std::vector<int32_t>{2, 2,  15, 8, 15, 15, 13, 15, 13, 15, 15,
                                                  3, 10, 3,  5, 3,  4,  3,  6,  3,  1}));

    // The next start finds the park by its name, and it comes back to its whole hub: its
    // family, joined before, is entered at once, with no reward again.
    states.reset();
    start.reset();
    ASSERT_TRUE(Boot());
    Frames(1);
    EXPECT_EQ(ShownText(Gui(), "MainMenu", "_root.slot0.up.label"), "Continue");
    EXPECT_EQ(Text(Gui(), "MainMenu", "_root.slot0.up.park"), kName8);
    ASSERT_TRUE(Tap("MainMenu", "slot0"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    for (const char* place : {"awards", "photos", "stats", "tutorial"}) {
        EXPECT_TRUE(Shown(Gui(), "ZooHub", place)) << place;
    }
    ASSERT_TRUE(Tap("ZooHub", "family0"));
    EXPECT_FALSE(Shown(Gui(), "ZooHub", "dismiss"));
    ASSERT_TRUE(WaitFor("FamilyHub"));

    // The exhibit's first animal swapped out by ">": "<" brings it back at once, and ">" again
    // swaps in the same animal as before.
    ASSERT_TRUE(Tap("FamilyHub", "exhibit"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    ASSERT_EQ(SlotLabel(0), "Pip");
    ASSERT_TRUE(Tap("ExhibitHub", "right"));
    const std::string swappedIn = SlotLabel(0);
    EXPECT_NE(swappedIn, "Pip");
    ASSERT_TRUE(Tap("ExhibitHub", "left"));
    EXPECT_EQ(SlotLabel(0), "Pip");
    ASSERT_TRUE(Tap("ExhibitHub", "right"));
    EXPECT_EQ(SlotLabel(0), swappedIn);
    ASSERT_TRUE(Tap("ExhibitHub", "left"));
    ASSERT_EQ(SlotLabel(0), "Pip");
    // Taken out of its slot: ">" brings it back at once.
    ASSERT_TRUE(Tap("ExhibitHub", "removeAnimal"));
    EXPECT_NE(SlotLabel(0), "Pip");
    ASSERT_TRUE(Tap("ExhibitHub", "right"));
    EXPECT_EQ(SlotLabel(0), "Pip");
    // Taken out again, it waits in the family's gallery, whose pages are numbered and whose
    // back returns to the exhibit hub.
    ASSERT_TRUE(Tap("ExhibitHub", "removeAnimal"));
    ASSERT_NE(SlotLabel(0), "Pip");
    ASSERT_TRUE(Tap("ExhibitHub", "gallery"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    EXPECT_FALSE(player->ControlLabelled("AnimalGallery", "Pip").empty());
    ASSERT_TRUE(Shown(Gui(), "AnimalGallery", "more"));
    EXPECT_EQ(Text(Gui(), "AnimalGallery", "_root.page").rfind("1 / ", 0), 0u);
    ASSERT_TRUE(Tap("AnimalGallery", "more"));
    EXPECT_EQ(Text(Gui(), "AnimalGallery", "_root.page").rfind("2 / ", 0), 0u);
    ASSERT_TRUE(Tap("AnimalGallery", "back"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    EXPECT_FALSE(Open("ZooHub"));
    EXPECT_NE(SlotLabel(0), "Pip");
    // Chosen in the gallery opened for the empty slot, it goes back into that slot.
    ASSERT_TRUE(Tap("ExhibitHub", "gallery"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    const std::string pip = player->ControlLabelled("AnimalGallery", "Pip");
    ASSERT_FALSE(pip.empty());
    ASSERT_TRUE(Tap("AnimalGallery", pip));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    EXPECT_EQ(SlotLabel(0), "Pip");

    // Taken out once more and the window closed at once: the next start finds it in the
    // gallery, as the way back to the main menu would have kept it.
    ASSERT_TRUE(Tap("ExhibitHub", "removeAnimal"));
    ASSERT_NE(SlotLabel(0), "Pip");
    ASSERT_TRUE(CloseWindow());
    start.reset();
    ASSERT_TRUE(Boot());
    ASSERT_TRUE(Tap("MainMenu", "slot0"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    EXPECT_TRUE(GalleryHolds(*start->bootstrap, u"Pip"));
    ASSERT_TRUE(Tap("ZooHub", "back"));
    ASSERT_TRUE(WaitFor("MainMenu"));
    ASSERT_TRUE(Shown(Gui(), "MainMenu", "delete"));
    // Delete asks; keeping it leaves the park as it was.
    ASSERT_TRUE(Press("MainMenu", "delete"));
    ASSERT_TRUE(WaitFor("ErrorMessage"));
    EXPECT_TRUE(Shown(Gui(), "ErrorMessage", "button0"));
    EXPECT_TRUE(Shown(Gui(), "ErrorMessage", "button1"));
    ASSERT_TRUE(Press("ErrorMessage", "button0"));
    Frames(2);
    EXPECT_FALSE(Open("ErrorMessage"));
    EXPECT_EQ(Text(Gui(), "MainMenu", "_root.slot0.up.park"), kName8);
    EXPECT_TRUE(Shown(Gui(), "MainMenu", "delete"));
    // Asked again, its delete button erases it, and the menu offers a new park.
    ASSERT_TRUE(Press("MainMenu", "delete"));
    ASSERT_TRUE(WaitFor("ErrorMessage"));
    ASSERT_TRUE(Press("ErrorMessage", "button1"));
    Frames(2);
    EXPECT_FALSE(Open("ErrorMessage"));
    EXPECT_EQ(Text(Gui(), "MainMenu", "_root.slot0.up.label"), "{id:UI_MAINMENU_NEWZOO}");
    EXPECT_EQ(Text(Gui(), "MainMenu", "_root.slot0.up.park"), "");
    EXPECT_FALSE(Shown(Gui(), "MainMenu", "delete"));
    // And the next start has no park either.
    start.reset();
    ASSERT_TRUE(Boot());
    EXPECT_FALSE(Shown(Gui(), "MainMenu", "delete"));

    // The credits hide the menu beneath them (the rolling names never cross its title) and
    // show their Back, which leaves them.
    ASSERT_TRUE(Press("MainMenu", "credits"));
    ASSERT_TRUE(WaitFor("Credits"));
    amv::flash::MovieView* credits = movie_input::ViewOf(Gui(), "Credits");
    ASSERT_NE(credits, nullptr);
    const amv::flash::ViewNode* cover = credits->FindNode("_root.shade.up.face");
    ASSERT_NE(cover, nullptr);
    ASSERT_NE(cover->shape, nullptr);
    EXPECT_EQ(cover->shape->color >> 24, 0xffu);
    EXPECT_GE(cover->shape->width, 640.0f);
    EXPECT_GE(cover->shape->height, 480.0f);
    EXPECT_TRUE(Shown(Gui(), "Credits", "_root.back"));
    EXPECT_EQ(ShownText(Gui(), "Credits", "_root.back.up.label"), "Back");
    ASSERT_TRUE(Press("Credits", "back"));
    Frames(3);
    EXPECT_FALSE(Open("Credits"));
    EXPECT_TRUE(Open("MainMenu"));
}

// Two new animals of different coats, saved one after the other: each keeps its own coat in the
// saved zoo, in the park and after the next start.
TEST_F(ParkGame, TwoNewAnimalsKeepTheirOwnCoatsInTheSaveAndInThePark) {
    ASSERT_TRUE(Boot());
    GameBootstrap& game = *start->bootstrap;
    ASSERT_TRUE(Press("MainMenu", "slot0"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    ASSERT_TRUE(Press("ZooHub", "family0"));
    ASSERT_TRUE(Press("ZooHub", "dismiss"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    // The family hub's own New animal: Done leads back to the hub.
    ASSERT_TRUE(Press("FamilyHub", "newAnimal"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    EXPECT_FALSE(Open("AnimalGallery"));
    // Alpha: blue, with the body's patches in cream.
    ASSERT_TRUE(Press("FamilyHub", "view"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    ASSERT_TRUE(Press("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    // Reset colours after Surprise me gives back the colours the animal was opened with.
    auto colours = [&game] {
        const IKRPropertyContainer* animal = game.GetAnimalEditor()->model.GetDescription();
        std::string text;
        for (int32_t i = 0; animal != nullptr && i < 2; ++i) {
            Vector3 colour;
            AnimalDescription::GetColor(*animal, i, colour);
            char line[64];
            std::snprintf(line, sizeof(line), "%.2f %.2f %.2f; ", colour.x, colour.y, colour.z);
            text += line;
        }
        return text;
    };
    const std::string opened = colours();
    ASSERT_TRUE(Press("AnimalEditorScreen", "randomize"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "colors"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "resetColor"));
    EXPECT_EQ(colours(), opened);
    // On the fresh editor, before any part is chosen, Patterns shows the body's patterns; the
    // family has no pattern sets, and Pattern sets says so instead of leaving the patterns up.
    ASSERT_TRUE(Press("AnimalEditorScreen", "textures"));
    EXPECT_TRUE(Shown(Gui(), "AnimalEditorScreen", "cell0"));
    // A colour picked draws the patterns' icons afresh, in the animal's new colours.
    auto iconOf = [this] {
        const amv::flash::ViewNode* icon =
            player->ViewOf("AnimalEditorScreen")->FindNode("cell0.up.icon");
        return icon != nullptr ? icon->src : std::string("no icon");
    };
    const std::string oldIcon = iconOf();
    ASSERT_FALSE(oldIcon.empty());
    // (The colours open in the grid's place; Parts brings the grid back.)
    for (const char* button : {"colors", "animalColor0", "palette0", "parts"}) {
        ASSERT_TRUE(Press("AnimalEditorScreen", button)) << button;
    }
    EXPECT_TRUE(Shown(Gui(), "AnimalEditorScreen", "cell0"));
    EXPECT_NE(iconOf(), oldIcon);
    ASSERT_TRUE(Press("AnimalEditorScreen", "patterns"));
    EXPECT_FALSE(Shown(Gui(), "AnimalEditorScreen", "cell0"));
    EXPECT_EQ(Text(Gui(), "AnimalEditorScreen", "_root.lockText"), "{id:UI_ED_NO_SETS}");
    for (const char* button : {"colors", "animalColor0", "palette1", "animalColor1", "palette2",
                               "parts", "category0", "textures", "cell1", "nameField"}) {
        ASSERT_TRUE(Press("AnimalEditorScreen", button)) << button;
    }
    ASSERT_TRUE(Type(Gui(), "AnimalEditorScreen", std::u32string(20, U'\b') + U"Alpha\r"));
    // Its story, typed in the info panel, goes with it.
    ASSERT_TRUE(Press("AnimalEditorScreen", "info"));
    ASSERT_TRUE(WaitFor("AnimalInfoScreen"));
    ASSERT_TRUE(Tap("AnimalInfoScreen", "storyField"));
    player->Type("Likes the pond");
    player->PressKey(SDL_SCANCODE_RETURN);
    ASSERT_TRUE(Tap("AnimalInfoScreen", "back"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "save"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    // Beta: cream, no patches.
    ASSERT_TRUE(Press("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    for (const char* button : {"colors", "animalColor0", "palette2", "nameField"}) {
        ASSERT_TRUE(Press("AnimalEditorScreen", button)) << button;
    }
    ASSERT_TRUE(Type(Gui(), "AnimalEditorScreen", std::u32string(20, U'\b') + U"Beta\r"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "save"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));

    // Opened again, it has its story.
    const std::string alphaPlace = player->ControlLabelled("AnimalGallery", "Alpha");
    ASSERT_FALSE(alphaPlace.empty());
    ASSERT_TRUE(Tap("AnimalGallery", alphaPlace));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "info"));
    ASSERT_TRUE(WaitFor("AnimalInfoScreen"));
    EXPECT_EQ(Text(Gui(), "AnimalInfoScreen", "_root.backstory"), "Likes the pond");
    ASSERT_TRUE(Tap("AnimalInfoScreen", "back"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    std::string alphaCoat;
    std::string betaCoat;
    {
        KRIntrusivePointer<IKRPropertyContainer> alpha = StoredNamed(game, gallery, u"Alpha");
        KRIntrusivePointer<IKRPropertyContainer> beta = StoredNamed(game, gallery, u"Beta");
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(beta, nullptr);
        alphaCoat = Coat(*alpha);
        betaCoat = Coat(*beta);
        EXPECT_EQ(alphaCoat, Recipe(*alpha));
        EXPECT_EQ(betaCoat, Recipe(*beta));
        EXPECT_NE(alphaCoat, betaCoat);
        const KRUnicodeString none;
        EXPECT_EQ(std::u16string(alpha
                                     ->GetValueOrDefault<KRUnicodeString>(
                                         StringToken("AnimalDisplayBackstory"), &none)
                                     ->CStr()),
                  u"Likes the pond");
    }

    // A third new animal, left with its family's name but made sleepy and blue, exported:
    // its file reads as its name, and the gallery's import lists it by that name and brings it
    // back whole.
    ASSERT_TRUE(Press("AnimalGallery", "newAnimal"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    for (const char* button : {"needs2", "trust0", "colors", "animalColor0", "palette1"}) {
        ASSERT_TRUE(Press("AnimalEditorScreen", button)) << button;
    }
    ASSERT_TRUE(Shown(Gui(), "AnimalEditorScreen", "export"));
    // Drawn: the file's portrait is a picture of the pen's animal.
    DrawFrames(game, true);
    ASSERT_TRUE(Press("AnimalEditorScreen", "export"));
    DrawFrames(game, false);
    EXPECT_EQ(Text(Gui(), "AnimalEditorScreen", "_root.status"), "{id:UI_ED_EXPORTED}");
    std::string exportedCoat;
    {
        // The map goes before the game that pools it.
        KRIntrusivePointer<IKRPropertyContainer> exported(new KRPropertyMap());
        const IKRPropertyContainer& edited = *game.GetAnimalEditor()->model.GetDescription();
        CopyListedKeys(edited, StringToken("SaveToInstanceData"), edited, *exported);
        exportedCoat = Coat(*exported);
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(
        m_home.Path() + "/.local/share/Ambervale Demo/My Amv Animals/Meadow runner.jpeg"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    ASSERT_TRUE(Tap("AnimalGallery", "import"));
    const std::string item = player->ControlLabelled("AnimalGallery", "Meadow runner");
    ASSERT_FALSE(item.empty()) << Text(Gui(), "AnimalGallery", "_root.hint");
    std::vector<uint32_t> beforeImport;
    std::vector<StringToken> instances;
    game.GetInstanceStore()->GetInstanceNames(instances);
    auto everyGuid = [&game, &instances] {
        std::vector<uint32_t> all;
        for (const StringToken& where : instances) {
            game.GetInstanceStore()->CollectEntityGUIDs(where, all);
        }
        return all;
    };
    beforeImport = everyGuid();
    ASSERT_TRUE(Tap("AnimalGallery", item));
    std::vector<uint32_t> afterImport = everyGuid();
    ASSERT_EQ(afterImport.size(), beforeImport.size() + 1);
    uint32_t importedGuid = 0;
    for (const uint32_t guid : afterImport) {
        if (std::find(beforeImport.begin(), beforeImport.end(), guid) == beforeImport.end()) {
            importedGuid = guid;
        }
    }
    {
        KRIntrusivePointer<IKRPropertyContainer> imported =
            game.GetInstanceStore()->FindEntityInstanceAnywhere(importedGuid);
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(DisplayName(*imported), u"Meadow runner");
        const uint32_t none = 99;
        EXPECT_EQ(*imported->GetValueOrDefault<uint32_t>(StringToken("PersonalityNeeds"), &none),
                  2u);
        EXPECT_EQ(*imported->GetValueOrDefault<uint32_t>(StringToken("PersonalityTrust"), &none),
                  0u);
        EXPECT_EQ(Coat(*imported), exportedCoat);
        EXPECT_STREQ(ReadToken(*imported, StringToken("AnimalFamily")).CStr(), "SampleFamily");
        // Among the saved animals, not in the viewing pen the next editor visit empties.
        EXPECT_STREQ(game.GetInstanceStore()->FindInstanceOfEntity(importedGuid).CStr(),
                     gallery.CStr());
    }
    // The info panel tells of the import, over the list, which comes back at its Back.
    ASSERT_TRUE(Open("AnimalInfoScreen"));
    EXPECT_TRUE(player->IsVisible("AnimalInfoScreen"));
    EXPECT_FALSE(player->IsVisible("AnimalGallery"));
    ASSERT_TRUE(Tap("AnimalInfoScreen", "back"));
    EXPECT_FALSE(Open("AnimalInfoScreen"));
    EXPECT_TRUE(player->IsVisible("AnimalGallery"));
    // The file chosen again, then again at the list's next opening, read afresh: the animal is
    // in the park already, the list says so, and no twin comes in.
    EXPECT_EQ(Text(Gui(), "AnimalGallery", "_root.hint"), "");
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "opened again" : "chosen again");
        if (reopened) {
            ASSERT_TRUE(Tap("AnimalGallery", "back"));
            ASSERT_TRUE(WaitFor("AnimalGallery"));
            ASSERT_TRUE(Tap("AnimalGallery", "import"));
            EXPECT_EQ(Text(Gui(), "AnimalGallery", "_root.hint"), "");
        }
        const std::string again = player->ControlLabelled("AnimalGallery", "Meadow runner");
        ASSERT_FALSE(again.empty());
        ASSERT_TRUE(Tap("AnimalGallery", again));
        Frames(2);
        EXPECT_EQ(everyGuid().size(), afterImport.size());
        EXPECT_FALSE(Open("AnimalInfoScreen"));
        EXPECT_TRUE(player->IsVisible("AnimalGallery"));
        EXPECT_EQ(Text(Gui(), "AnimalGallery", "_root.hint"), "{id:UI_IMPORT_ALREADY_IN}");
        EXPECT_EQ(ShownText(Gui(), "AnimalGallery", "_root.hint"),
                  "This animal is already in your park");
    }
    ASSERT_TRUE(Tap("AnimalGallery", "back"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));

    // Remove asks first: kept, the animal stays; removed, it goes, and the player is told.
    const std::string importedPlace = player->ControlLabelled("AnimalGallery", "Meadow runner");
    ASSERT_FALSE(importedPlace.empty());
    ASSERT_TRUE(Tap("AnimalGallery", importedPlace));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    ASSERT_TRUE(Tap("AnimalEditorScreen", "forget"));
    EXPECT_TRUE(Shown(Gui(), "AnimalEditorScreen", "confirmRemove"));
    EXPECT_NE(game.GetInstanceStore()->FindEntityInstanceAnywhere(importedGuid), nullptr);
    ASSERT_TRUE(Tap("AnimalEditorScreen", "confirmRemove.no"));
    EXPECT_FALSE(Shown(Gui(), "AnimalEditorScreen", "confirmRemove"));
    EXPECT_NE(game.GetInstanceStore()->FindEntityInstanceAnywhere(importedGuid), nullptr);
    // Escape is "Keep it" too.
    ASSERT_TRUE(Tap("AnimalEditorScreen", "forget"));
    player->PressKey(SDL_SCANCODE_ESCAPE);
    EXPECT_FALSE(Shown(Gui(), "AnimalEditorScreen", "confirmRemove"));
    EXPECT_TRUE(Open("AnimalEditorScreen"));
    EXPECT_NE(game.GetInstanceStore()->FindEntityInstanceAnywhere(importedGuid), nullptr);
    ASSERT_TRUE(Tap("AnimalEditorScreen", "forget"));
    // Removed, the editor has nothing left to save or remove: it leaves for the list, which no
    // longer has the animal, and nothing brings it back.
    ASSERT_TRUE(Tap("AnimalEditorScreen", "confirmRemove.yes"));
    EXPECT_EQ(game.GetInstanceStore()->FindEntityInstanceAnywhere(importedGuid), nullptr);
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    EXPECT_FALSE(Open("AnimalEditorScreen"));
    EXPECT_TRUE(player->ControlLabelled("AnimalGallery", "Meadow runner").empty());
    EXPECT_EQ(game.GetInstanceStore()->FindEntityInstanceAnywhere(importedGuid), nullptr);

    // Both into the exhibit, Alpha in the first slot and Beta in the second, and played.
    ASSERT_TRUE(Tap("AnimalGallery", "back"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Tap("FamilyHub", "exhibit"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    for (int32_t step = 0; step < 8 && SlotLabel(0) != "Alpha"; ++step) {
        ASSERT_TRUE(Tap("ExhibitHub", "right"));
    }
    ASSERT_EQ(SlotLabel(0), "Alpha");
    ASSERT_TRUE(Tap("ExhibitHub", "slot1"));
    for (int32_t step = 0; step < 8 && SlotLabel(1) != "Beta"; ++step) {
        ASSERT_TRUE(Tap("ExhibitHub", "right"));
    }
    ASSERT_EQ(SlotLabel(1), "Beta");
    ASSERT_TRUE(Tap("ExhibitHub", "play"));
    start->RunUntil([&] {
        return ParkAnimalNamed(game, u"Alpha") != nullptr &&
               ParkAnimalNamed(game, u"Beta") != nullptr;
    });
    Entity* alphaInPark = ParkAnimalNamed(game, u"Alpha");
    Entity* betaInPark = ParkAnimalNamed(game, u"Beta");
    ASSERT_NE(alphaInPark, nullptr);
    ASSERT_NE(betaInPark, nullptr);
    EXPECT_EQ(Coat(*alphaInPark->GetPropertyMap()), alphaCoat);
    EXPECT_EQ(Coat(*betaInPark->GetPropertyMap()), betaCoat);
    // Followed (the arrow keys step through the park's animals), Alpha's info panel over the
    // park tells its story.
    start->RunUntil([&] { return Open("ToolWellPanel"); });
    for (int32_t step = 0; step < 8 && player->Text("ToolWellPanel", "animalName") != "Alpha";
         ++step) {
        player->PressKey(SDL_SCANCODE_LEFT);
    }
    ASSERT_EQ(player->Text("ToolWellPanel", "animalName"), "Alpha");
    ASSERT_TRUE(Tap("ToolWellPanel", "info"));
    ASSERT_TRUE(WaitFor("AnimalInfoScreen"));
    EXPECT_EQ(Text(Gui(), "AnimalInfoScreen", "_root.backstory"), "Likes the pond");
    // The panel stands above the well: neither covers what the other draws (it lay over the
    // well's header, which names the same animal, and its Back over the rank).
    ExpectInfoPanelClearOfWell("_root.animalName");
    ASSERT_TRUE(Tap("AnimalInfoScreen", "back"));

    // Left for the exhibit hub from the pause menu, the park's tool well goes with the park:
    // neither About nor the editor opened from the hub shows it, and Play brings it back.
    player->PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(WaitFor("ExhibitPauseScreen"));
    const std::string toHub =
        player->ControlLabelled("ExhibitPauseScreen", "{id:UI_PAUSE_EXHIBITHUB}");
    ASSERT_FALSE(toHub.empty());
    ASSERT_TRUE(Tap("ExhibitPauseScreen", toHub));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    EXPECT_FALSE(Open("ToolWellPanel"));
    ASSERT_TRUE(Tap("ExhibitHub", "info"));
    ASSERT_TRUE(WaitFor("AnimalInfoScreen"));
    EXPECT_FALSE(Open("ToolWellPanel"));
    ASSERT_TRUE(Tap("AnimalInfoScreen", "back"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    ASSERT_TRUE(Tap("ExhibitHub", "edit"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    EXPECT_FALSE(Open("ToolWellPanel"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    ASSERT_TRUE(Tap("ExhibitHub", "play"));
    start->RunUntil([&] { return Open("ToolWellPanel"); });
    EXPECT_TRUE(player->IsVisible("ToolWellPanel"));

    // The window closed in the park saves the zoo: the next start has each coat as it was made.
    ASSERT_TRUE(CloseWindow());
    start.reset();
    ASSERT_TRUE(Boot());
    {
        GameBootstrap& again = *start->bootstrap;
        KRIntrusivePointer<IKRPropertyContainer> alpha;
        KRIntrusivePointer<IKRPropertyContainer> beta;
        ASSERT_TRUE(Tap("MainMenu", "slot0"));
        ASSERT_TRUE(WaitFor("ZooHub"));
        std::vector<StringToken> kept;
        again.GetInstanceStore()->GetInstanceNames(kept);
        for (const StringToken& where : kept) {
            if (alpha == nullptr) {
                alpha = StoredNamed(again, where, u"Alpha");
            }
            if (beta == nullptr) {
                beta = StoredNamed(again, where, u"Beta");
            }
        }
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(beta, nullptr);
        EXPECT_EQ(Coat(*alpha), alphaCoat);
        EXPECT_EQ(Coat(*beta), betaCoat);
    }
    // Before the editor has been opened, About from the exhibit hub shows the animal in the pen.
    ASSERT_TRUE(Press("ZooHub", "family0"));
    if (Shown(Gui(), "ZooHub", "dismiss")) {
        ASSERT_TRUE(Press("ZooHub", "dismiss"));
    }
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Tap("FamilyHub", "exhibit"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    ASSERT_EQ(SlotLabel(0), "Alpha");
    ASSERT_TRUE(Tap("ExhibitHub", "info"));
    ASSERT_TRUE(WaitFor("AnimalInfoScreen"));
    {
        EditorModelBoot& editor = *start->bootstrap->GetAnimalEditor();
        const StringToken penAnimal = editor.session.GetSpawnedName();
        ASSERT_FALSE(penAnimal.IsEmpty());
        Entity* shown = editor.world.FindEntityByName(penAnimal).Get();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(Coat(*shown->GetPropertyMap()), alphaCoat);
    }
    ASSERT_TRUE(Tap("AnimalInfoScreen", "back"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    // The gallery lists both saved animals, though both are in the exhibit.
    ASSERT_TRUE(Tap("ExhibitHub", "back"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Tap("FamilyHub", "view"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    EXPECT_FALSE(player->ControlLabelled("AnimalGallery", "Alpha").empty());
    EXPECT_FALSE(player->ControlLabelled("AnimalGallery", "Beta").empty());
}

// A challenge started from the pause menu runs with its box in the park; the followed animal's
// info panel opened during it leaves the box whole, and the box leaves the panel whole (the box
// lay under the panel's name and hearts).
TEST_F(ParkGame, TheInfoPanelAndTheRunningChallengesBoxDoNotCoverEachOther) {
    ASSERT_NO_FATAL_FAILURE(StartMeadowDash());
    // Each number of the box says what it counts.
    EXPECT_EQ(movie_input::ShownText(Gui(), "ToolWellPanel", "_root.challenge.points"), "Score: 0");
    EXPECT_EQ(movie_input::ShownText(Gui(), "ToolWellPanel", "_root.challenge.medals"),
              "Medals at 10 / 20 / 30");
    for (int32_t step = 0; step < 8 && player->Text("ToolWellPanel", "animalName").empty();
         ++step) {
        player->PressKey(SDL_SCANCODE_LEFT);
        Frames(1);
    }
    ASSERT_FALSE(player->Text("ToolWellPanel", "animalName").empty());
    ASSERT_TRUE(Tap("ToolWellPanel", "info"));
    ASSERT_TRUE(WaitFor("AnimalInfoScreen"));
    ASSERT_TRUE(Shown(Gui(), "ToolWellPanel", "challenge"));
    ExpectInfoPanelClearOfWell("_root.challenge.panel");
}

// A challenge running as the park is loaded again (the pause menu's tutorial hub, and its Back
// into the park) ends with the park it was started in: no box, no countdown and no quit question
// are left of it, and Escape pauses the park loaded again.
TEST_F(ParkGame, AChallengeRunningAsTheParkIsLoadedAgainEndsWithIt) {
    ASSERT_NO_FATAL_FAILURE(StartMeadowDash());
    ASSERT_TRUE(start->bootstrap->GetTokenEconomy()->IsInChallenge());
    player->PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(WaitFor("ChallengeQuitDialog"));
    ASSERT_TRUE(Tap("ChallengeQuitDialog", "continue"));
    start->RunUntil([&] { return !Open("ChallengeQuitDialog"); });
    ASSERT_FALSE(Open("ChallengeQuitDialog"));
    ASSERT_TRUE(Tap("ToolWellPanel", "pause"));
    ASSERT_TRUE(WaitFor("ExhibitPauseScreen"));
    ASSERT_TRUE(Tap("ExhibitPauseScreen", "tutorial"));
    ASSERT_TRUE(WaitFor("TutorialHub"));
    ASSERT_TRUE(Tap("TutorialHub", "done"));
    start->RunUntil([&] { return !Open("TutorialHub") && Open("ToolWellPanel"); });
    ASSERT_TRUE(WaitFor("ToolWellPanel"));
    Frames(10);
    EXPECT_FALSE(start->bootstrap->GetTokenEconomy()->IsInChallenge());
    EXPECT_FALSE(Shown(Gui(), "ToolWellPanel", "challenge"));
    EXPECT_FALSE(Open("ChallengeBrowser")); // the list a quit from the park leads to
    player->PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(WaitFor("ExhibitPauseScreen"));
    EXPECT_FALSE(Open("ChallengeQuitDialog"));
}

// A new animal saved as the family names it, then exported: its file is the animal the park
// keeps, though the file holds its name in words and its nature read back in another form, so
// bringing it in adds no twin and the list says why.
TEST_F(ParkGame, AnAnimalExportedFromTheParkIsNotBroughtInAgain) {
    ASSERT_TRUE(Boot());
    GameBootstrap& game = *start->bootstrap;
    ASSERT_TRUE(Tap("MainMenu", "slot0"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    ASSERT_TRUE(Tap("ZooHub", "family0"));
    ASSERT_TRUE(Tap("ZooHub", "dismiss"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Press("FamilyHub", "newAnimal"));
    ASSERT_TRUE(WaitFor("AnimalEditorScreen"));
    ASSERT_TRUE(Press("AnimalEditorScreen", "save"));
    DrawFrames(game, true);
    ASSERT_TRUE(Press("AnimalEditorScreen", "export"));
    DrawFrames(game, false);
    ASSERT_EQ(Text(Gui(), "AnimalEditorScreen", "_root.status"), "{id:UI_ED_EXPORTED}");
    ASSERT_TRUE(Press("AnimalEditorScreen", "exit"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Press("FamilyHub", "view"));
    ASSERT_TRUE(WaitFor("AnimalGallery"));
    ASSERT_TRUE(Tap("AnimalGallery", "import"));
    const std::string item = player->ControlLabelled("AnimalGallery", "Meadow runner");
    ASSERT_FALSE(item.empty()) << Text(Gui(), "AnimalGallery", "_root.hint");
    const StringToken gallery = InstanceDataStore::GetGalleryRepositoryName();
    std::vector<uint32_t> before;
    game.GetInstanceStore()->CollectEntityGUIDs(gallery, before);
    ASSERT_TRUE(Tap("AnimalGallery", item));
    Frames(2);
    std::vector<uint32_t> after;
    game.GetInstanceStore()->CollectEntityGUIDs(gallery, after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(Open("AnimalInfoScreen"));
    EXPECT_EQ(Text(Gui(), "AnimalGallery", "_root.hint"), "{id:UI_IMPORT_ALREADY_IN}");
}

// The zoo's statistics (from the zoo hub) and the park's (from its pause menu), reached by their
// controls: every row says what it counts in both languages (the park's unlocks as this park's,
// not the zoo's), and an item unlocked while the park is played counts on both, the zoo's
// against all there is to unlock.
TEST_F(ParkGame, BothStatisticsPagesSayWhatTheyCountAndCountTheParksUnlocks) {
    ASSERT_TRUE(Boot());
    GameBootstrap& game = *start->bootstrap;
    auto zooStats = [this] {
        EXPECT_TRUE(Press("ZooHub", "stats"));
        EXPECT_TRUE(WaitFor("StatsScreen"));
        const std::vector<std::string> rows = StatRows(Gui());
        EXPECT_TRUE(Press("StatsScreen", "back"));
        EXPECT_TRUE(WaitFor("ZooHub"));
        return rows;
    };
    auto parkStats = [this] {
        player->PressKey(SDL_SCANCODE_ESCAPE);
        EXPECT_TRUE(WaitFor("ExhibitPauseScreen"));
        const std::string stats =
            player->ControlLabelled("ExhibitPauseScreen", "{id:TO_ZOO_STATS}");
        EXPECT_TRUE(!stats.empty() && Tap("ExhibitPauseScreen", stats));
        EXPECT_TRUE(WaitFor("StatsScreen"));
        const std::vector<std::string> rows = StatRows(Gui());
        // Back to the menu, and on into the park.
        player->PressKey(SDL_SCANCODE_ESCAPE);
        Frames(2);
        EXPECT_FALSE(Open("StatsScreen"));
        player->PressKey(SDL_SCANCODE_ESCAPE);
        Frames(3);
        EXPECT_FALSE(Open("ExhibitPauseScreen"));
        return rows;
    };
    ASSERT_TRUE(Tap("MainMenu", "slot0"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    ASSERT_TRUE(Tap("ZooHub", "family0"));
    ASSERT_TRUE(Tap("ZooHub", "dismiss"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Tap("FamilyHub", "zooMap"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    // The family's three animals came with it; two items are still to be had.
    const std::vector<std::string> zooBefore = zooStats();
    ASSERT_EQ(zooBefore.size(), 5u);
    EXPECT_EQ(zooBefore[2], "{id:TO_TOTAL_UNLOCKS}: 3/5");

    ASSERT_TRUE(Tap("ZooHub", "family0"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Tap("FamilyHub", "exhibit"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    ASSERT_TRUE(Tap("ExhibitHub", "play"));
    ASSERT_TRUE(WaitFor("ToolWellPanel"));
    const std::vector<std::string> parkBefore = parkStats();
    ASSERT_EQ(parkBefore.size(), 5u);
    EXPECT_EQ(parkBefore[2], "{id:TO_PARK_UNLOCKS}: 0");
    // Twenty hearts, as the animals' care gives them, complete the award that releases the
    // golden ball.
    for (const int32_t hearts : {10, 10}) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        KRPropertyMap::SetInt(*payload, StringToken("IntValue"), hearts);
        KRIntrusivePointer<KRMessage> earned(
            new KRPropertyMapMessage(MsgType::EarnedHearts, payload.Get()));
        game.GetMessageManager()->Send(earned.Get());
    }
    Frames(10);
    const std::vector<std::string> parkAfter = parkStats();
    ASSERT_EQ(parkAfter.size(), 5u);
    EXPECT_EQ(parkAfter[2], "{id:TO_PARK_UNLOCKS}: 1");

    player->PressKey(SDL_SCANCODE_ESCAPE);
    ASSERT_TRUE(WaitFor("ExhibitPauseScreen"));
    const std::string toHub =
        player->ControlLabelled("ExhibitPauseScreen", "{id:UI_PAUSE_EXHIBITHUB}");
    ASSERT_FALSE(toHub.empty());
    ASSERT_TRUE(Tap("ExhibitPauseScreen", toHub));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    ASSERT_TRUE(Tap("ExhibitHub", "back"));
    ASSERT_TRUE(WaitFor("FamilyHub"));
    ASSERT_TRUE(Tap("FamilyHub", "zooMap"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    const std::vector<std::string> zooAfter = zooStats();
    ASSERT_EQ(zooAfter.size(), 5u);
    EXPECT_EQ(zooAfter[2], "{id:TO_TOTAL_UNLOCKS}: 4/5");

    // Row by row, in both languages, each row names what it counts. The unlocks differ: the
    // park's counts only this park's, so beside the zoo's "3/5" it says so.
    const char* const words[] = {"Time played", "Hearts earned", "Items unlocked", "Gold medals",
                                 "Awards"};
    for (const char* language : {"US", "UK"}) {
        for (size_t row = 0; row < 5; ++row) {
            SCOPED_TRACE(std::string(language) + " row " + std::to_string(row));
            const std::string zoo = InLanguage(zooAfter[row], language);
            EXPECT_EQ(zoo.substr(0, zoo.find(':')), words[row]) << zooAfter[row];
            const std::string park = InLanguage(parkAfter[row], language);
            EXPECT_EQ(park.substr(0, park.find(':')),
                      row == 2 ? std::string("Items unlocked in this park") : words[row])
                << parkAfter[row];
        }
    }
}

// The player's way into the park, by the movies' controls through the game's window: New park,
// the family, Continue, Exhibit, Play. The frame cap is on at every screen the player stops at
// and once the park has loaded; each load took it off only while it ran.
TEST_F(ParkGame, ThePlayersWayIntoTheParkKeepsTheFrameCapOnceEachLoadHasEnded) {
    ASSERT_TRUE(Boot());
    GameBootstrap& game = *start->bootstrap;
    GameApplication* application = game.GetApplication();
    class Loads final : public KRUListener {
    public:
        explicit Loads(KRMessageManager* bus) : KRUListener(bus) {
            bus->Subscribe(MsgType::LoadSetting, this);
            bus->Subscribe(MsgType::SettingFullyLoaded, this);
        }
        void OnMessage(KRMessage* message) override {
            if (message->GetTypeId() == MsgType::LoadSetting) {
                ++requested;
            } else {
                ++loaded;
            }
        }
        int32_t requested = 0;
        int32_t loaded = 0;
    } loads(game.GetMessageManager());
    const auto capHolds = [&](const char* where) {
        EXPECT_TRUE(application->IsFrameCapOn()) << where;
        EXPECT_FALSE(application->IsSettingLoading()) << where;
    };
    capHolds("main menu");
    ASSERT_TRUE(Tap("MainMenu", "slot0"));
    ASSERT_TRUE(WaitFor("ZooHub"));
    capHolds("zoo hub");
    ASSERT_TRUE(Tap("ZooHub", "family0"));
    ASSERT_TRUE(Tap("ZooHub", "dismiss"));
    // The family's viewing pen loads behind the hubs.
    ASSERT_TRUE(WaitFor("FamilyHub"));
    start->RunUntil([&] { return loads.loaded == 1; });
    capHolds("family hub");
    ASSERT_TRUE(Tap("FamilyHub", "exhibit"));
    ASSERT_TRUE(WaitFor("ExhibitHub"));
    capHolds("exhibit hub");
    ASSERT_TRUE(Tap("ExhibitHub", "play"));
    start->RunUntil([&] { return loads.loaded == 2; });
    ASSERT_EQ(loads.requested, 2);
    ASSERT_EQ(loads.loaded, 2);
    ASSERT_TRUE(WaitFor("ToolWellPanel"));
    EXPECT_TRUE(game.GetSettingManager()->IsSettingActive());
    capHolds("park");
    // The main loop's own passes keep it so.
    for (int32_t pass = 0; pass < 3; ++pass) {
        application->RunPass();
    }
    capHolds("park after the main loop's passes");
}

} // namespace
