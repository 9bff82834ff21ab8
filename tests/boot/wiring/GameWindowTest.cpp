#include "app/GameWindow.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/WALWindowWin32.h"

#include "PrivateRuntimeFolder.h"
#include "ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A platform window whose client area sits where the test puts it and which records where
// the cursor was sent, in screen coordinates.
class PlacedWindow final : public WALWindowWin32 {
public:
    PlacedWindow(int32_t x, int32_t y, int32_t width, int32_t height, std::vector<int32_t>& moves)
        : m_x(x), m_y(y), m_width(width), m_height(height), m_moves(moves) {}
    void GetClientArea(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const override {
        *x = m_x;
        *y = m_y;
        *width = m_width;
        *height = m_height;
    }
    void SetCursorPosition(int32_t x, int32_t y) override {
        m_moves.push_back(x);
        m_moves.push_back(y);
    }

private:
    int32_t m_x;
    int32_t m_y;
    int32_t m_width;
    int32_t m_height;
    std::vector<int32_t>& m_moves;
};

TEST(GameWindow, CursorHelpersCountFromTheClientAreaOnTheScreen) {
    std::vector<int32_t> moves;
    GameWindow window(std::make_unique<PlacedWindow>(100, 50, 640, 481, moves));
    const WindowRectangle rect = window.GetClientRect();
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.width, 640);
    EXPECT_EQ(rect.height, 481);
    EXPECT_FLOAT_EQ(window.Centre().x, 420.0f);
    EXPECT_FLOAT_EQ(window.Centre().y, 290.5f);
    EXPECT_FLOAT_EQ(window.HalfSize().x, 320.0f);
    EXPECT_FLOAT_EQ(window.HalfSize().y, 240.5f);

    window.CentreCursor();
    window.SetCursorInClient(10, 20);
    window.SetCursorInClient(-5, 0);
    EXPECT_EQ(moves, (std::vector<int32_t>{420, 290, 110, 70, 95, 50}));
}

TEST(GameWindow, WithoutAWindowEverythingIsZeroAndTheCursorStays) {
    GameWindow window;
    EXPECT_EQ(window.GetPlatformWindow(), nullptr);
    const WindowRectangle rect = window.GetClientRect();
    EXPECT_EQ(rect.width, 0);
    EXPECT_EQ(rect.height, 0);
    EXPECT_FLOAT_EQ(window.Centre().x, 0.0f);
    EXPECT_FLOAT_EQ(window.HalfSize().y, 0.0f);
    window.CentreCursor();
    window.SetCursorInClient(3, 4);
}

// Keeps the boxes instead of showing them.
class BoxKeepingPlatform final : public KRPlatform {
public:
    int32_t MessageBox(const char16_t*, const char16_t*, int32_t, int32_t) override {
        ++boxes;
        return kMessageBoxResultOk;
    }
    int32_t boxes = 0;
};

class GameWindowVideo : public ::testing::Test {
protected:
    GameWindowVideo() : m_previous(GetPlatform()) { SetPlatform(&platform); }
    ~GameWindowVideo() override { SetPlatform(m_previous); }

    BoxKeepingPlatform platform;
    // The window's console channel, and a runtime folder Wayland's client accepts.
    const PrivateRuntimeFolder runtime;
    const ScopedEnvironment m_noWayland{"WAYLAND_DISPLAY", nullptr};

private:
    KRPlatform* m_previous;
};

// The log names the driver SDL chose and the size it gave the window.
TEST_F(GameWindowVideo, TheLogNamesTheVideoDriverAndTheWindowSize) {
    const ScopedEnvironment driver("SDL_VIDEODRIVER", "dummy");
    platform.SetDebugStringsAllowed(true);
    GameWindow window;
    ::testing::internal::CaptureStderr();
    const bool created = window.Create(320, 200, false, u"GameWindowTest");
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(created);
    EXPECT_EQ(window.DescribeVideo(), "game window 320x200 on video driver dummy");
    EXPECT_EQ(said, "game window 320x200 on video driver dummy\n");
}

// A display that cannot be opened used to leave the game running without a window and without
// a word: the player now reads which display and what to do, on stderr whether or not the log
// is on (on this platform the log is stderr too, so once).
TEST_F(GameWindowVideo, ADisplayThatCannotBeOpenedIsSaidPlainly) {
    if (access("/tmp/.X11-unix/X99", F_OK) == 0) {
        GTEST_SKIP() << "an X server listens on :99";
    }
    const ScopedEnvironment display("DISPLAY", ":99");
    const ScopedEnvironment driver("SDL_VIDEODRIVER", nullptr);
    const std::string expected =
        "No game window: Cannot open display ':99' (DISPLAY): the game needs its window there. "
        "To run without a window, unset DISPLAY or set SDL_VIDEODRIVER=dummy.\n";
    for (const bool logging : {false, true}) {
        SCOPED_TRACE(logging ? "log on" : "log off");
        platform.SetDebugStringsAllowed(logging);
        GameWindow window;
        ::testing::internal::CaptureStderr();
        const bool created = window.Create(320, 200, false, u"GameWindowTest");
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(created);
        EXPECT_EQ(window.GetPlatformWindow(), nullptr);
        EXPECT_EQ(said, expected);
    }
    EXPECT_EQ(platform.boxes, 2) << "the window's own failure box, each time";
}

} // namespace
