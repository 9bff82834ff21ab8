/*
 * Drives ControllerActionAdapter one frame at a time and compares the actions it dispatches, in
 * order, with the expected names. A real PlayerInputDevice holds the key states, a fixed clock
 * supplies the length of a frame, and a recording target stands where the entity under the pointer
 * would be. Within a frame the device is updated first, then the keys change, then the adapter
 * runs; the tests that go around the Frame helper keep that order too. The last test needs no
 * frames and checks how the timeouts are read from the settings.
 */
#include "input/pointer/ControllerActionAdapter.h"
#include "core/util/FrameClock.h"
#include "input/PlayerInputDevice.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GetTime stays at zero, so nothing can be timed from it; what passes in a frame is delta, a tenth
// of a second.
class FixedClock final : public FrameClock {
public:
    FixedClock() : FrameClock(nullptr, 0) {}
    float GetDeltaTime() const override { return delta; }
    float GetTime() const override { return 0.0f; }
    float delta = 0.1f;
};

// Records what the adapter asks of it; the entity under the pointer is scripted.
class RecordingTarget final : public IPointerActionTarget {
public:
    void Track() override { ++tracks; }
    bool Dispatch(const StringToken& action) override {
        log.emplace_back(action.CStr());
        return true;
    }
    void Release() override { log.emplace_back("release"); }
    // Tests change the entity between frames to play a pointer that has moved elsewhere.
    uintptr_t GetTargetId() const override { return entity; }
    void SetHoldPending(bool pending) override { holdPending = pending; }

    uintptr_t entity = 7;
    bool holdPending = false;
    int tracks = 0;
    std::vector<std::string> log;
};

constexpr uint32_t kLeftMouseKey = 256;
constexpr uint32_t kRightMouseKey = 258;

class AdapterTest : public ::testing::Test {
protected:
    // One frame: the keys change, then the adapter runs; what it dispatched is returned.
    std::vector<std::string> Frame(std::initializer_list<std::pair<uint32_t, bool>> keys = {}) {
        time += clock.delta;
        device.Update(time);
        for (const auto& [key, down] : keys) {
            device.SetKeyDown(key, down, 0);
        }
        target.log.clear();
        adapter.Update();
        return target.log;
    }

    using Log = std::vector<std::string>;
    FixedClock clock;
    PlayerInputDevice device;
    RecordingTarget target;
    // Declared after the objects whose addresses it takes. It gets no settings, so it runs on its
    // built-in timeouts.
    ControllerActionAdapter adapter{&device, nullptr, &clock, &target};
    float time = 0.0f;
};

TEST_F(AdapterTest, QuickPressAndReleaseClicks) {
    EXPECT_EQ(Frame({{kLeftMouseKey, true}}), (Log{"ActionButtonPress"}));
    EXPECT_TRUE(target.holdPending);
    // The release comes one frame of 0.1 s after the press, inside the click timeout and over the
    // same entity. The release is dispatched before the click.
    EXPECT_EQ(Frame({{kLeftMouseKey, false}}), (Log{"ActionButtonRelease", "ActionButtonClick"}));
    EXPECT_FALSE(target.holdPending);
    EXPECT_EQ(Frame(), Log{});
}

TEST_F(AdapterTest, LongPressHoldsOnceAndDoesNotClick) {
    EXPECT_EQ(Frame({{kLeftMouseKey, true}}), (Log{"ActionButtonPress"}));
    Log all;
    // Six frames add up to 0.6 s, past the default hold timeout of 0.4 s. The entries are gathered
    // over the whole stretch, so a hold that repeated would show as a second one.
    for (int i = 0; i < 6; ++i) {
        for (const std::string& entry : Frame()) {
            all.push_back(entry);
        }
    }
    EXPECT_EQ(all, (Log{"ActionButtonHold"}));
    // Once the hold has fired nothing is pending, and the target is free to change again even
    // though the button is still down.
    EXPECT_FALSE(target.holdPending);
    EXPECT_EQ(Frame({{kLeftMouseKey, false}}), (Log{"ActionButtonRelease"}));
}

TEST_F(AdapterTest, PointerMovedToAnotherEntityGivesNoClick) {
    Frame({{kLeftMouseKey, true}});
    // The entity changes while the button is down. The release still goes out, but a click needs
    // press and release on the same entity.
    target.entity = 8;
    EXPECT_EQ(Frame({{kLeftMouseKey, false}}), (Log{"ActionButtonRelease"}));
}

