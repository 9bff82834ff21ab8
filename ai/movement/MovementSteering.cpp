/*
 * Small per-frame decisions about an animal's walk: whether it is stuck, whether its target moved,
 * when to plan again and which way to force a turn. StuckWatch and TargetTracker keep state
 * between frames, while the free functions work from their arguments alone.
 */
#include "ai/movement/MovementSteering.h"

#include "properties/KRPropertyMap.h"

#include <cmath>

bool StuckWatch::Step(const Vector3& position, float dt, bool paused) {
    if (paused || std::fabs(dt) <= kNoTime) {
        m_seconds = 0.0f;
        m_reference = position;
        return false;
    }
    // Tested before this frame's dt is added, so the report comes one call after the sum passes
    // the limit.
    if (m_seconds > kStuckSeconds) {
        m_seconds = 0.0f;
        m_reference = position;
        return true;
    }
    // Measured from a fixed reference, not from the last frame, so slow but steady walking still
    // leaves the circle and restarts the count.
    if ((position - m_reference).LengthSquared() < kNear * kNear) {
        m_seconds += dt;
    } else {
        m_seconds = 0.0f;
        m_reference = position;
    }
    return false;
}

float TurnThresholdFrom(const IKRPropertyContainer* aiTable) {
    // The default is an angle like the key's values, not a cosine: without the key nearly
    // every deviation probes for a clear side (a forced turn still needs d below 0.5).
    static constexpr float kDefaultDegrees = 0.766f;
    static constexpr float kDegrees = 0.017453292f;
    float degrees = kDefaultDegrees;
    if (aiTable == nullptr ||
        !KRPropertyMap::GetFloat(*aiTable, StringToken("routePredictionThreshold"), degrees) ||
        !std::isfinite(degrees)) {
        degrees = kDefaultDegrees;
    }
    return std::cos(degrees * kDegrees);
}

float ForceTurnFor(int32_t blockedSide) {
    return blockedSide == 0 ? 1.0f : (blockedSide == 1 ? -1.0f : 0.0f);
}

void TargetTracker::Step(bool hasTarget, const Vector3& target, float dt) {
    m_moved = false;
    m_timer += dt;
    if (!hasTarget || m_timer <= kSampleSeconds) {
        return;
    }
    m_timer = 0.0f;
    const Vector3 sample(target.x, 0.0f, target.z);
    // The first sample after a frame without a target only sets the reference.
    if (m_hadTarget && (sample - m_lastSample).LengthSquared() > kMoved * kMoved) {
        m_moved = true;
    }
    m_lastSample = sample;
}

bool ShouldReplan(const ReplanInputs& in) {
    static constexpr int32_t kShortRoute = 4;
    if (in.hadTarget && !in.changed && !in.moved && !in.requested) {
        return false;
    }
    // After a move even a request waits for a short route: 6 nodes left gives false, 3 gives true.
    return !in.moved || in.changed || in.nodesLeft < kShortRoute;
}
