/*
 * Checks how GameWindow turns a client area placed somewhere on the screen into centre, half size
 * and cursor positions. A fake platform window reports a fixed rectangle and records cursor moves
 * in a list owned by the test. The second test covers a GameWindow with no platform window behind
 * it.
 */
#include "app/GameWindow.h"
#include "core/platform/WALWindowWin32.h"

#include <gtest/gtest.h>

#include <memory>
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
        // Moves are stored flat, x then y, so two entries make one move.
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
    // The offset of 100, 50 separates screen from client coordinates, and the odd height of 481
    // exposes rounding. The window owns the fake, while the list stays with the test.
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
    // Centring goes to 50 + 240.5 = 290.5, cut to 290. Client point 10, 20 becomes 110, 70, and -5
    // becomes 95, so positions outside the client area are not clamped.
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
    // With no window to move the cursor in, both calls simply have to return.
    window.CentreCursor();
    window.SetCursorInClient(3, 4);
}

} // namespace
