/*
 * Steers dynamic ragdoll bodies toward a target pose by rewriting their velocities; positions are
 * left for the simulation to change. A body is paired with the pose bone of its own index, and the
 * gap between the two is measured in world space. The body's damped velocity is then blended
 * toward one that closes part of that gap, and a snap term is added once the gap is small.
 */
#include "platform/behavior/anim/RigidBodyDrive.h"

#include "platform/behavior/anim/Ragdoll.h"

#include <algorithm>
#include <cmath>

namespace amv::anim {

namespace {

// Shortens a vector to the limit and keeps its direction. The zero test stops a zero vector from
// being divided by its length when the limit is negative.
physics::Vec3 Limited(const physics::Vec3& v, float most) {
    const float length = v.Length();
    return length > most && length > 0.0f ? v * (most / length) : v;
}

} // namespace

DriveControl DefaultDriveControl() {
    return {0.17f, 0.0f, 1.0f, 0.6f, 0.05f, 1.4f, 1.8f, 0.1f, 0.3f, 0.3f, 0.03f, 0.1f};
}

void RigidBodyDrive::Drive(Ragdoll& ragdoll, float dt, const QsTransform* model,
                           const QsTransform& worldFromModel,
                           const std::vector<DriveControl>& controls,
                           const std::vector<int32_t>& boneControl) const {
    // Written as a negation so that a NaN step is turned away along with zero and negative ones,
    // before the division below.
    if (!(dt > 0.0f)) {
        return;
    }
    const float invDt = 1.0f / dt;
    for (size_t i = 0; i < ragdoll.BodyCount() && i < boneControl.size(); ++i) {
        const int32_t index = boneControl[i];
        physics::Body& body = *ragdoll.GetBody(i);
        if (index < 0 || static_cast<size_t>(index) >= controls.size() ||
            body.GetMotionType() != physics::MotionType::Dynamic) {
            continue;
        }
        const DriveControl& c = controls[static_cast<size_t>(index)];
        const QsTransform target = Combine(worldFromModel, model[i]);
        const physics::Transform now = body.GetTransform();
        const physics::Vec3 gap =
            physics::Vec3{target.translation.x, target.translation.y, target.translation.z} -
            now.position;
        Vec3 axis;
        float angle = 0.0f;
        // Target times the conjugate of the current rotation is the world-space turn that leads
        // from the body to the target, which suits a world angular velocity.
        ToAxisAngle(Multiply(target.rotation, Conjugate(Quat{now.rotation.x, now.rotation.y,
                                                             now.rotation.z, now.rotation.w})),
                    axis, angle);
        const physics::Vec3 turn{axis.x * angle, axis.y * angle, axis.z * angle};

        const float damping = 1.0f - std::clamp(c[1], 0.0f, 1.0f);
        const float velocityGain = std::clamp(c[3], 0.0f, 1.0f);
        physics::Vec3 linear = body.GetLinearVelocity() * damping;
        physics::Vec3 angular = body.GetAngularVelocity() * damping;
        // With the default record, a body at rest, a gap of 0.1 and a step of 1/60: 0.1 * 0.05 *
        // 60 = 0.3, under the limit of 1.4, and the gain of 0.6 leaves 0.18.
        linear = linear + (Limited(gap * (c[4] * invDt), c[5]) - linear) * velocityGain;
        angular = angular + (Limited(turn * (c[4] * invDt), c[6]) - angular) * velocityGain;
        // The snap pull comes after the blend, so the velocity gain does not weaken it and its own
        // limit applies separately.
        if (gap.Length() < c[10]) {
            linear = linear + Limited(gap * (c[7] * invDt), c[8]);
        }
        if (angle < c[11]) {
            angular = angular + Limited(turn * (c[7] * invDt), c[9]);
        }
        body.SetLinearVelocity(linear);
        body.SetAngularVelocity(angular);
    }
}

} // namespace amv::anim
