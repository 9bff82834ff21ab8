/*
 * Changes a body's tuning through its description and pushes what Bullet needs into the native
 * body. The setters check their values and write m_desc; those that touch sweeping or inertia then
 * call ApplyTuning, which can be repeated at any time since it works from m_desc alone. Inertia is
 * stored as its inverse, and the plain inertia calls convert to and from it.
 */
#include "platform/physics/Body.h"
#include "platform/physics/PhysReports.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>

namespace amv::physics {

namespace {

btRigidBody* TunedNative(const Body& body) {
    return static_cast<btRigidBody*>(body.GetNative());
}

bool TunedFiniteNotNegative(const Vec3& v) {
    return v.IsFinite() && v.x >= 0.0f && v.y >= 0.0f && v.z >= 0.0f;
}

// 0 stands for an axis that cannot turn, both as inertia and as inverse, so it maps to itself
// instead of dividing: (2, 0, 4) becomes (0.5, 0, 0.25) and back.
float TunedInverseOrZero(float v) {
    return v > 0.0f ? 1.0f / v : 0.0f;
}

} // namespace

void Body::ApplyTuning() {
    btRigidBody* native = TunedNative(*this);
    if (m_desc.motion == MotionType::Dynamic && m_desc.customInverseInertia) {
        const Vec3& inverse = m_desc.inverseInertia;
        native->setInvInertiaDiagLocal(btVector3(inverse.x, inverse.y, inverse.z));
        // Bullet caches the inverse tensor in world space, which would keep the old diagonal until
        // its next update.
        native->updateInertiaTensor();
    }
    if (m_desc.continuous) {
        // Swept once it moves more than half its size in a step, by a sphere inside it.
        btVector3 centre;
        btScalar radius = 0.0f;
        native->getCollisionShape()->getBoundingSphere(centre, radius);
        native->setCcdMotionThreshold(0.5f * radius);
        native->setCcdSweptSphereRadius(0.4f * radius);
    } else {
        // A threshold of 0 turns the sweep off, clearing what an earlier continuous setting left
        // behind.
        native->setCcdMotionThreshold(0.0f);
        native->setCcdSweptSphereRadius(0.0f);
    }
}

void Body::SetDeactivationAllowed(bool allowed) {
    m_desc.neverDeactivate = !allowed;
    if (m_desc.motion != MotionType::Dynamic || m_outside) {
        return;
    }
    // Forced, because setActivationState leaves a body in DISABLE_DEACTIVATION as it is.
    TunedNative(*this)->forceActivationState(allowed ? ACTIVE_TAG : DISABLE_DEACTIVATION);
}

void Body::Deactivate() {
    if (m_desc.motion == MotionType::Dynamic && !m_outside) {
        TunedNative(*this)->forceActivationState(ISLAND_SLEEPING);
    }
}

void Body::SetContinuous(bool continuous) {
    m_desc.continuous = continuous;
    ApplyTuning();
}

bool Body::SetMaxLinearVelocity(float speed) {
    // NaN is not less than 0, so the finite test has to catch it. A cap of 0 passes.
    if (!std::isfinite(speed) || speed < 0.0f) {
        Report(ReportId::NonFiniteValue, "Speed cap must be finite and not negative");
        return false;
    }
    m_desc.maxLinearVelocity = speed;
    return true;
}

Vec3 Body::GetInverseInertia() const {
    if (m_desc.motion != MotionType::Dynamic) {
        return Vec3{};
    }
    // Read from the native body, so it also gives the value in use when no custom one was set.
    const btVector3 inverse = TunedNative(*this)->getInvInertiaDiagLocal();
    return Vec3{inverse.x(), inverse.y(), inverse.z()};
}

bool Body::SetInverseInertia(const Vec3& inverse) {
    if (!TunedFiniteNotNegative(inverse)) {
        Report(ReportId::NonFiniteValue, "Inverse inertia must be finite and not negative");
        return false;
    }
    if (m_desc.motion != MotionType::Dynamic) {
        return false;
    }
    // The flag stays set, so a later ApplyTuning, such as the one from SetContinuous, puts this
    // value in again.
    m_desc.customInverseInertia = true;
    m_desc.inverseInertia = inverse;
    ApplyTuning();
    return true;
}

Vec3 Body::GetLocalInertia() const {
    const Vec3 inverse = GetInverseInertia();
    return Vec3{TunedInverseOrZero(inverse.x), TunedInverseOrZero(inverse.y),
                TunedInverseOrZero(inverse.z)};
}

bool Body::SetLocalInertia(const Vec3& inertia) {
    if (!TunedFiniteNotNegative(inertia)) {
        Report(ReportId::NonFiniteValue, "Inertia must be finite and not negative");
        return false;
    }
    return SetInverseInertia(Vec3{TunedInverseOrZero(inertia.x), TunedInverseOrZero(inertia.y),
                                  TunedInverseOrZero(inertia.z)});
}

} // namespace amv::physics
