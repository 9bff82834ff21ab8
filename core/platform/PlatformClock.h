#pragma once

#include <cstdint>

// The millisecond clock of the platform object: the monotonic counter divided by its ticks
// per millisecond, which are worked out once, when the clock is made.
class PlatformClock {
public:
    PlatformClock();

    uint64_t GetMilliseconds() const;
    uint64_t GetTicksPerMillisecond() const { return m_ticksPerMillisecond; }

private:
    uint64_t m_ticksPerMillisecond;
};
