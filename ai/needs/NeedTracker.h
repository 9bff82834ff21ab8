#pragma once

#include "core/strings/StringToken.h"

#include <cstdint>

class EntityHandle;
class FrameClock;
class IKRPropertyContainer;

// The need numbers of messages and of the variable table's "TopNeed" ("eNeedType").
inline constexpr int32_t kNeedNone = 0;
inline constexpr int32_t kNeedHunger = 1;
inline constexpr int32_t kNeedPlay = 2;
inline constexpr int32_t kNeedRest = 3;

// The same needs as personalities number them ("PersonalityNeeds", "PersonalityPriorityNeed"
// and the graph's "TopNeed"): play 0, hunger 1, rest 2; -1 for anything else.
int32_t PersonalityNumberOfNeed(int32_t need);

// The entity's "PersonalityNeeds", 1 when missing.
int32_t ReadPersonalityNeeds(const EntityHandle& entity);

// floor(x) + 1 when the fraction is at least one half, else floor(x); held to the int range
// (not a number gives 0).
int32_t RoundHalfUp(float x);

// A number of hearts worked out from data: the fraction dropped toward zero, held to 0 ...
// INT32_MAX (nothing for a negative count or not a number), where converting the float itself
// would be undefined past the int range.
int32_t WholeHearts(float count);

// One need of an animal, drifting toward a baseline at a per-second rate. The value lives in
// the variable table under the need's key: read through every layer at each use and written
// into the animal's own variables, so every reader of the table sees the live number.
class NeedTracker {
public:
    // Within this of the baseline a need stays put.
    static constexpr float kTolerance = 0.0055f;

    // Writes the starting value. The table and the clock are not owned and must outlive the
    // tracker.
    NeedTracker(IKRPropertyContainer& table, const StringToken& key, const FrameClock* clock,
                float baseline, float rate, float start);
    virtual ~NeedTracker() = default;

    NeedTracker(const NeedTracker&) = delete;
    NeedTracker& operator=(const NeedTracker&) = delete;

    // One frame of drift: toward the baseline without passing it, never outside 0 and 1 (a
    // negative rate moves away instead, bounded the same way).
    virtual void Step();
    // Adds the amount, clamped to 0..1.
    void AdjustBy(float amount);
    // Clamped to 0..1.
    void Set(float value);
    float GetValue() const;

    float GetBaseline() const { return m_baseline; }
    float GetRate() const { return m_rate; }
    const StringToken& GetKey() const { return m_key; }

private:
    void Write(float value);

    IKRPropertyContainer& m_table;
    StringToken m_key;
    const FrameClock* m_clock;
    float m_baseline;
    float m_rate;
};
