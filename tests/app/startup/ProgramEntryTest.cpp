#include "StartupTestSupport.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "boot/GameBootstrap.h"
#include "boot/ProgramEntry.h"
#include "core/platform/FileServiceRegistries.h"
#include "core/platform/KRPlatform.h"
#include "core/strings/KRString.h"
#include "platform/os/SingleInstance.h"
#include "platform/os/SpecialFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

using startuptest::MessageBoxRecorder;
using startuptest::WorkingFolder;

namespace {

// What the game saw of the process when program entry handed over.
struct SeenRun {
    int calls = 0;
    bool platformRegistered = false;
    bool fileServicesInstalled = false;
    bool onMainThread = false;
    bool autoplay = false;
    std::string automationName;
    std::u16string setting;
    std::string locale;
    int answer = 0;
};
SeenRun g_run;

int RecordRun(const CommandLine& commandLine, StartupConfig& config) {
    ++g_run.calls;
    g_run.platformRegistered = GetPlatform() != nullptr;
    g_run.fileServicesInstalled = GetFileQuery(0) != nullptr && GetFileOpener(6) != nullptr;
    const MainThreadMarker* marker = MainThreadMarker::GetProcessMarker();
    g_run.onMainThread = marker != nullptr && marker->IsCurrentThread();
    g_run.autoplay = commandLine.autoplay;
    g_run.automationName = commandLine.automationName.CStr();
    g_run.setting = commandLine.startupLocation.setting.CStr();
    g_run.locale = config.GetLocale().CStr();
    return g_run.answer;
}

// A runtime folder of the test's own keeps its lock apart from a game that may be running.
class ProgramEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_run = SeenRun();
        amv::os::SetDocumentsFolderOverride(m_documents.Path().c_str());
    }
    void TearDown() override { amv::os::SetDocumentsFolderOverride(nullptr); }

    TempFolder m_runtime;
    TempFolder m_documents;
    TempFolder m_work;
    ScopedEnvironment m_runtimeDir{"XDG_RUNTIME_DIR", m_runtime.Path().c_str()};
    WorkingFolder m_cwd{m_work.Path()};
    MessageBoxRecorder m_boxes;
};

TEST_F(ProgramEntryTest, HandsTheCommandLineAndTheConfigurationToTheGame) {
    m_work.Write("StartPC.cfg", "<Config><Language locale='NL'/></Config>");
    g_run.answer = 7;

    const int exitCode =
        RunProgramEntry(KRString("-AutoPlay -automate MyRun -startupsetting Zoo_A"), &RecordRun);

    EXPECT_EQ(exitCode, 7);
    ASSERT_EQ(g_run.calls, 1);
    EXPECT_TRUE(g_run.platformRegistered);
    EXPECT_TRUE(g_run.fileServicesInstalled);
    EXPECT_TRUE(g_run.onMainThread);
    EXPECT_TRUE(g_run.autoplay);
    EXPECT_EQ(g_run.automationName, "myrun");
    EXPECT_EQ(g_run.setting, u"zoo_a");
    EXPECT_EQ(g_run.locale, "NL");
    EXPECT_TRUE(m_boxes.Boxes().empty());

    // Everything is taken down again: platform, file services, marker and lock.
    EXPECT_EQ(GetPlatform(), nullptr);
    EXPECT_EQ(GetFileQuery(0), nullptr);
    EXPECT_EQ(MainThreadMarker::GetProcessMarker(), nullptr);
    amv::os::InstanceLock* lock = amv::os::AcquireInstanceLock("Global\\Ambervale Demo");
    EXPECT_NE(lock, nullptr);
    amv::os::ReleaseInstanceLock(lock);
}

TEST_F(ProgramEntryTest, AMissingConfigurationAbortsBeforeTheGameStarts) {
    const int exitCode = RunProgramEntry(KRString(""), &RecordRun);

    EXPECT_EQ(exitCode, -1);
    EXPECT_EQ(g_run.calls, 0);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].caption, "Aborting");
    EXPECT_EQ(m_boxes.Boxes()[0].text,
              "Could not find 'StartPC.cfg'.\nConsider changing your working folder?");
    EXPECT_EQ(GetPlatform(), nullptr);
}

// Plain text and random bytes once parsed as a document without elements, and the game ran on
// the defaults without a word.
TEST_F(ProgramEntryTest, ABrokenConfigurationAbortsBeforeTheGameStarts) {
    std::string noise;
    for (int i = 0; i < 256; ++i) {
        noise.push_back(static_cast<char>((i * 151 + 17) % 256));
    }
    for (const std::string& text : {std::string("<Config>"), std::string("hello world\n"), noise}) {
        m_work.Write("StartPC.cfg", text);
        const size_t before = m_boxes.Boxes().size();

        EXPECT_EQ(RunProgramEntry(KRString(""), &RecordRun), -1);
        EXPECT_EQ(g_run.calls, 0);
        ASSERT_EQ(m_boxes.Boxes().size(), before + 1);
        EXPECT_EQ(m_boxes.Boxes().back().text, "Error parsing XML in 'StartPC.cfg'.");
    }
}

