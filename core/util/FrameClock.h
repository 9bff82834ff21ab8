#pragma once

#include <cstdint>

class IFrameTimeSource;

// Turns a millisecond clock into the game's per-frame step. However long a frame took
// (loading, a debugger, a dragged window), one update never advances the game by more than
// 0.1 s of step or 100 ms of running time.
class FrameClock {
public:
    static constexpr float kMaxDeltaSeconds = 0.1f;
    static constexpr uint32_t kMaxFrameMilliseconds = 100;

    // Does not own the time source, which must outlive the clock. startMilliseconds is the
    // source's reading at construction.
    FrameClock(IFrameTimeSource* clock, uint32_t startMilliseconds);
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;
    virtual ~FrameClock() = default;

    // Clamped running time since construction, in seconds.
    virtual float GetTime() const;
    // The last update's step in seconds, scaled and clamped.
    virtual float GetDeltaTime() const;
    // Reads the time source and works out the new step and running time.
    virtual void Update();

    // The scale applies to the step only, never to the running time.
    float GetScale() const { return m_scale; }
    void SetScale(float scale) { m_scale = scale; }
    uint32_t GetRunningMilliseconds() const { return m_time; }

protected:
    // For clocks that stop the game (a paused clock keeps its running time and steps by 0).
    void SetDeltaTime(float delta) { m_delta = delta; }
    void SetRunningMilliseconds(uint32_t time) { m_time = time; }

private:
    IFrameTimeSource* m_clock;
    float m_delta = 0.0f;
    uint32_t m_time;
    uint32_t m_start;
    uint32_t m_last;
    float m_scale = 1.0f;
};
