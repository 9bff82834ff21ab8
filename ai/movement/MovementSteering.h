#pragma once

#include "core/math/Vector3.h"

#include <cstdint>

class IKRPropertyContainer;

// Notices an animal that keeps standing near one point while it should be walking.
class StuckWatch {
public:
    static constexpr float kStuckSeconds = 5.2f;
    static constexpr float kNear = 0.25f;
    static constexpr float kNoTime = 0.0001f;

    // True once the animal has stayed within 0.25 of one point for more than 5.2 s; the watch
    // then starts again from the position. Paused frames (a transition, an align) and frames
    // without time never count and restart the watch.
    bool Step(const Vector3& position, float dt, bool paused);
    float GetSeconds() const { return m_seconds; }

private:
    float m_seconds = 0.0f;
    Vector3 m_reference;
};

// Samples the move target once a second and tells whether it moved since the last sample.
class TargetTracker {
public:
    static constexpr float kSampleSeconds = 1.0f;
    static constexpr float kMoved = 0.1f;

    // Called each frame; hasTarget is whether the record names a target this frame.
    void Step(bool hasTarget, const Vector3& target, float dt);
    bool Moved() const { return m_moved; }
    // Remembers whether this frame had a target, for the next.
    void EndFrame(bool hasTarget) { m_hadTarget = hasTarget; }
    bool HadTarget() const { return m_hadTarget; }

private:
    Vector3 m_lastSample;
    float m_timer = 0.0f;
    bool m_moved = false;
    bool m_hadTarget = false;
};

// Whether to plan the route again this frame. A still or changed target replans, a moving one
// only once the route is short, so that a walk after a moving target is not replanned all
// the time.
struct ReplanInputs {
    bool hadTarget = false;
    bool changed = false;
    bool moved = false;
    bool requested = false;
    int32_t nodesLeft = 0;
};
bool ShouldReplan(const ReplanInputs& in);

// The cosine below which a turn toward the route's next point asks for a clear side: the
// cosine of the AI table's "routePredictionThreshold" in degrees, else of 0.766 degrees.
float TurnThresholdFrom(const IKRPropertyContainer* aiTable);

// The graph's "ForceTurn" for a blocked side: away from it (1 for the left, -1 for the right).
float ForceTurnFor(int32_t blockedSide);
