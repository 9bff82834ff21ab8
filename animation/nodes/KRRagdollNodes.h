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

// The nodes between a graph and the animal's ragdoll, reached through the character's ragdoll
// controller. Without one, or without a ragdoll, they do nothing.

// What the ragdoll nodes ask of the character's ragdoll controller. The game's controller
// answers through an adapter; a character's ragdoll interface may also answer itself.
class IRagdollNodeControls {
public:
    virtual ~IRagdollNodeControls() = default;
    virtual bool HasRagdoll() const = 0;
    virtual void RequestPowered(bool requested) = 0;
    virtual void RequestRigid(bool requested) = 0;
    // `pose` is a local pose of the animation skeleton; `weights` one per ragdoll bone.
    virtual void setPoweredControls(const std::vector<AnimXf>& pose,
                                    const std::array<float, 8>& record,
                                    const std::vector<float>& weights) = 0;
    virtual void setRigidBodyControls(const std::vector<AnimXf>& pose,
                                      const amv::anim::DriveControl& record,
                                      const std::vector<float>& weights) = 0;
    virtual void setAllMotionTypes(int32_t motionType) = 0;
    virtual void setMotionTypes(const std::vector<int32_t>& motionTypes) = 0;
    virtual const std::vector<AnimXf>& getRagdollPoseLocal(const std::vector<AnimXf>& pose) = 0;
    virtual void computeWorldFromModel(AnimXf& out) const = 0;
    // Where the body of ragdoll bone 0 is in the world.
    virtual AnimVec3 RootBodyPosition() const = 0;
};

// The motion types the nodes hand over.
inline constexpr int32_t kRagdollMotionDynamic = 1;
inline constexpr int32_t kRagdollMotionKeyframed = 6;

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

    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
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

    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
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

    // Run-time state.
    float elapsedTimeSinceActivation = 0.0f;
    float elapsedTimeSinceEventSent = 0.0f;
    float timestep = 0.0f;
    NodeVec4 oldPosition;
    bool eventSent = false;
    float avgSpeed = 0.0f;
    bool firstFrame = false;

    void Activate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
};

void RegisterRagdollNodes(amv::behavior::ClassRegistry& registry);
