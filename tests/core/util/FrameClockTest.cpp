/*
 * Tests a frame clock that turns millisecond readings into a step in seconds and a running time.
 * Each Update takes the difference to the previous reading, limits it to 100 ms, adds that to the
 * running time and derives the scaled step, itself limited to 0.1. A hand-set time source makes
 * the frames exact, and the last test uses the platform clock instead. A derived clock shows that
 * a subclass can undo an update to hold time still.
 */
#include "core/util/FrameClock.h"
#include "core/platform/PlatformClock.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/PlatformTimeSource.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

class ManualTimeSource final : public IFrameTimeSource {
public:
    uint32_t GetMilliseconds() override { return now; }
    uint32_t now = 0;
};

// A clock that pauses the way the game clock does: the running time stays, the step is 0.
class PausableClock final : public FrameClock {
public:
    using FrameClock::FrameClock;
    void Update() override {
        // The base Update must still run while paused, because it takes in the new reading.
        // Skipping it would leave the old reading in place, and the whole pause would count as one
        // long frame on resuming. Only its results are put back here.
        const uint32_t kept = GetRunningMilliseconds();
        FrameClock::Update();
        if (paused) {
            SetRunningMilliseconds(kept);
            SetDeltaTime(0.0f);
        }
    }
    bool paused = false;
};

} // namespace

TEST(FrameClock, StartsAtRest) {
    ManualTimeSource source;
    source.now = 5000;
    const FrameClock clock(&source, 5000);
    // Time in seconds counts from the start value, so it is 0 although the running milliseconds
    // are already 5000.
    EXPECT_EQ(clock.GetDeltaTime(), 0.0f);
    EXPECT_EQ(clock.GetTime(), 0.0f);
    EXPECT_EQ(clock.GetScale(), 1.0f);
    EXPECT_EQ(clock.GetRunningMilliseconds(), 5000u);
}

TEST(FrameClock, FrameTable) {
    struct Case {
        uint32_t start;
        uint32_t frame;
        float scale;
        float delta;
        uint32_t advance;
    };
    // The scale affects the step but not the running time: 40 ms at scale 3 would be 0.12, is cut
    // to 0.1, and still advances by 40. A 250 ms frame advances by 100 only. In the first wrap
    // case the reading goes from 0xFFFFFFF0 to 0x10, and unsigned subtraction still gives 32.
    const Case cases[] = {
        {1000, 250, 1.0f, 0.1f, 100},
        {1000, 40, 1.0f, 0.04f, 40},
        {1000, 99, 1.0f, 0.099f, 99},
        {1000, 100, 1.0f, 0.1f, 100},
        {1000, 0, 1.0f, 0.0f, 0},
        {1000, 100, 0.5f, 0.05f, 100},
        {1000, 40, 2.0f, 0.08f, 40},
        {1000, 40, 3.0f, 0.1f, 40},
        // Across the wrap of the 32-bit reading.
        {0xFFFFFFF0u, 0x20, 1.0f, 0.032f, 0x20},
        {0xFFFFFF00u, 0x1000, 1.0f, 0.1f, 100},
    };
    for (const Case& c : cases) {
        ManualTimeSource source;
        source.now = c.start;
        FrameClock clock(&source, c.start);
        clock.SetScale(c.scale);
        source.now = c.start + c.frame;
        clock.Update();
        EXPECT_FLOAT_EQ(clock.GetDeltaTime(), c.delta)
            << "frame " << c.frame << " scale " << c.scale;
        EXPECT_EQ(clock.GetRunningMilliseconds() - c.start, c.advance) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(clock.GetTime(), static_cast<float>(c.advance) * 0.001f);
    }
}

TEST(FrameClock, ClampedStepIsExactlyTheFloatTenth) {
    ManualTimeSource source;
    FrameClock clock(&source, 0);
    source.now = 60000;
    clock.Update();
    // Compares the bits, since the limit has to be the float nearest to 0.1 and not a value that
    // merely lies close to it.
    EXPECT_EQ(std::bit_cast<uint32_t>(clock.GetDeltaTime()), 0x3DCCCCCDu);
    // A NaN scale makes the product NaN, and every ordered comparison with NaN is false. The step
    // must still end at the limit instead of passing the NaN on.
    clock.SetScale(std::nanf(""));
    source.now += 10;
    clock.Update();
    EXPECT_EQ(clock.GetDeltaTime(), 0.1f);
}

TEST(FrameClock, RunningTimeAccumulatesAcrossFramesAndTheWrap) {
    ManualTimeSource source;
    source.now = 0xFFFFFF00u;
    FrameClock clock(&source, source.now);
    // The limited frames add up to 16 + 17 + 100 + 33 + 100 = 266, which carries the running time
    // over the wrap, 256 ms after the start.
    const uint32_t frames[] = {16, 17, 500, 33, 0x100};
    uint32_t expected = 0;
    for (const uint32_t frame : frames) {
        source.now += frame;
        clock.Update();
        expected += frame < 100 ? frame : 100;
    }
    EXPECT_EQ(clock.GetRunningMilliseconds() - 0xFFFFFF00u, expected);
    EXPECT_FLOAT_EQ(clock.GetTime(), static_cast<float>(expected) * 0.001f);
    // The last reading is remembered: a frame without elapsed time steps by 0.
    clock.Update();
    EXPECT_EQ(clock.GetDeltaTime(), 0.0f);
}

TEST(FrameClock, DerivedClockCanHoldTheGame) {
    ManualTimeSource source;
    PausableClock clock(&source, 0);
    source.now = 30;
    clock.Update();
    clock.paused = true;
    source.now = 60;
    clock.Update();
    EXPECT_EQ(clock.GetDeltaTime(), 0.0f);
    EXPECT_EQ(clock.GetRunningMilliseconds(), 30u);
    clock.paused = false;
    // The paused update already took in the reading 60, so this frame is 80 - 60 = 20 ms and the
    // running time goes from 30 to 50.
    source.now = 80;
    clock.Update();
    // The paused frame's time is not made up afterwards.
    EXPECT_FLOAT_EQ(clock.GetDeltaTime(), 0.02f);
    EXPECT_EQ(clock.GetRunningMilliseconds(), 50u);
}

TEST(FrameClock, WithoutTimeSourceNoTimePasses) {
    FrameClock clock(nullptr, 700);
    clock.Update();
    EXPECT_EQ(clock.GetDeltaTime(), 0.0f);
    EXPECT_EQ(clock.GetTime(), 0.0f);
}

TEST(FrameClock, RunsOnThePlatformClock) {
    const PlatformClock platform;
    PlatformTimeSource source(platform);
    const uint32_t start = source.GetMilliseconds();
    // One clock: the second read is at most the time between the reads later, which a loaded
    // machine can stretch across a millisecond or more.
    const uint32_t later = static_cast<uint32_t>(platform.GetMilliseconds());
    // Unsigned subtraction keeps the difference right even if the 32-bit reading wraps between the
    // two reads.
    EXPECT_LE(later - start, 1000u);
    FrameClock clock(&source, start);
    clock.Update();
    EXPECT_GE(clock.GetDeltaTime(), 0.0f);
    EXPECT_LE(clock.GetDeltaTime(), 0.1f);
}
