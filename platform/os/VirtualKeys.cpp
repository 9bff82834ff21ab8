/*
 * Translates SDL scancodes to virtual-key and scan codes, and virtual keys back to scancodes, from
 * a single list of rows. The compiler turns the list into two constant arrays, so a lookup is one
 * array read, with no search and no set-up call. Where several keys share a virtual-key code, the
 * order of the rows decides which one the reverse lookup gives. Both directions answer 0 for a
 * code without a row.
 */
#include "platform/os/VirtualKeys.h"

#include <SDL_scancode.h>

#include <array>

namespace amv::os {

namespace {

// One key in all three numberings. A scancode has one row, but the other codes may repeat: both
// Enter keys are 13 with 0x1C, while slash and keypad divide share 0x35 under different virtual
// keys.
struct KeyRow {
    SDL_Scancode scancode;
    uint8_t virtualKey;
    uint8_t scanCode;
};

// The main block in US order, then navigation, keypad and media keys. Keypad digits carry
// the Num Lock codes; extended keys carry the second byte of their set-1 sequence, as the
// key messages report them.
constexpr KeyRow kKeyRows[] = {
    {SDL_SCANCODE_A, 'A', 0x1E},
    {SDL_SCANCODE_B, 'B', 0x30},
    {SDL_SCANCODE_C, 'C', 0x2E},
    {SDL_SCANCODE_D, 'D', 0x20},
    {SDL_SCANCODE_E, 'E', 0x12},
    {SDL_SCANCODE_F, 'F', 0x21},
    {SDL_SCANCODE_G, 'G', 0x22},
    {SDL_SCANCODE_H, 'H', 0x23},
    {SDL_SCANCODE_I, 'I', 0x17},
    {SDL_SCANCODE_J, 'J', 0x24},
    {SDL_SCANCODE_K, 'K', 0x25},
    {SDL_SCANCODE_L, 'L', 0x26},
    {SDL_SCANCODE_M, 'M', 0x32},
    {SDL_SCANCODE_N, 'N', 0x31},
    {SDL_SCANCODE_O, 'O', 0x18},
    {SDL_SCANCODE_P, 'P', 0x19},
    {SDL_SCANCODE_Q, 'Q', 0x10},
    {SDL_SCANCODE_R, 'R', 0x13},
    {SDL_SCANCODE_S, 'S', 0x1F},
    {SDL_SCANCODE_T, 'T', 0x14},
    {SDL_SCANCODE_U, 'U', 0x16},
    {SDL_SCANCODE_V, 'V', 0x2F},
    {SDL_SCANCODE_W, 'W', 0x11},
    {SDL_SCANCODE_X, 'X', 0x2D},
    {SDL_SCANCODE_Y, 'Y', 0x15},
    {SDL_SCANCODE_Z, 'Z', 0x2C},
    {SDL_SCANCODE_1, '1', 0x02},
    {SDL_SCANCODE_2, '2', 0x03},
    {SDL_SCANCODE_3, '3', 0x04},
    {SDL_SCANCODE_4, '4', 0x05},
    {SDL_SCANCODE_5, '5', 0x06},
    {SDL_SCANCODE_6, '6', 0x07},
    {SDL_SCANCODE_7, '7', 0x08},
    {SDL_SCANCODE_8, '8', 0x09},
    {SDL_SCANCODE_9, '9', 0x0A},
    {SDL_SCANCODE_0, '0', 0x0B},
    {SDL_SCANCODE_RETURN, 13, 0x1C},
    {SDL_SCANCODE_ESCAPE, 27, 0x01},
    {SDL_SCANCODE_BACKSPACE, 8, 0x0E},
    {SDL_SCANCODE_TAB, 9, 0x0F},
    {SDL_SCANCODE_SPACE, 32, 0x39},
    {SDL_SCANCODE_MINUS, 189, 0x0C},
    {SDL_SCANCODE_EQUALS, 187, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, 219, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 221, 0x1B},
    {SDL_SCANCODE_BACKSLASH, 220, 0x2B},
    {SDL_SCANCODE_NONUSHASH, 220, 0x2B},
    {SDL_SCANCODE_SEMICOLON, 186, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 222, 0x28},
    {SDL_SCANCODE_GRAVE, 192, 0x29},
    {SDL_SCANCODE_COMMA, 188, 0x33},
    {SDL_SCANCODE_PERIOD, 190, 0x34},
    {SDL_SCANCODE_SLASH, 191, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, 226, 0x56},
    {SDL_SCANCODE_CAPSLOCK, 20, 0x3A},
    {SDL_SCANCODE_F1, 112, 0x3B},
    {SDL_SCANCODE_F2, 113, 0x3C},
    {SDL_SCANCODE_F3, 114, 0x3D},
    {SDL_SCANCODE_F4, 115, 0x3E},
    {SDL_SCANCODE_F5, 116, 0x3F},
    {SDL_SCANCODE_F6, 117, 0x40},
    {SDL_SCANCODE_F7, 118, 0x41},
    {SDL_SCANCODE_F8, 119, 0x42},
    {SDL_SCANCODE_F9, 120, 0x43},
    {SDL_SCANCODE_F10, 121, 0x44},
    {SDL_SCANCODE_F11, 122, 0x57},
    {SDL_SCANCODE_F12, 123, 0x58},
    {SDL_SCANCODE_F13, 124, 0x64},
    {SDL_SCANCODE_F14, 125, 0x65},
    {SDL_SCANCODE_F15, 126, 0x66},
    {SDL_SCANCODE_F16, 127, 0x67},
    {SDL_SCANCODE_F17, 128, 0x68},
    {SDL_SCANCODE_F18, 129, 0x69},
    {SDL_SCANCODE_F19, 130, 0x6A},
    {SDL_SCANCODE_F20, 131, 0x6B},
    {SDL_SCANCODE_F21, 132, 0x6C},
    {SDL_SCANCODE_F22, 133, 0x6D},
    {SDL_SCANCODE_F23, 134, 0x6E},
    {SDL_SCANCODE_F24, 135, 0x76},
    {SDL_SCANCODE_PRINTSCREEN, 44, 0x37},
    {SDL_SCANCODE_SCROLLLOCK, 145, 0x46},
    {SDL_SCANCODE_PAUSE, 19, 0x45},
    {SDL_SCANCODE_INSERT, 45, 0x52},
    {SDL_SCANCODE_HOME, 36, 0x47},
    {SDL_SCANCODE_PAGEUP, 33, 0x49},
    {SDL_SCANCODE_DELETE, 46, 0x53},
    {SDL_SCANCODE_END, 35, 0x4F},
    {SDL_SCANCODE_PAGEDOWN, 34, 0x51},
    {SDL_SCANCODE_RIGHT, 39, 0x4D},
    {SDL_SCANCODE_LEFT, 37, 0x4B},
    {SDL_SCANCODE_DOWN, 40, 0x50},
    {SDL_SCANCODE_UP, 38, 0x48},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144, 0x45},
    {SDL_SCANCODE_KP_DIVIDE, 111, 0x35},
    {SDL_SCANCODE_KP_MULTIPLY, 106, 0x37},
    {SDL_SCANCODE_KP_MINUS, 109, 0x4A},
    {SDL_SCANCODE_KP_PLUS, 107, 0x4E},
    {SDL_SCANCODE_KP_ENTER, 13, 0x1C},
    {SDL_SCANCODE_KP_0, 96, 0x52},
    {SDL_SCANCODE_KP_1, 97, 0x4F},
    {SDL_SCANCODE_KP_2, 98, 0x50},
    {SDL_SCANCODE_KP_3, 99, 0x51},
    {SDL_SCANCODE_KP_4, 100, 0x4B},
    {SDL_SCANCODE_KP_5, 101, 0x4C},
    {SDL_SCANCODE_KP_6, 102, 0x4D},
    {SDL_SCANCODE_KP_7, 103, 0x47},
    {SDL_SCANCODE_KP_8, 104, 0x48},
    {SDL_SCANCODE_KP_9, 105, 0x49},
    {SDL_SCANCODE_KP_PERIOD, 110, 0x53},
    {SDL_SCANCODE_APPLICATION, 93, 0x5D},
    {SDL_SCANCODE_LCTRL, 17, 0x1D},
    {SDL_SCANCODE_LSHIFT, 16, 0x2A},
    {SDL_SCANCODE_LALT, 18, 0x38},
    {SDL_SCANCODE_LGUI, 91, 0x5B},
    {SDL_SCANCODE_RCTRL, 17, 0x1D},
    {SDL_SCANCODE_RSHIFT, 16, 0x36},
    {SDL_SCANCODE_RALT, 18, 0x38},
    {SDL_SCANCODE_RGUI, 92, 0x5C},
    {SDL_SCANCODE_MUTE, 173, 0x20},
    {SDL_SCANCODE_VOLUMEDOWN, 174, 0x2E},
    {SDL_SCANCODE_VOLUMEUP, 175, 0x30},
    {SDL_SCANCODE_AUDIONEXT, 176, 0x19},
    {SDL_SCANCODE_AUDIOPREV, 177, 0x10},
    {SDL_SCANCODE_AUDIOSTOP, 178, 0x24},
    {SDL_SCANCODE_AUDIOPLAY, 179, 0x22},
    {SDL_SCANCODE_AUDIOMUTE, 173, 0x20},
};

// The braces zero both arrays, so an entry that no row fills already reads as "no such key".
struct KeyTable {
    std::array<KeyCodes, SDL_NUM_SCANCODES> byScancode{};
    std::array<int32_t, 256> byVirtualKey{};
};

// Runs at compile time, since its result initialises a constexpr object. A row whose scancode lay
// outside the array would stop the build instead of writing past the end.
constexpr KeyTable BuildKeyTable() {
    KeyTable table;
    // Walk backwards so that the first row wins the reverse lookup.
    for (size_t i = std::size(kKeyRows); i-- > 0;) {
        const KeyRow& row = kKeyRows[i];
        table.byScancode[row.scancode] = KeyCodes{row.virtualKey, row.scanCode};
        // Later writes replace earlier ones: 13 is first set to keypad Enter, then overwritten
        // with Return, and 16 ends as left Shift, not right. Moving rows that share a virtual key
        // changes the answer.
        table.byVirtualKey[row.virtualKey] = row.scancode;
    }
    return table;
}

constexpr KeyTable kKeyTable = BuildKeyTable();

} // namespace

// The signed argument is checked at both ends before the cast, since a negative value would turn
// into a huge index. Values out of range give the same two zeros as a key with no row.
KeyCodes KeyCodesFromScancode(int32_t scancode) {
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {
        return KeyCodes{};
    }
    return kKeyTable.byScancode[static_cast<size_t>(scancode)];
}

// Not a full inverse of the function above: right Ctrl gives 17, but 17 gives back left Ctrl. The
// index needs no check, as a uint8_t cannot pass the 256 entries.
int32_t ScancodeFromVirtualKey(uint8_t virtualKey) {
    return kKeyTable.byVirtualKey[virtualKey];
}

} // namespace amv::os
