/*
 * Owns the platform window and steers the system cursor over it. Positions and sizes come from
 * GetClientRect, which asks the window afresh on each call, so none are cached here. The capture
 * flag describes the window currently held, so capture has to end before that window is replaced
 * or destroyed. Without a window the cursor calls do nothing.
 */
#include "app/GameWindow.h"

#include "core/platform/KRPlatform.h"
#include "core/platform/Screen.h"
#include "core/platform/WALWindowWin32.h"
#include "platform/os/Window.h"

#include <cstdio>
#include <string>

namespace {

// A line of the game's log. The player must read a failure whether or not the log is on, and
// the log is stderr too: a failure goes there once either way.
void ReportWindowLine(const std::string& line, bool failure) {
    KRPlatform* platform = GetPlatform();
    if (platform != nullptr && platform->AreDebugStringsAllowed()) {
        platform->DebugString((line + "\n").c_str());
    } else if (failure) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    }
}

} // namespace

GameWindow::GameWindow(std::unique_ptr<WALWindowWin32> window) : m_window(std::move(window)) {}

GameWindow::~GameWindow() {
    // Has to happen in this body: m_window is destroyed right after it, and the cursor could then
    // no longer be released through the window.
    SetCursorCapture(false);
}

bool GameWindow::Create(int32_t width, int32_t height, bool fullscreen, const char16_t* title) {
    // The old window goes first: the platform serves one window at a time.
    SetCursorCapture(false);
    // Two steps, because a single reset would run CreateWALWindow before deleting the old window.
    // Capture ended above while there was still a window: with none, SetCursorCapture returns
    // early, the flag would stay true, and a later request to capture on the new window would be
    // ignored.
    m_window.reset();
    m_window.reset(CreateWALWindow(width, height, fullscreen, title));
    if (m_window == nullptr) {
        // The display failure is preferred; the last error stands in when that text is empty.
        const char* display = amv::os::GetDisplayFailure();
        ReportWindowLine(std::string("No game window: ") +
                             (display[0] != '\0' ? display : amv::os::GetLastError()),
                         true);
        return false;
    }
    ReportWindowLine(DescribeVideo(), false);
    return true;
}

std::string GameWindow::DescribeVideo() const {
    if (m_window == nullptr) {
        return "no game window";
    }
    const WindowRectangle rect = GetClientRect();
    return "game window " + std::to_string(rect.width) + "x" + std::to_string(rect.height) +
           " on video driver " + amv::os::GetVideoDriver();
}

WindowRectangle GameWindow::GetClientRect() const {
    WindowRectangle rect;
    if (m_window != nullptr) {
        m_window->GetClientArea(&rect.left, &rect.top, &rect.width, &rect.height);
        // Clears the size alone: left and top stay as reported, so Centre then returns that
        // corner.
        if (m_window->IsMinimized()) {
            rect.width = 0;
            rect.height = 0;
        }
    }
    return rect;
}

WindowPoint GameWindow::Centre() const {
    const WindowRectangle rect = GetClientRect();
    return {static_cast<float>(rect.left) + static_cast<float>(rect.width) * 0.5f,
            static_cast<float>(rect.top) + static_cast<float>(rect.height) * 0.5f};
}

WindowPoint GameWindow::HalfSize() const {
    const WindowRectangle rect = GetClientRect();
    return {static_cast<float>(rect.width) * 0.5f, static_cast<float>(rect.height) * 0.5f};
}

void GameWindow::CentreCursor() {
    if (m_window == nullptr) {
        return;
    }
    const WindowPoint centre = Centre();
    // The cast drops the half pixel of an odd size: left 100 and width 801 give 500.5, so x
    // becomes 500.
    m_window->SetCursorPosition(static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y));
}

void GameWindow::SetCursorInClient(int32_t x, int32_t y) {
    if (m_window == nullptr) {
        return;
    }
    const WindowRectangle rect = GetClientRect();
    m_window->SetCursorPosition(rect.left + x, rect.top + y);
}

void GameWindow::SetCursorCapture(bool on) {
    if (m_window == nullptr || on == m_cursorCaptured) {
        return;
    }
    m_cursorCaptured = on;
    ShowSystemCursor(!on);
    if (on) {
        const WindowRectangle rect = GetClientRect();
        const amv::os::WindowRect client{rect.left, rect.top, rect.width, rect.height};
        m_window->GetOsWindow().ConfineCursor(&client);
    } else {
        m_window->ClipCursorToScreen();
    }
    m_window->SetMouseCapture(on);
}
