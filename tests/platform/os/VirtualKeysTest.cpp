/*
 * Checks the translation between SDL scancodes and Windows key codes. KeyCodesFromScancode gives a
 * virtual key and a scan code, ScancodeFromVirtualKey leads back from the virtual key alone, and 0
 * means that there is no such key in either direction.
 */
#include "platform/os/VirtualKeys.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

namespace {

TEST(VirtualKeysTest, ScancodesGiveWindowsKeyAndSetOneScanCodes) {
    struct Case {
        SDL_Scancode scancode;
        uint8_t virtualKey;
        uint8_t scanCode;
    };
    // Both shift keys give virtual key 16, and only the scan codes 0x2A and 0x36 tell them apart.
    // That is why each case compares both numbers.
    const Case cases[] = {
        {SDL_SCANCODE_A, 65, 0x1E},        {SDL_SCANCODE_Z, 90, 0x2C},
        {SDL_SCANCODE_0, 48, 0x0B},        {SDL_SCANCODE_ESCAPE, 27, 0x01},
        {SDL_SCANCODE_F1, 112, 0x3B},      {SDL_SCANCODE_F12, 123, 0x58},
        {SDL_SCANCODE_EQUALS, 187, 0x0D},  {SDL_SCANCODE_GRAVE, 192, 0x29},
        {SDL_SCANCODE_LSHIFT, 16, 0x2A},   {SDL_SCANCODE_RSHIFT, 16, 0x36},
        {SDL_SCANCODE_RCTRL, 17, 0x1D},    {SDL_SCANCODE_RALT, 18, 0x38},
        {SDL_SCANCODE_KP_ENTER, 13, 0x1C}, {SDL_SCANCODE_KP_7, 103, 0x47},
        {SDL_SCANCODE_UP, 38, 0x48},       {SDL_SCANCODE_LGUI, 91, 0x5B},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        const amv::os::KeyCodes codes = amv::os::KeyCodesFromScancode(c.scancode);
        EXPECT_EQ(codes.virtualKey, c.virtualKey);
        EXPECT_EQ(codes.scanCode, c.scanCode);
    }
}

TEST(VirtualKeysTest, UnknownAndOutOfRangeScancodesHaveNoKey) {
    // The values -1 and SDL_NUM_SCANCODES lie just outside the range on either side, while the
    // keypad key is a real scancode that has no virtual key.
    for (const int32_t scancode : {0, static_cast<int32_t>(SDL_SCANCODE_KP_EQUALSAS400), -1,
                                   static_cast<int32_t>(SDL_NUM_SCANCODES), 100000}) {
        EXPECT_EQ(amv::os::KeyCodesFromScancode(scancode).virtualKey, 0) << scancode;
    }
}

TEST(VirtualKeysTest, ReverseLookupFindsTheFirstKeyOfACode) {
    EXPECT_EQ(amv::os::ScancodeFromVirtualKey(65), SDL_SCANCODE_A);
    // Return and keypad Enter share 13, and the two shift keys share 16. The way back is therefore
    // not exact: right shift gives 16, and 16 gives left shift.
    EXPECT_EQ(amv::os::ScancodeFromVirtualKey(13), SDL_SCANCODE_RETURN);
    EXPECT_EQ(amv::os::ScancodeFromVirtualKey(16), SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(amv::os::ScancodeFromVirtualKey(255), 0);
}

} // namespace
