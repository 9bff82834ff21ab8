#include "platform/os/Window.h"
#include "platform/os/CopyDataChannel.h"
#include "platform/os/Display.h"
#include "platform/os/Events.h"

#include "ScopedEnvironment.h"
#include "TempFolder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
    void TearDown() override { amv::os::ClearEvents(); }
};

TEST_F(WindowTest, OpensWithTheClientSizeAndMovesAndConfines) {
    amv::os::Window window;
    ASSERT_TRUE(window.Open("WindowTest", 320, 200, false)) << amv::os::GetLastError();
    EXPECT_NE(window.GetId(), 0u);
    EXPECT_TRUE(window.HasDrawingSurface());
    EXPECT_FALSE(window.Open("again", 320, 200, false));

    window.MoveTo(40, 30);
    const amv::os::WindowRect client = window.GetClientRect();
    EXPECT_EQ(client.x, 40); // the dummy driver draws no frame
    EXPECT_EQ(client.y, 30);
    EXPECT_EQ(client.width, 320);
    EXPECT_EQ(client.height, 200);

    const amv::os::WindowRect area{0, 0, 100, 100};
    window.ConfineCursor(&area);
    EXPECT_TRUE(window.IsCursorConfined());
    EXPECT_EQ(window.GetCursorConfinement().width, 100);
    window.ConfineCursor(nullptr);
    EXPECT_FALSE(window.IsCursorConfined());

    window.SetMouseCapture(true);
    EXPECT_TRUE(window.HasMouseCapture());
    window.Close();
    EXPECT_FALSE(window.IsOpen());
    EXPECT_FALSE(window.HasDrawingSurface());
    EXPECT_FALSE(window.HasMouseCapture());
}

TEST_F(WindowTest, ThePointerFollowsTheShowCounter) {
    amv::os::Window window;
    ASSERT_TRUE(window.Open("WindowTest", 320, 200, false)) << amv::os::GetLastError();
    const int32_t start = amv::os::GetCursorCounter();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE, amv::os::IsCursorVisible());

    const bool wasVisible = amv::os::IsCursorVisible();
    // Counted: as many shows as hides before it changes back.
    while (amv::os::IsCursorVisible()) {
        amv::os::ShowCursor(false);
    }
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    amv::os::ShowCursor(false);
    amv::os::ShowCursor(true);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    while (amv::os::GetCursorCounter() < start) {
        amv::os::ShowCursor(true);
    }
    EXPECT_EQ(amv::os::IsCursorVisible(), wasVisible);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE, wasVisible);
}

// SDL's quit (its own handler of SIGTERM and SIGINT, or the session ending) asks the program to
// end; only the close box is a window's close.
TEST_F(WindowTest, SdlsQuitIsTheProgramsQuitAndTheCloseBoxTheWindows) {
    amv::os::Window window;
    ASSERT_TRUE(window.Open("WindowTest", 320, 200, false)) << amv::os::GetLastError();
    amv::os::ClearEvents();
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = window.GetId();
    ASSERT_EQ(SDL_PushEvent(&close), 1);

    amv::os::Event event;
    ASSERT_TRUE(amv::os::NextEvent(event));
    EXPECT_EQ(event.type, amv::os::EventType::Quit);
    EXPECT_EQ(event.window, 0u);
    EXPECT_EQ(event.exitCode, 0);
    ASSERT_TRUE(amv::os::NextEvent(event));
    EXPECT_EQ(event.type, amv::os::EventType::Close);
    EXPECT_EQ(event.window, window.GetId());
    EXPECT_FALSE(amv::os::NextEvent(event));
}

TEST_F(WindowTest, RefusesEmptySizes) {
    amv::os::Window window;
    EXPECT_FALSE(window.Open("WindowTest", 0, 200, false));
    EXPECT_FALSE(window.IsOpen());
}

// The frame is copied into the window surface on the CPU; presenting that surface through
// OpenGL would load a software GL stack for nothing. (On a real screen the surface then comes
// without a renderer; the dummy driver never makes one, so here the hint is what is checked.)
TEST_F(WindowTest, TheSurfaceIsPresentedWithoutOpenGlUnlessThePlayerAsks) {
    struct Case {
        const char* asked; // SDL_FRAMEBUFFER_ACCELERATION, null when unset
        const char* hint;
    };
    for (const Case& c : {Case{nullptr, "0"}, Case{"1", "1"}, Case{"opengl", "opengl"}}) {
        SCOPED_TRACE(c.asked != nullptr ? c.asked : "unset");
        ScopedEnvironment asked("SDL_FRAMEBUFFER_ACCELERATION", c.asked);
        amv::os::Window window;
        ASSERT_TRUE(window.Open("WindowTest", 320, 200, false)) << amv::os::GetLastError();
        ASSERT_TRUE(window.HasDrawingSurface());
        EXPECT_STREQ(SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION), c.hint);
        if (c.asked == nullptr) {
            EXPECT_EQ(SDL_GetRenderer(window.GetSdlWindow()), nullptr);
        }
    }
}

