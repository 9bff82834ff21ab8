#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/anim/RigidBodyDrive.h"
#include "platform/behavior/graph/Nodes.h"

#include <array>
#include <cstdint>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// The nodes between a graph and the animal's ragdoll. Their members load; until their work is
// built each leaves the output as it is.

// Tells the ragdoll controller each frame which of its drives pull the ragdoll toward the pose,
// how hard, and which bodies are dynamic.
class KRRagdollModifier final : public amv::behavior::Modifier {
public:
    // The powered drive's motor: strength, tau, damping, proportional and constant recovery
    // velocity, then three floats no file sets.
    std::array<float, 8> poweredControlData{200.0f, 0.8f, 1.0f, 2.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    amv::anim::DriveControl rigidBodyControlData = amv::anim::DefaultDriveControl();
    std::vector<float> poweredBoneWeights;   // one per ragdoll bone
    std::vector<float> rigidBodyBoneWeights; // one per ragdoll bone
    bool enablePoweredController = false;
    bool enableRigidBodyController = true;
    bool setCharacterToDynamic = false;
};

// Puts the ragdoll's pose in place of the animated one.
class KRExtractRagdollPoseModifier final : public amv::behavior::Modifier {
public:
    enum ComputeRagdollWorldFromModelMode : int8_t {
        WORLD_FROM_MODEL_MODE_USE_INOUT = 0,
        WORLD_FROM_MODEL_MODE_COMPUTE = 1,
        WORLD_FROM_MODEL_MODE_USE_INPUT = 2,
    };

    int8_t computeWorldFromModelMode = WORLD_FROM_MODEL_MODE_USE_INOUT;
};

// Sends an event once the ragdoll has come to rest.
class KRRagdollSpeedTrigger final : public amv::behavior::Modifier {
public:
    float minSpeedThreshold = 0.1f;
    int32_t eventWhenUnderMinThreshold = -1;
    float minTime = 0.5f;
    // Kept for the data's sake: the trigger runs whatever it says (its base's `enable` stays
    // true).
    bool enable = true;
};

void RegisterRagdollNodes(amv::behavior::ClassRegistry& registry);
