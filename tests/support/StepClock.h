#pragma once

#include "core/util/FrameClock.h"
#include "core/util/IFrameTimeSource.h"

#include <cstdint>

// A frame clock whose step the test sets; its running time stays at 0 unless the test moves it.
class StepClock final : public FrameClock {
public:
    StepClock() : FrameClock(&m_source, 0) {}
    void SetStep(float seconds) { SetDeltaTime(seconds); }
    void SetRunningTime(uint32_t milliseconds) { SetRunningMilliseconds(milliseconds); }

private:
    class Still final : public IFrameTimeSource {
    public:
        uint32_t GetMilliseconds() override { return 0; }
    };
    Still m_source;
};
