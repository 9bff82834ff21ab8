#include "BootedAlbum.h"
#include "GameLogFailures.h"
#include "MovieInput.h"
#include "SampleGameTest.h"

#include "app/CommandLine.h"
#include "app/GameApplication.h"
#include "app/StartupConfig.h"
#include "boot/GameBootstrap.h"
#include "boot/progression/PhotoBoot.h"
#include "input/records/PhotoRecords.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "platform/flash/DisplayTree.h"
#include "platform/flash/MovieView.h"
#include "platform/os/OpenAddress.h"
#include "properties/KRPropertyMap.h"
#include "tests/support/RecordingLog.h"
#include "ui/GUIMovie.h"
#include "ui/GuiManager.h"
#include "ui/UIStateMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The photo album as a player keeps it: photographs taken in the park, then chosen, labelled,
// marked, deleted and exported in the photo browser by its controls, and found so at the next
// start.
namespace {

class Heard final : public KRUListener {
public:
    explicit Heard(KRMessageManager* bus) : KRUListener(bus) {
        for (const int32_t type :
             {MsgType::ActivateMainMenu, MsgType::ActivateZooHubScreen, MsgType::ExitApp,
              MsgType::PhotoTaken, MsgType::UIStateTransition}) {
            bus->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        ++counts[message->GetTypeId()];
        if (message->GetTypeId() == MsgType::UIStateTransition && message->IsPropertyMapMessage()) {
            const int32_t none = -1;
            state = *static_cast<KRPropertyMapMessage*>(message)
                         ->GetPayload()
                         ->GetValueOrDefault<int32_t>(StringToken("NextUIState"), &none);
        }
    }
    int32_t state = -1;
    int32_t Count(int32_t type) const {
        const auto found = counts.find(type);
        return found != counts.end() ? found->second : 0;
    }
    std::map<int32_t, int32_t> counts;
};

using booted_album::Photo;
using booted_album::ReadAlbum;

std::vector<std::string>& OpenedFolders() {
    static std::vector<std::string> opened;
    return opened;
}

bool RecordFolder(const char* address) {
    OpenedFolders().push_back(address);
    return true;
}

// Stage points of the controls the walk uses.
struct Point {
    float x;
    float y;
};
constexpr Point kToolWellPause{597.0f, 428.0f};
constexpr Point kToolWellHand{244.0f, 399.0f};
constexpr Point kToolWellCamera{340.0f, 429.0f};
constexpr Point kZooHubBack{320.0f, 430.0f};
constexpr Point kFavourites{270.0f, 397.0f};
constexpr Point kByName{68.0f, 397.0f};
constexpr Point kMark{371.0f, 397.0f};
constexpr Point kDelete{472.0f, 397.0f};
constexpr Point kDeleteAll{573.0f, 397.0f};
constexpr Point kExport{68.0f, 443.0f};
constexpr Point kFolder{169.0f, 443.0f};
constexpr Point kBack{320.0f, 443.0f};
constexpr Point kConfirmYes{245.0f, 268.0f};
constexpr Point kConfirmNo{395.0f, 268.0f};
constexpr Point kNextPage{374.0f, 353.0f};

// The browser's photograph in place i (from 0) of the page (four a row, two rows).
Point Shot(int32_t place) {
    return {90.0f + 155.0f * static_cast<float>(place % 4),
            134.0f + 125.0f * static_cast<float>(place / 4)};
}

class PhotoAlbumGame : public SampleGameTest {
protected:
    PhotoAlbumGame() {
        SetPlatform(&m_clock);
        amv::os::SetAddressOpener(&RecordFolder);
    }
    ~PhotoAlbumGame() override {
        amv::os::SetAddressOpener(nullptr);
        SetPlatform(&m_platform);
    }

    // Boots and walks from the main menu into the park (the saved one when there is one).
    bool StartInPark() {
        if (!BootOwnSampleGame(m_commandLine, m_config, m_log, m_game)) {
            return false;
        }
        m_heard = std::make_unique<Heard>(m_game->GetMessageManager());
        m_chooser = std::make_unique<SampleParkChooser>(m_game->GetMessageManager());
        m_game->GetApplication()->Start(m_config);
        const bool inPark = RunUntil([&] { return m_chooser->InPark(); });
        // From here on the player's own clicks lead.
        m_chooser.reset();
        return inPark;
    }
    void End() {
        m_chooser.reset();
        m_heard.reset();
        m_game.reset();
    }

