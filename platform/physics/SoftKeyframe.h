#pragma once

#include "platform/physics/Body.h"
#include "platform/physics/PhysicsTypes.h"

namespace amv::physics {

// Where a body should be after the coming step, and how it should move then.
struct KeyframeGoal {
    Vec3 position;
    Quat rotation;
    Vec3 linearVelocity;
    Vec3 angularVelocity;
};

// How hard a soft keyframe pulls. The position factors (1/s) turn what is left of the error,
// once the goal's own velocity has acted for the step, into a velocity; the velocity factors
// (1/s) say how much of the way to that velocity the body goes in one step (all of it from
// 1/dt on). The accelerations cap each step's change of velocity; a body farther from the
// goal than the maximum distance is put there outright.
struct SoftKeyframeLimits {
    float linearPositionFactor = 0.0f;
    float linearVelocityFactor = 0.0f;
    float angularPositionFactor = 0.0f;
    float angularVelocityFactor = 0.0f;
    float maxLinearAcceleration = 0.0f;
    float maxAngularAcceleration = 0.0f;
    float maxDistance = 0.0f;
};

// A dynamic body's velocities steered towards the goal for a step of dt; the body itself is
// moved only when it is too far. False, with a report, for a body that is not dynamic, dt of
// 0 or less, or values that are not finite.
bool ApplySoftKeyframe(Body& body, const KeyframeGoal& goal, const SoftKeyframeLimits& limits,
                       float dt);

// The rotation taking a to b as a rotation vector (axis times angle, the short way round).
Vec3 RotationBetween(const Quat& a, const Quat& b);

} // namespace amv::physics
