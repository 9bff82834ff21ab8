#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include "app/CommandLine.h"
#include "app/StartupConfig.h"
#include "boot/GameBootstrap.h"
#include "core/platform/FileServiceInstaller.h"
#include "core/platform/KRPlatform.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "platform/os/Events.h"
#include "platform/os/Signals.h"
#include "properties/PropertyErrorSink.h"
#include "resources/files/LooseFileDeviceTable.h"
#include "resources/files/PosixFileServices.h"
#include "tests/support/RecordingLog.h"

#include "SampleGameTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string& HostileRepositoryRoot() {
    static const std::string root =
        fs::path(std::string(AMV_TEST_FIXTURES) + "/../../../..").lexically_normal().string();
    return root;
}

std::string ReadText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Replaces the one place of what in the file's text, which must be there.
void Edit(const fs::path& path, const std::string& what, const std::string& with) {
    std::string text = ReadText(path);
    const size_t at = text.find(what);
    ASSERT_NE(at, std::string::npos) << what << " not in " << path;
    text.replace(at, what.size(), with);
    WriteText(path, text);
}

// Asks the game to quit the way a user's SIGTERM does, once the sample setting has loaded.
class QuitOnceLoaded final : public KRUListener {
public:
    explicit QuitOnceLoaded(KRMessageManager* manager) : KRUListener(manager) {
        manager->Subscribe(MsgType::SettingFullyLoaded, this);
    }
    void OnMessage(KRMessage*) override {
        if (!loaded) {
            loaded = true;
            std::raise(SIGTERM);
        }
    }
    bool loaded = false;
};

class Reports final : public IPropertyErrorSink {
public:
    Reports() : m_previous(SetPropertyErrorSink(this)) {}
    ~Reports() override { SetPropertyErrorSink(m_previous); }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;
    void ReportPropertyError(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;

private:
    IPropertyErrorSink* m_previous;
};

// The sample data set copied to a folder of its own, where a case adds its hostile files; the
// game runs there as scripts/run starts it, headless.
class HostileDataTest : public ::testing::Test {
protected:
    HostileDataTest() {
        fs::copy(HostileRepositoryRoot() + "/data", m_data, fs::copy_options::recursive);
        m_previous = fs::current_path().string();
    }
    ~HostileDataTest() override { fs::current_path(m_previous); }

    fs::path Retail(const std::string& folder) const {
        return fs::path(m_data) / "data" / "Retail" / folder / "Retail";
    }

    // Adds a story file from the fixtures to the story list and to the start-up list.
    void AddStartupStory(const std::string& file, const std::string& id) {
        fs::copy_file(fs::path(AMV_TEST_FIXTURES) / "hostile" / file,
                      Retail("Config/Story") / file);
        const fs::path config = Retail("Config/Story") / "StoryManagerConfig.xml";
        Edit(config, "<Property type=\"unicodestring\" val=\"PlayStory.xml\"/>",
             "<Property type=\"unicodestring\" val=\"PlayStory.xml\"/>"
             "<Property type=\"unicodestring\" val=\"" +
                 file + "\"/>");
        Edit(config,
             "<Property name=\"FastIntroGameStories\" type=\"propertyvector\">\n"
             "      <Property type=\"stringtoken\" val=\"MainMenu\"/>",
             "<Property name=\"FastIntroGameStories\" type=\"propertyvector\">\n"
             "      <Property type=\"stringtoken\" val=\"MainMenu\"/>"
             "<Property type=\"stringtoken\" val=\"" +
                 id + "\"/>");
    }

    // Runs the game until the sample setting has loaded and a SIGTERM has ended it; answers
    // the exit code. The bootstrap's own log is in m_log once the run has been torn down.
    int32_t RunUntilLoadedThenTerminate() {
        fs::current_path(m_data);
        SetPlatform(&m_platform);
        amv::os::InstallPosixFileServices(m_files);
        EXPECT_TRUE(amv::os::InstallQuitSignalHandlers());
        // The quit of an earlier run in this process must not end this one.
        amv::os::ClearEvents();
        int32_t code = -2;
        {
            StartupConfig config;
            EXPECT_TRUE(config.Load());
            config.fastIntro = true;
            // Nothing here looks at a picture: the frames go undrawn (and small, were they
            // drawn), which under the sanitizers is most of their time.
            config.width = 160;
            config.height = 120;
            CommandLine commandLine;
            GameBootstrap bootstrap(commandLine, config, &m_log);
            DrawFrames(bootstrap, false);
            QuitOnceLoaded quit(bootstrap.GetMessageManager());
            SampleParkChooser player(bootstrap.GetMessageManager());
            code = bootstrap.Run();
            m_loaded = quit.loaded;
        }
        m_signal = amv::os::GetLastQuitSignal();
        amv::os::RestoreQuitSignalHandlers();
        UninstallFileServices();
        SetPlatform(nullptr);
        return code;
    }

    // The game's end in order: the main loop ended on the signal and every step was torn down.
    void ExpectAnOrderlyEnd(int32_t code) {
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(m_loaded);
        EXPECT_EQ(m_signal, SIGTERM);
        const std::vector<std::string> teardown = m_log.With("teardown ");
        ASSERT_FALSE(teardown.empty());
        EXPECT_EQ(teardown.front(), "FinishGame");
        EXPECT_EQ(teardown.back(), "ClearPropertyMapPool");
    }

