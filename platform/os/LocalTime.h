#pragma once

#include <cstdint>

namespace amv::os {

// A moment in the local time zone, with the calendar fields as people read them.
struct LocalTime {
    int32_t year = 0;
    int32_t month = 0; // 1 to 12
    int32_t day = 0;   // 1 to 31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;    // 0 to 60 (a leap second)
    int32_t dayOfWeek = 0; // 0 is Sunday
};

// Now, in the local time zone; false when the system cannot convert it.
bool GetCurrentLocalTime(LocalTime& out);
// Seconds since 1970-01-01 UTC, in the local time zone (as TZ says).
bool ToLocalTime(int64_t secondsSinceEpoch, LocalTime& out);

} // namespace amv::os
