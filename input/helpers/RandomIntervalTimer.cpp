/*
 * Provides a timer with random periods and a spawner that drops random entities. The timer runs no
 * callback: it is polled through CheckElapsed, which compares the clock with the stored start and,
 * on firing, draws the next period and restarts. The drop tracker picks one description per call
 * and leaves spawning and counting to its entity tracker. The two makers only construct these
 * objects behind their interfaces.
 */
#include "input/helpers/RandomIntervalTimer.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "properties/KRPropertyVector.h"
#include "properties/rules/RuleDescription.h"
#include "world/spawn/EntityTrackerList.h"

#include <algorithm>

RandomIntervalTimer::RandomIntervalTimer(const FrameClock* clock, float minimum, float maximum,
                                         bool startPaused)
    : m_clock(clock), m_random(std::make_unique<RandomGenerator>()), m_minimum(minimum),
      m_maximum(maximum) {
    // With a start of 0, a clock already at 100 and a period of 5, the first check fires at once.
    m_start = startPaused ? 0.0f : Now();
    m_period = Draw();
}

// The copy takes over the current period and start, so both timers fall due together, but it gets
// a generator of its own.
RandomIntervalTimer::RandomIntervalTimer(const RandomIntervalTimer& other)
    : m_clock(other.m_clock), m_random(std::make_unique<RandomGenerator>()),
      m_minimum(other.m_minimum), m_maximum(other.m_maximum), m_period(other.m_period),
      m_start(other.m_start), m_pauseTime(other.m_pauseTime), m_due(other.m_due) {}

RandomIntervalTimer& RandomIntervalTimer::operator=(const RandomIntervalTimer& other) {
    if (this != &other) {
        m_clock = other.m_clock;
        m_minimum = other.m_minimum;
        m_maximum = other.m_maximum;
        m_period = other.m_period;
        m_start = other.m_start;
        m_pauseTime = other.m_pauseTime;
        m_due = other.m_due;
    }
    return *this;
}

RandomIntervalTimer::~RandomIntervalTimer() = default;

float RandomIntervalTimer::Now() const {
    return m_clock != nullptr ? m_clock->GetTime() : 0.0f;
}

float RandomIntervalTimer::Draw() {
    return m_random->RandomFloat(std::min(m_minimum, m_maximum), std::max(m_minimum, m_maximum));
}

bool RandomIntervalTimer::CheckElapsed() {
    const float now = Now();
    if (!m_due && !(now - m_start > m_period)) {
        return false;
    }
    m_due = false;
    m_period = Draw();
    // Restarting from now drops any lateness: with start 10 and period 2, a check at 15 fires once
    // and the next period counts from 15.
    m_start = now;
    return true;
}

float RandomIntervalTimer::GetProgress() const {
    if (!(m_period > 0.0f)) {
        return 1.0f;
    }
    // Not capped, so it passes 1 when the period is over and no check has restarted it.
    return (Now() - m_start) / m_period;
}

void RandomIntervalTimer::Pause() {
    // Only notes the time; the drain is worked out in Resume.
    m_pauseTime = Now();
}

void RandomIntervalTimer::Resume() {
    if (m_pauseTime == 0.0f) {
        return;
    }
    const float now = Now();
    // One share of the pause cancels the time that went by and the other drains progress. With
    // start 10, pause 14 and resume 16, the start becomes 14 and the elapsed time falls from 4 to
    // 2. The cap at now stops a long pause from making it negative.
    m_start = std::min(m_start + 2.0f * (now - m_pauseTime), now);
}

std::unique_ptr<IRandomIntervalTimer> RandomIntervalTimerMaker::Make(const FrameClock* clock,
                                                                     float minimum, float maximum,
                                                                     bool startPaused) {
    return std::make_unique<RandomIntervalTimer>(clock, minimum, maximum, startPaused);
}

RandomDropTracker::RandomDropTracker(RandomSource* random, KRPropertyVector* descriptions,
                                     KRMessageManager* messages, IEntityBuildServices* builder,
                                     const FrameClock* clock, int32_t maximum)
    : m_random(random), m_descriptions(descriptions),
      m_tracker(std::make_unique<EntityTrackerList>(messages, builder, clock, maximum)) {}

// Defined here because the header only forward-declares EntityTrackerList, and unique_ptr needs
// the full type to delete it.
RandomDropTracker::~RandomDropTracker() = default;

Entity* RandomDropTracker::SpawnAt(const Matrix44& transform) {
    const int32_t count = m_descriptions != nullptr ? m_descriptions->Count() : 0;
    if (count == 0) {
        return nullptr;
    }
    // Without a random source the first description is used; the clamp keeps any index drawn
    // inside the list.
    const int32_t index =
        m_random != nullptr ? std::clamp(m_random->RandomIndex(count), 0, count - 1) : 0;
    IKRPropertyContainer* description = rule_description::HeldMap(m_descriptions->HolderAt(index));
    if (description == nullptr) {
        return nullptr;
    }
    return m_tracker->Spawn(*description, &transform);
}

int32_t RandomDropTracker::GetLiveCount() const {
    return m_tracker->Count();
}

std::unique_ptr<IDropTracker>
RandomDropTrackerMaker::Make(RandomSource* random, KRPropertyVector* descriptions,
                             KRMessageManager* messages, const FrameClock* clock, int32_t maximum) {
    return std::make_unique<RandomDropTracker>(random, descriptions, messages, m_builder, clock,
                                               maximum);
}
