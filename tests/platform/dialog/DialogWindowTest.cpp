/*
 * Drives modal dialogs without a display. Events are pushed into a shared queue from a hook that
 * runs inside RunModal, the window passes them to a small movie, and the movie's script reports
 * clicks through an external interface. RunModal blocks, so the tests act and count turns inside
 * the hook, and a click callback may end the dialog or run a nested one on the same call stack.
 * The hook, the headless tick limit and the queue outlive a window, so the fixture resets them
 * after its tests. Two further groups cover the list of display modes and the starting of a child
 * process.
 */
#include "platform/dialog/DialogWindow.h"
#include "GoldenImage.h"
#include "MovieXmlReader.h"
#include "ScopedEnvironment.h"
#include "TempFolder.h"
#include "platform/dialog/DisplayModes.h"
#include "platform/flash/DeviceRenderer.h"
#include "platform/flash/Loader.h"
#include "platform/flash/MovieDef.h"
#include "platform/flash/MovieView.h"
#include "platform/os/Events.h"
#include "platform/os/Process.h"
#include "platform/os/Signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace {

using amv::dialog::DialogWindow;
using amv::flash::Value;

// A movie of two buttons; each click reaches the host as ("clicked", name).
constexpr const char* kMovie = R"(<movie width="160" height="100" frameRate="30" script="m.lua">
  <shape name="back" kind="rect" width="160" height="100" color="#ff305070"/>
  <button name="ok" x="10" y="60">
    <up><shape kind="rect" width="60" height="30" color="#ff40a040"/></up>
    <over><shape kind="rect" width="60" height="30" color="#ff80e080"/></over>
    <down><shape kind="rect" width="60" height="30" color="#ff206020"/></down>
  </button>
  <button name="child" x="90" y="60">
    <up><shape kind="rect" width="60" height="30" color="#ffa04040"/></up>
  </button>
</movie>)";
// The loop variable is a fresh local on each pass, so each closure keeps its own button's name.
constexpr const char* kScript = R"(
for _, name in ipairs({"ok", "child"}) do
  _root[name].onRelease = function() ExternalInterface.call("clicked", name) end
end)";

class Files final : public amv::flash::FileOpener {
public:
    std::unique_ptr<amv::flash::File> OpenFile(const char* address) override {
        const std::string text = std::strcmp(address, "m.xml") == 0   ? kMovie
                                 : std::strcmp(address, "m.lua") == 0 ? kScript
                                                                      : "";
        // Empty text stands for an unknown address, which is answered with a null file.
        if (text.empty()) {
            return nullptr;
        }
        return std::make_unique<amv::flash::MemoryFile>(
            address, std::vector<uint8_t>(text.begin(), text.end()));
    }
};

class Clicks final : public amv::flash::ExternalInterface {
public:
    void Callback(amv::flash::MovieView&, const char* method, const Value* args, uint32_t count,
                  Value&) override {
        if (std::string(method) == "clicked" && count == 1) {
            // Recorded before onClick runs, so a handler that blocks in a nested dialog already
            // has its own click on the list.
            names.push_back(args[0].GetString());
            if (onClick) {
                onClick(args[0].GetString());
            }
        }
    }
    std::vector<std::string> names;
    // Optional. It runs inside the movie's callback, while the outer loop is still in the middle
    // of a turn.
    std::function<void(const std::string&)> onClick;
};

void Push(amv::os::EventType type, int x, int y) {
    amv::os::Event event;
    event.type = type;
    event.mouse.x = x;
    event.mouse.y = y;
    amv::os::PushEvent(event);
}

void Click(int x, int y) {
    // The move goes first so that the pointer is over the button when the press arrives.
    Push(amv::os::EventType::MouseMove, x, y);
    Push(amv::os::EventType::MouseDown, x, y);
    Push(amv::os::EventType::MouseUp, x, y);
}

class Dialog : public ::testing::Test {
protected:
    void SetUp() override { amv::os::ClearEvents(); }
    void TearDown() override {
        // The hooks capture locals of the test body by reference, so one left installed would
        // refer to dead variables in the next dialog.
        amv::dialog::SetModalHook(nullptr);
        amv::dialog::SetHeadlessTickLimit(0);
        amv::os::ClearEvents();
    }

