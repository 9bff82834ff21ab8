#pragma once

#include <cstdint>
#include <memory>
#include <string>

class WALWindowWin32;

// A point of the game window in screen pixels (fractions where a size is halved).
struct WindowPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// The client area of the game window in screen coordinates.
struct WindowRectangle {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The game's window as the game definition makes it: the platform window it owns, and the
// cursor helpers the input side uses to hold the cursor in the window.
class GameWindow {
public:
    GameWindow() = default;
    // Takes over a platform window made elsewhere (null leaves the game window empty).
    explicit GameWindow(std::unique_ptr<WALWindowWin32> window);
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    // Replaces any window held before; false, holding none, when no window could be made. The
    // game's log hears the video driver and the size SDL gave the window, or why there is no
    // window; that reason goes to stderr also when the log is off.
    bool Create(int32_t width, int32_t height, bool fullscreen, const char16_t* title);
    // All zero without a window; the size is zero while the window is minimised, which has
    // no client area to speak of.
    WindowRectangle GetClientRect() const;
    // The middle of the client area, on the screen.
    WindowPoint Centre() const;
    WindowPoint HalfSize() const;
    // "game window <width>x<height> on video driver <name>", as SDL gave them.
    std::string DescribeVideo() const;
    void CentreCursor();
    // x and y count from the client area's top-left corner.
    void SetCursorInClient(int32_t x, int32_t y);
    // While on, the system cursor is hidden and kept inside the client area, and the window
    // keeps the mouse; switching to the state it is in does nothing.
    void SetCursorCapture(bool on);
    bool IsCursorCaptured() const { return m_cursorCaptured; }

    WALWindowWin32* GetPlatformWindow() const { return m_window.get(); }

private:
    std::unique_ptr<WALWindowWin32> m_window;
    bool m_cursorCaptured = false;
};
