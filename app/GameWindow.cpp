#include "app/GameWindow.h"

#include "core/platform/WALWindowWin32.h"

GameWindow::GameWindow(std::unique_ptr<WALWindowWin32> window) : m_window(std::move(window)) {}

GameWindow::~GameWindow() = default;

bool GameWindow::Create(int32_t width, int32_t height, bool fullscreen, const char16_t* title) {
    // The old window goes first: the platform serves one window at a time.
    m_window.reset();
    m_window.reset(CreateWALWindow(width, height, fullscreen, title));
    return m_window != nullptr;
}

WindowRectangle GameWindow::GetClientRect() const {
    WindowRectangle rect;
    if (m_window != nullptr) {
        m_window->GetClientArea(&rect.left, &rect.top, &rect.width, &rect.height);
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
    m_window->SetCursorPosition(static_cast<int32_t>(centre.x), static_cast<int32_t>(centre.y));
}

void GameWindow::SetCursorInClient(int32_t x, int32_t y) {
    if (m_window == nullptr) {
        return;
    }
    const WindowRectangle rect = GetClientRect();
    m_window->SetCursorPosition(rect.left + x, rect.top + y);
}
