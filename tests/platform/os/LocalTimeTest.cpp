/*
 * Checks ToLocalTime against hand-worked calendar fields and GetCurrentLocalTime against
 * localtime_r. The conversions depend on the TZ variable, which is state of the whole process, so
 * the fixture notes it before a test, UseZone changes it and TearDown restores it.
 */
#include "platform/os/LocalTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <time.h>

namespace {

// Runs the conversions in a chosen zone and puts the machine's zone back afterwards.
class OsLocalTime : public ::testing::Test {
protected:
    void SetUp() override {
        // An empty optional means TZ was not set, which differs from TZ set to an empty text;
        // TearDown needs the difference to choose between setenv and unsetenv.
        if (const char* tz = std::getenv("TZ")) {
            m_tz = tz;
        }
    }
    void TearDown() override {
        if (m_tz) {
            setenv("TZ", m_tz->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void UseZone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> m_tz;
};

} // namespace

TEST_F(OsLocalTime, ConvertsInTheLocalZoneWithCalendarFields) {
    struct Case {
        const char* tz;
        int64_t seconds;
        amv::os::LocalTime expected;
    };
    // Months count from 1 and dayOfWeek from Sunday as 0, so 1 January 1970, a Thursday, ends in
    // 4. The last case lies beyond 32 bits: 4354819199 is more than 4294967295.
    const Case cases[] = {
        {"UTC0", 0, {1970, 1, 1, 0, 0, 0, 4}},
        {"UTC0", 1709210096, {2024, 2, 29, 12, 34, 56, 4}},
        // Five hours west of Greenwich: the epoch is the evening before, a Wednesday.
        {"EST5", 0, {1969, 12, 31, 19, 0, 0, 3}},
        {"UTC0", 4354819199, {2107, 12, 31, 23, 59, 59, 6}},
    };
    for (const Case& c : cases) {
        UseZone(c.tz);
        amv::os::LocalTime t;
        ASSERT_TRUE(amv::os::ToLocalTime(c.seconds, t)) << c.seconds;
        EXPECT_EQ(t.year, c.expected.year) << c.seconds;
        EXPECT_EQ(t.month, c.expected.month) << c.seconds;
        EXPECT_EQ(t.day, c.expected.day) << c.seconds;
        EXPECT_EQ(t.hour, c.expected.hour) << c.seconds;
        EXPECT_EQ(t.minute, c.expected.minute) << c.seconds;
        EXPECT_EQ(t.second, c.expected.second) << c.seconds;
        EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek) << c.seconds;
    }
}

TEST_F(OsLocalTime, CurrentTimeMatchesTheCLibrary) {
    UseZone("EST5");
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The clock the game reads: time() may run a tick behind it.
        const auto seconds = [] {
            timespec clock{};
            clock_gettime(CLOCK_REALTIME, &clock);
            return clock.tv_sec;
        };
        const time_t before = seconds();
        amv::os::LocalTime now;
        ASSERT_TRUE(amv::os::GetCurrentLocalTime(now));
        // Both readings must fall in the same second, or the library's fields could differ from
        // now by one; the loop then tries again, up to three times in all.
        if (seconds() != before) {
            continue; // a second boundary passed in between
        }
        tm expected{};
        localtime_r(&before, &expected);
        // tm counts years from 1900 and months from 0.
        EXPECT_EQ(now.year, expected.tm_year + 1900);
        EXPECT_EQ(now.month, expected.tm_mon + 1);
        EXPECT_EQ(now.day, expected.tm_mday);
        EXPECT_EQ(now.hour, expected.tm_hour);
        EXPECT_EQ(now.minute, expected.tm_min);
        EXPECT_EQ(now.second, expected.tm_sec);
        EXPECT_EQ(now.dayOfWeek, expected.tm_wday);
        return;
    }
    FAIL() << "the clock kept crossing second boundaries";
}
