#pragma once

#include "core/util/IFrameTimeSource.h"

class PlatformClock;

// The platform clock as a frame time source: its 64-bit reading cut to the low 32 bits.
// Does not own the clock, which must outlive it.
class PlatformTimeSource final : public IFrameTimeSource {
public:
    explicit PlatformTimeSource(const PlatformClock& clock) : m_clock(clock) {}

    uint32_t GetMilliseconds() override;

private:
    const PlatformClock& m_clock;
};
