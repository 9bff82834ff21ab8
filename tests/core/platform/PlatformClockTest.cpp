/*
 * Checks that the millisecond clock doesn't step back over a tight run of readings and that it
 * advances across a real sleep.
 */
#include "core/platform/PlatformClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(PlatformClock, CountsMillisecondsWithoutGoingBack) {
    const PlatformClock clock;
    EXPECT_EQ(clock.GetTicksPerMillisecond(), 1000000u);

    uint64_t previous = clock.GetMilliseconds();
    for (int i = 0; i < 100000; ++i) {
        const uint64_t now = clock.GetMilliseconds();
        ASSERT_GE(now, previous);
        previous = now;
    }

    const uint64_t before = clock.GetMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    const uint64_t after = clock.GetMilliseconds();
    // Whole milliseconds: the first reading may sit just before a boundary.
    EXPECT_GE(after - before, 24u);
    // The upper bound is loose because a sleep may overrun on a busy machine; it still catches a
    // finer unit, as 25 ms would read as 25000 in microseconds.
    EXPECT_LT(after - before, 5000u);
}