TEST_F(AdapterTest, BothButtonsInOneFramePressThreeTimesInOrder) {
    EXPECT_EQ(Frame({{kLeftMouseKey, true}, {kRightMouseKey, true}}),
              (Log{"ActionButtonPress", "SecondaryButtonPress", "ActionAndSecondaryButtonPress"}));
}

TEST_F(AdapterTest, ConsumedFrameReleasesAndTestsNothing) {
    time += clock.delta;
    device.Update(time);
    device.SetKeyDown(kLeftMouseKey, true, 0);
    // Frame leaves no room for this call, which has to fall between the device's update and the
    // adapter's, so the steps are written out.
    device.SetConsumed();
    adapter.Update();
    EXPECT_EQ(target.log, (Log{"release"}));
    // The target is not even asked to look for an entity, and the key that went down gives no
    // press.
    EXPECT_EQ(target.tracks, 0);
}

// A release the adapter never saw, in a frame a screen took or while another mode had the
// input, ends the pending hold: the button is up, so no hold may follow.
TEST_F(AdapterTest, AReleaseTheAdapterMissedEndsThePendingHold) {
    // Both rounds share one fixture, so the second also relies on the first having left no button
    // down and no hold pending.
    for (const bool inAnotherMode : {false, true}) {
        EXPECT_EQ(Frame({{kLeftMouseKey, true}}), (Log{"ActionButtonPress"}));
        time += clock.delta;
        device.Update(time);
        device.SetKeyDown(kLeftMouseKey, false, 0);
        if (inAnotherMode) {
            adapter.Deactivate();
            // Another device frame passes before the adapter returns, so the release is no longer
            // a fresh change when it looks at the keys again.
            time += clock.delta;
            device.Update(time);
            adapter.Activate();
        } else {
            device.SetConsumed();
            adapter.Update();
        }
        Log all;
        // Long enough at 0.6 s for a hold that was still pending to fire. A late release or click
        // would be caught as well.
        for (int i = 0; i < 6; ++i) {
            for (const std::string& entry : Frame()) {
                all.push_back(entry);
            }
        }
        EXPECT_EQ(all, Log{}) << inAnotherMode;
        EXPECT_FALSE(target.holdPending) << inAnotherMode;
    }
}

TEST_F(AdapterTest, DeactivationReleasesTheTarget) {
    adapter.Deactivate();
    EXPECT_EQ(target.log, (Log{"release"}));
}

TEST(AdapterSettings, TimeoutsFromTheSettingsWithDefaults) {
    struct Case {
        const char* name;
        bool clickMap;
        float clickValue;
        bool holdMap;
        float holdValue;
        float wantClick;
        float wantHold;
    };
    // A negative value stands for a map that is present but has no Timeout key; the lambda below
    // leaves the key out for it. Defaults must apply in that case as they do when the map is
    // missing.
    const Case cases[] = {
        {"none", false, 0, false, 0, 0.3f, 0.4f},
        {"maps without Timeout", true, -1, true, -1, 0.3f, 0.4f},
        {"both given", true, 0.5f, true, 1.25f, 0.5f, 1.25f},
    };
    for (const Case& c : cases) {
        KRIntrusivePointer<KRPropertyMap> settings(new KRPropertyMap());
        const auto nested = [&](const char* key, bool present, float value) {
            if (!present) {
                return;
            }
            KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
            if (value >= 0) {
                KRPropertyMap::SetFloat(*map, StringToken("Timeout"), value);
            }
            KRPropertyMap::SetMapValue(*settings, StringToken(key), map.Get());
        };
        nested("ButtonClick", c.clickMap, c.clickValue);
        nested("ButtonHold", c.holdMap, c.holdValue);
        RecordingTarget target;
        // No device and no clock are needed, because the adapter is asked for its timeouts and
        // never updated.
        ControllerActionAdapter adapter(nullptr, settings.Get(), nullptr, &target);
        EXPECT_FLOAT_EQ(adapter.GetClickTimeout(), c.wantClick) << c.name;
        EXPECT_FLOAT_EQ(adapter.GetHoldTimeout(), c.wantHold) << c.name;
    }
}

} // namespace
