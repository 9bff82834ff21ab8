/*
 * Checks the two pointer-driven impulse sources, and the list a factory builds from them, against
 * vectors worked out by hand. The tests step a clock and an input device together through Frame
 * and then call Compute, whose return value says whether there is an impulse and whose out
 * parameter carries it. The sources take their tuning from a settings map the fixture owns, so a
 * test can change a value between frames. Compute is called after Frame, because it judges the
 * buttons and movement that frame left in the device.
 */
#include "input/helpers/ThrowImpulses.h"

#include "input/PlayerInputDevice.h"
#include "properties/KRPropertyMap.h"
#include "render/ral/RALTypes.h"
#include "tests/world/spawn/SpawnDoubles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance,
                const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class ThrowImpulsesTest : public ::testing::Test {
protected:
    ThrowImpulsesTest() {
        renderSize.backBufferWidth = 1024;
        renderSize.backBufferHeight = 768;
    }
    // One frame at time t: the device's lists restart, then the frame's input.
    void Frame(float t, bool action, bool secondary, int32_t dx = 0, int32_t dy = 0) {
        // Clock and device get the same time, since the sources are handed both.
        clock.SetSeconds(t);
        device.Update(t);
        device.SetKeyDown(kInputKeyLeftMouse, action, 0);
        device.SetKeyDown(kInputKeyRightMouse, secondary, 0);
        device.SetMotion(dx, dy);
    }
    float Setting(const char* key) {
        // None of the expected defaults is -1, so a lookup that leaves value untouched fails its
        // comparison.
        float value = -1.0f;
        KRPropertyMap::GetFloat(*settings, StringToken(key), value);
        return value;
    }

    SpawnTestClock clock;
    PlayerInputDevice device;
    RALDeviceSettings renderSize;
    KRIntrusivePointer<KRPropertyMap> settings{new KRPropertyMap()};
};

} // namespace

TEST_F(ThrowImpulsesTest, AFlingIsTheMeanPointerVelocityOfTheLastSecondCappedInLength) {
    // The first limit is longer than the throw and leaves it whole; the second cuts it.
    for (const float maxLength : {1000.0f, 90.0f}) {
        KRPropertyMap::SetFloat(*settings, StringToken("MaxLength"), maxLength);
        PointerFlingSource fling(*settings, device, &clock);
        Vector3 out;
        // Held still for a second, then 100 pixels to the right as the button comes up.
        for (int i = 0; i <= 9; ++i) {
            // While the button is down Compute answers false, yet it still has to run each frame
            // to collect the samples the release is averaged from.
            Frame(0.1f * static_cast<float>(i), true, false);
            EXPECT_FALSE(fling.Compute(out));
        }
        Frame(1.0f, false, false, 100, 0);
        ASSERT_TRUE(fling.Compute(out));
        const std::string what = "MaxLength " + std::to_string(maxLength);
        if (maxLength > 500.0f) {
            // 100 pixels over one second give x = 100, and z is minus the pointer speed times the
            // default PointerZScale of 2, so -200.
            ExpectNear(out, {100.0f, 0.0f, -200.0f}, 0.1f, what);
        } else {
            // The uncapped length is sqrt(100² + 200²) = 223.6, so a limit of 90 scales both parts
            // by 0.4025 and keeps the direction.
            ExpectNear(out, {40.25f, 0.0f, -80.50f}, 0.05f, what);
        }
        // Later frames without the button give that frame's raw movement.
        Frame(1.1f, false, false, 0, 3);
        ASSERT_TRUE(fling.Compute(out));
        // Raw movement is not divided by the frame time. Screen y grows downwards, so 3 pixels
        // down become y = -3, and z is -2 * 3.
        ExpectNear(out, {0.0f, -3.0f, -6.0f}, 1e-4f, what);
    }
}

TEST_F(ThrowImpulsesTest, TheFlingWritesItsDefaultsAndBoundsItsSettings) {
    {
        PointerFlingSource fling(*settings, device, &clock);
        // Constructing the source is enough to put the defaults in the map; Compute has not run
        // yet.
        EXPECT_EQ(Setting("MaxLength"), 90.0f);
        EXPECT_EQ(Setting("NumSeconds"), 1.0f);
        EXPECT_EQ(Setting("PointerXScale"), 1.0f);
        EXPECT_EQ(Setting("PointerYScale"), 1.0f);
        EXPECT_EQ(Setting("PointerZScale"), 2.0f);
    }
    // A window of a hundred seconds keeps at most ten seconds of samples.
    KRPropertyMap::SetFloat(*settings, StringToken("NumSeconds"), 100.0f);
    PointerFlingSource fling(*settings, device, &clock);
    Vector3 out;
    // 2000 frames 0.01 s apart span 20 seconds, so the limit has to drop about half of them; 1002
    // allows for the samples at the window's ends.
    for (int i = 0; i < 2000; ++i) {
        Frame(0.01f * static_cast<float>(i), true, false, 1, 0);
        fling.Compute(out);
    }
    EXPECT_LE(fling.GetSampleCount(), 1002u);
    // Settings are read live; a length of 0 gives no impulse.
    KRPropertyMap::SetFloat(*settings, StringToken("MaxLength"), 0.0f);
    Frame(20.0f, false, false, 5, 0);
    EXPECT_FALSE(fling.Compute(out));

    // Paused, nothing is sampled: the release throws nothing.
    KRPropertyMap::SetFloat(*settings, StringToken("MaxLength"), 90.0f);
    fling.SetPaused(true);
    Frame(20.1f, true, false, 50, 50);
    EXPECT_FALSE(fling.Compute(out));
    Frame(20.2f, false, false, 50, 50);
    // Compute still answers true here, with a zero vector, whereas a MaxLength of 0 made it answer
    // false. The 50 pixels of the release frame itself do not count either.
    ASSERT_TRUE(fling.Compute(out));
    ExpectNear(out, {0.0f, 0.0f, 0.0f}, 0.0f, "paused");
}