    // A headless window showing the test movie.
    std::unique_ptr<DialogWindow> Make(const char* title, Clicks& clicks) {
        auto window = std::make_unique<DialogWindow>();
        std::string error;
        amv::dialog::DialogWindowDesc desc;
        desc.title = title;
        desc.width = 160;
        desc.height = 100;
        EXPECT_TRUE(window->Open(desc, error)) << error;
        EXPECT_TRUE(window->IsHeadless());
        // The renderer comes from the window, so Open has to run before the loader can be
        // configured, and the loader must be configured before CreateMovie.
        auto loader = std::make_unique<amv::flash::Loader>();
        loader->SetDocumentReader(&m_reader);
        loader->SetFileOpener(&m_files);
        loader->SetRenderConfig(amv::flash::RenderConfig{window->GetRenderer(), 0.5f});
        amv::flash::Ref<amv::flash::MovieDef> def =
            amv::flash::Ref<amv::flash::MovieDef>::Adopt(loader->CreateMovie("m.xml"));
        EXPECT_TRUE(def);
        if (def) {
            auto view = def->CreateInstance();
            // The view goes on using clicks after this helper returns, so a caller has to declare
            // its Clicks before the window.
            view->SetExternalInterface(&clicks);
            window->SetMovie(std::move(view));
        }
        // Kept by the fixture so that a loader outlives the windows showing its movies. A nested
        // dialog adds a second one.
        m_loaders.push_back(std::move(loader));
        return window;
    }

    // SDL's dummy driver makes the window headless. As the first member it is destroyed last,
    // after the loaders.
    ScopedEnvironment m_video{"SDL_VIDEODRIVER", "dummy"};
    amv::flash::test::XmlReader m_reader;
    Files m_files;
    // Declared after m_reader and m_files because the loaders are given pointers to both, and
    // members are destroyed in reverse order.
    std::vector<std::unique_ptr<amv::flash::Loader>> m_loaders;
};

TEST_F(Dialog, InjectedClicksReachTheMovieAndTheTimerTicksEveryTurn) {
    Clicks clicks;
    auto window = Make("Kit", clicks);
    int ticks = 0;
    window->SetTimer(34, [&] { ++ticks; });
    clicks.onClick = [&](const std::string& name) {
        if (name == "ok") {
            window->EndDialog(amv::dialog::kResultOk);
        }
    };
    int turn = 0;
    // Turn 3 clicks "child", turn 5 presses "ok" and turn 6 compares the frame and releases. Press
    // and release are on separate turns so that a frame with the button down exists in between.
    amv::dialog::SetModalHook([&](DialogWindow& w) {
        EXPECT_EQ(&w, window.get());
        if (++turn == 3) {
            Click(120, 75); // the other button first
        } else if (turn == 5) {
            // (40, 75) is the middle of "ok", which spans x 10 to 70 and y 60 to 90. (120, 75) is
            // the middle of "child", which starts at x 90.
            Push(amv::os::EventType::MouseMove, 40, 75);
            Push(amv::os::EventType::MouseDown, 40, 75);
        } else if (turn == 6) {
            // Held down over "ok": the frame shows its pressed state.
            amv_test::ExpectNearGolden(w.GetFrame(), 160, 100,
                                       std::string(AMV_TEST_FIXTURES) + "/dialog_pressed.png");
            Push(amv::os::EventType::MouseUp, 40, 75);
        }
    });
    EXPECT_EQ(window->RunModal(), amv::dialog::kResultOk);
    EXPECT_EQ(clicks.names, (std::vector<std::string>{"child", "ok"}));
    EXPECT_EQ(ticks, 5); // turns 1 to 5 ticked; the release on turn 6 ended the loop first
    EXPECT_GE(window->GetPresentCount(), 2u);
}

TEST_F(Dialog, CloseEscapeQuitAndTheHeadlessLimitEndWithCancel) {
    Clicks clicks;
    auto window = Make("Kit", clicks);
    for (const amv::os::EventType type : {amv::os::EventType::Close, amv::os::EventType::KeyDown}) {
        amv::os::Event event;
        event.type = type;
        event.key.virtualKey = 0x1b;
        // Queued before RunModal, so the loop finds it waiting and needs no hook. The same window
        // is run again on the next pass, so a cancelled dialog must be able to restart.
        amv::os::PushEvent(event);
        EXPECT_EQ(window->RunModal(), amv::dialog::kResultCancel);
        EXPECT_FALSE(window->IsRunning());
    }
    // Nobody drives it: the limit ends it after that many ticks.
    amv::dialog::SetHeadlessTickLimit(7);
    // The window has already run twice, so the limit is measured as a difference and not from
    // zero.
    const uint64_t before = window->GetTickCount();
    EXPECT_EQ(window->RunModal(), amv::dialog::kResultCancel);
    EXPECT_EQ(window->GetTickCount() - before, 7u);
}

