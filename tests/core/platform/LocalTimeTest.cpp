/*
 * Checks the packing of a date and time into two 16-bit words, first with fixed values at the
 * edges of the ranges, then with the current time compared to the C library. The second test reads
 * the clock several times, so it repeats the attempt if the second changed on the way.
 */
#include "core/platform/LocalTime.h"

#include <gtest/gtest.h>

#include <ctime>

TEST(DosDateTime, PacksTheFatDateAndTime) {
    struct Case {
        int32_t year, month, day, hour, minute, second;
        bool ok;
        uint16_t date, time;
    };
    // Seven bits of year reach from 1980 to 2107. January 1, 1980 packs as (0 << 9) | (1 << 5) |
    // 1, which is 0x0021. Second 60 is accepted as a leap second and stored as 30, while 61 is
    // refused.
    const Case cases[] = {
        {1980, 1, 1, 0, 0, 0, true, 0x0021, 0x0000},
        {2024, 2, 29, 12, 34, 56, true, (44 << 9) | (2 << 5) | 29, (12 << 11) | (34 << 5) | 28},
        // Odd seconds round down: the field holds two-second steps.
        {2024, 2, 29, 12, 34, 57, true, (44 << 9) | (2 << 5) | 29, (12 << 11) | (34 << 5) | 28},
        {2107, 12, 31, 23, 59, 59, true, 0xFF9F, 0xBF7D},
        {2016, 12, 31, 23, 59, 60, true, (36 << 9) | (12 << 5) | 31, 0xBF7E},
        {1979, 12, 31, 23, 59, 59, false, 0, 0},
        {2108, 1, 1, 0, 0, 0, false, 0, 0},
        {1601, 1, 1, 0, 0, 0, false, 0, 0},
        {2024, 13, 1, 0, 0, 0, false, 0, 0},
        {2024, 0, 1, 0, 0, 0, false, 0, 0},
        {2024, 1, 0, 0, 0, 0, false, 0, 0},
        {2024, 1, 1, 24, 0, 0, false, 0, 0},
        {2024, 1, 1, 0, 60, 0, false, 0, 0},
        {2024, 1, 1, 0, 0, 61, false, 0, 0},
    };
    for (const Case& c : cases) {
        // The filler shows that a refused date sets both outputs to 0 and doesn't leave them as
        // they were.
        uint16_t date = 0xAAAA;
        uint16_t time = 0xAAAA;
        EXPECT_EQ(PackDosDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, date, time),
                  c.ok)
            << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(date, c.date) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(time, c.time) << c.hour << ":" << c.minute << ":" << c.second;
    }
}

// The clock the calls read: time() may trail it by a tick, and then a second boundary passed
// in between would go unseen.
namespace {
time_t RealtimeSeconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}
} // namespace

TEST(DosDateTime, LocalTimeAndPackedTimeAgreeWithTheCLibrary) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const time_t before = RealtimeSeconds();
        uint16_t month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0, dayOfWeek = 0;
        ASSERT_TRUE(GetLocalTime(month, day, year, hour, minute, second, dayOfWeek));
        uint16_t date = 0, packed = 0;
        ASSERT_TRUE(GetDosDateTime(date, packed));
        // The same second before and after means both calls fell within it, so "before" is a valid
        // reference.
        if (RealtimeSeconds() != before) {
            continue; // a second boundary passed in between
        }
        tm expected{};
        localtime_r(&before, &expected);
        // The tm structure counts years from 1900 and months from 0.
        EXPECT_EQ(year, expected.tm_year + 1900);
        EXPECT_EQ(month, expected.tm_mon + 1);
        EXPECT_EQ(day, expected.tm_mday);
        EXPECT_EQ(hour, expected.tm_hour);
        EXPECT_EQ(minute, expected.tm_min);
        EXPECT_EQ(second, expected.tm_sec);
        EXPECT_EQ(dayOfWeek, expected.tm_wday);
        EXPECT_EQ(date >> 9, year - 1980);
        EXPECT_EQ((date >> 5) & 0xF, month);
        EXPECT_EQ(date & 0x1F, day);
        EXPECT_EQ(packed >> 11, hour);
        EXPECT_EQ((packed >> 5) & 0x3F, minute);
        // Halving loses the lowest bit: second 57 is stored as 28 and reads back as 56, which is
        // 57 & ~1.
        EXPECT_EQ((packed & 0x1F) * 2, second & ~1);
        // One undisturbed attempt is enough; the failure below is reached after three disturbed
        // ones.
        return;
    }
    FAIL() << "the clock kept crossing second boundaries";
}
