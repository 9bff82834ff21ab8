#include "platform/os/Window.h"

#include "platform/os/Display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace amv::os {

namespace {

// Why the last Open found no display, for the player; empty otherwise.
std::string& DisplayFailure() {
    static std::string text;
    return text;
}

bool IsHeadless(const char* driver) {
    return driver != nullptr &&
           (std::string(driver) == "offscreen" || std::string(driver) == "dummy");
}

// SDL passes silently on to a headless driver when the display it is pointed at cannot be
// opened, and the player who named a display would get a game without a window and no word
// why. Only a driver named in SDL_VIDEODRIVER runs headless on purpose. Empty when all is well.
std::string UnopenedDisplays() {
    const char* named = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if ((named != nullptr && named[0] != '\0') || !IsHeadless(SDL_GetCurrentVideoDriver())) {
        return {};
    }
    std::string displays;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            displays +=
                (displays.empty() ? "'" : " nor '") + std::string(value) + "' (" + variable + ")";
        }
    }
    return displays;
}

// Every Open takes one reference on SDL video and every Close gives it back.
bool AcquireVideo() {
    // Closing the last window must not end the game behind its back: the close box arrives as
    // an event and the game decides.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A click that activates the window is also a click, as players expect.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Frames are drawn on the CPU and copied into the window surface: presenting that surface
    // through OpenGL only adds a software GL stack (four times the memory, three times the
    // threads and CPU) for the same frame rate. A player who wants it sets the environment
    // variable SDL_FRAMEBUFFER_ACCELERATION (as SDL names it), which wins over this default.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    DisplayFailure().clear();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    if (const std::string displays = UnopenedDisplays(); !displays.empty()) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        DisplayFailure() = "Cannot open display " + displays +
                           ": the game needs its window there. To run without a window, unset "
                           "DISPLAY or set SDL_VIDEODRIVER=dummy.";
        SDL_SetError("%s", DisplayFailure().c_str());
        return false;
    }
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0) {
        SetDisplayDescription(DisplayDescription{mode.w, mode.h});
    }
    return true;
}

void ReleaseVideo() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

} // namespace

Window::~Window() {
    Close();
}

bool Window::Open(const char* titleUtf8, int32_t width, int32_t height, bool fullscreen) {
    if (m_window != nullptr || width <= 0 || height <= 0) {
        return false;
    }
    if (!AcquireVideo()) {
        return false;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (fullscreen) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    m_window = SDL_CreateWindow(titleUtf8 != nullptr ? titleUtf8 : "", SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (m_window == nullptr) {
        ReleaseVideo();
        return false;
    }
    m_id = SDL_GetWindowID(m_window);
    m_fullscreen = fullscreen;
    // The pointer follows the show/hide counter, as over the window's own class cursor.
    ApplyCursorVisibility();
    SDL_StartTextInput();
    return true;
}

bool Window::HasDrawingSurface() const {
    return m_window != nullptr && SDL_GetWindowSurface(m_window) != nullptr;
}

void Window::Close() {
    if (m_window == nullptr) {
        return;
    }
    if (m_captured) {
        SDL_CaptureMouse(SDL_FALSE);
    }
    SDL_StopTextInput();
    SDL_DestroyWindow(m_window);
    m_window = nullptr;
    m_id = 0;
    m_captured = false;
    m_confined = false;
    m_confinement = WindowRect{};
    ReleaseVideo();
}

void Window::SetTitle(const char* titleUtf8) {
    if (m_window != nullptr) {
        SDL_SetWindowTitle(m_window, titleUtf8 != nullptr ? titleUtf8 : "");
    }
}

void Window::SetStyle(bool fullscreen, int32_t width, int32_t height) {
    if (m_window == nullptr || width <= 0 || height <= 0) {
        return;
    }
    SDL_SetWindowBordered(m_window, fullscreen ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowSize(m_window, width, height);
    SDL_ShowWindow(m_window);
    m_fullscreen = fullscreen;
}

WindowRect Window::GetClientRect() const {
    WindowRect rect;
    if (m_window != nullptr) {
        SDL_GetWindowPosition(m_window, &rect.x, &rect.y);
        SDL_GetWindowSize(m_window, &rect.width, &rect.height);
    }
    return rect;
}

void Window::MoveTo(int32_t x, int32_t y) {
    if (m_window == nullptr) {
        return;
    }
    // SDL places the client area; the frame, where the window manager tells it, lies outside.
    int top = 0;
    int left = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, nullptr, nullptr) != 0) {
        top = 0;
        left = 0;
    }
    SDL_SetWindowPosition(m_window, x + left, y + top);
}

void Window::Show() {
    if (m_window != nullptr) {
        SDL_ShowWindow(m_window);
    }
}

void Window::Raise() {
    if (m_window != nullptr) {
        SDL_RaiseWindow(m_window);
    }
}

bool Window::HasFocus() const {
    return m_window != nullptr && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool Window::IsMinimized() const {
    return m_window != nullptr && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED) != 0;
}

void Window::SetMouseCapture(bool capture) {
    if (m_window == nullptr) {
        return;
    }
    // The request is kept even where the video driver cannot capture (headless drivers): the
    // game's rules follow the request.
    SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE);
    m_captured = capture;
}

void Window::ConfineCursor(const WindowRect* screenRect) {
    if (m_window == nullptr) {
        return;
    }
    if (screenRect == nullptr) {
        SDL_SetWindowMouseRect(m_window, nullptr);
        m_confined = false;
        m_confinement = WindowRect{};
        return;
    }
    m_confined = true;
    m_confinement = *screenRect;
    // SDL confines within the window only: a rectangle that holds the whole client area
    // confines nothing, anything smaller is cut to the client area.
    const WindowRect client = GetClientRect();
    const int32_t left = std::max(screenRect->x, client.x);
    const int32_t top = std::max(screenRect->y, client.y);
    const int32_t right = std::min(screenRect->x + screenRect->width, client.x + client.width);
    const int32_t bottom = std::min(screenRect->y + screenRect->height, client.y + client.height);
    if (left == client.x && top == client.y && right == client.x + client.width &&
        bottom == client.y + client.height) {
        SDL_SetWindowMouseRect(m_window, nullptr);
        return;
    }
    const SDL_Rect local{left - client.x, top - client.y, std::max(0, right - left),
                         std::max(0, bottom - top)};
    SDL_SetWindowMouseRect(m_window, &local);
}

void Window::WarpCursor(int32_t x, int32_t y) {
    if (m_window == nullptr) {
        return;
    }
    if (SDL_WarpMouseGlobal(x, y) != 0) {
        const WindowRect client = GetClientRect();
        SDL_WarpMouseInWindow(m_window, x - client.x, y - client.y);
    }
}

const char* GetLastError() {
    return SDL_GetError();
}

const char* GetDisplayFailure() {
    return DisplayFailure().c_str();
}

const char* GetVideoDriver() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr ? driver : "";
}

} // namespace amv::os
