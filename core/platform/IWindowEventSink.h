#pragma once

#include <cstdint>

class InputMethodMessage;

// Receives the game window's input: keys as virtual-key codes 0 to 255, mouse buttons as 256
// (left), 257 (middle) and 258 (right), the pad's trigger halves as 263 and 265 and its
// buttons as 267 to 276. The input layer installs its device here; until then the built-in
// sink drops everything.
class IWindowEventSink {
public:
    virtual ~IWindowEventSink() = default;

    virtual void OnKey(uint32_t code, bool down, uint32_t scanCode) = 0;
    virtual void OnButtonValue(uint32_t code, float value, uint32_t reserved) = 0;
    virtual void OnDoubleClick(uint32_t code) = 0;
    virtual void OnStick(uint32_t stick, float x, float y) = 0;
    virtual void OnMouseMove(int32_t x, int32_t y) = 0;
    virtual void OnFocusLost(uint32_t reserved) = 0;
    virtual void OnFocusGained(uint32_t reserved) = 0;
    virtual void OnDeactivate(bool minimized) = 0;
    virtual void OnActivate() = 0;
    virtual void OnMouseLeave() = 0;
    virtual void OnMouseEnter() = 0;
    virtual void OnChar(uint32_t code) = 0;
    // The sink owns the record from here on.
    virtual void OnInputMethodMessage(InputMethodMessage* message) = 0;
    virtual void OnToggleFullscreen() = 0;
    // The wheel turned by notches (positive away from the player); sinks that zoom nothing
    // drop it.
    virtual void OnWheel(float /*notches*/) {}
};

// The sink the window and the game controller report to; never null.
IWindowEventSink* GetWindowEventSink();
// Null installs the built-in sink again.
void SetWindowEventSink(IWindowEventSink* sink);
void ResetWindowEventSink();
