#pragma once

#include "core/util/RandomGenerator.h"
#include "world/controllers/EffectControllerServices.h"

#include <cstdint>
#include <memory>

class EntityTrackerList;
class FrameClock;
class IEntityBuildServices;

// Elapses once per period, each period drawn anew between the minimum and the maximum
// (either order) in clock seconds. A timer made paused counts from time 0.
class RandomIntervalTimer final : public IRandomIntervalTimer {
public:
    // The clock is not owned; without one the time stands at 0.
    RandomIntervalTimer(const FrameClock* clock, float minimum, float maximum, bool startPaused);
    RandomIntervalTimer(const RandomIntervalTimer& other);
    RandomIntervalTimer& operator=(const RandomIntervalTimer& other);
    ~RandomIntervalTimer() override;

    // True once more than the period has passed since the start; the period is then drawn
    // again and the start moves to now.
    bool CheckElapsed() override;
    // The elapsed share of the period; 1 for a period of 0 or less.
    float GetProgress() const;
    // The next CheckElapsed fires, also while the clock is still short of one period.
    void Reset() {
        m_start = 0.0f;
        m_due = true;
    }
    void Pause();
    // Progress drains while paused at the rate it grew, never below 0.
    void Resume();

    float GetPeriod() const { return m_period; }
    float GetStart() const { return m_start; }
    float GetPauseTime() const { return m_pauseTime; }

private:
    float Now() const;
    float Draw();

    const FrameClock* m_clock;
    // Each timer has its own; all draw from the process's one sequence.
    std::unique_ptr<IRandomGenerator> m_random;
    float m_minimum;
    float m_maximum;
    float m_period = 0.0f;
    float m_start = 0.0f;
    float m_pauseTime = 0.0f;
    bool m_due = false;
};

class RandomIntervalTimerMaker final : public IRandomIntervalTimerMaker {
public:
    std::unique_ptr<IRandomIntervalTimer> Make(const FrameClock* clock, float minimum,
                                               float maximum, bool startPaused) override;
};

// Drops a description picked at random from its list, through a capped tracker that
// forgets the entities once they leave the world.
class RandomDropTracker final : public IDropTracker {
public:
    // Nothing is owned; all but the random source and the descriptions must outlive it.
    RandomDropTracker(RandomSource* random, KRPropertyVector* descriptions,
                      KRMessageManager* messages, IEntityBuildServices* builder,
                      const FrameClock* clock, int32_t maximum);
    ~RandomDropTracker() override;

    Entity* SpawnAt(const Matrix44& transform) override;
    int32_t GetLiveCount() const;

private:
    RandomSource* m_random;
    KRIntrusivePointer<KRPropertyVector> m_descriptions;
    std::unique_ptr<EntityTrackerList> m_tracker;
};

class RandomDropTrackerMaker final : public IDropTrackerMaker {
public:
    // The builder is not owned; null builds nothing.
    explicit RandomDropTrackerMaker(IEntityBuildServices* builder) : m_builder(builder) {}
    std::unique_ptr<IDropTracker> Make(RandomSource* random, KRPropertyVector* descriptions,
                                       KRMessageManager* messages, const FrameClock* clock,
                                       int32_t maximum) override;

private:
    IEntityBuildServices* m_builder;
};
