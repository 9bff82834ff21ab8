#pragma once

// The player's mouse in the booted sample game: real SDL events pushed to the game's window and
// pumped as the game's own frame pumps them.
#include "app/GameWindow.h"
#include "core/math/Vector3.h"
#include "core/platform/KRPlatform.h"
#include "core/platform/WALWindowWin32.h"
#include "input/InputConfiguration.h"
#include "input/PlayerInputDevice.h"
#include "platform/os/Window.h"
#include "render/ral/RALTypes.h"
#include "render/scene/RenderCamera.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

class SampleMouse {
public:
    explicit SampleMouse(InputConfiguration& input)
        : m_input(input), m_window(input.GetWindow()->GetPlatformWindow()->GetOsWindow().GetId()) {}

    // The mouse comes into the window.
    void Enter() { Window(SDL_WINDOWEVENT_ENTER); }

    // The window gets the focus and the mouse again: a busy machine's dummy display may take the
    // focus away between frames, which releases the buttons and leaves the pointer off.
    void Refocus() {
        Window(SDL_WINDOWEVENT_FOCUS_GAINED);
        Window(SDL_WINDOWEVENT_ENTER);
        PlayerInputDevice* device = m_input.GetDevice(0);
        device->SetFocus(true);
        device->SetFlag0(true);
    }

    // The mouse to a back-buffer pixel, as the window reports it.
    void MoveTo(float x, float y) {
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(SDL_GetWindowFromID(m_window), &width, &height);
        const RALDeviceSettings* size = m_input.GetServices().renderSize;
        ASSERT_NE(size, nullptr);
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = m_window;
        event.motion.x = static_cast<int32_t>(std::lround(x * width / size->backBufferWidth));
        event.motion.y = static_cast<int32_t>(std::lround(y * height / size->backBufferHeight));
        Push(event);
    }

    // The wheel turned by notches, positive away from the player.
    void Wheel(float notches) {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.windowID = m_window;
        event.wheel.y = static_cast<int32_t>(notches);
        event.wheel.preciseY = notches;
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        Push(event);
    }

    void Press() { Button(SDL_MOUSEBUTTONDOWN); }
    void Release() { Button(SDL_MOUSEBUTTONUP); }
    bool IsHeld() const { return m_input.GetDevice(0)->IsKeyDown(kInputKeyLeftMouse); }

    // Where a world point shows in the back buffer; false when the camera does not see it.
    static bool ScreenPoint(RenderCamera* camera, const Vector3& point, float& x, float& y) {
        return camera != nullptr && camera->ProjectToScreen(point, x, y);
    }

private:
    static void Push(SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        GetPlatform()->PumpMessages();
    }
    void Window(uint8_t type) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = m_window;
        event.window.event = type;
        Push(event);
    }
    void Button(uint32_t type) {
        SDL_Event event{};
        event.type = type;
        event.button.windowID = m_window;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = 1;
        Push(event);
    }

    InputConfiguration& m_input;
    uint32_t m_window;
};
