#pragma once

#include <SDL.h>

#include <cstdint>

// A pad that exists only in SDL, with SDL's standard controller layout (its buttons and axes
// numbered as SDL_GameControllerButton and SDL_GameControllerAxis).
class VirtualPad {
public:
    VirtualPad() {
        m_index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER,
                                            SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        if (m_index >= 0) {
            m_joystick = SDL_JoystickOpen(m_index);
        }
    }
    ~VirtualPad() { Unplug(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool IsReady() const { return m_joystick != nullptr; }
    void SetAxis(SDL_GameControllerAxis axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(m_joystick, axis, value);
    }
    // SDL reads a virtual trigger over the joystick's full range; this sets trigger value t
    // (0 to 32767) exactly.
    void SetTrigger(SDL_GameControllerAxis axis, int32_t t) {
        SetAxis(axis, static_cast<int16_t>(2 * t + 1 - 32768));
    }
    void SetButton(SDL_GameControllerButton button, bool down) {
        SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0);
    }
    void Unplug() {
        if (m_joystick != nullptr) {
            SDL_JoystickClose(m_joystick);
            m_joystick = nullptr;
            SDL_JoystickDetachVirtual(m_index);
        }
    }

private:
    int m_index = -1;
    SDL_Joystick* m_joystick = nullptr;
};
