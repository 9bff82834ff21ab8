/*
 * Reads the local time from the os layer and hands it out either as separate 16-bit fields or
 * packed into the two FAT words. Both readers write their outputs even on failure.
 */
#include "core/platform/LocalTime.h"

#include "platform/os/LocalTime.h"

bool GetLocalTime(uint16_t& month, uint16_t& day, uint16_t& year, uint16_t& hour, uint16_t& minute,
                  uint16_t& second, uint16_t& dayOfWeek) {
    amv::os::LocalTime now;
    // The year is checked before the cast, which would otherwise wrap it: 65536 would come out as
    // 0.
    const bool ok = amv::os::GetCurrentLocalTime(now) && now.year >= 0 && now.year <= 0xFFFF;
    if (!ok) {
        now = amv::os::LocalTime{};
    }
    month = static_cast<uint16_t>(now.month);
    day = static_cast<uint16_t>(now.day);
    year = static_cast<uint16_t>(now.year);
    hour = static_cast<uint16_t>(now.hour);
    minute = static_cast<uint16_t>(now.minute);
    second = static_cast<uint16_t>(now.second);
    dayOfWeek = static_cast<uint16_t>(now.dayOfWeek);
    return ok;
}

bool GetDosDateTime(uint16_t& date, uint16_t& time) {
    amv::os::LocalTime now;
    if (!amv::os::GetCurrentLocalTime(now)) {
        date = 0;
        time = 0;
        return false;
    }
    return PackDosDateTime(now.year, now.month, now.day, now.hour, now.minute, now.second, date,
                           time);
}

bool PackDosDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second, uint16_t& date, uint16_t& time) {
    // Cleared first, so a refused value leaves both words 0.
    date = 0;
    time = 0;
    // The date has seven bits of years from 1980; anything outside would wrap into other
    // fields. A leap second (60) still halves into the five bits.
    if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
        return false;
    }
    // Year, month and day take 7, 4 and 5 bits. 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 22639.
    date = static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
    // Seconds are stored in steps of two, so an odd second is rounded down: 13:45:31 gives 13 <<
    // 11 | 45 << 5 | 15 = 28079, the same as 13:45:30.
    time = static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
    return true;
}
