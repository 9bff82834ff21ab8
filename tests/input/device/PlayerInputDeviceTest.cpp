/*
 * Covers the device that stores the player's input state and the sink that writes window events
 * into it. Key writes change the current state at once and add to the frame's press and release
 * lists, which Update clears as it sets the new time. The sink passes keys, sticks and focus
 * changes on to the device and reports focus and full-screen changes on the message bus. The tests
 * therefore call Update to start a frame, write input, and read the lists before the next Update.
 */
#include "input/PlayerInputDevice.h"
#include "core/platform/InputMethodMessage.h"
#include "input/PlayerInputSink.h"
#include "input/PlayerPointer.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "render/ral/RALTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PlayerInputDevice, RecordsOneEntryPerChangeOfTheDownState) {
    PlayerInputDevice device;
    device.Update(1.0f);
    device.SetKeyDown(256, true, 0);
    // The key is already down, so this call records no second press and no second value.
    device.SetKeyDown(256, true, 0);
    EXPECT_EQ(device.GetPressedKeys(), std::vector<uint32_t>{256});
    // The values run beside the pressed keys; this one is the third argument of the SetKeyDown
    // that recorded the press.
    EXPECT_EQ(device.GetPressValues(), std::vector<uint32_t>{0});

    // Down and up within one frame lands in both lists.
    device.SetKeyDown(258, true, 0);
    device.SetKeyDown(258, false, 0);
    EXPECT_TRUE(device.WasPressed(258));
    EXPECT_TRUE(device.WasReleased(258));
    // A new frame empties both lists, which is why a press has to be read in the frame it was
    // made.
    device.Update(2.0f);
    EXPECT_FALSE(device.WasPressed(258));
    EXPECT_FALSE(device.WasReleased(258));
    EXPECT_EQ(device.GetKeyValue(258), 0.0f);
    EXPECT_TRUE(device.GetPressValues().empty());

    // Analog values: above 0 is down for the lists, anything but 0 for IsKeyDown.
    device.SetKeyValue(263, 0.7f, 9);
    // Going from 0.7 to 0.9 stays above 0, so the key remains down and the list keeps its single
    // entry.
    device.SetKeyValue(263, 0.9f, 9);
    EXPECT_EQ(device.GetAllPressedKeys(), std::vector<uint32_t>{263});
    device.SetKeyValue(263, 0.0f, 3);
    EXPECT_EQ(device.GetAllReleasedKeys(), std::vector<uint32_t>{263});
    // -0.5 is not 0, so the key reads as down, but it is not above 0 either, so no press is
    // recorded.
    device.SetKeyValue(264, -0.5f, 0);
    EXPECT_TRUE(device.IsKeyDown(264));
    EXPECT_FALSE(device.WasPressed(264));
}

TEST(PlayerInputDevice, HeldTimeCountsFromThePressToTheLastUpdate) {
    PlayerInputDevice device;
    device.Update(9.4f);
    device.SetKeyDown(256, true, 0);
    device.Update(10.0f);
    // The press takes the time of the last Update, 9.4, and 10.0 - 9.4 gives 0.6. Floats between 8
    // and 16 lie about 1e-6 apart, so an exact comparison would fail on rounding.
    EXPECT_NEAR(device.GetHeldTime(256), 0.6f, 1e-6f);
    EXPECT_TRUE(device.IsKeyDown(256));
}

TEST(PlayerInputDevice, RemovalsHideFromTheFilteredListsOnly) {
    PlayerInputDevice device;
    device.SetKeyDown(256, true, 0);
    device.SetKeyDown(65, true, 0);
    device.SetKeyDown(65, false, 0);
    device.RemovePressed(256);
    // Hides the release of 65 alone; its press in the same frame stays visible in the filtered
    // list.
    device.RemoveReleased(65);
    // A key that was not pressed may be removed; nothing changes.
    device.RemovePressed(999);
    EXPECT_FALSE(device.WasPressed(256));
    EXPECT_EQ(device.GetPressedKeys(), std::vector<uint32_t>{65});
    EXPECT_EQ(device.GetAllPressedKeys(), (std::vector<uint32_t>{256, 65}));
    EXPECT_FALSE(device.WasReleased(65));
    EXPECT_EQ(device.GetAllReleasedKeys(), std::vector<uint32_t>{65});
}

