/*
 * Plays tables of key steps into a PlayerInputDevice and asks a ControllerButtonMap what the
 * device's state means for a button. The map holds bindings, while key states, press times and the
 * frame's presses and releases live in the device, so one const map serves the whole table as long
 * as a case starts with a fresh device. The questions are put after the last step with no further
 * Update, so they see the frame that step belongs to.
 */
#include "input/ControllerButtonMap.h"
#include "input/PlayerInputDevice.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

// A key going down or up, or (key 0) a new frame at a time.
struct KeyStep {
    uint32_t key;
    bool down;
    // Read when key is 0. A key step happens at the time of the device's last Update, so a time
    // written there has no effect.
    float time = 0.0f;
};

struct ButtonCase {
    const char* name;
    std::vector<KeyStep> steps;
    int32_t button;
    bool pressed;
    // Uses a limit of 0.3 s: down at 1.0 and up at 1.2 passes, up at 1.5 does not.
    bool releasedWithin03;
    bool releasedAny;
    // The 0.4 s minimum is inclusive: a key down since time 0 fails at 0.39 and passes at 0.4.
    bool heldFor04;
};

// Button 0: 256 or 277; button 1: 258 or 278; button 2: 256 with 258, or 277 with 278.
ControllerButtonMap ActionButtons() {
    ControllerButtonMap map;
    // Out of order on purpose: the entries are kept sorted by button.
    map.AddChord(2, {256, 258});
    map.AddKey(1, 258);
    map.AddKey(0, 256);
    map.AddKey(0, 277);
    map.AddKey(1, 278);
    map.AddChord(2, {277, 278});
    return map;
}

// With two chords, 256 with 258 is down from 1.0 to 1.5 and 277 with 278 from 1.4 to 1.5. The
// second alone would meet the 0.3 s limit, but the one added first was held for 0.5 s and settles
// the answer.
TEST(ControllerButtonMap, AnswersPressReleaseAndHoldOverKeysAndChords) {
    const std::vector<ButtonCase> cases = {
        {"pad A alone is the action button", {{277, true, 0.0f}}, 0, true, false, false, false},
        {"the mouse's left button too", {{256, true, 0.0f}}, 0, true, false, false, false},
        {"an unbound key is no button", {{65, true, 0.0f}}, 0, false, false, false, false},
        {"a button without entries answers false",
         {{256, true, 0.0f}},
         7,
         false,
         false,
         false,
         false},
        {"a chord completed by its second key",
         {{256, true, 0.0f}, {0, false, 1.0f}, {258, true}},
         2,
         true,
         false,
         false,
         false},
        {"the chord's second key alone", {{258, true, 0.0f}}, 2, false, false, false, false},
        {"a click released within the time-out",
         {{0, false, 1.0f}, {256, true}, {0, false, 1.2f}, {256, false}},
         0,
         false,
         true,
         true,
         false},
        {"a release after a long hold is no click",
         {{0, false, 1.0f}, {256, true}, {0, false, 1.5f}, {256, false}},
         0,
         false,
         false,
         true,
         false},
        {"held just short of the minimum",
         {{258, true}, {0, false, 0.39f}},
         1,
         false,
         false,
         false,
         false},
        {"held for the minimum", {{258, true}, {0, false, 0.4f}}, 1, false, false, false, true},
        {"a chord released while one key stays down",
         {{0, false, 1.0f}, {277, true}, {278, true}, {0, false, 1.1f}, {278, false}},
         2,
         false,
         true,
         true,
         false},
        {"of two chords released at once, the first decides",
         {{0, false, 1.0f},
          {256, true},
          {258, true},
          {0, false, 1.4f},
          {277, true},
          {278, true},
          {0, false, 1.5f},
          {258, false},
          {278, false}},
         2,
         false,
         false,
         true,
         false},
        {"a chord held by both keys",
         {{277, true}, {278, true}, {0, false, 0.5f}},
         2,
         false,
         false,
         false,
         true},
    };
    const ControllerButtonMap map = ActionButtons();
    for (const ButtonCase& test : cases) {
        SCOPED_TRACE(test.name);
        PlayerInputDevice device;
        // Key 0 marks a frame boundary at the step's time.
        for (const KeyStep& step : test.steps) {
            if (step.key == 0) {
                device.Update(step.time);
            } else {
                device.SetKeyDown(step.key, step.down, 0);
            }
        }
        EXPECT_EQ(map.WasPressed(test.button, device), test.pressed);
        EXPECT_EQ(map.WasReleased(test.button, device, 0.3f), test.releasedWithin03);
        // FLT_MAX lifts the limit, leaving the plain question whether a release happened in this
        // frame.
        EXPECT_EQ(map.WasReleased(test.button, device, FLT_MAX), test.releasedAny);
        EXPECT_EQ(map.IsHeld(test.button, device, 0.4f), test.heldFor04);
    }
}

TEST(ControllerButtonMap, ClearForgetsEveryBinding) {
    ControllerButtonMap map = ActionButtons();
    map.Clear();
    PlayerInputDevice device;
    // ActionButtons binds 256 to button 0, so this press would count if that binding had survived.
    device.SetKeyDown(256, true, 0);
    EXPECT_FALSE(map.WasPressed(0, device));
}

} // namespace
