#pragma once

#include "core/platform/PlatformHandle.h"

#include <cstdint>

namespace amv::os {
class Window;
struct Event;
} // namespace amv::os

// The game's one window. Its window procedure (DispatchWindowEvent) turns the event stream
// into calls on the window event sink.
class WALWindowWin32 {
public:
    WALWindowWin32();
    WALWindowWin32(const WALWindowWin32&) = delete;
    WALWindowWin32& operator=(const WALWindowWin32&) = delete;
    // Frees the cursor and destroys the window.
    virtual ~WALWindowWin32();

    // A client area of width x height, windowed or full screen; a non-empty title becomes the
    // process-wide window title. Failures are reported in a message box and answer false.
    virtual bool Create(int32_t width, int32_t height, bool fullscreen, const char16_t* title);
    // The client area in screen coordinates; any of the outputs may be null.
    virtual void GetClientArea(int32_t* x, int32_t* y, int32_t* width, int32_t* height) const;
    virtual void ClipCursorToScreen();
    // The next mouse move is the echo of this one and is not reported.
    virtual void SetCursorPosition(int32_t x, int32_t y);
    virtual void CenterOnScreen(int32_t screenWidth, int32_t screenHeight);
    // Moves the outer corner, frame included.
    virtual void MoveTo(int32_t x, int32_t y);
    // While set, mouse moves outside the client area are reported as moves.
    virtual void SetMouseCapture(bool capture);
    virtual void SetFullscreen(bool fullscreen, int32_t width, int32_t height);
    // As the system says or, where the video driver keeps no such state (headless drivers),
    // as the window's own events last said.
    virtual bool IsMinimized() const;

    // The handle the owner of message boxes and the game controller are given: the value is
    // amv::os::Window::GetId, 0 before Create.
    PlatformHandle GetHandle() const;
    amv::os::Window& GetOsWindow() { return *m_window; }

private:
    amv::os::Window* m_window;
    bool m_ownsChannel = false;
    bool m_minimized = false;

    friend void DispatchWindowEvent(const amv::os::Event& event);
};

// Constructs and creates the window; null when Create fails.
WALWindowWin32* CreateWALWindow(int32_t width, int32_t height, bool fullscreen,
                                const char16_t* title);

// The process-wide window title; "WALWindow" until a window is created with another.
const char16_t* GetWindowTitle();

// The window procedure: one event of the stream, turned into sink calls. The message pump
// calls it for every event it takes except Quit, which ends the pump.
void DispatchWindowEvent(const amv::os::Event& event);
