/*
 * Polls one game pad through SDL and turns its sticks, triggers and direction buttons into classic
 * joystick figures. Opening takes a reference on SDL's controller subsystem and closing gives it
 * back. The handle in between outlives the device: a read drops a lost pad and adopts another, and
 * rumble and the name use the device left there.
 */
#include "platform/pad/Controller.h"

#include <SDL2/SDL.h>

#include <new>

namespace amv::pad {

// A null device means the pad was lost and no replacement has opened yet; the handle itself stays
// valid.
struct Controller {
    SDL_GameController* device = nullptr;
};

namespace {

// The game's button order, mapped onto SDL's layout of the same pad.
constexpr SDL_GameControllerButton kButtonMap[kButtonCount] = {
    SDL_CONTROLLER_BUTTON_A,
    SDL_CONTROLLER_BUTTON_B,
    SDL_CONTROLLER_BUTTON_X,
    SDL_CONTROLLER_BUTTON_Y,
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
    SDL_CONTROLLER_BUTTON_BACK,
    SDL_CONTROLLER_BUTTON_START,
    SDL_CONTROLLER_BUTTON_LEFTSTICK,
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,
};

// Goes in index order and passes over a pad that fails to open, so it does not hide a working one
// after it.
SDL_GameController* OpenFirstDevice() {
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        if (!SDL_IsGameController(index)) {
            continue;
        }
        if (SDL_GameController* device = SDL_GameControllerOpen(index)) {
            return device;
        }
    }
    return nullptr;
}

bool IsPressed(SDL_GameController* device, SDL_GameControllerButton button) {
    return SDL_GameControllerGetButton(device, button) != 0;
}

} // namespace

// Maps -32768 to 0, 0 to 32768 and 32767 to 65535. The limits only act on values beyond an SDL
// axis: -40000 gives 0.
int32_t ToClassicAxis(int32_t value) {
    const int32_t classic = value + kAxisCentre;
    if (classic < kAxisMin) {
        return kAxisMin;
    }
    return classic > kAxisMax ? kAxisMax : classic;
}

// Left 20000 and right 5000 differ by 15000 and give 47768. The right trigger alone, fully
// pressed, gives 1, not 0.
int32_t CombineTriggers(int32_t left, int32_t right) {
    return ToClassicAxis(left - right);
}

uint32_t PovFromDirections(bool up, bool down, bool left, bool right) {
    const int vertical = (down ? 1 : 0) - (up ? 1 : 0);
    const int horizontal = (right ? 1 : 0) - (left ? 1 : 0);
    // Indexed by (vertical + 1) * 3 + horizontal + 1.
    static constexpr uint32_t kPov[9] = {
        31500, 0,           4500,  // up-left, up, up-right
        27000, kPovCentred, 9000,  // left, centre, right
        22500, 18000,       13500, // down-left, down, down-right
    };
    // Up and right make -1 and 1, so index 2 and 4500. Up, down and left make 0 and -1, so index 3
    // and 27000.
    return kPov[(vertical + 1) * 3 + horizontal + 1];
}

Controller* OpenFirstController() {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        return nullptr;
    }
    SDL_GameController* device = OpenFirstDevice();
    if (device == nullptr) {
        // A caller who gets null has nothing to close, so each failure from here on gives the
        // subsystem reference back itself.
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        return nullptr;
    }
    auto* controller = new (std::nothrow) Controller;
    if (controller == nullptr) {
        SDL_GameControllerClose(device);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        return nullptr;
    }
    controller->device = device;
    return controller;
}

void CloseController(Controller* controller) {
    if (controller == nullptr) {
        return;
    }
    // The device is null after an unplug without replacement, but the subsystem reference is still
    // owed. The device goes first, while its subsystem still runs.
    if (controller->device != nullptr) {
        SDL_GameControllerClose(controller->device);
    }
    delete controller;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

bool ReadController(Controller* controller, ControllerState& out) {
    if (controller == nullptr) {
        return false;
    }
    // Also notices pads plugged in or out since the last poll.
    SDL_GameControllerUpdate();
    // The pad is read by polling, so nobody takes its events; left queued they would fill
    // SDL's queue and crowd out the window's.
    SDL_FlushEvents(SDL_JOYAXISMOTION, SDL_CONTROLLERSENSORUPDATE);
    if (controller->device != nullptr && !SDL_GameControllerGetAttached(controller->device)) {
        SDL_GameControllerClose(controller->device);
        controller->device = nullptr;
    }
    // Also true on later polls after a loss, so each poll searches again until a pad opens.
    if (controller->device == nullptr) {
        controller->device = OpenFirstDevice();
        if (controller->device == nullptr) {
            return false;
        }
    }
    SDL_GameController* device = controller->device;
    out.x = ToClassicAxis(SDL_GameControllerGetAxis(device, SDL_CONTROLLER_AXIS_LEFTX));
    out.y = ToClassicAxis(SDL_GameControllerGetAxis(device, SDL_CONTROLLER_AXIS_LEFTY));
    out.rx = ToClassicAxis(SDL_GameControllerGetAxis(device, SDL_CONTROLLER_AXIS_RIGHTX));
    out.ry = ToClassicAxis(SDL_GameControllerGetAxis(device, SDL_CONTROLLER_AXIS_RIGHTY));
    out.z = CombineTriggers(SDL_GameControllerGetAxis(device, SDL_CONTROLLER_AXIS_TRIGGERLEFT),
                            SDL_GameControllerGetAxis(device, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    out.pov = PovFromDirections(IsPressed(device, SDL_CONTROLLER_BUTTON_DPAD_UP),
                                IsPressed(device, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                                IsPressed(device, SDL_CONTROLLER_BUTTON_DPAD_LEFT),
                                IsPressed(device, SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
    // The map is read by position, so its order must match the Button enum.
    for (uint32_t i = 0; i < kButtonCount; ++i) {
        out.buttons[i] = IsPressed(device, kButtonMap[i]);
    }
    return true;
}

// Never looks for a lost pad; only ReadController does that.
bool RumbleController(Controller* controller, uint16_t low, uint16_t high, uint32_t milliseconds) {
    if (controller == nullptr || controller->device == nullptr) {
        return false;
    }
    // A request for 70000 runs for 65535.
    const uint32_t duration =
        milliseconds < kLongestRumbleMilliseconds ? milliseconds : kLongestRumbleMilliseconds;
    return SDL_GameControllerRumble(controller->device, low, high, duration) == 0;
}

const char* GetControllerName(const Controller* controller) {
    if (controller == nullptr || controller->device == nullptr) {
        return "";
    }
    const char* name = SDL_GameControllerName(controller->device);
    return name != nullptr ? name : "";
}

} // namespace amv::pad