// SDL used to pass silently on to a headless driver when the display named in DISPLAY could
// not be opened: the game ran without a window and said nothing. A display that cannot be
// opened now refuses the window with a reason the player can act on; a driver named in
// SDL_VIDEODRIVER, or no display named at all, still runs headless.
TEST_F(WindowTest, ADisplayThatCannotBeOpenedRefusesTheWindowAndSaysWhich) {
    if (access("/tmp/.X11-unix/X99", F_OK) == 0) {
        GTEST_SKIP() << "an X server listens on :99";
    }
    const TempFolder runtime;
    const ScopedEnvironment quietWayland("XDG_RUNTIME_DIR", runtime.Path().c_str());
    const ScopedEnvironment noWayland("WAYLAND_DISPLAY", nullptr);
    struct Case {
        const char* display;
        const char* driver;
        bool opens;
    };
    for (const Case& c :
         {Case{":99", nullptr, false}, Case{":99", "dummy", true}, Case{nullptr, nullptr, true}}) {
        SCOPED_TRACE(std::string(c.display != nullptr ? c.display : "no display") + ", " +
                     (c.driver != nullptr ? c.driver : "no driver"));
        const ScopedEnvironment display("DISPLAY", c.display);
        const ScopedEnvironment driver("SDL_VIDEODRIVER", c.driver);
        amv::os::Window window;
        EXPECT_EQ(window.Open("WindowTest", 320, 200, false), c.opens);
        EXPECT_EQ(window.IsOpen(), c.opens);
        if (c.opens) {
            EXPECT_STREQ(amv::os::GetDisplayFailure(), "");
            EXPECT_STRNE(amv::os::GetVideoDriver(), "");
            if (c.driver != nullptr) {
                EXPECT_STREQ(amv::os::GetVideoDriver(), c.driver);
            }
            continue;
        }
        EXPECT_STREQ(amv::os::GetDisplayFailure(),
                     "Cannot open display ':99' (DISPLAY): the game needs its window there. To "
                     "run without a window, unset DISPLAY or set SDL_VIDEODRIVER=dummy.");
        EXPECT_STREQ(amv::os::GetLastError(), amv::os::GetDisplayFailure());
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "video is given back";
    }
}

// The channel's socket goes into a runtime folder of the test's own.
class CopyDataChannelTest : public ::testing::Test {
protected:
    void TearDown() override {
        amv::os::CloseCopyDataChannel();
        amv::os::ClearEvents();
    }

    int Connect() {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, amv::os::GetCopyDataChannelPath(),
                     sizeof(address.sun_path) - 1);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        return fd;
    }

    const TempFolder m_folder;
    const ScopedEnvironment m_runtime{"XDG_RUNTIME_DIR", m_folder.Path().c_str()};
};

TEST_F(CopyDataChannelTest, NamesAreKeptInsideTheRuntimeFolder) {
    ASSERT_TRUE(amv::os::OpenCopyDataChannel("Game Title/../x"));
    EXPECT_EQ(std::string(amv::os::GetCopyDataChannelPath()), m_folder / "Game_Title_.._x.console");
    amv::os::CloseCopyDataChannel();
    EXPECT_FALSE(amv::os::OpenCopyDataChannel(""));
    EXPECT_FALSE(amv::os::OpenCopyDataChannel(".hidden"));
}

TEST_F(CopyDataChannelTest, ReplacesASocketLeftByAnEndedGame) {
    ASSERT_TRUE(amv::os::OpenCopyDataChannel("Game"));
    const std::string path = amv::os::GetCopyDataChannelPath();
    // Leave the file behind as a crash would: a socket nobody listens on.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    amv::os::CloseCopyDataChannel();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(stale);
    EXPECT_TRUE(amv::os::OpenCopyDataChannel("Game"));
}

TEST_F(CopyDataChannelTest, RequestsArriveInPiecesAndAreCutAtTheCapacity) {
    ASSERT_TRUE(amv::os::OpenCopyDataChannel("Game"));
    const int fd = Connect();
    const uint8_t header[4] = {0x00, 0x10, 0x00, 0x00}; // 4096 bytes declared
    ASSERT_EQ(send(fd, header, 3, 0), 3);
    amv::os::Event event;
    EXPECT_FALSE(amv::os::NextEvent(event)); // half a header: nothing yet, nothing blocks
    ASSERT_EQ(send(fd, header + 3, 1, 0), 1);
    std::string body(4096, 'q');
    ASSERT_EQ(send(fd, body.data(), body.size(), 0), static_cast<ssize_t>(body.size()));

    ASSERT_TRUE(amv::os::NextEvent(event));
    ASSERT_EQ(event.type, amv::os::EventType::CopyData);
    amv::os::CopyDataRequest request;
    ASSERT_TRUE(amv::os::TakeCopyDataRequest(event.copyData, request));
    EXPECT_EQ(request.length, amv::os::kCopyDataRequestCapacity);
    EXPECT_TRUE(amv::os::SendCopyDataReply(event.copyData, "ok", 2));
    EXPECT_FALSE(amv::os::TakeCopyDataRequest(event.copyData, request)); // answered and closed

    uint8_t reply[8] = {};
    EXPECT_EQ(recv(fd, reply, sizeof(reply), MSG_WAITALL), 6);
    EXPECT_EQ(reply[0], 2);
    EXPECT_EQ(std::memcmp(reply + 4, "ok", 2), 0);
    close(fd);
}

} // namespace
