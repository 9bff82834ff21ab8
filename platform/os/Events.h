#pragma once

#include <cstdint>

namespace amv::os {

// The window's event stream, in our own terms: what the game's window procedure needs and
// nothing more. Events come from SDL (when video is up) and from PushEvent, in one queue.
enum class EventType : uint8_t {
    Quit,             // PostQuit, a quit signal SDL took, or the session ending; ends the pump
    Close,            // the close box or the window manager asked the window to close
    KeyDown,          // key: also every auto-repeat
    KeyUp,            // key
    Char,             // character: one UTF-16 unit
    TextEditing,      // editing: the input method's composition; empty text ends it
    MouseMove,        // mouse: client position, may lie outside while the mouse is captured
    MouseDown,        // mouse: button
    MouseUp,          // mouse: button
    MouseDoubleClick, // mouse: button; takes the place of the second press of a double click
    MouseEnter,
    MouseLeave, // mouse.leftDown tells whether the left button was held
    FocusGained,
    FocusLost,
    AppActivated,
    AppDeactivated, // minimized tells whether the window is minimised
    Minimized,
    Restored,
    CopyData,   // copyData: a request waiting on the console channel
    MouseWheel, // mouse.wheel: notches turned, positive away from the player
};

enum class MouseButton : uint8_t { Left, Middle, Right };

struct KeyEventData {
    uint8_t virtualKey = 0; // Windows virtual-key code, 0 when the key has none
    uint8_t scanCode = 0;   // set-1 scan code
    bool alt = false;       // a system key, in Windows terms
    bool repeat = false;
};

struct MouseEventData {
    int32_t x = 0;
    int32_t y = 0;
    MouseButton button = MouseButton::Left;
    bool leftDown = false;
    float wheel = 0.0f;
};

inline constexpr uint32_t kEditingTextCapacity = 32;

struct TextEditingData {
    char16_t text[kEditingTextCapacity + 1] = {};
    int32_t cursor = 0;
    int32_t selectionLength = 0;
};

struct Event {
    EventType type = EventType::Quit;
    uint32_t window = 0; // Window::GetId of the window it belongs to, 0 for none
    KeyEventData key;
    MouseEventData mouse;
    TextEditingData editing;
    char16_t character = 0;
    bool minimized = false;
    int32_t exitCode = 0;
    uint32_t copyData = 0; // connection id for TakeCopyDataRequest
};

// True when an event waits; pumps SDL first. Never blocks.
bool HasEvent();
// Takes the oldest event; false when none waits.
bool NextEvent(Event& out);
// Appends to the stream: the headless way in, and how PostQuit arrives.
void PushEvent(const Event& event);
void PostQuit(int32_t exitCode);
// Drops everything queued, SDL's events included.
void ClearEvents();

} // namespace amv::os
