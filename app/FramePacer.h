#pragma once

#include <cstdint>

class KRPlatform;

// How the frame cap waits out the rest of a frame.
enum class FramePacing : uint8_t {
    // Spins on the millisecond clock: the exact end, one core at full load.
    BusyWait,
    // Sleeps until about a millisecond before the end, then spins the rest.
    SleepThenSpin,
};

// The main loop's 33 ms frame cap and its idle sleep, on the platform's millisecond clock.
class FramePacer {
public:
    static constexpr uint32_t kFramePeriodMilliseconds = 33;

    // The platform is not owned and must outlive the pacer.
    FramePacer(const KRPlatform& platform, FramePacing pacing);
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;
    virtual ~FramePacer() = default;

    // Returns once the clock has moved a whole frame period past frameStart, or as soon as
    // the cap is found cleared.
    virtual void WaitForFrameEnd(uint64_t frameStart, const bool& capOn);
    virtual void Sleep(uint32_t milliseconds);

    FramePacing GetPacing() const { return m_pacing; }
    void SetPacing(FramePacing pacing) { m_pacing = pacing; }

private:
    const KRPlatform& m_platform;
    FramePacing m_pacing;
};
