#include "core/util/FrameClock.h"

#include "core/util/IFrameTimeSource.h"

FrameClock::FrameClock(IFrameTimeSource* clock, uint32_t startMilliseconds)
    : m_clock(clock), m_time(startMilliseconds), m_start(startMilliseconds),
      m_last(startMilliseconds) {}

float FrameClock::GetTime() const {
    return static_cast<float>(m_time - m_start) * 0.001f;
}

float FrameClock::GetDeltaTime() const {
    return m_delta;
}

void FrameClock::Update() {
    // Without a time source no time passes.
    const uint32_t now = m_clock != nullptr ? m_clock->GetMilliseconds() : m_last;
    // Unsigned difference: right across the wrap of the 32-bit reading.
    const uint32_t elapsed = now - m_last;
    m_last = now;

    m_delta = m_scale * static_cast<float>(elapsed) * 0.001f;
    // Written as "not less than" so that a NaN scale clamps as well.
    if (!(m_delta < kMaxDeltaSeconds)) {
        m_delta = kMaxDeltaSeconds;
    }
    m_time += elapsed < kMaxFrameMilliseconds ? elapsed : kMaxFrameMilliseconds;
}
