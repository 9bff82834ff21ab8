#pragma once

#include <cstdint>

struct SDL_Window;

namespace amv::os {

struct WindowRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The game's one window over SDL: windowed (caption, no resizing) or borderless full screen,
// with the cursor confinement and mouse capture the game asks for. Needs SDL video: a
// display, or SDL's "dummy" or "offscreen" driver when headless. Main thread only.
class Window {
public:
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    // Opens the window with a client area of width x height; false when SDL video or the
    // window cannot be made (SDL's reason in GetLastError), or when DISPLAY or
    // WAYLAND_DISPLAY names a display that cannot be opened and no SDL_VIDEODRIVER asks for
    // another driver (GetDisplayFailure says so).
    bool Open(const char* titleUtf8, int32_t width, int32_t height, bool fullscreen);
    void Close();
    bool IsOpen() const { return m_window != nullptr; }
    // Whether the window has the pixel surface frames are presented into.
    bool HasDrawingSurface() const;

    // The id events carry (Event::window); 0 while closed.
    uint32_t GetId() const { return m_id; }
    SDL_Window* GetSdlWindow() const { return m_window; }

    void SetTitle(const char* titleUtf8);
    // Switches style and client size; the window stays visible.
    void SetStyle(bool fullscreen, int32_t width, int32_t height);
    bool IsFullscreen() const { return m_fullscreen; }

    // The client area in screen coordinates.
    WindowRect GetClientRect() const;
    // Moves the outer top-left corner (frame included) to (x, y).
    void MoveTo(int32_t x, int32_t y);

    void Show();
    void Raise();
    bool HasFocus() const;
    bool IsMinimized() const;

    // Capture keeps mouse motion coming while the cursor is outside the window.
    void SetMouseCapture(bool capture);
    bool HasMouseCapture() const { return m_captured; }

    // Keeps the cursor inside a screen rectangle; null frees it.
    void ConfineCursor(const WindowRect* screenRect);
    bool IsCursorConfined() const { return m_confined; }
    WindowRect GetCursorConfinement() const { return m_confinement; }

    // Moves the cursor to a screen position.
    void WarpCursor(int32_t x, int32_t y);

private:
    SDL_Window* m_window = nullptr;
    uint32_t m_id = 0;
    bool m_fullscreen = false;
    bool m_captured = false;
    bool m_confined = false;
    WindowRect m_confinement;
};

// SDL's last error text, for reports.
const char* GetLastError();
// Why the last Open found no display to open its window on, as the player reads it; empty
// when it found one.
const char* GetDisplayFailure();
// The video driver SDL runs on ("x11", "wayland", "offscreen", "dummy" ...); empty while no
// window is open.
const char* GetVideoDriver();

} // namespace amv::os
