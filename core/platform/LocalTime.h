#pragma once

#include <cstdint>

// The local date and time now. Every field is 0 and the answer false when the system cannot
// convert the time. Day of week 0 is Sunday.
bool GetLocalTime(uint16_t& month, uint16_t& day, uint16_t& year, uint16_t& hour, uint16_t& minute,
                  uint16_t& second, uint16_t& dayOfWeek);

// The local time now in the packed date and time of the FAT file system. Both are 0, and the
// answer false, when the conversion fails or the year lies outside 1980 to 2107.
bool GetDosDateTime(uint16_t& date, uint16_t& time);

// Date: (year - 1980) << 9 | month << 5 | day. Time: hour << 11 | minute << 5 | second / 2.
// Fields outside their ranges make both 0 and answer false.
bool PackDosDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second, uint16_t& date, uint16_t& time);