    template <class Done>
    bool RunUntil(Done done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            m_clock.RunAhead(100);
            m_game->RunOneFrame();
        }
        return done();
    }
    void RunFrames(int32_t frames) {
        for (int32_t frame = 0; frame < frames; ++frame) {
            m_clock.RunAhead(100);
            m_game->RunOneFrame();
        }
    }

    // The tool well's count of photographs against places, shown in photo mode.
    std::u16string WellPlaces() {
        amv::flash::MovieView* well = movie_input::ViewOf(Gui(), "ToolWellPanel");
        const amv::flash::ViewNode* places =
            well != nullptr ? well->FindNode("_root.photoSlots") : nullptr;
        return places != nullptr && places->visible ? places->text : u"(hidden)";
    }
    std::string ScriptLines() {
        std::string out;
        for (const std::string& line : m_log.lines) {
            if (line.find("script") != std::string::npos) {
                out += line + "\n";
            }
        }
        return out;
    }
    IGuiManager* Gui() { return m_game->GetGuiManager(); }
    bool Click(const char* movie, Point at) {
        const bool taken = movie_input::Click(Gui(), movie, at.x, at.y);
        RunFrames(2);
        return taken;
    }
    // The pause menu's button of that label (the game fills the menu's buttons).
    bool ClickPause(const char* label) {
        const std::string button = movie_input::ControlLabelled(Gui(), "ExhibitPauseScreen", label);
        const bool taken =
            !button.empty() && movie_input::ClickControl(Gui(), "ExhibitPauseScreen", button);
        RunFrames(2);
        return taken;
    }
    amv::flash::MovieView* Browser() { return movie_input::ViewOf(Gui(), "PhotoBrowser"); }
    bool BrowserOpen() {
        auto* movie = dynamic_cast<GUIMovie*>(Gui()->FindMovie(StringToken("PhotoBrowser")));
        return movie != nullptr && movie->IsOpen();
    }
    const amv::flash::ViewNode* Node(const std::string& path) {
        return Browser() != nullptr ? Browser()->FindNode(path) : nullptr;
    }
    int32_t Chosen() {
        const amv::flash::Value chosen = Browser()->GetVariable("chosen");
        return chosen.GetType() == amv::flash::Value::Type::Number
                   ? static_cast<int32_t>(chosen.GetNumber())
                   : 0;
    }
    // The pause menu from the tool well, then its way to the zoo hub, which leaves the park.
    bool OpenZooHubFromPause() {
        const int32_t hubs = m_heard->Count(MsgType::ActivateZooHubScreen);
        if (!Click("ToolWellPanel", kToolWellPause) || !ClickPause("{id:TO_MAN_ANIMALS}")) {
            return false;
        }
        return RunUntil([&] { return m_heard->Count(MsgType::ActivateZooHubScreen) > hubs; }) &&
               m_heard->state == ui_state::kZooHub;
    }
    // The zoo hub's photographs, once it shows them: the zoo's gallery.
    bool OpenGalleryFromZooHub() {
        if (!RunUntil([&] { return movie_input::Shown(Gui(), "ZooHub", "photos"); }) ||
            !movie_input::ClickControl(Gui(), "ZooHub", "photos")) {
            return false;
        }
        return RunUntil([&] { return BrowserOpen(); }) && m_heard->state == ui_state::kPhotos;
    }
    // The pause menu from the tool well, then its photographs.
    bool OpenBrowserFromPause() {
        if (!Click("ToolWellPanel", kToolWellPause) || !ClickPause("{id:TO_PHOTO_BROWSE}")) {
            return false;
        }
        return RunUntil([&] { return BrowserOpen(); });
    }

    // A photograph with the camera tool's message; only its own frames are drawn.
    void TakePhoto() {
        const int32_t taken = m_heard->Count(MsgType::PhotoTaken);
        KRIntrusivePointer<KRMessage> take(new IntMessage(MsgType::TakePhoto, 0));
        m_game->GetMessageManager()->Post(take.Get());
        DrawFrames(*m_game, true);
        m_game->RunOneFrame();
        DrawFrames(*m_game, false);
        EXPECT_EQ(m_heard->Count(MsgType::PhotoTaken), taken + 1);
        // The freeze after the photograph ends, and the camera is ready again.
        RunFrames(12);
    }

