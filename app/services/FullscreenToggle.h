#pragma once

#include "messages/KRUListener.h"

#include <cstdint>

// The window side of a mode switch: the platform window resizes to the mode.
class IFullscreenWindow {
public:
    virtual ~IFullscreenWindow() = default;
    virtual void SetFullscreen(bool fullscreen, int32_t width, int32_t height) = 0;
};

// The device side: the video settings the device was made with, and the render system that
// resets the device into the new mode (true when the device came back).
class IFullscreenDevice {
public:
    virtual ~IFullscreenDevice() = default;
    virtual bool IsWindowed() const = 0;
    virtual void SetWindowed(bool windowed) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual int32_t GetHeight() const = 0;
    virtual bool SetFullScreen(bool fullscreen) = 0;
};

// "ToggleFullscreen" switches between the window and full screen. A device that does not
// come back from the switch cannot draw again: the toggle sends "ExitApp" so the run ends in
// order, and the bootstrap reports the failure.
class FullscreenToggle final : public KRUListener {
public:
    // Neither is owned; null ones make the toggle do nothing.
    FullscreenToggle(KRMessageManager* manager, IFullscreenWindow* window,
                     IFullscreenDevice* device);
    ~FullscreenToggle() override;
    void OnMessage(KRMessage* message) override;
    // False when the device failed a switch; the run is then ending.
    bool Toggle();
    bool HasFailed() const { return m_failed; }

private:
    IFullscreenWindow* m_window;
    IFullscreenDevice* m_device;
    bool m_failed = false;
};
