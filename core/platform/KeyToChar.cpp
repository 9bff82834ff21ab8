/*
 * Turns virtual keys into 8-bit characters for a fixed US layout. KeyboardState gathers key events
 * into down flags and lock toggles, and TranslateKeyToChar combines that state with the key asked
 * for. The translation only reads the state, so an event must go through OnKey before its key is
 * translated, or Shift, Ctrl and the locks are those of the moment before. The process-wide state
 * has no locking of its own.
 */
#include "core/platform/KeyToChar.h"

namespace {

constexpr uint32_t kVkBack = 0x08;
constexpr uint32_t kVkTab = 0x09;
constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkShift = 0x10;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkMenu = 0x12;
constexpr uint32_t kVkCapital = 0x14;
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkSpace = 0x20;
constexpr uint32_t kVkNumpad0 = 0x60;
constexpr uint32_t kVkNumpad9 = 0x69;
constexpr uint32_t kVkMultiply = 0x6A;
constexpr uint32_t kVkAdd = 0x6B;
constexpr uint32_t kVkSubtract = 0x6D;
constexpr uint32_t kVkDecimal = 0x6E;
constexpr uint32_t kVkDivide = 0x6F;
constexpr uint32_t kVkNumLock = 0x90;

// Unshifted and shifted characters of the digit row, '0' first.
constexpr char kDigitShifted[] = ")!@#$%^&*(";

// One key of the punctuation table with its character for each modifier; Ctrl wins over Shift when
// both are held.
struct PunctuationKey {
    uint8_t virtualKey;
    char plain;
    char shifted;
    char control; // 0 when Ctrl with this key gives nothing
};

constexpr PunctuationKey kPunctuation[] = {
    {0xBA, ';', ':', 0},     {0xBB, '=', '+', 0},    {0xBC, ',', '<', 0},  {0xBD, '-', '_', 0},
    {0xBE, '.', '>', 0},     {0xBF, '/', '?', 0},    {0xC0, '`', '~', 0},  {0xDB, '[', '{', 0x1B},
    {0xDC, '\\', '|', 0x1C}, {0xDD, ']', '}', 0x1D}, {0xDE, '\'', '"', 0},
};

} // namespace

void KeyboardState::Reset() {
    for (bool& down : m_down) {
        down = false;
    }
    m_capsLock = false;
    m_numLock = true;
}

void KeyboardState::OnKey(uint32_t virtualKey, bool down, bool repeat) {
    if (virtualKey >= kKeyCount) {
        return;
    }
    // The toggle flips only on the change from up to down. Press, repeat, release of Caps Lock
    // therefore flips it once, and a second down without a release between them does nothing even
    // if it is not marked as a repeat.
    if (down && !repeat && !m_down[virtualKey]) {
        if (virtualKey == kVkCapital) {
            m_capsLock = !m_capsLock;
        } else if (virtualKey == kVkNumLock) {
            m_numLock = !m_numLock;
        }
    }
    // Stored after the test above, which needs the key's previous state.
    m_down[virtualKey] = down;
}

bool KeyboardState::IsDown(uint32_t virtualKey) const {
    return virtualKey < kKeyCount && m_down[virtualKey];
}

void KeyboardState::SetLocks(bool capsLock, bool numLock) {
    // Sets the toggles directly and leaves the down flags alone, so a lock key still held does not
    // flip again until it is released and pressed.
    m_capsLock = capsLock;
    m_numLock = numLock;
}

KeyboardState& GetKeyboardState() {
    static KeyboardState state;
    return state;
}

bool TranslateKeyToChar(uint32_t virtualKey, const KeyboardState& state, char& out) {
    if (virtualKey >= KeyboardState::kKeyCount) {
        return false;
    }
    const bool shift = state.IsDown(kVkShift);
    const bool control = state.IsDown(kVkControl);
    const bool alt = state.IsDown(kVkMenu);
    // Tested before any key is looked at, so the pair silences even Space and Enter. Alt alone
    // changes nothing.
    if (control && alt) {
        return false;
    }
    char result = 0;
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        if (control) {
            // Letters count from 1: Ctrl+C is 67 - 65 + 1 = 3. Shift and Caps Lock play no part.
            result = static_cast<char>(virtualKey - 'A' + 1);
        } else {
            // Shift and Caps Lock cancel each other: with both on, C gives 67 - 65 + 97 = 99, a
            // small 'c'.
            const bool upper = shift != state.IsCapsLockOn();
            result = static_cast<char>(upper ? virtualKey : virtualKey - 'A' + 'a');
        }
    } else if (virtualKey >= '0' && virtualKey <= '9') {
        if (control) {
            return false;
        }
        // The digit is the index into the shifted row: Shift+2 takes entry 2, '@'. Without Shift
        // the key code is already the character.
        result = shift ? kDigitShifted[virtualKey - '0'] : static_cast<char>(virtualKey);
    } else if (virtualKey >= kVkNumpad0 && virtualKey <= kVkNumpad9) {
        // Without Num Lock these keys move the caret and give no character.
        if (control || !state.IsNumLockOn()) {
            return false;
        }
        result = static_cast<char>('0' + (virtualKey - kVkNumpad0));
    } else {
        switch (virtualKey) {
        case kVkSpace:
            result = ' ';
            break;
        case kVkReturn:
            // Ctrl+Enter gives a line feed, 10, in place of the carriage return.
            result = control ? '\n' : '\r';
            break;
        case kVkTab:
            if (control) {
                return false;
            }
            result = '\t';
            break;
        case kVkBack:
            result = control ? 0x7F : '\b';
            break;
        case kVkEscape:
            result = 0x1B;
            break;
        case kVkMultiply:
            // The pad's operator keys do not depend on Num Lock, unlike its digits and decimal
            // point.
            result = '*';
            break;
        case kVkAdd:
            result = '+';
            break;
        case kVkSubtract:
            result = '-';
            break;
        case kVkDecimal:
            if (!state.IsNumLockOn()) {
                return false;
            }
            result = '.';
            break;
        case kVkDivide:
            result = '/';
            break;
        default:
            for (const PunctuationKey& key : kPunctuation) {
                if (key.virtualKey == virtualKey) {
                    // A 0 from the control column falls through to the check below, so Ctrl+;
                    // gives no character while Ctrl+[ gives 27.
                    result = control ? key.control : (shift ? key.shifted : key.plain);
                    break;
                }
            }
            break;
        }
    }
    // Catches keys without a table entry as well as combinations that give nothing; 0 is never
    // handed out as a character.
    if (result == 0) {
        return false;
    }
    out = result;
    return true;
}
