#include "platform/physics/Constraint.h"
#include "platform/physics/PhysReports.h"

#include <BulletDynamics/ConstraintSolver/btConeTwistConstraint.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>

#include <cmath>

namespace amv::physics {

namespace {

// The solver's own error reduction per step, which a rigid joint uses.
constexpr float kRigidErrorReduction = 0.2f;
// How far a joint of strength near 0 gives under load (constraint force mixing).
constexpr float kSoftestGive = 0.05f;
// Passes for joints solved with the time-of-impact priority; -1 leaves the world's count.
constexpr int kTimeOfImpactIterations = 20;

} // namespace

// The malleable strength maps onto the joint's softness: the error it mends per step is the
// strength's share of a rigid joint's, and what is left of 1 lets the joint give.
void Constraint::ApplyTuning() {
    auto* native = static_cast<btTypedConstraint*>(m_native);
    native->setOverrideNumSolverIterations(m_desc.timeOfImpact ? kTimeOfImpactIterations : -1);
    const float strength = m_desc.strength;
    if (strength >= 1.0f) {
        return;
    }
    const float erp = kRigidErrorReduction * strength;
    const float cfm = kSoftestGive * (1.0f - strength);
    switch (m_desc.kind) {
    case JointKind::BallAndSocket:
    case JointKind::Hinge:
        native->setParam(BT_CONSTRAINT_ERP, erp, -1);
        native->setParam(BT_CONSTRAINT_CFM, cfm, -1);
        break;
    case JointKind::Ragdoll:
        for (int axis = 0; axis < 3; ++axis) {
            native->setParam(BT_CONSTRAINT_ERP, erp, axis);
            native->setParam(BT_CONSTRAINT_CFM, cfm, axis);
        }
        break;
    }
}

bool Constraint::SetStrength(float strength) {
    if (!std::isfinite(strength) || !(strength > 0.0f) || strength > 1.0f) {
        Report(ReportId::BadJoint, "Joint strength must lie in (0, 1]");
        return false;
    }
    m_desc.strength = strength;
    ApplyTuning();
    return true;
}

void Constraint::SetTimeOfImpact(bool timeOfImpact) {
    m_desc.timeOfImpact = timeOfImpact;
    ApplyTuning();
}

} // namespace amv::physics