TEST_F(Dialog, ChildRunsModallyOverItsParentAndAQuitEndsBoth) {
    Clicks parentClicks, childClicks;
    auto parent = Make("Parent", parentClicks);
    // Declared outside the callback so that the window outlives its nested loop, and after parent
    // so that it is destroyed first.
    std::unique_ptr<DialogWindow> child;
    int childResult = 0;
    parentClicks.onClick = [&](const std::string& name) {
        if (name == "child") {
            child = Make("Child", childClicks);
            // Blocks inside the parent's event handling: the parent's turn cannot finish until the
            // child's loop returns.
            childResult = child->RunModal();
        }
    };
    std::vector<std::string> seen;
    // One hook serves both loops, so seen lists the titles in the order they took turns. The first
    // entry is the parent's turn that opens the child, and the third is the child's second turn.
    amv::dialog::SetModalHook([&](DialogWindow& w) {
        seen.push_back(w.GetTitle());
        if (seen.size() == 1) {
            Click(120, 75);
        } else if (w.GetTitle() == "Child" && seen.size() == 3) {
            Click(40, 75); // to the child, not to the parent underneath
            // childClicks has no onClick, so the click on "ok" is recorded without ending the
            // child. Its cancel comes from this quit.
            amv::os::PostQuit(0);
        }
    });
    EXPECT_EQ(parent->RunModal(), amv::dialog::kResultCancel);
    EXPECT_EQ(childResult, amv::dialog::kResultCancel);
    // (40, 75) also lies on the parent's own "ok" button, so a click that leaked through would add
    // a second name here.
    EXPECT_EQ(parentClicks.names, std::vector<std::string>{"child"});
    EXPECT_EQ(childClicks.names, std::vector<std::string>{"ok"});
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[1], "Child");
}

// The launcher's way out on SIGTERM, SIGINT or SIGHUP: the handlers note it, and the loop that
// runs next ends every open dialog, the one underneath included.
TEST_F(Dialog, AQuitSignalInAChildEndsItAndItsParent) {
    // Without a handler, the default action of SIGTERM would end the whole test process.
    ASSERT_TRUE(amv::os::InstallQuitSignalHandlers());
    Clicks parentClicks, childClicks;
    auto parent = Make("Parent", parentClicks);
    std::unique_ptr<DialogWindow> child;
    int childResult = 0;
    parentClicks.onClick = [&](const std::string& name) {
        if (name == "child") {
            child = Make("Child", childClicks);
            childResult = child->RunModal();
        }
    };
    std::vector<std::string> seen;
    amv::dialog::SetModalHook([&](DialogWindow& w) {
        seen.push_back(w.GetTitle());
        if (seen.size() == 1) {
            Click(120, 75);
        } else if (seen.size() == 3) {
            // A failed ASSERT in a lambda leaves the lambda alone, not the test. The loop would
            // then go on until the last branch stops it.
            ASSERT_EQ(w.GetTitle(), "Child");
            // std::raise returns after the handler has run, so the signal is already noted when
            // the hook gives control back to the child's loop.
            std::raise(SIGTERM);
        } else if (seen.size() > 40) {
            // Turns an endless loop into a failure. Ending with kResultOk also keeps the result
            // from matching the expected cancel.
            ADD_FAILURE() << w.GetTitle() << " went on after the signal";
            w.EndDialog(amv::dialog::kResultOk);
        }
    });
    EXPECT_EQ(parent->RunModal(), amv::dialog::kResultCancel);
    // Signal handlers belong to the process, so they are put back as soon as the loops have ended.
    // The last signal can still be read afterwards.
    amv::os::RestoreQuitSignalHandlers();
    EXPECT_EQ(childResult, amv::dialog::kResultCancel);
    EXPECT_EQ(amv::os::GetLastQuitSignal(), SIGTERM);
    // The child ended on the turn that took the signal, and the parent, whose click opened the
    // child, on the quit that the child passed back, before another turn.
    EXPECT_EQ(seen, (std::vector<std::string>{"Parent", "Child", "Child"}));
    // The loop has to use up the noted signal, or the next dialog to run would end at once.
    EXPECT_FALSE(amv::os::TakeQuitSignal());
}

