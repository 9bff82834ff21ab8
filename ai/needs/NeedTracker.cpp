/*
 * Keeps one need's number in the variable table and moves it a step per frame toward its baseline;
 * the free functions convert need numbers and turn floats into bounded integers. The tracker holds
 * no copy of the value: changes read it from the table and go back through Write, which drops NaN.
 */
#include "ai/needs/NeedTracker.h"

#include "core/refs/EntityHandle.h"
#include "core/util/FrameClock.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const StringToken kTrackerKeyPersonalityNeeds("PersonalityNeeds");

} // namespace

// Not a plain subtraction, because hunger and play swap places: 1 gives 1, 2 gives 0 and 3 gives
// 2.
int32_t PersonalityNumberOfNeed(int32_t need) {
    switch (need) {
    case kNeedPlay:
        return 0;
    case kNeedHunger:
        return 1;
    case kNeedRest:
        return 2;
    default:
        return -1;
    }
}

int32_t ReadPersonalityNeeds(const EntityHandle& entity) {
    const Entity* animal = entity.Get();
    if (animal == nullptr) {
        return 1;
    }
    return rule_description::ReadInt(*animal, kTrackerKeyPersonalityNeeds, 1);
}

namespace {

// 2^31, the first float past INT32_MAX; every float below it converts.
constexpr float kIntRangeEnd = 2147483648.0f;

} // namespace

int32_t RoundHalfUp(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    const float whole = std::floor(x);
    if (whole >= kIntRangeEnd) {
        return std::numeric_limits<int32_t>::max();
    }
    // Strictly below, since -2^31 itself fits an int32_t while +2^31 does not.
    if (whole < -kIntRangeEnd) {
        return std::numeric_limits<int32_t>::min();
    }
    // Tests the fraction instead of flooring x + 0.5, which can round up by itself just under one
    // half. 2.5 gives 3; -2.5 has floor -3 and fraction 0.5, so it gives -2. The added 1 cannot
    // overflow, because floats near the int limit have no fraction.
    return static_cast<int32_t>(whole) + (x - whole >= 0.5f ? 1 : 0);
}

int32_t WholeHearts(float count) {
    // Written as a negated comparison so that NaN, which fails every comparison, also gives 0.
    if (!(count > 0.0f)) {
        return 0;
    }
    if (count >= kIntRangeEnd) {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(count);
}

NeedTracker::NeedTracker(IKRPropertyContainer& table, const StringToken& key,
                         const FrameClock* clock, float baseline, float rate, float start)
    : m_table(table), m_key(key), m_clock(clock), m_baseline(baseline), m_rate(rate) {
    Write(start);
}

float NeedTracker::GetValue() const {
    return rule_description::VariableFloat(&m_table, m_key, 0.0f);
}

void NeedTracker::Write(float value) {
    // No clamp or drift brings a need back from NaN: such a value leaves the need as it is.
    if (!std::isnan(value)) {
        KRPropertyMap::SetFloat(m_table, m_key, value);
    }
}

void NeedTracker::Step() {
    float value = GetValue();
    if (std::fabs(value - m_baseline) <= kTolerance) {
        return;
    }
    // Without a clock the step is 0.
    const float step = (m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f) * m_rate;
    // With baseline 0.4, a value of 0.5 and a step of 0.05 give 0.45; a step of 0.2 would
    // overshoot to 0.3 and is held at 0.4.
    if (value > m_baseline) {
        value -= step;
        value = value < m_baseline ? m_baseline : std::min(value, 1.0f);
    } else {
        value += step;
        value = value < 0.0f ? 0.0f : std::min({value, m_baseline, 1.0f});
    }
    Write(value);
}

void NeedTracker::AdjustBy(float amount) {
    // A NaN sum passes through the clamp unchanged and is then refused by Write, so the need keeps
    // its value.
    Write(std::clamp(GetValue() + amount, 0.0f, 1.0f));
}

void NeedTracker::Set(float value) {
    Write(std::clamp(value, 0.0f, 1.0f));
}
