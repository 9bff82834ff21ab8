/*
 * Translates mouse moves into the device's cursor and motion. OnMouseMove handles each event: free
 * moves are scaled to render pixels at once, captured ones are added up as offsets from the
 * window's centre. Update then publishes the motion, from cursor differences when free or from
 * that sum when captured. SetActive switches between the two modes, and only the outermost capture
 * and its release have an effect.
 */
#include "input/PlayerPointer.h"

#include "app/GameWindow.h"
#include "core/platform/KRPlatform.h"
#include "input/IPlayerInputDevice.h"
#include "render/ral/RALTypes.h"

void GameWindowPointerWindow::GetClientSize(int32_t& width, int32_t& height) const {
    // Zeroed first, so a missing window gives an empty size, which OnMouseMove treats as
    // minimised.
    width = 0;
    height = 0;
    if (m_window != nullptr) {
        const WindowRectangle rect = m_window->GetClientRect();
        width = rect.width;
        height = rect.height;
    }
}

void GameWindowPointerWindow::SetCursorCapture(bool on) {
    if (m_window != nullptr) {
        m_window->SetCursorCapture(on);
    }
}

void GameWindowPointerWindow::SetCursorInClient(int32_t x, int32_t y) {
    if (m_window != nullptr) {
        m_window->SetCursorInClient(x, y);
    }
}

PlayerPointer::PlayerPointer(IPointerWindow* window, IPlayerInputDevice* device,
                             const RALDeviceSettings* renderSize)
    : m_window(window), m_device(device), m_renderSize(renderSize) {}

void PlayerPointer::OnMouseMove(int32_t x, int32_t y) {
    int32_t width = 0;
    int32_t height = 0;
    m_window->GetClientSize(width, height);
    if (m_captures <= 0) {
        // A minimised window has no client area to scale by; the cursor stays where it was.
        if (width <= 0 || height <= 0) {
            return;
        }
        // Doubles keep the fraction of the scale: x 400 in a client 800 wide, drawn at 1920,
        // becomes 960. Without a render size the cursor goes to 0, 0.
        const double renderWidth = m_renderSize != nullptr ? m_renderSize->backBufferWidth : 0;
        const double renderHeight = m_renderSize != nullptr ? m_renderSize->backBufferHeight : 0;
        m_device->SetCursorPosition(static_cast<int32_t>(x * renderWidth / width),
                                    static_cast<int32_t>(y * renderHeight / height));
        return;
    }
    const int32_t centreX = width / 2;
    const int32_t centreY = height / 2;
    if (m_skipNextMove) {
        // The jump of the capture's first re-centring, not the player's.
        m_skipNextMove = false;
    } else {
        // Offsets add up until Update takes them. With the centre at 400, a move to 410 adds 10,
        // and the cursor is then put back so that the next offset starts from 400 again. A move
        // reported at the centre itself adds 0.
        m_motionX += x - centreX;
        m_motionY += y - centreY;
    }
    m_window->SetCursorInClient(centreX, centreY);
}

void PlayerPointer::Update() {
    // A pinned cursor is written back at every update, and the device's motion is not touched
    // meanwhile.
    if (m_pinned) {
        m_device->SetCursorPosition(m_storedX, m_storedY);
        m_device->SetFlag0(m_hasStored);
        return;
    }
    int32_t x = 0;
    int32_t y = 0;
    m_device->GetCursorPosition(x, y);
    // With no earlier position the current one serves as the start, so the first free update
    // reports no motion.
    if (!m_hasStored) {
        m_storedX = x;
        m_storedY = y;
        m_hasStored = true;
    }
    if (m_captures <= 0) {
        m_device->SetMotion(x - m_storedX, y - m_storedY);
        m_storedX = x;
        m_storedY = y;
        // The platform's cursor service would adjust the position here; on this platform it
        // keeps it as it is.
        m_device->SetCursorPosition(x, y);
        return;
    }
    // The system cursor stands still during a capture, so the device's cursor is carried on by the
    // motion instead.
    m_storedX = x + m_motionX;
    m_storedY = y + m_motionY;
    m_device->SetCursorPosition(m_storedX, m_storedY);
    m_device->SetMotion(m_motionX, m_motionY);
    // Published once, then cleared, or the next update would count it again.
    m_motionX = 0;
    m_motionY = 0;
}

void PlayerPointer::SetActive(bool active, bool hasPosition, int32_t x, int32_t y) {
    if (active) {
        // A nested capture only raises the count, and its position is ignored.
        if (++m_captures != 1) {
            return;
        }
        m_motionX = 0;
        m_motionY = 0;
        m_skipNextMove = true;
        m_window->SetCursorCapture(true);
        if (hasPosition) {
            m_pinned = true;
            m_storedX = x;
            m_storedY = y;
            m_hasStored = true;
        }
        return;
    }
    if (m_captures <= 0) {
        // An unbalanced release would leave the count below zero, and the next capture would
        // never hold the cursor.
        if (!m_unbalancedReported) {
            m_unbalancedReported = true;
            if (KRPlatform* platform = GetPlatform()) {
                platform->DebugString("PlayerPointer: a release without a capture is ignored\n");
            }
        }
        return;
    }
    // Inner releases stop here, so the cursor stays held until the last user lets go.
    if (--m_captures != 0) {
        return;
    }
    m_hasStored = false;
    m_device->GetCursorPosition(m_storedX, m_storedY);
    m_device->SetMotion(0, 0);
    m_window->SetCursorCapture(false);
    if (hasPosition) {
        m_window->SetCursorInClient(x, y);
        m_device->SetCursorPosition(x, y);
        m_storedX = x;
        m_storedY = y;
        m_hasStored = true;
    } else if (m_pinned) {
        m_window->SetCursorInClient(m_storedX, m_storedY);
    }
    m_pinned = false;
}
