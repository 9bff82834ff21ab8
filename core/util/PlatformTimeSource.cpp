/*
 * Truncates the platform clock's reading; differences stay right modulo 2^32.
 */
#include "core/util/PlatformTimeSource.h"

#include "core/platform/PlatformClock.h"

uint32_t PlatformTimeSource::GetMilliseconds() {
    return static_cast<uint32_t>(m_clock.GetMilliseconds());
}
