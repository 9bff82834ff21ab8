#pragma once

#include <cstdint>

// The keyboard as the platform object knows it: which virtual keys are down and whether
// Caps Lock and Num Lock are on. The message pump keeps the process-wide one up to date from
// the key events it takes, as the system's own keyboard state follows the thread's messages.
class KeyboardState {
public:
    static constexpr uint32_t kKeyCount = 256;

    // Every key up, Caps Lock off and Num Lock on, as a desktop session starts.
    KeyboardState() { Reset(); }

    void Reset();
    // A fresh press of a lock key flips its toggle; auto-repeats do not. Codes from 256 up
    // are ignored.
    void OnKey(uint32_t virtualKey, bool down, bool repeat);
    bool IsDown(uint32_t virtualKey) const;
    bool IsCapsLockOn() const { return m_capsLock; }
    bool IsNumLockOn() const { return m_numLock; }
    void SetLocks(bool capsLock, bool numLock);

private:
    bool m_down[kKeyCount];
    bool m_capsLock;
    bool m_numLock;
};

KeyboardState& GetKeyboardState();

// The 8-bit character that the key gives on the US layout with that keyboard state, as a
// text field would receive it: letters follow Shift and Caps Lock, digits and punctuation
// Shift, the number pad Num Lock; Ctrl with a letter gives its control code (1 to 26) and
// Ctrl with '[', '\' or ']' 27 to 29; Ctrl with Alt gives nothing (there is no AltGr layer).
// Enter, Tab, Backspace and Escape give 13, 9, 8 and 27. False, with out untouched, when
// the key gives no character, and for codes from 256 up (mouse and pad).
bool TranslateKeyToChar(uint32_t virtualKey, const KeyboardState& state, char& out);
