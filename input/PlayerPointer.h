#pragma once

#include <cstdint>

class GameWindow;
class IPlayerInputDevice;
struct RALDeviceSettings;

// The window as the pointer sees it: the client area's size (empty while the window is
// minimised), the cursor capture, and the system cursor's place in client coordinates.
class IPointerWindow {
public:
    virtual ~IPointerWindow() = default;
    virtual void GetClientSize(int32_t& width, int32_t& height) const = 0;
    virtual void SetCursorCapture(bool on) = 0;
    virtual void SetCursorInClient(int32_t x, int32_t y) = 0;
};

// The game window behind the pointer.
class GameWindowPointerWindow final : public IPointerWindow {
public:
    explicit GameWindowPointerWindow(GameWindow* window) : m_window(window) {}
    void GetClientSize(int32_t& width, int32_t& height) const override;
    void SetCursorCapture(bool on) override;
    void SetCursorInClient(int32_t x, int32_t y) override;

private:
    GameWindow* m_window;
};

// Turns the window's mouse positions into the device's cursor in render pixels, and while
// captured holds the system cursor in the window's middle and keeps only the motion. The
// capture is counted, so nested users each release their own.
class PlayerPointer {
public:
    // None is owned; the render size is read at every move, so a mode change follows.
    PlayerPointer(IPointerWindow* window, IPlayerInputDevice* device,
                  const RALDeviceSettings* renderSize);
    PlayerPointer(const PlayerPointer&) = delete;
    PlayerPointer& operator=(const PlayerPointer&) = delete;

    // Client coordinates, from the player's sink.
    void OnMouseMove(int32_t x, int32_t y);
    void Update();
    // With a position, a capture starts pinned there; a release with one puts both cursors
    // there. A release without a capture is ignored.
    void SetActive(bool active, bool hasPosition, int32_t x, int32_t y);

    bool IsCaptured() const { return m_captures > 0; }
    int32_t GetCaptureCount() const { return m_captures; }

private:
    IPointerWindow* m_window;
    IPlayerInputDevice* m_device;
    const RALDeviceSettings* m_renderSize;
    int32_t m_storedX = 0;
    int32_t m_storedY = 0;
    bool m_hasStored = false;
    int32_t m_captures = 0;
    bool m_skipNextMove = false;
    bool m_pinned = false;
    int32_t m_motionX = 0;
    int32_t m_motionY = 0;
    bool m_unbalancedReported = false;
};