// Without its data folder the game would load nothing and show an empty window for ever.
TEST_F(ProgramEntryTest, AMissingDataFolderAbortsBeforeTheGameIsBuilt) {
    m_work.Write("StartPC.cfg", "<Config><System allowMessageBox='true'/></Config>");

    EXPECT_EQ(RunProgramEntry(KRString(""), &RunBootstrappedGame), -1);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].caption, "Aborting");
    EXPECT_EQ(m_boxes.Boxes()[0].text, "Could not find the data folder 'data/' in '" +
                                           std::filesystem::current_path().string() +
                                           "'.\nConsider changing your working folder?");
}

// A FIFO in the configuration's place (the working folder's or the player's copy) would block
// the start for ever if it were opened to be read: it is refused at once with its own text.
TEST_F(ProgramEntryTest, AConfigurationThatIsNoRegularFileAbortsWithoutWaiting) {
    ASSERT_EQ(::mkfifo((m_work / "StartPC.cfg").c_str(), 0600), 0);
    EXPECT_EQ(RunProgramEntry(KRString(""), &RecordRun), -1);
    EXPECT_EQ(g_run.calls, 0);
    ASSERT_EQ(m_boxes.Boxes().size(), 1u);
    EXPECT_EQ(m_boxes.Boxes()[0].text, "'StartPC.cfg' is not a regular file.");

    const std::string players = m_documents / "My Games/Ambervale Demo";
    std::filesystem::create_directories(players);
    ASSERT_EQ(::mkfifo((players + "/StartPC.cfg").c_str(), 0600), 0);
    EXPECT_EQ(RunProgramEntry(KRString(""), &RecordRun), -1);
    ASSERT_EQ(m_boxes.Boxes().size(), 2u);
    EXPECT_EQ(m_boxes.Boxes()[1].text, "'" + players + "/StartPC.cfg' is not a regular file.");
}

// While another copy holds the lock, a second start leaves at once: no configuration, no game.
// It says why on stderr, and on a display in a box too: a player who started it from a desktop
// menu sees no terminal.
TEST_F(ProgramEntryTest, ASecondInstanceLeavesAtOnceWithMinusOneAndSaysWhy) {
    m_work.Write("StartPC.cfg", "<Config/>");
    amv::os::InstanceLock* running = amv::os::AcquireInstanceLock("Global\\Ambervale Demo");
    ASSERT_NE(running, nullptr);
    ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
    ScopedEnvironment driver("SDL_VIDEODRIVER", nullptr);

    for (const bool display : {false, true}) {
        SCOPED_TRACE(display ? "with a display" : "headless");
        ScopedEnvironment displayName("DISPLAY", display ? ":0" : nullptr);
        ::testing::internal::CaptureStderr();
        const int exitCode = RunProgramEntry(KRString("-autoplay"), &RecordRun);
        const std::string said = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(exitCode, -1);
        EXPECT_EQ(g_run.calls, 0);
        EXPECT_EQ(said, "Ambervale Demo is already running; this copy ends.\n");
        EXPECT_EQ(GetPlatform(), nullptr);
        if (display) {
            ASSERT_EQ(m_boxes.Boxes().size(), 1u);
            EXPECT_EQ(m_boxes.Boxes()[0].caption, "Ambervale Demo");
            EXPECT_EQ(m_boxes.Boxes()[0].text,
                      "Ambervale Demo is already running; this copy ends.");
            EXPECT_EQ(m_boxes.Boxes()[0].icon, amv::os::MessageBoxIcon::Warning);
        } else {
            EXPECT_TRUE(m_boxes.Boxes().empty());
        }
    }
    amv::os::ReleaseInstanceLock(running);
}

TEST_F(ProgramEntryTest, WithoutAGameItStopsAfterTheConfiguration) {
    m_work.Write("StartPC.cfg", "<Config/>");

    EXPECT_EQ(RunProgramEntry(KRString(""), nullptr), 0);
}

TEST(JoinArguments, JoinsTheArgumentsAfterTheProgramNameWithBlanks) {
    const char* const argv[] = {"AmvRetail", "-startupsetting", "Zoo A", "", "-autoplay"};

    EXPECT_STREQ(JoinArguments(5, argv).CStr(), "-startupsetting Zoo A  -autoplay");
    EXPECT_STREQ(JoinArguments(1, argv).CStr(), "");
    EXPECT_STREQ(JoinArguments(0, nullptr).CStr(), "");

    // The joined text splits as the game's command line always has: "Zoo A" is two tokens.
    CommandLine commandLine;
    commandLine.ParseText(JoinArguments(5, argv));
    EXPECT_EQ(std::u16string(commandLine.startupLocation.setting.CStr()), u"zoo");
    EXPECT_TRUE(commandLine.autoplay);
}

} // namespace
