#pragma once

#include "core/math/Vector3.h"

class FrameClock;

// How far one modifiable mesh is deformed: the amount grows towards a target that itself
// falls away over maxTime seconds, then decays back to rest.
class MeshModificationEntry {
public:
    static constexpr float kTolerance = 0.0055f;
    // The most the amount grows in one update.
    static constexpr float kMaxGrowth = 0.1f;

    explicit MeshModificationEntry(float maxTime = 0.0f) : m_maxTime(maxTime) {}

    // True when the amount or target changed; the direction is kept in every case.
    bool SetTarget(float amount, const Vector3& direction);
    void Update(const FrameClock& clock);
    void Update(float deltaSeconds);

    float GetCurrent() const { return m_current; }
    float GetTarget() const { return m_target; }
    float GetRate() const { return m_rate; }
    const Vector3& GetDirection() const { return m_direction; }

private:
    void RecomputeRate();

    float m_current = 0.0f;
    float m_target = 0.0f;
    Vector3 m_direction;
    float m_maxTime;
    float m_rate = 0.0f;
};
