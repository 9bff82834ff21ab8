#pragma once

#include <cstdint>

namespace amv::os {

// A physical key in the codes the game's input layer was written for: the Windows
// virtual-key code (US layout) and the set-1 scan code, both 0 for a key without one.
struct KeyCodes {
    uint8_t virtualKey = 0;
    uint8_t scanCode = 0;
};

// From an SDL scancode (a USB usage id). Generic modifier codes as window messages carry
// them: both Ctrl keys are 17, both Shift keys 16, both Alt keys 18.
KeyCodes KeyCodesFromScancode(int32_t scancode);
// The first scancode whose virtual key is the one given; 0 (unknown) when none is.
int32_t ScancodeFromVirtualKey(uint8_t virtualKey);

} // namespace amv::os
