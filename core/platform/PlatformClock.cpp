#include "core/platform/PlatformClock.h"

#include "platform/os/Clock.h"

PlatformClock::PlatformClock() : m_ticksPerMillisecond(amv::os::GetTickFrequency() / 1000u) {
    // A counter slower than a kilohertz would leave nothing to divide by.
    if (m_ticksPerMillisecond == 0) {
        m_ticksPerMillisecond = 1;
    }
}

uint64_t PlatformClock::GetMilliseconds() const {
    return amv::os::GetMonotonicTicks() / m_ticksPerMillisecond;
}
