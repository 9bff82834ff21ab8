/*
 * Builds Bullet joints from a checked description, and adds, removes and copies whole systems of
 * bodies and joints. Create refuses bad input before it allocates anything, then wraps the native
 * joint together with its description. The motor and friction setters write that description as
 * well as the native hinge, so Clone can rebuild a joint in its present state by calling Create
 * again. A system's copy clones the bodies first and then ties each cloned joint to the matching
 * new bodies.
 */
#include "platform/physics/Constraint.h"
#include "platform/physics/PhysReports.h"
#include "platform/physics/World.h"

#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btHingeConstraint.h>
#include <BulletDynamics/ConstraintSolver/btPoint2PointConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>

namespace amv::physics {

namespace {

btVector3 JointVector(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}

// No body means the joint is fastened to the world, and Create then picks the one-body
// constructor.
btRigidBody* NativeBody(const Body* body) {
    return body != nullptr ? static_cast<btRigidBody*>(body->GetNative()) : nullptr;
}

// A point of the body's own frame in the kit's frame, which sits at the centre of mass.
btVector3 KitPoint(const Body* body, const Vec3& point) {
    // With the centre of mass at (0, 1, 0), the body's point (0, 3, 0) becomes (0, 2, 0). Only
    // points are shifted; axes are directions and pass unchanged.
    return body != nullptr ? JointVector(point - body->GetLocalCentreOfMass()) : JointVector(point);
}

// A frame at the pivot whose x axis is the joint's axis.
btTransform AxisFrame(const btVector3& pivot, const Vec3& axis) {
    btTransform frame;
    frame.setIdentity();
    frame.setOrigin(pivot);
    // shortestArcQuat expects unit vectors, hence the normalizing, and an axis of no length must
    // be refused beforehand. An axis of (0, 1, 0) gives a quarter turn about z.
    frame.setRotation(shortestArcQuat(btVector3(1, 0, 0), JointVector(axis).normalized()));
    return frame;
}

PhysRef<Constraint> RefuseJoint(const char* text) {
    Report(ReportId::BadJoint, text);
    return PhysRef<Constraint>();
}

bool FiniteValue(float v) {
    return std::isfinite(v);
}

} // namespace

// Returns an empty reference after a report when the description is refused. The first body is
// required; the second may be absent. All refusals come before the first allocation, so none of
// them has anything to free.
PhysRef<Constraint> Constraint::Create(const JointDesc& desc) {
    if (!desc.first) {
        return RefuseJoint("Joint has no first body");
    }
    if (desc.first.Get() == desc.second.Get()) {
        return RefuseJoint("Joint joins a body to itself");
    }
    if (!desc.pivotFirst.IsFinite() || !desc.pivotSecond.IsFinite() || !desc.axisFirst.IsFinite() ||
        !desc.axisSecond.IsFinite() || !FiniteValue(desc.lowerLimit) ||
        !FiniteValue(desc.upperLimit) || !FiniteValue(desc.friction) ||
        !FiniteValue(desc.motorVelocity) || !FiniteValue(desc.motorMaxImpulse) ||
        !FiniteValue(desc.coneAngle) || !FiniteValue(desc.twistAngle)) {
        return RefuseJoint("Joint description is not finite");
    }
    // A ball and socket uses no axis, so its axes may be zero. The other kinds need both, even
    // when there is no second body, since the axes are normalized below.
    if (desc.kind != JointKind::BallAndSocket &&
        (desc.axisFirst.Length() < 1e-6f || desc.axisSecond.Length() < 1e-6f)) {
        return RefuseJoint("Joint axis has no direction");
    }
    btRigidBody* a = NativeBody(desc.first.Get());
    btRigidBody* b = NativeBody(desc.second.Get());
    const btVector3 pivotA = KitPoint(desc.first.Get(), desc.pivotFirst);
    const btVector3 pivotB = KitPoint(desc.second.Get(), desc.pivotSecond);
    btTypedConstraint* native = nullptr;
    switch (desc.kind) {
    case JointKind::BallAndSocket:
        // Without a second body its pivot and axis are not used.
        native = b != nullptr ? new btPoint2PointConstraint(*a, *b, pivotA, pivotB)
                              : new btPoint2PointConstraint(*a, pivotA);
        break;
    case JointKind::Hinge: {
        auto* hinge =
            b != nullptr
                ? new btHingeConstraint(*a, *b, pivotA, pivotB,
                                        JointVector(desc.axisFirst).normalized(),
                                        JointVector(desc.axisSecond).normalized())
                : new btHingeConstraint(*a, pivotA, JointVector(desc.axisFirst).normalized());
        // A lower limit above the upper one means a free hinge: limits of 1 and -1 skip this call
        // and leave Bullet's default, which is unlimited. Equal limits lock the hinge at that
        // angle.
        if (desc.lowerLimit <= desc.upperLimit) {
            hinge->setLimit(desc.lowerLimit, desc.upperLimit);
        }
        native = hinge;
        break;
    }
    case JointKind::Ragdoll: {
        const btTransform frameA = AxisFrame(pivotA, desc.axisFirst);
        auto* cone = b != nullptr ? new btConeTwistConstraint(*a, *b, frameA,
                                                              AxisFrame(pivotB, desc.axisSecond))
                                  : new btConeTwistConstraint(*a, frameA);
        // The same angle for both swings makes the cone round; the twist is about the frames' x
        // axis, which AxisFrame laid along the joint's axis.
        cone->setLimit(desc.coneAngle, desc.coneAngle, desc.twistAngle);
        native = cone;
        break;
    }
    }
    auto* constraint = new Constraint();
    // The description and native joint must be in place before SetMotor, which reads the kind, the
    // friction and the first body and casts m_native.
    constraint->m_desc = desc;
    constraint->m_native = native;
    // For a hinge with its motor off this call also puts the friction in. Other kinds return false
    // here, which is no failure.
    constraint->SetMotor(desc.motor, desc.motorVelocity, desc.motorMaxImpulse);
    constraint->ApplyTuning();
    return PhysRef<Constraint>(constraint);
}

Constraint::~Constraint() {
    delete static_cast<btTypedConstraint*>(m_native);
}

PhysRef<Constraint> Constraint::Clone(Body* first, Body* second) const {
    JointDesc desc = m_desc;
    desc.first = first;
    desc.second = second;
    // Going through Create repeats its checks, so the result is empty if, say, both bodies are the
    // same.
    return Create(desc);
}

bool Constraint::SetMotor(bool enabled, float velocity, float maxImpulse) {
    // This test also guards the cast to btHingeConstraint below.
    if (m_desc.kind != JointKind::Hinge) {
        return false;
    }
    if (!FiniteValue(velocity) || !FiniteValue(maxImpulse)) {
        Report(ReportId::NonFiniteValue, "Motor values are not finite");
        return false;
    }
    // Stored even when the motor is off. Bullet's hinge has a single motor, which the drive and
    // the friction share: a friction of 0.5 without drive becomes a target speed of 0 with at most
    // 0.5 of impulse.
    m_desc.motor = enabled;
    m_desc.motorVelocity = velocity;
    m_desc.motorMaxImpulse = maxImpulse;
    auto* hinge = static_cast<btHingeConstraint*>(m_native);
    if (enabled) {
        hinge->enableAngularMotor(true, velocity, maxImpulse);
    } else {
        // Friction is a motor that wants to stand still.
        hinge->enableAngularMotor(m_desc.friction > 0.0f, 0.0f, m_desc.friction);
    }
    // A sleeping body would not answer the new motor until something else woke it.
    if (m_desc.first) {
        m_desc.first->Activate();
    }
    return true;
}

bool Constraint::SetFriction(float friction) {
    if (!FiniteValue(friction) || friction < 0.0f) {
        Report(ReportId::NonFiniteValue, "Joint friction must be finite and not negative");
        return false;
    }
    m_desc.friction = friction;
    // While the motor runs, the friction is only stored; SetMotor applies it once the motor is
    // switched off.
    if (m_desc.kind == JointKind::Hinge && !m_desc.motor) {
        static_cast<btHingeConstraint*>(m_native)->enableAngularMotor(friction > 0.0f, 0.0f,
                                                                      friction);
    }
    return true;
}

float Constraint::GetHingeAngle() const {
    return m_desc.kind == JointKind::Hinge
               ? static_cast<btHingeConstraint*>(m_native)->getHingeAngle()
               : 0.0f;
}

bool PhysicsSystem::AddToWorld(World& world) {
    bool all = true;
    for (PhysRef<Body>& body : m_bodies) {
        // The call stands before && so that it runs even after an earlier failure. The result is
        // true only if each addition succeeded, and those that did are not undone. Bodies go in
        // before the joints that refer to them.
        all = world.AddBody(*body) && all;
    }
    for (PhysRef<Constraint>& constraint : m_constraints) {
        all = world.AddConstraint(*constraint) && all;
    }
    return all;
}

bool PhysicsSystem::RemoveFromWorld(World& world) {
    bool all = true;
    // The reverse order of AddToWorld: joints leave while the bodies they refer to are still in
    // the world.
    for (PhysRef<Constraint>& constraint : m_constraints) {
        all = world.RemoveConstraint(*constraint) && all;
    }
    for (PhysRef<Body>& body : m_bodies) {
        all = world.RemoveBody(*body) && all;
    }
    return all;
}

PhysRef<PhysicsSystem> PhysicsSystem::Clone() const {
    PhysRef<PhysicsSystem> copy(new PhysicsSystem());
    // Entry i is the original of the copy's body i, which relies on AddBody appending in order. A
    // joint between originals 0 and 2 is thus tied to copies 0 and 2.
    std::vector<Body*> originals;
    for (const PhysRef<Body>& body : m_bodies) {
        originals.push_back(body.Get());
        PhysRef<Body> twin = body->Clone();
        if (!twin) {
            return PhysRef<PhysicsSystem>();
        }
        copy->AddBody(std::move(twin));
    }
    const auto twinOf = [&](const Body* body, bool& known) -> Body* {
        // The flag tells the two null results apart: a joint to the world is known, a body that is
        // not in this system is not.
        known = body == nullptr;
        if (body == nullptr) {
            return nullptr;
        }
        auto found = std::find(originals.begin(), originals.end(), body);
        known = found != originals.end();
        return known ? copy->m_bodies[static_cast<size_t>(found - originals.begin())].Get()
                     : nullptr;
    };
    for (const PhysRef<Constraint>& constraint : m_constraints) {
        bool firstKnown = false;
        bool secondKnown = false;
        Body* first = twinOf(constraint->GetDesc().first.Get(), firstKnown);
        Body* second = twinOf(constraint->GetDesc().second.Get(), secondKnown);
        // Without this test a null second body would pass Create and fasten the copied joint to
        // the world.
        if (!firstKnown || !secondKnown) {
            Report(ReportId::BadJoint, "Joint names a body outside its system");
            return PhysRef<PhysicsSystem>();
        }
        PhysRef<Constraint> twin = constraint->Clone(first, second);
        if (!twin) {
            return PhysRef<PhysicsSystem>();
        }
        copy->AddConstraint(std::move(twin));
    }
    return copy;
}

} // namespace amv::physics
