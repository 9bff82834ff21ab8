#include "app/services/MeshModificationEntry.h"

#include "core/util/FrameClock.h"

#include <algorithm>
#include <cmath>

bool MeshModificationEntry::SetTarget(float amount, const Vector3& direction) {
    m_direction = direction;
    // A negative time is no time: it would give a negative rate, and the amount would grow
    // without end instead of falling away.
    if (m_maxTime <= kTolerance) {
        m_current = amount;
        return true;
    }
    if (amount > m_target) {
        m_target = amount;
        RecomputeRate();
        return true;
    }
    return false;
}

void MeshModificationEntry::RecomputeRate() {
    const float d = std::min(m_target, m_maxTime);
    m_rate = std::fabs(d) > kTolerance ? m_target / d : m_target;
}

void MeshModificationEntry::Update(const FrameClock& clock) {
    Update(clock.GetDeltaTime());
}

void MeshModificationEntry::Update(float dt) {
    if (m_maxTime <= kTolerance) {
        m_current = 0.0f;
        m_target = 0.0f;
    } else if (std::fabs(m_target) <= kTolerance) {
        m_current = std::max(0.0f, m_current - dt * m_rate);
    } else {
        m_current += std::min(m_target * dt, kMaxGrowth);
        m_target = std::max(0.0f, m_target - dt * m_rate);
    }
}