    TempFolder m_home;
    TempFolder m_root;
    std::string m_data = m_root.Path() + "/data";
    ScopedEnvironment m_homeVariable{"HOME", m_home.Path().c_str()};
    ScopedEnvironment m_documents{"XDG_DOCUMENTS_DIR", m_home.Path().c_str()};
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    ScopedEnvironment m_audio{"SDL_AUDIODRIVER", "dummy"};
    PrivateRuntimeFolder m_runtime;
    std::string m_previous;
    KRPlatform m_platform;
    LooseFileDeviceTable m_files;
    RecordingLog m_log;
    Reports m_reports;
    bool m_loaded = false;
    int m_signal = 0;
};

// Each story used to recurse in its first frame until the stack ran out.
TEST_F(HostileDataTest, StoriesThatStartOrMoveThemselvesForeverEndTheirChainWithAReport) {
    const struct {
        const char* file;
        const char* id;
        int32_t lastState;
    } stories[] = {{"SelfStartStory.xml", "SelfStartStory", 1}, {"EchoStory.xml", "EchoStory", 2}};
    for (const auto& story : stories) {
        AddStartupStory(story.file, story.id);
    }
    ExpectAnOrderlyEnd(RunUntilLoadedThenTerminate());
    for (const auto& story : stories) {
        const std::string report = std::string("Story '") + story.id +
                                   "' made more than 64 transitions at once; its chain stops in "
                                   "state " +
                                   std::to_string(story.lastState) + ".";
        EXPECT_EQ(std::count(m_reports.lines.begin(), m_reports.lines.end(), report), 1) << report;
    }
    // The way into the exhibit went on as ever: it left the setting to the play story.
    const std::vector<std::string> states =
        m_log.With("story TransitionToEnclosureExhibitView enters state ");
    EXPECT_EQ(states, (std::vector<std::string>{"1", "3", "2"}));
}

// Forty archetype files of a few hundred bytes, each naming the next twice: a lookup through
// the setting's layers used to take 2^40 steps, and setting load never ended.
TEST_F(HostileDataTest, ASettingOverArchetypesThatNameTheNextTwiceLoads) {
    constexpr int32_t kFiles = 40;
    auto name = [](int32_t index) {
        char text[32];
        std::snprintf(text, sizeof(text), "Arch/A%02d.xml", static_cast<int>(index));
        return std::string(text);
    };
    for (int32_t i = 1; i <= kFiles; ++i) {
        std::string body = "<Property name=\"Legs\" type=\"int\" val=\"4\"/>";
        if (i < kFiles) {
            const std::string next =
                "<Property type=\"unicodestring\" val=\"" + name(i + 1) + "\"/>";
            body = "<Property name=\"ArchetypeList\" type=\"propertyvector\">" + next + next +
                   "</Property>";
        }
        WriteText(Retail("Arch") / name(i).substr(5),
                  "<Property type=\"propertymap\">" + body + "</Property>\n");
    }
    const std::string first = "<Property type=\"unicodestring\" val=\"" + name(1) + "\"/>";
    Edit(Retail("Settings/Sample") / "SampleSetting.xml", "<Property name=\"SettingID\"",
         "<Property name=\"ArchetypeList\" type=\"propertyvector\">" + first + first +
             "</Property>\n  <Property name=\"SettingID\"");
    ExpectAnOrderlyEnd(RunUntilLoadedThenTerminate());
    EXPECT_EQ(m_log.With("setting loaded "), (std::vector<std::string>{"(SettingFullyLoaded)"}));
}

} // namespace

// A story whose package is broken used to start without a word about the package.
TEST_F(HostileDataTest, AStoryOverABrokenPackageStartsAndThePackageIsReported) {
    AddStartupStory("BrokenPackageStory.xml", "BrokenPackageStory");
    WriteText(fs::path(m_data) / "Packfiles" / "Retail" / "BrokenStory.pkg", "not a package");
    ExpectAnOrderlyEnd(RunUntilLoadedThenTerminate());
    const std::vector<std::string> broken = m_log.With("Packfile could not be opened: ");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_NE(broken[0].find("BrokenStory.pkg"), std::string::npos) << broken[0];
    EXPECT_EQ(m_log.With("story BrokenPackageStory starts").size(), 1u);
}

// A default material that names itself as its own sub-material used to recurse until the
// stack ran out at start-up.
TEST_F(HostileDataTest, ADefaultMaterialThatNamesItselfIsRefusedAndTheGameRuns) {
    WriteText(Retail("Materials") / "default.krmat",
              "<material type=\"multi\"><submaterial>default.krmat</submaterial></material>");
    ExpectAnOrderlyEnd(RunUntilLoadedThenTerminate());
    const auto said = [](const std::vector<std::string>& lines) {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("Resource loads itself") != std::string::npos;
        });
    };
    EXPECT_GE(said(m_log.lines) + said(m_reports.lines), 1);
}