TEST(PlayerInputDevice, ResetLetsGoOfEverythingWithoutRecordingReleases) {
    PlayerInputDevice device;
    device.Update(3.0f);
    device.SetKeyDown(256, true, 0);
    device.SetFlag0(true);
    device.SetFocus(true);
    device.SetScalar(2.0f);
    device.SetVector(1.0f, 2.0f, 3.0f);
    device.Reset();
    EXPECT_FALSE(device.IsKeyDown(256));
    // The key was down until the reset, yet no release is listed, so code waiting for a release
    // will not see one here.
    EXPECT_TRUE(device.GetReleasedKeys().empty());
    EXPECT_FALSE(device.GetFlag0());
    EXPECT_FALSE(device.HasFocus());
    EXPECT_EQ(device.GetTime(), 0.0f);
    EXPECT_EQ(device.GetHistoryCount(), 0u);
    // The scalar survives a reset, unlike the flag, the focus, the time and the history.
    EXPECT_EQ(device.GetScalar(), 2.0f);
    // A key pressed after the reset counts from the reset's time.
    device.SetKeyDown(256, true, 0);
    // The clock is back at 0, so a press time of 3.0 left over from before the reset would give -3
    // here.
    EXPECT_EQ(device.GetHeldTime(256), 0.0f);
}

TEST(PlayerInputDevice, TheFramesObjectsAndValuesGoAtTheNextUpdate) {
    PlayerInputDevice device;
    // With no press in this frame there is no value to replace, so the call leaves the list empty.
    device.SetLastPressValue(7);
    EXPECT_TRUE(device.GetPressValues().empty());
    device.SetKeyDown(65, true, 0);
    // Replaces the 0 recorded with the press of 65, so the frame has one press with one value.
    device.SetLastPressValue('a');
    EXPECT_EQ(device.GetPressValues(), std::vector<uint32_t>{'a'});
    device.KeepForFrame(new InputMethodMessage(0, InputMethodMessageKind::Composition, u"x", 0, 0));
    device.SetConsumed();
    EXPECT_EQ(device.GetFrameObjects().size(), 1u);
    device.Update(0.5f);
    EXPECT_TRUE(device.GetFrameObjects().empty());
    EXPECT_FALSE(device.IsConsumed());
}