TEST_F(ThrowImpulsesTest, AQuickSecondaryClickShootsForwardAndUpByTheCursorsHeight) {
    struct Case {
        const char* name;
        int32_t cursorY;
        float heldFor;
        bool shoots;
        Vector3 impulse;
    };
    // The expected vectors follow a factor of (384 - y) / 192 held within 0 and 1, where 384 is
    // half the buffer height. Up is 5 * factor and forward is 10 + 5 * factor: at y = 307 the
    // factor is 77 / 192 = 0.401, giving 2.005 and -12.005.
    const Case cases[] = {
        {"top edge", 0, 0.2f, true, {0.0f, 5.0f, -15.0f}},
        {"a quarter down", 192, 0.2f, true, {0.0f, 5.0f, -15.0f}},
        {"just above the middle", 307, 0.2f, true, {0.0f, 2.005f, -12.005f}},
        {"lower half", 600, 0.2f, true, {0.0f, 0.0f, -10.0f}},
        {"held too long", 0, 0.5f, false, {}},
    };
    for (const Case& c : cases) {
        // A new source for each case, because the clock goes back to 3.0 and no earlier click may
        // carry over.
        PointAndShootSource shot(*settings, device, &clock, &renderSize);
        device.SetCursorPosition(100, c.cursorY);
        Vector3 out;
        Frame(3.0f, false, true);
        EXPECT_FALSE(shot.Compute(out)) << c.name;
        // A frame in the middle of the hold shows that the release fires the shot, not the time
        // passed.
        Frame(3.0f + c.heldFor / 2.0f, false, true);
        EXPECT_FALSE(shot.Compute(out)) << c.name;
        Frame(3.0f + c.heldFor, false, false);
        EXPECT_EQ(shot.Compute(out), c.shoots) << c.name;
        if (c.shoots) {
            ExpectNear(out, c.impulse, 0.01f, c.name);
        }
        // The click is spent.
        Frame(3.0f + c.heldFor + 0.05f, false, false);
        EXPECT_FALSE(shot.Compute(out)) << c.name;
    }
    // Without a render size the shot goes straight ahead.
    PointAndShootSource blind(*settings, device, &clock, nullptr);
    EXPECT_EQ(blind.UpwardFactor(), 0.0f);
}

TEST_F(ThrowImpulsesTest, TheListAnswersWithItsFirstProducer) {
    ThrowImpulseFactory factory(&clock, &renderSize);
    std::unique_ptr<ImpulseSourceList> list = factory.Make(*settings, device);
    ASSERT_EQ(list->GetCount(), 2u);
    // The positions matter as well as the count: the list takes the first source that answers, and
    // the fling must come before the shot.
    EXPECT_NE(dynamic_cast<PointerFlingSource*>(list->GetSource(0)), nullptr);
    EXPECT_NE(dynamic_cast<PointAndShootSource*>(list->GetSource(1)), nullptr);
    Vector3 out;
    // The fling holds while the action button is down, so the point-and-shoot answers.
    device.SetCursorPosition(0, 0);
    Frame(1.0f, true, true);
    EXPECT_FALSE(list->Compute(out));
    Frame(1.1f, true, false);
    // The secondary button was down for 0.1 s, short enough to count as a click, and cursor y = 0
    // gives the full upward factor.
    ASSERT_TRUE(list->Compute(out));
    ExpectNear(out, {0.0f, 5.0f, -15.0f}, 1e-4f, "shot");
    // With the action button up the fling answers first: 10 pixels up over 0.2 s.
    Frame(1.2f, false, false, 0, -10);
    ASSERT_TRUE(list->Compute(out));
    // 10 pixels over 0.2 s is 50 up and -100 forward, a length of 111.8; the cap of 90 scales that
    // by 0.805.
    ExpectNear(out, {0.0f, 40.249f, -80.498f}, 0.01f, "fling");
}
