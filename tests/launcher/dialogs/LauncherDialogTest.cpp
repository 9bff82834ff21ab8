/*
 * Drives the launcher's start window and options dialog without a screen: each test queues mouse
 * events, looks into the live dialogs from a hook in the modal loop, and then checks the files,
 * processes, message boxes and opened addresses that result. The fixture points the Documents
 * folder, key store, message boxes, address opener and display modes at test doubles, and SetUp
 * must run before a dialog is built because the dialog takes its settings from there. Run is the
 * engine for nearly all tests: it feeds a list of steps to whichever window is running and fails
 * if some are left. The recorders are static lists shared by all tests, so they are cleared
 * between them.
 */
#include "GoldenImage.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "app/StartupConfig.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "launcher/GatewickDlg.h"
#include "platform/dialog/DialogWindow.h"
#include "platform/dialog/DisplayModes.h"
#include "platform/flash/MovieView.h"
#include "platform/os/Events.h"
#include "platform/os/KeyStore.h"
#include "platform/os/MessageBox.h"
#include "platform/os/OpenAddress.h"
#include "platform/os/SpecialFolders.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using amv::dialog::DialogWindow;
using amv::dialog::kResultCancel;
using amv::dialog::kResultOk;

// Binary mode keeps carriage returns, which the byte-for-byte comparisons rely on. A file that is
// absent reads as an empty string, so a comparison fails with a readable difference instead of
// throwing.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the text is on disk
// when the call returns. It replaces earlier contents but creates no folders; callers make the
// player's folder first.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Goes four levels up from the fixtures by text alone, without looking at the disk. For example
// /w/a/b/c/d becomes /w/ with a trailing slash, so the data path built from it has a double slash,
// which POSIX reads as one.
std::string RepositoryRoot() {
    return std::filesystem::path(std::string(AMV_TEST_FIXTURES) + "/../../../..")
        .lexically_normal()
        .string();
}

// The start state of most tests: full screen, 1024 x 768, vsync on. Tests also compare saved files
// with this exact text, so a change to its spacing changes what they expect. The locale is
// inserted without XML escaping.
std::string Config(const char* locale) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>\n"
                       "  <VideoMode mode=\"fullscreen\"/>\n"
                       "  <VideoConfig Width=\"1024\" Height=\"768\" VSync=\"true\"/>\n"
                       "  <Language locale=\"") +
           locale + "\"/>\n</Config>\n";
}

std::vector<amv::os::MessageBoxRequest>& Boxes() {
    static std::vector<amv::os::MessageBoxRequest> boxes;
    return boxes;
}
// Holds caption and text as owned strings, so they can be checked after the request's own pointers
// may have gone. Entry i belongs to entry i of Boxes, since RecordBox appends to both.
std::vector<std::string>& BoxTexts() {
    static std::vector<std::string> texts;
    return texts;
}
// Answers Ok at once, so an error report never stops the modal loop to wait for a person.
amv::os::MessageBoxResult RecordBox(const amv::os::MessageBoxRequest& request) {
    Boxes().push_back(request);
    BoxTexts().push_back(std::string(request.caption) + "|" + request.text);
    return amv::os::MessageBoxResult::Ok;
}
std::vector<std::string>& Opened() {
    static std::vector<std::string> opened;
    return opened;
}
// Reports success without opening anything; the test judges by how many addresses arrived here.
bool RecordOpen(const char* address) {
    Opened().emplace_back(address);
    return true;
}

// Only queues the event. The window sees it when its loop next takes events, which is why a step
// that clicks and a step that checks the outcome are separate.
void Push(amv::os::EventType type, int x, int y) {
    amv::os::Event event;
    event.type = type;
    event.mouse.x = x;
    event.mouse.y = y;
    amv::os::PushEvent(event);
}

void Click(int x, int y) {
    Push(amv::os::EventType::MouseMove, x, y);
    Push(amv::os::EventType::MouseDown, x, y);
    Push(amv::os::EventType::MouseUp, x, y);
}

