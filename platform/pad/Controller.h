#pragma once

#include <cstdint>

namespace amv::pad {

// One game pad, read whole once per poll. Axes use the classic joystick range 0 to 65535 with
// the centre at 32768, so the game's dead-zone figures apply unchanged.
constexpr int32_t kAxisMin = 0;
constexpr int32_t kAxisCentre = 32768;
constexpr int32_t kAxisMax = 65535;

// Buttons in the order the game numbers them (its key codes 267 to 276).
enum class Button : uint32_t {
    A,
    B,
    X,
    Y,
    TopLeft,
    TopRight,
    Back,
    Start,
    LeftStick,
    RightStick,
};
constexpr uint32_t kButtonCount = 10;

// Point of view in hundredths of a degree clockwise from up; kPovCentred when released.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;

struct ControllerState {
    int32_t x = kAxisCentre; // left stick, left to right
    int32_t y = kAxisCentre; // left stick, up to down
    // Both triggers on one axis: the left trigger pushes it above the centre, the right one
    // below, so pressing both reads as the centre.
    int32_t z = kAxisCentre;
    int32_t rx = kAxisCentre; // right stick, left to right
    int32_t ry = kAxisCentre; // right stick, up to down
    uint32_t pov = kPovCentred;
    bool buttons[kButtonCount] = {};
};

// An open pad; opaque.
struct Controller;

// Opens the first attached game controller that can be opened; null when there is none or
// the controller subsystem cannot start. Main thread.
Controller* OpenFirstController();
// Null is accepted.
void CloseController(Controller* controller);

// Reads the pad's current state into out. A pad that was unplugged is looked for again (the
// first controller attached now takes its place); false, with out untouched, when there is
// none to read. While the game has a window and the window lacks the focus the pad keeps
// reporting what it reported last, so the game never acts on input meant for another program.
bool ReadController(Controller* controller, ControllerState& out);

// The longest a single rumble request lasts; a longer one must be renewed before it lapses.
constexpr uint32_t kLongestRumbleMilliseconds = 0xFFFF;

// Runs the pad's low- and high-frequency motors (0 to 65535 each) for the given time, longer
// times cut to the longest; both 0 stop them. False when the pad has no motors or is gone.
bool RumbleController(Controller* controller, uint16_t low, uint16_t high, uint32_t milliseconds);

// The controller's name as the system reports it; "" when it has none.
const char* GetControllerName(const Controller* controller);

// The pad's own axis (-32768 to 32767, triggers 0 to 32767) in the classic range.
int32_t ToClassicAxis(int32_t value);
// Both triggers (0 to 32767 each) as the one combined axis.
int32_t CombineTriggers(int32_t left, int32_t right);
// The point of view that four direction buttons make; opposite directions cancel out.
uint32_t PovFromDirections(bool up, bool down, bool left, bool right);

} // namespace amv::pad