TEST(DisplayModes, HeadlessListIsAnsweredInOrderAndEnds) {
    ScopedEnvironment video("SDL_VIDEODRIVER", "dummy");
    amv::dialog::SetHeadlessDisplayModes({{1024, 768, 16, 60}, {800, 600, 32, 75}});
    amv::dialog::DisplayModeRecord mode;
    ASSERT_TRUE(amv::dialog::GetDisplayModeRecord(1, mode));
    EXPECT_EQ(mode.width, 800u);
    EXPECT_EQ(mode.refreshRate, 75u);
    // Two modes were set, so index 2 is one past the end, and false tells a caller stepping
    // through the list to stop.
    EXPECT_FALSE(amv::dialog::GetDisplayModeRecord(2, mode));
    // The list outlives this test, so it is put back. Index 0 then answers again, so the default
    // list is not empty.
    amv::dialog::ResetHeadlessDisplayModes();
    EXPECT_TRUE(amv::dialog::GetDisplayModeRecord(0, mode));
}

// A display that lists only the mode it runs in still offers the common smaller window sizes,
// so a size chosen once is not the only one left; nothing larger than the display is added.
TEST(DisplayModes, ADisplayListingOneModeGetsTheCommonSizesThatFitInIt) {
    using Modes = std::vector<amv::dialog::DisplayModeRecord>;
    // listed is what the display reports and sizes is the whole expected result in order, so the
    // comparison also catches duplicates and reordering.
    struct Case {
        Modes listed;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
    };
    const Case cases[] = {
        {{{1280, 1024, 24, 0}}, {{1280, 1024}, {1024, 768}, {800, 600}, {640, 480}}},
        {{{1024, 768, 24, 60}}, {{1024, 768}, {800, 600}, {640, 480}}},
        // Wide, but not tall enough for 1280 x 1024.
        {{{1366, 768, 32, 60}}, {{1366, 768}, {1024, 768}, {800, 600}, {640, 480}}},
        // The display's own order stays first; a size it lists is not added again.
        {{{1920, 1080, 32, 60}, {800, 600, 32, 60}},
         {{1920, 1080}, {800, 600}, {1280, 1024}, {1024, 768}, {640, 480}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // A copy, because the call extends the vector in place and c.listed is still needed for
        // the depth check.
        Modes modes = c.listed;
        amv::dialog::AddCommonWindowSizes(modes);
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        for (const auto& mode : modes) {
            sizes.emplace_back(mode.width, mode.height);
        }
        EXPECT_EQ(sizes, c.sizes);
        // The added sizes take the display's depth, so the launcher's filter keeps them.
        for (const auto& mode : modes) {
            // With no listed mode the result should be empty too, so front() is not reached for
            // that case.
            EXPECT_EQ(mode.bitsPerPixel, c.listed.front().bitsPerPixel);
        }
    }
}

// The child runs the program named by path, in the folder asked for, with no shell between.
TEST(ChildProcess, StartsTheProgramItselfInTheFolderAskedFor) {
    TempFolder folder;
    // A shell given this text would run "stub" and then "touch injected". Started directly, it is
    // one file name.
    const std::string program = folder / "stub; touch injected";
    {
        // The block closes the stream before the start: the text must be on disk, and Linux
        // refuses to execute a file that is open for writing.
        std::ofstream out(program);
        out << "#!/bin/sh\npwd > \"$1\"\n";
    }
    chmod(program.c_str(), 0755);
    amv::os::ProcessStart start;
    start.program = program;
    start.arguments = {folder / "where"};
    start.workingFolder = folder.Path();
    pid_t child = 0;
    std::string error;
    ASSERT_TRUE(amv::os::StartProcess(start, &child, error)) << error;
    int status = 0;
    // Waiting reaps the child and also makes sure that the stub has finished writing before its
    // output is read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream where(folder / "where");
    std::string line;
    std::getline(where, line);
    EXPECT_EQ(line, folder.Path());
    // The working folder is the temporary one, so an injected touch would have left its file
    // there.
    struct stat info {};
    EXPECT_NE(stat((folder / "injected").c_str(), &info), 0); // nothing ran the name as a command

    // Missing or not executable: false, with the reason.
    for (const std::string& bad : {folder / "missing", folder / "where"}) {
        // "where" exists by now, but the stub's redirection created it without execute permission,
        // which makes it the second kind of failure.
        start.program = bad;
        error.clear();
        EXPECT_FALSE(amv::os::StartProcess(start, nullptr, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(amv::os::GetProgramFolder().empty());
}

} // namespace
