/*
 * Checks how a virtual-key code, the modifiers and the lock states together give one character,
 * and how KeyboardState keeps those locks. The first test builds a fresh state for each table row
 * and translates one key with it. The second feeds presses, repeats and releases straight into
 * OnKey and watches the locks change.
 */
#include "core/platform/KeyToChar.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kShift = 0x10;
constexpr uint32_t kControl = 0x11;
constexpr uint32_t kAlt = 0x12;
constexpr uint32_t kCapsLock = 0x14;
constexpr uint32_t kNumLock = 0x90;

// The defaults match a new KeyboardState, with Num Lock on, so a row names just what differs.
struct Held {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool caps = false;
    bool numLock = true;
};

KeyboardState Make(const Held& held) {
    KeyboardState state;
    state.OnKey(kShift, held.shift, false);
    state.OnKey(kControl, held.control, false);
    state.OnKey(kAlt, held.alt, false);
    // Locks are set directly, because a Caps Lock or Num Lock press through OnKey would toggle the
    // state instead of setting it.
    state.SetLocks(held.caps, held.numLock);
    return state;
}

} // namespace

TEST(KeyToChar, UsLayoutCharactersFollowTheModifiers) {
    // Control turns a letter into its place in the alphabet, so 'A' gives 1 and 'Z' gives 26, with
    // or without Shift; Control with Alt gives nothing. Caps Lock reverses Shift for letters but
    // leaves digits alone. The last row shares its low bits with 'A' and must still be refused, so
    // codes may not be cut to a byte.
    const struct {
        uint32_t key;
        Held held;
        int expected; // -1: no character
    } cases[] = {
        {'A', {}, 'a'},
        {'A', {.shift = true}, 'A'},
        {'Q', {.caps = true}, 'Q'},
        {'Q', {.shift = true, .caps = true}, 'q'},
        {'A', {.control = true}, 1},
        {'Z', {.shift = true, .control = true}, 26},
        {'A', {.alt = true}, 'a'},
        {'A', {.control = true, .alt = true}, -1},
        {'1', {}, '1'},
        {'1', {.shift = true}, '!'},
        {'0', {.shift = true}, ')'},
        {'9', {.caps = true}, '9'},
        {'5', {.control = true}, -1},
        {0x60, {}, '0'},
        {0x69, {.shift = true}, '9'},
        {0x63, {.numLock = false}, -1},
        {0x6E, {}, '.'},
        {0x6E, {.numLock = false}, -1},
        {0x6A, {}, '*'},
        {0x6B, {}, '+'},
        {0x6D, {}, '-'},
        {0x6F, {}, '/'},
        {0xBB, {}, '='},
        {0xBB, {.shift = true}, '+'},
        {0xBA, {.shift = true}, ':'},
        {0xBC, {}, ','},
        {0xBD, {.shift = true}, '_'},
        {0xBE, {.shift = true}, '>'},
        {0xBF, {}, '/'},
        {0xC0, {.shift = true}, '~'},
        {0xDB, {}, '['},
        {0xDC, {.shift = true}, '|'},
        {0xDD, {.control = true}, 0x1D},
        {0xDE, {.shift = true}, '"'},
        {0xDE, {.control = true}, -1},
        {0x20, {.shift = true}, ' '},
        {0x0D, {}, '\r'},
        {0x0D, {.control = true}, '\n'},
        {0x09, {}, '\t'},
        {0x08, {}, '\b'},
        {0x1B, {}, 0x1B},
        {0x70, {}, -1}, // F1
        {0x25, {}, -1}, // left arrow
        {kShift, {.shift = true}, -1},
        {0xFF, {}, -1},
        {256, {}, -1},
        {0x10000 + 'A', {}, -1},
    };
    for (const auto& c : cases) {
        const KeyboardState state = Make(c.held);
        char out = '#';
        const bool translated = TranslateKeyToChar(c.key, state, out);
        if (c.expected < 0) {
            EXPECT_FALSE(translated) << "key " << c.key;
            // A key without a character must leave the caller's output untouched.
            EXPECT_EQ(out, '#') << "key " << c.key;
        } else {
            EXPECT_TRUE(translated) << "key " << c.key;
            EXPECT_EQ(out, static_cast<char>(c.expected)) << "key " << c.key;
        }
    }
}

TEST(KeyToChar, LockKeysToggleOnFreshPressesOnly) {
    KeyboardState state;
    EXPECT_FALSE(state.IsCapsLockOn());
    EXPECT_TRUE(state.IsNumLockOn());

    state.OnKey(kCapsLock, true, false);
    state.OnKey(kCapsLock, true, true);  // auto-repeat
    state.OnKey(kCapsLock, true, false); // a second down without an up is no new press
    EXPECT_TRUE(state.IsCapsLockOn());
    state.OnKey(kCapsLock, false, false);
    EXPECT_TRUE(state.IsCapsLockOn());
    state.OnKey(kCapsLock, true, false);
    state.OnKey(kCapsLock, false, false);
    EXPECT_FALSE(state.IsCapsLockOn());

    state.OnKey(kNumLock, true, false);
    EXPECT_FALSE(state.IsNumLockOn());
    // The lock and the key are tracked apart: this press turned the lock off while the key itself
    // is down.
    EXPECT_TRUE(state.IsDown(kNumLock));
    state.OnKey(kNumLock, false, false);
    EXPECT_FALSE(state.IsDown(kNumLock));

    // Codes beyond the keyboard are no keys at all.
    state.OnKey(256, true, false);
    EXPECT_FALSE(state.IsDown(256));

    state.Reset();
    EXPECT_FALSE(state.IsCapsLockOn());
    // Num Lock was off just before, so Reset restores the starting state, not all locks off.
    EXPECT_TRUE(state.IsNumLockOn());
}