TEST(PlayerInputDevice, KeysAndSticksOutOfRangeReadZeroAndIgnoreWrites) {
    PlayerInputDevice device;
    // The largest value would be -1 as a signed number, so a signed range check would let it
    // through as an index.
    for (const uint32_t key : {291u, 1000u, 0xFFFFFFFFu}) {
        device.SetKeyDown(key, true, 0);
        device.SetKeyValue(key, 1.0f, 0);
        device.AddDoubleClick(key);
        EXPECT_FALSE(device.IsKeyDown(key));
        EXPECT_EQ(device.GetKeyValue(key), 0.0f);
        EXPECT_EQ(device.GetHeldTime(key), 0.0f);
    }
    EXPECT_TRUE(device.GetAllPressedKeys().empty());
    EXPECT_TRUE(device.GetDoubleClickedKeys().empty());
    // Sticks 0 and 1 exist; a write to index 2 is dropped and reading it back gives 0.
    device.SetStick(2, 1.0f, 1.0f);
    device.SetStick(1, 0.25f, -0.5f);
    EXPECT_EQ(device.GetStickX(2), 0.0f);
    EXPECT_EQ(device.GetStickX(1), 0.25f);
    EXPECT_EQ(device.GetStickY(1), -0.5f);
    float x = 9.0f;
    float y = 9.0f;
    float z = 9.0f;
    // An empty history answers false; after the first SetVector, index 0 has an entry to copy out.
    EXPECT_FALSE(device.GetHistoryEntry(0, x, y, z));
    device.SetVector(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(device.GetHistoryEntry(0, x, y, z));
    EXPECT_EQ(z, 3.0f);
}

// Hears the focus messages the sink sends, with their values.
class FocusMessages final : public KRUListener {
public:
    // Subscribes to five message types, so OnMessage logs those alone and a list of what was heard
    // can be compared exactly.
    explicit FocusMessages(KRMessageManager* manager) : KRUListener(manager) {
        for (const int32_t type :
             {MsgType::InputLostFocus, MsgType::InputGainedFocus, MsgType::LostAppFocus,
              MsgType::GainedAppFocus, MsgType::ToggleFullscreen}) {
            manager->Subscribe(type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        std::string line = std::to_string(message->GetTypeId());
        // The value's type is found by casting; a message that is neither a BoolMessage nor an
        // IntMessage is logged as its bare type id.
        if (const auto* flag = dynamic_cast<const BoolMessage*>(message)) {
            line += flag->GetValue() ? " true" : " false";
        } else if (const auto* number = dynamic_cast<const IntMessage*>(message)) {
            line += " " + std::to_string(number->GetValue());
        }
        heard.push_back(line);
    }
    std::vector<std::string> heard;
};

// Builds an expected line in the format OnMessage writes, so the two have to change together.
// Without a value the line is the type id alone.
std::string Heard(int32_t type, const char* value = nullptr) {
    return std::to_string(type) + (value != nullptr ? std::string(" ") + value : "");
}

TEST(PlayerInputSink, KeysFocusAndTheWindowsStateReachTheDeviceAndTheBus) {
    KRMessageManager manager;
    FocusMessages messages(&manager);
    PlayerInputDevice device;
    PlayerInputSink sink(&device, nullptr, &manager);

    sink.OnKey(256, true, 0);
    sink.OnButtonValue(263, 0.5f, 0);
    sink.OnStick(0, 0.5f, 0.25f);
    sink.OnDoubleClick(256);
    sink.OnMouseEnter();
    EXPECT_TRUE(device.IsKeyDown(256));
    EXPECT_EQ(device.GetKeyValue(263), 0.5f);
    EXPECT_EQ(device.GetStickY(0), 0.25f);
    EXPECT_EQ(device.GetDoubleClickedKeys(), std::vector<uint32_t>{256});
    EXPECT_TRUE(device.GetFlag0());
    device.SetCursorPosition(5, 6);
    // Leaving clears the flag that entering set but keeps the last cursor position.
    sink.OnMouseLeave();
    EXPECT_FALSE(device.GetFlag0());
    int32_t x = 0;
    int32_t y = 0;
    device.GetCursorPosition(x, y);
    EXPECT_EQ(x, 5);

    // Losing the input focus lets go of a held button, said once.
    sink.OnFocusGained(0);
    EXPECT_TRUE(device.HasFocus());
    // Key 256 is still down from the start of the test and goes up here without a release being
    // listed, in this frame or the next.
    sink.OnFocusLost(0);
    EXPECT_FALSE(device.IsKeyDown(256));
    EXPECT_FALSE(device.HasFocus());
    device.Update(1.0f);
    EXPECT_FALSE(device.WasReleased(256));

    // The application's focus: the gain carries what the loss carried, then nothing.
    sink.OnDeactivate(true);
    sink.OnActivate();
    // No loss came before this second gain, so the remembered value is used up and the message
    // carries false.
    sink.OnActivate();
    sink.OnToggleFullscreen();
    EXPECT_EQ(messages.heard,
              (std::vector<std::string>{
                  Heard(MsgType::InputGainedFocus, "0"), Heard(MsgType::InputLostFocus, "0"),
                  Heard(MsgType::LostAppFocus, "true"), Heard(MsgType::GainedAppFocus, "true"),
                  Heard(MsgType::GainedAppFocus, "false"), Heard(MsgType::ToggleFullscreen)}));
}

TEST(PlayerInputSink, TheNullSinkLeavesEverythingAlone) {
    PlayerInputDevice device;
    // Built without a device, unlike the sink above; its calls still have to be accepted.
    NullInputSink sink;
    sink.OnKey(256, true, 0);
    sink.OnInputMethodMessage(
        new InputMethodMessage(0, InputMethodMessageKind::EndComposition, u"", 0, 0));
    EXPECT_FALSE(device.IsKeyDown(256));
}

} // namespace
