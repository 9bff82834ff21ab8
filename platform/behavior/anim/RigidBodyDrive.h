#pragma once

#include "platform/behavior/anim/Transform.h"

#include <array>
#include <cstdint>
#include <vector>

namespace amv::anim {

class Ragdoll;

// Twelve gains and limits of one drive record, in this order: hierarchy gain, velocity
// damping, acceleration gain, velocity gain, position gain, position max linear and angular
// velocity, snap gain, snap max linear and angular velocity, snap max linear and angular
// distance.
using DriveControl = std::array<float, 12>;

// The default record.
DriveControl DefaultDriveControl();

// Pulls dynamic ragdoll bodies toward a pose by their velocities, each bone by the record its
// index names. The velocity it leaves a body with blends its own (damped) toward the one that
// closes the gap in one step; close to the target the snap gains add a direct pull.
class RigidBodyDrive {
public:
    const Ragdoll* GetRagdoll() const { return m_ragdoll; }
    void Reset(const Ragdoll* ragdoll) { m_ragdoll = ragdoll; }

    // `model` is the target model pose of the ragdoll skeleton; `boneControl` one index per
    // body into `controls` (-1: the body is left alone). The hierarchy and acceleration gains
    // are kept for the records' sake; this drive does not use them.
    void Drive(Ragdoll& ragdoll, float dt, const QsTransform* model,
               const QsTransform& worldFromModel, const std::vector<DriveControl>& controls,
               const std::vector<int32_t>& boneControl) const;

private:
    const Ragdoll* m_ragdoll = nullptr;
};

} // namespace amv::anim
