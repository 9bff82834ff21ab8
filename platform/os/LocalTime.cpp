/*
 * Turns seconds since the epoch into local calendar fields through localtime_r; the current time
 * takes the same path after a clock read, and a failure leaves the result zeroed.
 */
#include "platform/os/LocalTime.h"

#include <ctime>

namespace amv::os {

bool ToLocalTime(int64_t secondsSinceEpoch, LocalTime& out) {
    out = LocalTime{};
    const auto when = static_cast<time_t>(secondsSinceEpoch);
    // A time_t narrower than 64 bits would cut a large count to another moment; the round trip
    // catches that.
    if (static_cast<int64_t>(when) != secondsSinceEpoch) {
        return false;
    }
    tm fields{};
    if (localtime_r(&when, &fields) == nullptr) {
        return false;
    }
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    out.year = fields.tm_year + 1900;
    out.month = fields.tm_mon + 1;
    out.day = fields.tm_mday;
    out.hour = fields.tm_hour;
    out.minute = fields.tm_min;
    out.second = fields.tm_sec;
    out.dayOfWeek = fields.tm_wday;
    return true;
}

bool GetCurrentLocalTime(LocalTime& out) {
    timespec now{};
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
        out = LocalTime{};
        return false;
    }
    return ToLocalTime(static_cast<int64_t>(now.tv_sec), out);
}

} // namespace amv::os