// A newly created file has no execute permission, so without the chmod the launcher could not
// start the script.
void WriteProgram(const std::string& path, const std::string& body) {
    Write(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

// For a child whose process id the test does not have. It polls 500 times with 10 ms between, so
// it gives up after about five seconds.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        struct stat info {};
        // The shell creates the redirected file before echo writes to it, so existence alone could
        // be seen too early; a size above zero means the text has begun to arrive.
        if (stat(path.c_str(), &info) == 0 && info.st_size > 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Places of the controls, in client pixels.
constexpr int kOptionsButton[] = {61, 158};
constexpr int kLaunchButton[] = {192, 149};
// From here to kUninstall the places lie in the options dialog, while the two above lie in the
// start window. Each window has its own origin, so a step must name the window its place belongs
// to.
constexpr int kResolutionBox[] = {194, 42};
constexpr int kScreenModeBox[] = {194, 70};
constexpr int kOk[] = {229, 117};
constexpr int kCancel[] = {229, 144};
constexpr int kUninstall[] = {69, 143};
// Item i of a list opened under a box at y.
int ItemY(int boxTop, int i) {
    // Rows are 17 pixels apart and the click lands 8 pixels into the row. The box constants are
    // click points 10 below the box top, so callers pass that value less 10: for the screen mode
    // box the top is 60, giving 90 for item 0 and 107 for item 1.
    return boxTop + 21 + 1 + i * 17 + 8;
}

// Gives each test a private folder tree: bin for programs, docs for the player's documents, a keys
// file, and StartPC.cfg as the working copy. Tests that need other files or settings change them
// before they build their dialog.
class LauncherFlow : public ::testing::Test {
protected:
    // One thing to do on the first turn that the window of the title runs ("" any window).
    struct Step {
        std::string title;
        std::function<void(DialogWindow&)> act;
    };

    void SetUp() override {
        amv::os::ClearEvents();
        Boxes().clear();
        BoxTexts().clear();
        Opened().clear();
        amv::os::SetDocumentsFolderOverride((m_folder / "docs").c_str());
        amv::os::SetKeyStorePathOverride((m_folder / "keys").c_str());
        amv::os::SetMessageBoxPresenter(&RecordBox);
        amv::os::SetAddressOpener(&RecordOpen);
        // The order matters: the options list shows these sizes in the same order, so item 0 is
        // 1280 x 1024 and item 1 is the configured 1024 x 768.
        amv::dialog::SetHeadlessDisplayModes(
            {{1280, 1024, 32, 60}, {1024, 768, 32, 60}, {800, 600, 32, 60}});
        mkdir((m_folder / "bin").c_str(), 0755);
        Write(m_folder / "StartPC.cfg", Config("US"));
        m_settings.dataFolder = RepositoryRoot() + "/data/Launcher";
        m_settings.programFolder = m_folder / "bin";
        m_settings.workingConfig = m_folder / "StartPC.cfg";
    }
    void TearDown() override {
        // Run takes its hook off itself; this covers a run left early by an exception, when the
        // hook would still refer to Run's dead locals.
        amv::dialog::SetModalHook(nullptr);
        amv::dialog::ResetHeadlessDisplayModes();
        amv::os::SetDocumentsFolderOverride(nullptr);
        amv::os::SetKeyStorePathOverride(nullptr);
        amv::os::SetMessageBoxPresenter(nullptr);
        amv::os::SetAddressOpener(nullptr);
        amv::os::ClearEvents();
    }

    // Lies below the Documents override set in SetUp. Removing docs therefore puts the launcher
    // back to a player who has no copy yet.
    std::string PlayerConfig() const {
        return m_folder / "docs/My Games/Ambervale Demo/StartPC.cfg";
    }

    // Runs the launcher through the steps; a run that outlasts them is ended with Cancel.
    int Run(CGatewickDlg& dialog, std::vector<Step> steps) {
        size_t next = 0;
        int turns = 0;
        // The hook captures Run's locals by reference, so it must be removed before Run returns.
        // It does at most one step per call, which leaves the loop a chance to handle the queued
        // clicks before the next step looks.
        amv::dialog::SetModalHook([&](DialogWindow& window) {
            // Keeps a stuck dialog from hanging the test. The count is not reset, so once it
            // passes 400 every window that still runs is ended in turn, the options dialog first
            // and then the start window under it.
            if (++turns > 400) {
                ADD_FAILURE() << "the launcher did not get through its steps; at step " << next;
                window.EndDialog(kResultCancel);
                return;
            }
            // Steps are strictly ordered. While the running window's title differs from the
            // step's, nothing happens, so a step for the options dialog simply waits until that
            // dialog has opened.
            if (next < steps.size() &&
                (steps[next].title.empty() || steps[next].title == window.GetTitle())) {
                // The step is counted before its body runs, so one that returns early through a
                // failed ASSERT is not repeated on the next turn.
                steps[next++].act(window);
            }
        });
        bool ok = false;
        std::string error;
        const int result = dialog.DoModal(ok, error);
        EXPECT_TRUE(ok) << error;
        // Catches a window that closed too soon: its remaining steps never ran, even if the result
        // code looks right.
        EXPECT_EQ(next, steps.size()) << "steps left undone";
        amv::dialog::SetModalHook(nullptr);
        return result;
    }

    // The coordinates are copied into the closure and the title into the step's string, so a
    // caller may pass a pointer from a local string.
    static Step ClickIn(const char* title, const int* at) {
        return {title, [x = at[0], y = at[1]](DialogWindow&) { Click(x, y); }};
    }
    // Must come before the dialog is built. Load has to succeed even when there is no key file
    // yet, as in the test that deletes the file before calling this.
    void RegisterUninstaller(const std::string& path) {
        amv::os::KeyStore store;
        ASSERT_TRUE(store.Load(m_folder / "keys"));
        store.SetText(kUninstallKey, "", path);
        ASSERT_TRUE(store.Save());
    }
    static Step End(const char* title) {
        return {title, [](DialogWindow& w) { w.EndDialog(kResultCancel); }};
    }

    // Members are built in this order and before SetUp, so SDL's dummy driver is named in the
    // environment before a window can exist, and it is withdrawn only after the other members are
    // gone.
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    TempFolder m_folder;
    LauncherSettings m_settings;
};

// The titles under the US locale. They double as step addresses, so tests that run in German spell
// out the German titles instead.
constexpr const char* kStart = "Ambervale Demo Launcher";
constexpr const char* kOptions = "Options";

TEST_F(LauncherFlow, OptionsWindowedAndOkWriteThePlayersCopy) {
    CGatewickDlg dialog(m_settings);
    // Start values that no passing run can leave behind, so a step that never ran cannot look like
    // success.
    int listed = -1, resolution = -2, mode = -2;
    const int result =
        Run(dialog,
            {ClickIn(kStart, kOptionsButton),
             {kOptions,
              [&](DialogWindow&) {
                  // The dialog names itself, and its labels keep one margin.
                  const amv::flash::MovieView* view = dialog.GetOptions().GetWindow()->GetMovie();
                  const amv::flash::ViewNode* title = view->FindNode("_root.title");
                  // A failed ASSERT leaves only this lambda, not the test. The list is then not
                  // opened and the three numbers keep their start values, so the checks after Run
                  // fail as well.
                  ASSERT_NE(title, nullptr);
                  EXPECT_EQ(title->text, u"Options");
                  const amv::flash::ViewNode* resolutionLabel =
                      view->FindNode("_root.resolutionLabel");
                  const amv::flash::ViewNode* modeLabel = view->FindNode("_root.screenModeLabel");
                  ASSERT_TRUE(resolutionLabel != nullptr && modeLabel != nullptr);
                  EXPECT_EQ(resolutionLabel->x, modeLabel->x);
                  EXPECT_GE(resolutionLabel->x, title->x);
                  // Box 0 is the resolution list and box 1 the screen mode list.
                  listed = dialog.GetOptions().GetItemCount(0);
                  resolution = dialog.GetOptions().GetSelection(0);
                  mode = dialog.GetOptions().GetSelection(1);
                  Click(kResolutionBox[0], kResolutionBox[1]);
              }},
             {kOptions,
              [](DialogWindow&) { Click(kResolutionBox[0], ItemY(kResolutionBox[1] - 10, 0)); }},
             ClickIn(kOptions, kScreenModeBox),
             {kOptions,
              [](DialogWindow&) { Click(kScreenModeBox[0], ItemY(kScreenModeBox[1] - 10, 1)); }},
             ClickIn(kOptions, kOk),
             End(kStart)});
    EXPECT_EQ(result, kResultCancel);
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(resolution, 1); // the configured 1024 x 768
    EXPECT_EQ(mode, 0);       // full screen
    const std::string saved = Read(PlayerConfig());
    EXPECT_NE(saved.find("mode=\"windowed\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Width=\"1280\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("Height=\"1024\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("VSync=\"true\""), std::string::npos) << saved;
    EXPECT_EQ(Read(m_folder / "StartPC.cfg"), Config("US")); // the working copy stays
}

// Cancel, a file that did not load and a display without a usable mode all leave the player's
// copy as it was.
TEST_F(LauncherFlow, NothingIsWrittenWithoutAChosenResolutionOrALoadedFile) {
    // Each case picks windowed and then closes the dialog, so there is a pending choice that must
    // not reach the file.
    struct Case {
        const char* name;
        const char* playerFile; // null: the copy from the working folder
        std::vector<amv::dialog::DisplayModeRecord> modes;
        const int* closeWith;
    };
    const Case cases[] = {
        {"cancel", nullptr, {{1024, 768, 32, 60}}, kCancel},
        {"broken file", "<Config><VideoMode mode=\"fullscreen\"", {{1024, 768, 32, 60}}, kOk},
        // The configured size would be listed; a size no window can have is not.
        {"no usable mode or size",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Config>\n"
         "  <VideoMode mode=\"fullscreen\"/>\n  <VideoConfig Width=\"0\" Height=\"768\"/>\n"
         "</Config>\n",
         {{640, 480, 32, 60}, {1024, 768, 8, 60}},
         kOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        amv::dialog::SetHeadlessDisplayModes(c.modes);
        std::filesystem::remove_all(m_folder / "docs");
        if (c.playerFile != nullptr) {
            std::filesystem::create_directories(m_folder / "docs/My Games/Ambervale Demo");
            Write(PlayerConfig(), c.playerFile);
        }
        CGatewickDlg dialog(m_settings);
        // A player's file without a readable language leaves the start window's title open, so the
        // empty title accepts any window. Step order alone then decides: the first click meets the
        // start window, and the last step meets it again once the options dialog has closed.
        const std::string title = c.playerFile != nullptr ? "" : kStart;
        Run(dialog,
            {ClickIn(title.c_str(), kOptionsButton),
             ClickIn(kOptions, kScreenModeBox),
             {kOptions,
              [](DialogWindow&) { Click(kScreenModeBox[0], ItemY(kScreenModeBox[1] - 10, 1)); }},
             ClickIn(kOptions, c.closeWith),
             End(title.c_str())});
        // Opening the launcher already creates the player's copy from the working one, so even the
        // cancelled case finds a file: the unchanged US text.
        EXPECT_EQ(Read(PlayerConfig()), c.playerFile != nullptr ? c.playerFile : Config("US"));
    }
}

// A choice whose attribute or element the player's copy lacks is added there, in the file's own
// layout, and the game starts with it.
TEST_F(LauncherFlow, OkAddsTheChoicesTheFileHasNoEntryFor) {
    struct Case {
        const char* name;
        const char* playerFile;
        int mode; // the screen mode item chosen: 0 full screen, 1 windowed
        // The exact bytes expected. Attributes already there change in place, missing ones are
        // added as Height then Width, and a missing element follows its sibling with the same
        // indentation, or stays on the line in a one-line file. Comments, tabs, carriage returns
        // and the space before a closing slash survive.
        const char* saved;
    };
    const Case cases[] = {
        {"mode attribute absent (read as full screen)",
         "<Config>\n  <VideoMode/>\n  <VideoConfig Width=\"1024\" Height=\"768\" VSync=\"true\"/>\n"
         "</Config>\n",
         1,
         "<Config>\n  <VideoMode mode=\"windowed\"/>\n"
         "  <VideoConfig Width=\"1280\" Height=\"1024\" VSync=\"true\"/>\n</Config>\n"},
        {"mode element absent (read as windowed)",
         "<?xml version=\"1.0\"?>\n<!-- mine -->\n<Config>\n\t<VideoConfig Width=\"1024\" "
         "Height=\"768\"/>\n</Config>\n",
         0,
         "<?xml version=\"1.0\"?>\n<!-- mine -->\n<Config>\n\t<VideoConfig Width=\"1280\" "
         "Height=\"1024\"/>\n\t<VideoMode mode=\"fullscreen\"/>\n</Config>\n"},
        {"size attributes absent",
         "<Config>\r\n  <VideoMode mode=\"fullscreen\" />\r\n  <VideoConfig AA=\"false\" />\r\n"
         "</Config>\r\n",
         1,
         "<Config>\r\n  <VideoMode mode=\"windowed\" />\r\n"
         "  <VideoConfig AA=\"false\" Height=\"1024\" Width=\"1280\" />\r\n</Config>\r\n"},
        {"size element absent, one line", "<Config><VideoMode mode=\"fullscreen\"/></Config>", 1,
         "<Config><VideoMode mode=\"windowed\"/><VideoConfig Height=\"1024\" Width=\"1280\"/>"
         "</Config>"},
        {"no entries at all", "<Config/>\n", 0,
         "<Config><VideoConfig Height=\"1024\" Width=\"1280\"/><VideoMode mode=\"fullscreen\"/>"
         "</Config>\n"},
    };
    // Backdates the working copy by two days so that each player's file written below is clearly
    // newer; otherwise the launcher would replace it and the case would test the wrong text.
    std::filesystem::last_write_time(m_folder / "StartPC.cfg",
                                     std::filesystem::file_time_type::clock::now() -
                                         std::chrono::hours(48));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events left over from the previous case would otherwise be delivered to this case's new
        // dialog.
        amv::os::ClearEvents();
        std::filesystem::remove_all(m_folder / "docs");
        std::filesystem::create_directories(m_folder / "docs/My Games/Ambervale Demo");
        Write(PlayerConfig(), c.playerFile);
        CGatewickDlg dialog(m_settings);
        const int mode = c.mode;
        Run(dialog,
            {ClickIn(kStart, kOptionsButton),
             ClickIn(kOptions, kResolutionBox),
             {kOptions,
              [](DialogWindow&) { Click(kResolutionBox[0], ItemY(kResolutionBox[1] - 10, 0)); }},
             ClickIn(kOptions, kScreenModeBox),
             {kOptions,
              [mode](DialogWindow&) {
                  Click(kScreenModeBox[0], ItemY(kScreenModeBox[1] - 10, mode));
              }},
             ClickIn(kOptions, kOk),
             End(kStart)});
        EXPECT_EQ(Read(PlayerConfig()), c.saved);

        KRPlatform platform;
        SetPlatform(&platform);
        LooseFileDeviceTable files;
        amv::os::InstallPosixFileServices(files);
        StartupConfig config;
        const bool loaded = config.Load();
        // The platform is a local that the global pointer refers to. Both are undone before the
        // ASSERT, because a failing ASSERT returns at once and would leave the pointer aimed at a
        // destroyed object.
        UninstallFileServices();
        SetPlatform(nullptr);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(config.fullscreen != 0, mode == 0);
        EXPECT_EQ(config.width, 1280);
        EXPECT_EQ(config.height, 1024);
    }
}

TEST_F(LauncherFlow, UninstallStartedEndsBothDialogs) {
    // The script's name has a space in it, so the launcher must pass the registered path as one
    // piece rather than split it into a program and an argument.
    const std::string marker = m_folder / "uninstalled";
    WriteProgram(m_folder / "bin/uninstall me", "echo ran > '" + marker + "'");
    RegisterUninstaller(m_folder / "bin/uninstall me");
    CGatewickDlg dialog(m_settings);
    // The start window is never ended by the test: the uninstaller ends it.
    EXPECT_EQ(Run(dialog, {ClickIn(kStart, kOptionsButton), ClickIn(kOptions, kUninstall)}),
              kResultCancel);
    // The turn limit in Run would also end the windows with Cancel, but it records a failure when
    // it does, so a pass means the launcher closed them itself.
    EXPECT_TRUE(dialog.GetOptions().UninstallerStarted());
    EXPECT_TRUE(WaitForFile(marker));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(LauncherFlow, UninstallerThatCannotStartIsReportedAndTheDialogStays) {
    // Rewrites the working copy before the dialog is built, so the titles and the error text
    // checked below are the German ones.
    Write(m_folder / "StartPC.cfg", Config("DE"));
    RegisterUninstaller(m_folder / "bin/no such uninstaller");
    CGatewickDlg dialog(m_settings);
    bool stillOpen = false;
    Run(dialog, {{"", [](DialogWindow&) { Click(kOptionsButton[0], kOptionsButton[1]); }},
                 ClickIn("Optionen", kUninstall),
                 {"Optionen",
                  [&](DialogWindow& w) {
                      // Reached only if the options dialog gets another turn after the failed
                      // start, which is what staying open means here.
                      stillOpen = true;
                      w.EndDialog(kResultCancel);
                  }},
                 End("Ambervale Demo Startprogramm")});
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(dialog.GetOptions().UninstallerStarted());
    // An ASSERT, because the lines below index the first entry and must not run on an empty list.
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Fehler|Das Ambervale Demo Deinstallationsprogramm konnte nicht gestartet werden.");
    EXPECT_EQ(Boxes()[0].icon, amv::os::MessageBoxIcon::Error);
}

TEST_F(LauncherFlow, LaunchStartsTheGameInTheLaunchersFolderAndEnds) {
    const std::string marker = m_folder / "launched";
    WriteProgram(m_folder / "bin/AmvRetail", "echo \"$# $(pwd)\" > '" + marker + "'");
    CGatewickDlg dialog(m_settings);
    EXPECT_EQ(Run(dialog, {ClickIn(kStart, kLaunchButton)}), kResultOk);
    // Guards the waitpid below: an id of 0 or less would make it wait for some other child instead
    // of the game.
    ASSERT_GT(dialog.GetGameProcess(), 0);
    int status = 0;
    EXPECT_EQ(waitpid(dialog.GetGameProcess(), &status, 0), dialog.GetGameProcess());
    // Once waitpid has returned the script is finished, so the marker is complete and needs no
    // polling. It shows no arguments and the test process's own current folder, not bin where the
    // program lies.
    EXPECT_EQ(Read(marker), "0 " + std::filesystem::current_path().string() + "\n");
}

// Between the two programs only the player's StartPC.cfg passes: the launcher refreshes it from
// its working folder unless the player's copy is newer, writes the chosen video settings into
// it and starts the game, whose own reader then finds those settings there.
TEST_F(LauncherFlow, TheGameStartsOnThePlayersCopyTheLauncherRefreshedAndWrote) {
    const std::string marker = m_folder / "launched";
    WriteProgram(m_folder / "bin/AmvRetail", "echo \"$# $(pwd)\" > '" + marker + "'");
    const std::string playersOwn = Config("DE");
    struct Case {
        const char* name;
        // Null: the player has no copy yet; else whether it is older than the working copy.
        const bool* older;
        const char* locale;
        const char* start;
        const char* options;
    };
    // The cases hold pointers so that null can stand for a third state; these two give the
    // pointers something to refer to.
    const bool yes = true;
    const bool no = false;
    const Case cases[] = {
        {"no player's copy", nullptr, "US", kStart, kOptions},
        {"an older player's copy", &yes, "US", kStart, kOptions},
        {"a newer player's copy", &no, "DE", "Ambervale Demo Startprogramm", "Optionen"},
    };
    // One instant for all file times, so the distances are exact: the working copy is 48 hours
    // old, an older player's copy 72 and a newer one 24.
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        amv::os::ClearEvents();
        std::filesystem::remove_all(m_folder / "docs");
        // A marker left by the previous case would make a game that never ran look as if it had.
        std::filesystem::remove(marker);
        std::filesystem::last_write_time(m_folder / "StartPC.cfg", now - std::chrono::hours(48));
        if (c.older != nullptr) {
            std::filesystem::create_directories(m_folder / "docs/My Games/Ambervale Demo");
            Write(PlayerConfig(), playersOwn);
            std::filesystem::last_write_time(PlayerConfig(),
                                             now - std::chrono::hours(*c.older ? 72 : 24));
        }
        CGatewickDlg dialog(m_settings);
        const int result = Run(
            dialog,
            {ClickIn(c.start, kOptionsButton),
             ClickIn(c.options, kResolutionBox),
             {c.options,
              [](DialogWindow&) { Click(kResolutionBox[0], ItemY(kResolutionBox[1] - 10, 0)); }},
             ClickIn(c.options, kScreenModeBox),
             {c.options,
              [](DialogWindow&) { Click(kScreenModeBox[0], ItemY(kScreenModeBox[1] - 10, 1)); }},
             ClickIn(c.options, kOk),
             ClickIn(c.start, kLaunchButton)});
        EXPECT_EQ(result, kResultOk) << "the launcher closes once the game has started";
        ASSERT_GT(dialog.GetGameProcess(), 0);
        int status = 0;
        EXPECT_EQ(waitpid(dialog.GetGameProcess(), &status, 0), dialog.GetGameProcess());
        EXPECT_EQ(Read(marker), "0 " + std::filesystem::current_path().string() + "\n");

        // The game's start-up reads the player's copy, as program entry sets it up.
        KRPlatform platform;
        SetPlatform(&platform);
        LooseFileDeviceTable files;
        amv::os::InstallPosixFileServices(files);
        StartupConfig config;
        const bool loaded = config.Load();
        UninstallFileServices();
        SetPlatform(nullptr);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(config.fullscreen, 0);
        EXPECT_EQ(config.width, 1280);
        EXPECT_EQ(config.height, 1024);
        EXPECT_TRUE(config.vsync);
        // The locale tells which file won. The working copy says US and the player's own DE, so DE
        // appears only where the newer player's copy was kept.
        EXPECT_STREQ(config.GetLocale().CStr(), c.locale);
        EXPECT_EQ(Read(m_folder / "StartPC.cfg"), Config("US")) << "the working copy stays";
    }
}

TEST_F(LauncherFlow, LaunchThatCannotStartKeepsTheLauncherOpen) {
    CGatewickDlg dialog(m_settings); // bin/ holds no game
    bool stillOpen = false;
    EXPECT_EQ(Run(dialog, {ClickIn(kStart, kLaunchButton),
                           {kStart,
                            [&](DialogWindow& w) {
                                stillOpen = true;
                                w.EndDialog(kResultCancel);
                            }}}),
              kResultCancel);
    EXPECT_TRUE(stillOpen);
    // Zero stands for no game started, so the id must stay zero after a failed launch.
    EXPECT_EQ(dialog.GetGameProcess(), 0);
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_NE(BoxTexts()[0].find(m_folder / "bin/AmvRetail"), std::string::npos) << BoxTexts()[0];
}

TEST_F(LauncherFlow, HoveredOptionsGrowsAndShrinksBack) {
    CGatewickDlg dialog(m_settings);
    float grown = 0;
    std::vector<Step> steps = {
        {kStart, [](DialogWindow&) { Push(amv::os::EventType::MouseMove, 61, 158); }}};
    // Empty steps let turns pass so the growth can finish before the scale is read. With the 30
    // further down the test uses 45 steps, well within Run's limit of 400 turns.
    for (int i = 0; i < 12; ++i) {
        steps.push_back({kStart, [](DialogWindow&) {}});
    }
    steps.push_back({kStart, [&](DialogWindow&) {
                         grown = dialog.GetButton(2).Scale();
                         // Moves the pointer off the button, which starts the way back; the next
                         // 30 idle steps give it time to arrive.
                         Push(amv::os::EventType::MouseMove, 200, 40);
                     }});
    for (int i = 0; i < 30; ++i) {
        steps.push_back({kStart, [](DialogWindow&) {}});
    }
    steps.push_back(End(kStart));
    Run(dialog, steps);
    EXPECT_NEAR(grown, 1.2f, 1e-3f);
    // Compared exactly and not within a tolerance: the button has to return to its original
    // rectangle with no rounding left over.
    EXPECT_EQ(dialog.GetButton(2).Rect(), kOptionsRect);
    EXPECT_FLOAT_EQ(dialog.GetButton(1).Scale(), 1.0f); // Website was never hovered
}

TEST_F(LauncherFlow, WebsiteOpensOnlyAnHttpsAddress) {
    const std::pair<const char*, bool> cases[] = {{"https://example.org/park", true},
                                                  {"http://example.org/park", false},
                                                  {"", false},
                                                  {"file:///etc/passwd", false}};
    for (const auto& [address, opens] : cases) {
        Opened().clear();
        m_settings.webAddress = address;
        CGatewickDlg dialog(m_settings);
        // Called directly, with no window running, so the address is judged by the method itself
        // and not merely by the button being hidden.
        dialog.OnWebsite();
        EXPECT_EQ(Opened().size(), opens ? 1u : 0u) << address;
    }
}

// A size the display does not list (a window may have any) stays the player's choice: it is
// listed, shown as chosen and written back unchanged by OK.
TEST_F(LauncherFlow, TheConfiguredSizeStaysWhenTheDisplayDoesNotListIt) {
    struct Case {
        const char* name;
        std::vector<amv::dialog::DisplayModeRecord> modes;
        std::vector<std::string> listed;
        int chosen;
    };
    // The configured size is 1024 x 768 throughout. When the display lacks it, it is added after
    // the display's own sizes, at index 1 behind 1280 x 1024 or at 0 when nothing else is offered;
    // when the display has it, it appears only once.
    const Case cases[] = {
        {"one other mode", {{1280, 1024, 32, 60}}, {"1280 x 1024", "1024 x 768"}, 1},
        {"no usable mode", {{640, 480, 32, 60}}, {"1024 x 768"}, 0},
        {"listed", {{1280, 1024, 32, 60}, {1024, 768, 32, 60}}, {"1280 x 1024", "1024 x 768"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        amv::dialog::SetHeadlessDisplayModes(c.modes);
        std::filesystem::remove_all(m_folder / "docs");
        CGatewickDlg dialog(m_settings);
        std::vector<std::string> listed;
        int chosen = -2;
        Run(dialog,
            {ClickIn(kStart, kOptionsButton),
             {kOptions,
              [&](DialogWindow&) {
                  for (const auto& [w, h] : dialog.GetOptions().GetOfferedSizes()) {
                      listed.push_back(std::to_string(w) + " x " + std::to_string(h));
                  }
                  chosen = dialog.GetOptions().GetSelection(0);
              }},
             ClickIn(kOptions, kScreenModeBox),
             {kOptions,
              [](DialogWindow&) { Click(kScreenModeBox[0], ItemY(kScreenModeBox[1] - 10, 1)); }},
             ClickIn(kOptions, kOk),
             End(kStart)});
        EXPECT_EQ(listed, c.listed);
        EXPECT_EQ(chosen, c.chosen);
        const std::string saved = Read(PlayerConfig());
        EXPECT_NE(saved.find("Width=\"1024\" Height=\"768\""), std::string::npos) << saved;
        // The size alone would also match a file OK never touched. The switch to windowed is there
        // to prove that the file was written.
        EXPECT_NE(saved.find("mode=\"windowed\""), std::string::npos) << saved;
    }
}

// Website and Uninstall are offered only where they can do something; a hovered or pressed
// push button keeps its label.
TEST_F(LauncherFlow, ButtonsShowOnlyWhatCanWorkAndKeepTheirLabels) {
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "page and uninstaller" : "neither");
        m_settings.webAddress = full ? "https://example.org/park" : "";
        // Clears the registration of the previous round, so the first pass really has no
        // uninstaller and the second has only the one made here.
        std::filesystem::remove_all(m_folder / "keys");
        if (full) {
            // Only the path is registered and no such program is created here, so the button's
            // visibility follows from the registration and not from the file.
            RegisterUninstaller(m_folder / "bin/uninstall me");
        }
        CGatewickDlg dialog(m_settings);
        // Declared outside the steps because the movie can be read only while its window runs,
        // whereas the checks come after Run.
        amv::flash::Value website, uninstall, overLabel, downLabel;
        Run(dialog, {{kStart,
                      [&](DialogWindow& w) {
                          website = w.GetMovie()->GetVariable("_root.website.visible");
                          Click(kOptionsButton[0], kOptionsButton[1]);
                      }},
                     {kOptions,
                      [&](DialogWindow& w) {
                          uninstall = w.GetMovie()->GetVariable("_root.uninstall.visible");
                          // The over and down states are read by name, without hovering or
                          // pressing, so the check does not depend on pointer timing.
                          overLabel = w.GetMovie()->GetVariable("_root.ok.over.label.text");
                          downLabel = w.GetMovie()->GetVariable("_root.cancel.down.label.text");
                          w.EndDialog(kResultCancel);
                      }},
                     End(kStart)});
        EXPECT_EQ(website.GetBool(), full);
        EXPECT_EQ(uninstall.GetBool(), full);
        EXPECT_EQ(overLabel.GetWide(), u"OK");
        EXPECT_EQ(downLabel.GetWide(), u"Cancel");
    }
}

TEST_F(LauncherFlow, MissingMovieEndsTheSetUpWithAClearReason) {
    m_settings.dataFolder = m_folder / "nothing here";
    CGatewickDlg dialog(m_settings);
    std::string error;
    // Calls the set-up step directly, since Run expects a dialog that opens. The error must name
    // the full path that was looked for.
    EXPECT_FALSE(dialog.OnInitDialog(error));
    EXPECT_EQ(error, "missing movie " + m_settings.dataFolder + "/StartWindow.xml");
}

TEST_F(LauncherFlow, GoldenFramesOfTheStartWindowAndTheOptions) {
    struct Case {
        const char* locale;
        const char* startGolden;
        const char* optionsGolden;
    };
    const Case cases[] = {{"US", "launcher_start_us.png", "launcher_options_us.png"},
                          {"DE", "launcher_start_de.png", nullptr}};
    // The full window: a page to open and an uninstaller to start.
    m_settings.webAddress = "https://example.org/park";
    // Set once for both cases: the keys file lies outside docs, so removing docs in the loop does
    // not lose the registration.
    RegisterUninstaller(m_folder / "bin/uninstall me");
    for (const Case& c : cases) {
        Write(m_folder / "StartPC.cfg", Config(c.locale));
        // Without a player's copy the launcher takes the working one, so the locale just written
        // decides the language of the frames.
        std::filesystem::remove_all(m_folder / "docs");
        CGatewickDlg dialog(m_settings);
        std::vector<Step> steps = {{"", [&](DialogWindow& w) {
                                        // Taken on the window's first turn, before this run has
                                        // sent any mouse event, so no button is drawn hovered.
                                        amv_test::ExpectNearGolden(w.GetFrame(), 387, 179,
                                                                   std::string(AMV_TEST_FIXTURES) +
                                                                       "/" + c.startGolden);
                                        if (c.optionsGolden != nullptr) {
                                            Click(kOptionsButton[0], kOptionsButton[1]);
                                        } else {
                                            w.EndDialog(kResultCancel);
                                        }
                                    }}};
        // A case with no options image ends in the step above, so adding these steps for it would
        // leave them undone and fail Run.
        if (c.optionsGolden != nullptr) {
            steps.push_back({kOptions, [&](DialogWindow& w) {
                                 amv_test::ExpectNearGolden(w.GetFrame(), 279, 171,
                                                            std::string(AMV_TEST_FIXTURES) + "/" +
                                                                c.optionsGolden);
                                 w.EndDialog(kResultCancel);
                             }});
            steps.push_back(End(kStart));
        }
        Run(dialog, steps);
    }
}

} // namespace