    SampleGamePlatform m_clock;
    TempFolder m_data;
    ScopedEnvironment m_dataFolder{"XDG_DATA_HOME", m_data.Path().c_str()};
    StartupConfig m_config;
    CommandLine m_commandLine;
    RecordingLog m_log;
    std::unique_ptr<GameBootstrap> m_game;
    std::unique_ptr<Heard> m_heard;
    std::unique_ptr<SampleParkChooser> m_chooser;
};

TEST_F(PhotoAlbumGame, ThePlayerKeepsTheAlbumThroughTheBrowsersControls) {
    ASSERT_TRUE(StartInPark());
    // The album before the first photograph: empty, and asking for no picture.
    ASSERT_TRUE(OpenBrowserFromPause());
    EXPECT_FALSE(Node("_root.shot1")->visible);
    EXPECT_TRUE(Node("_root.empty")->visible);
    ASSERT_TRUE(Click("PhotoBrowser", kBack));
    ASSERT_TRUE(RunUntil([&] { return !BrowserOpen(); }));
    RunFrames(2);
    // The camera from the tool well: the well counts the visit's photographs against its places.
    ASSERT_TRUE(Click("ToolWellPanel", kToolWellCamera));
    EXPECT_EQ(WellPlaces(), u"{id:UI_PHOTO_COUNT} 0 / 10");
    for (int32_t shot = 0; shot < 3; ++shot) {
        TakePhoto();
    }
    ASSERT_EQ(ReadAlbum(*m_game).size(), 3u);
    EXPECT_EQ(WellPlaces(), u"{id:UI_PHOTO_COUNT} 3 / 10");

    // The browser at the exhibit lists all three.
    ASSERT_TRUE(OpenBrowserFromPause());
    for (int32_t place = 0; place < 8; ++place) {
        const amv::flash::ViewNode* shot = Node("_root.shot" + std::to_string(place + 1));
        ASSERT_NE(shot, nullptr);
        EXPECT_EQ(shot->visible, place < 3) << place;
    }

    // The second photograph chosen, labelled by typing and kept with Return.
    ASSERT_TRUE(Click("PhotoBrowser", Shot(1)));
    const int32_t labelled = Chosen();
    ASSERT_NE(labelled, 0);
    EXPECT_TRUE(movie_input::Type(Gui(), "PhotoBrowser", U"Meadox"));
    EXPECT_TRUE(movie_input::Type(Gui(), "PhotoBrowser", U"\bw"));
    // Marked a favourite, which keeps the label typed: the list is the three photographs once,
    // and the favourites list holds it alone.
    ASSERT_TRUE(Click("PhotoBrowser", kMark));
    EXPECT_TRUE(Node("_root.shot3")->visible);
    EXPECT_FALSE(Node("_root.shot4")->visible);
    ASSERT_TRUE(Click("PhotoBrowser", kFavourites));
    EXPECT_TRUE(Node("_root.shot1")->visible);
    EXPECT_FALSE(Node("_root.shot2")->visible);
    EXPECT_EQ(Node("_root.shot1.up.caption")->text, u"Meadow") << ScriptLines();
    EXPECT_EQ(Chosen(), labelled);
    // Another one chosen in the whole list and deleted.
    ASSERT_TRUE(Click("PhotoBrowser", kByName));
    ASSERT_TRUE(Click("PhotoBrowser", Shot(0)));
    const int32_t deleted = Chosen();
    ASSERT_NE(deleted, 0);
    ASSERT_NE(deleted, labelled);
    ASSERT_TRUE(Click("PhotoBrowser", kDelete));
    std::vector<Photo> album;
    for (const Photo& photo : ReadAlbum(*m_game)) {
        EXPECT_NE(photo.id, deleted);
        if (photo.id == labelled) {
            EXPECT_EQ(photo.label, u"Meadow");
            EXPECT_TRUE(photo.favorite);
        } else {
            EXPECT_EQ(photo.label, u"");
            EXPECT_FALSE(photo.favorite);
        }
        album.push_back(photo);
    }
    ASSERT_EQ(album.size(), 2u);
    EXPECT_FALSE(Node("_root.shot3")->visible);
    // At the exhibit there is no export.
    EXPECT_FALSE(Node("_root.export")->visible);
    ASSERT_TRUE(Click("PhotoBrowser", kBack));
    EXPECT_TRUE(RunUntil([&] { return !BrowserOpen(); }));
    // Back in the park the well counts what the browser left; the hand ends photo mode.
    RunFrames(2);
    EXPECT_EQ(WellPlaces(), u"{id:UI_PHOTO_COUNT} 2 / 10");
    ASSERT_TRUE(Click("ToolWellPanel", kToolWellHand));
    EXPECT_EQ(WellPlaces(), u"(hidden)");

    // Out of the park by the pause menu's zoo hub, which saves the exhibit, and into the zoo's
    // gallery by the zoo hub's photographs: the chosen photograph is exported, not the first,
    // and its folder opened.
    ASSERT_TRUE(OpenZooHubFromPause());
    ASSERT_TRUE(OpenGalleryFromZooHub());
    EXPECT_FALSE(Node("_root.export")->visible);
    EXPECT_TRUE(Node("_root.folder")->visible);
    ASSERT_TRUE(Click("PhotoBrowser", Shot(1)));
    ASSERT_EQ(Chosen(), labelled);
    ASSERT_TRUE(Click("PhotoBrowser", kExport));
    const std::filesystem::path photos = m_data.Path() + "/Ambervale Demo/My Amv Animals/Photos/";
    EXPECT_TRUE(std::filesystem::is_regular_file(photos / "Meadow.jpeg"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(photos),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(Browser()->GetVariable("result").GetString(), "{id:UI_PHOTOS_EXPORTED}");
    // The unlabelled one, twice: the photo text names it, and never a text id.
    ASSERT_TRUE(Click("PhotoBrowser", Shot(0)));
    ASSERT_NE(Chosen(), labelled);
    ASSERT_TRUE(Click("PhotoBrowser", kExport));
    ASSERT_TRUE(Click("PhotoBrowser", kExport));
    EXPECT_TRUE(std::filesystem::is_regular_file(photos / "Photo.jpeg"));
    EXPECT_TRUE(std::filesystem::is_regular_file(photos / "Photo1.jpeg"));
    for (const auto& written : std::filesystem::recursive_directory_iterator(m_data.Path())) {
        const std::string name = written.path().filename().string();
        EXPECT_EQ(name.find_first_of("{}"), std::string::npos) << written.path();
    }
    ASSERT_TRUE(Click("PhotoBrowser", Shot(1)));
    ASSERT_EQ(Chosen(), labelled);
    OpenedFolders().clear();
    ASSERT_TRUE(Click("PhotoBrowser", kFolder));
    ASSERT_EQ(OpenedFolders().size(), 1u);
    const std::string folder = "/Ambervale Demo/My Amv Animals/Photos/";
    ASSERT_GE(OpenedFolders()[0].size(), folder.size());
    EXPECT_EQ(OpenedFolders()[0].substr(OpenedFolders()[0].size() - folder.size()), folder);
    // Deleting all asks first; keeping them keeps them.
    ASSERT_TRUE(Click("PhotoBrowser", kDeleteAll));
    EXPECT_TRUE(Node("_root.confirm")->visible);
    // The question takes the clicks: the photographs' places under it choose nothing.
    ASSERT_TRUE(Click("PhotoBrowser", Shot(0)));
    EXPECT_EQ(Chosen(), labelled);
    ASSERT_TRUE(Click("PhotoBrowser", kConfirmNo));
    EXPECT_FALSE(Node("_root.confirm")->visible);
    EXPECT_EQ(ReadAlbum(*m_game), album);
    // The gallery's Back leads to the zoo hub it was opened from.
    ASSERT_TRUE(Click("PhotoBrowser", kBack));
    EXPECT_TRUE(RunUntil([&] { return !BrowserOpen(); }));
    ASSERT_TRUE(RunUntil([&] { return movie_input::IsOpen(Gui(), "ZooHub"); }));
    EXPECT_EQ(m_heard->state, ui_state::kZooHub);

    // Out by the zoo hub's back, which saves the zoo, and the main menu's quit.
    const int32_t menus = m_heard->Count(MsgType::ActivateMainMenu);
    ASSERT_TRUE(Click("ZooHub", kZooHubBack));
    ASSERT_TRUE(RunUntil([&] { return m_heard->Count(MsgType::ActivateMainMenu) > menus; }))
        << m_heard->state;
    // By name: the menu's column closes up over the buttons it hides.
    ASSERT_TRUE(movie_input::ClickControl(Gui(), "MainMenu", "quit"));
    ASSERT_TRUE(RunUntil([&] { return m_heard->Count(MsgType::ExitApp) > 0; }));
    EXPECT_EQ(game_log::Failures(m_log.lines), std::vector<std::string>());
    End();

    // The next start finds the album as it was left; all of it goes after the question.
    ASSERT_TRUE(StartInPark());
    EXPECT_EQ(ReadAlbum(*m_game), album);
    ASSERT_TRUE(OpenBrowserFromPause());
    ASSERT_TRUE(Click("PhotoBrowser", kDeleteAll));
    ASSERT_TRUE(Click("PhotoBrowser", kConfirmYes));
    EXPECT_TRUE(ReadAlbum(*m_game).empty());
    EXPECT_FALSE(Node("_root.shot1")->visible);
    EXPECT_TRUE(Node("_root.empty")->visible);
    ASSERT_TRUE(Click("PhotoBrowser", kBack));
    EXPECT_TRUE(RunUntil([&] { return !BrowserOpen(); }));
    // The zoo's gallery of an empty album, from the zoo hub.
    RunFrames(2);
    ASSERT_TRUE(OpenZooHubFromPause());
    ASSERT_TRUE(OpenGalleryFromZooHub());
    EXPECT_FALSE(Node("_root.shot1")->visible);
    EXPECT_TRUE(Node("_root.empty")->visible);
    ASSERT_TRUE(Click("PhotoBrowser", kBack));
    EXPECT_TRUE(RunUntil([&] { return !BrowserOpen(); }));
    ASSERT_TRUE(RunUntil([&] { return movie_input::IsOpen(Gui(), "ZooHub"); }));
    // Nothing on the way went wrong that the player did not do.
    EXPECT_EQ(game_log::Failures(m_log.lines), std::vector<std::string>());
    End();
}

// A full album and an exhibit's places beyond one page: every photograph is reached by the
// pages, and a long label stops at the caption's 256 characters.
TEST_F(PhotoAlbumGame, EveryPhotographOfAFullAlbumIsReachedAndALabelStopsAtItsBound) {
    ASSERT_TRUE(StartInPark());
    ASSERT_TRUE(OpenZooHubFromPause());
    PhotoImageStore& store = m_game->GetParkPictures()->album.store;
    for (int32_t id = 1; id <= 54; ++id) {
        ASSERT_TRUE(
            store.Add(new PhotoImageSource(id, nullptr, std::make_unique<UnicodeNameHolder>())));
    }
    ASSERT_TRUE(OpenGalleryFromZooHub());
    EXPECT_EQ(Node("_root.page")->text, u"1 / 7");
    EXPECT_FALSE(Node("_root.previous")->visible);
    // With no photograph chosen the count and its arrows sit centred under the photographs.
    EXPECT_NEAR(Node("_root.page")->x + 35.0f, 320.0f, 1.0f); // 70 wide
    EXPECT_NEAR((Node("_root.previous")->x + Node("_root.next")->x + 34.0f) / 2.0f, 320.0f, 1.0f);
    for (int32_t page = 2; page <= 7; ++page) {
        ASSERT_TRUE(Click("PhotoBrowser", kNextPage)) << page;
    }
    EXPECT_EQ(Node("_root.page")->text, u"7 / 7");
    EXPECT_FALSE(Node("_root.next")->visible);
    // The last page holds the last six of the 54.
    for (int32_t place = 0; place < 8; ++place) {
        EXPECT_EQ(Node("_root.shot" + std::to_string(place + 1))->visible, place < 6) << place;
    }
    ASSERT_TRUE(Click("PhotoBrowser", Shot(5)));
    // A chosen photograph's label field takes the row; the count and arrows make way for it.
    EXPECT_TRUE(Node("_root.labelField")->visible);
    EXPECT_LE(Node("_root.next")->x + 34.0f, Node("_root.labelField")->x);
    const int32_t last = Chosen();
    // Unlabelled, they are listed in the album's order: the last page ends with the last taken.
    ASSERT_NE(last, 0);
    EXPECT_EQ(last, 54);
    // A label beyond ASCII is kept as typed; then typing on stops at 256 characters.
    EXPECT_TRUE(movie_input::Type(Gui(), "PhotoBrowser", U"\u00e9\r"));
    RunFrames(2);
    EXPECT_EQ(std::u16string(store.Find(last)->GetCaption().GetText().CStr()), u"\u00e9");
    // 300 characters typed, two bytes each in UTF-8: 256 are kept.
    EXPECT_TRUE(movie_input::Type(Gui(), "PhotoBrowser", std::u32string(300, U'\u00e9')));
    EXPECT_TRUE(movie_input::Type(Gui(), "PhotoBrowser", U"\r"));
    RunFrames(2);
    EXPECT_EQ(std::u16string(store.Find(last)->GetCaption().GetText().CStr()),
              std::u16string(256, u'\u00e9'))
        << ScriptLines();
    ASSERT_TRUE(Click("PhotoBrowser", kBack));
    EXPECT_TRUE(RunUntil([&] { return !BrowserOpen(); }));
    store.Clear();
    End();
}

} // namespace
