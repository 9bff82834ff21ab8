/*
 * Steers a dynamic body to a goal by changing its velocities, leaving the move itself to the
 * world's step. ApplySoftKeyframe checks its input, places the body outright if it is too far
 * away, and otherwise works out a wanted linear and angular velocity. RotationBetween supplies the
 * angular error as a vector, so both halves go through the same SoftSteerVelocity.
 */
#include "platform/physics/SoftKeyframe.h"

#include "platform/physics/PhysReports.h"

#include <algorithm>
#include <cmath>

namespace amv::physics {

namespace {

// Infinity is refused too, so a caller who wants no cap must pass a large finite number.
bool SoftFiniteLimits(const SoftKeyframeLimits& l) {
    return std::isfinite(l.linearPositionFactor) && std::isfinite(l.linearVelocityFactor) &&
           std::isfinite(l.angularPositionFactor) && std::isfinite(l.angularVelocityFactor) &&
           std::isfinite(l.maxLinearAcceleration) && std::isfinite(l.maxAngularAcceleration) &&
           std::isfinite(l.maxDistance);
}

Quat SoftMultiply(const Quat& a, const Quat& b) {
    return Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The step's change of velocity: toward the wanted velocity by the velocity factor's share,
// no longer than the acceleration allows.
Vec3 SoftSteerVelocity(const Vec3& current, const Vec3& wanted, float velocityFactor,
                       float maxAcceleration, float dt) {
    // With factor 30 and dt 1/60 the share is 0.5, so going from 0 to a wanted 10 gives a change
    // of 5. A maximum acceleration of 120 caps that at 2, keeping its direction. A negative
    // maximum counts as 0 and leaves the velocity as it was.
    const float share = std::clamp(velocityFactor * dt, 0.0f, 1.0f);
    Vec3 change = (wanted - current) * share;
    const float cap = std::max(maxAcceleration, 0.0f) * dt;
    const float size = change.Length();
    if (size > cap) {
        change = size > 0.0f ? change * (cap / size) : Vec3{};
    }
    return current + change;
}

} // namespace

Vec3 RotationBetween(const Quat& a, const Quat& b) {
    // The conjugate is the inverse only for unit quaternions, so both inputs must be normalised.
    const Quat inverse{-a.x, -a.y, -a.z, a.w};
    Quat d = SoftMultiply(b, inverse);
    // A quaternion and its negation are the same rotation; choosing w >= 0 keeps the angle within
    // 0 to pi.
    if (d.w < 0.0f) {
        d = Quat{-d.x, -d.y, -d.z, -d.w};
    }
    const Vec3 axis{d.x, d.y, d.z};
    const float sine = axis.Length();
    // For tiny angles the sine of the half angle equals the half angle, so twice the axis part is
    // the answer and the division by a near-zero sine is avoided.
    if (sine < 1e-7f) {
        return axis * 2.0f;
    }
    // A quarter turn about y has y and w near 0.7071, which gives an angle of 1.5708 and the
    // vector (0, 1.5708, 0).
    const float angle = 2.0f * std::atan2(sine, d.w);
    return axis * (angle / sine);
}

bool ApplySoftKeyframe(Body& body, const KeyframeGoal& goal, const SoftKeyframeLimits& limits,
                       float dt) {
    if (!std::isfinite(dt) || !(dt > 0.0f) || !SoftFiniteLimits(limits) ||
        !goal.position.IsFinite() || !goal.rotation.IsFinite() || !goal.linearVelocity.IsFinite() ||
        !goal.angularVelocity.IsFinite()) {
        Report(ReportId::NonFiniteValue, "Soft keyframe is not finite");
        return false;
    }
    if (body.GetMotionType() != MotionType::Dynamic) {
        Report(ReportId::BadMass, "Only a dynamic body is soft-keyframed");
        return false;
    }
    const Transform now = body.GetTransform();
    const Vec3 gap = goal.position - now.position;
    // Only distance decides this, never the angle. With a maximum of 0, any measurable gap places
    // the body outright, and the acceleration caps do not apply.
    if (gap.Length() > limits.maxDistance) {
        body.SetTransform(Transform{goal.rotation, goal.position});
        body.SetLinearVelocity(goal.linearVelocity);
        body.SetAngularVelocity(goal.angularVelocity);
        return true;
    }
    // What the goal's own velocity leaves undone by the end of the step.
    const Vec3 linearRest = gap - goal.linearVelocity * dt;
    // With a gap of 1, a goal velocity of 30 and dt 1/60, the goal's motion covers 0.5. A position
    // factor of 60 turns the other 0.5 into 30 more, and the wanted 60 closes the gap in exactly
    // one step.
    const Vec3 linearWanted = goal.linearVelocity + linearRest * limits.linearPositionFactor;
    const Vec3 turn = RotationBetween(now.rotation, goal.rotation);
    const Vec3 angularRest = turn - goal.angularVelocity * dt;
    const Vec3 angularWanted = goal.angularVelocity + angularRest * limits.angularPositionFactor;
    body.SetLinearVelocity(SoftSteerVelocity(body.GetLinearVelocity(), linearWanted,
                                             limits.linearVelocityFactor,
                                             limits.maxLinearAcceleration, dt));
    body.SetAngularVelocity(SoftSteerVelocity(body.GetAngularVelocity(), angularWanted,
                                              limits.angularVelocityFactor,
                                              limits.maxAngularAcceleration, dt));
    body.Activate();
    return true;
}

} // namespace amv::physics
