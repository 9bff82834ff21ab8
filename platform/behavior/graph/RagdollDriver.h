#pragma once

#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <vector>

namespace amv::behavior {

class ClassRegistry;

// The runtime's own ragdoll modifiers, kept so that graphs which name them load and so that a
// graph can be given a driver above its root. The game drives its ragdolls through its own
// ragdoll controller and nodes; these carry their settings and pass the frame to the modifiers
// they hold, and simulate nothing themselves.

// Pulls the ragdoll toward the pose with its motors.
class PoweredRagdollModifier final : public Modifier {
public:
    float maxForce = 50.0f;
    int32_t floorRaycastLayer = -1;
};

// Keeps the ragdoll's bodies on the pose by moving them there.
class RigidBodyRagdollModifier final : public Modifier {};

// Ask the driver for powered or rigid-body control of the ragdoll, on the bones they weigh.
class PoweredRagdollControlsModifier final : public Modifier {
public:
    std::vector<float> boneWeights;
};

class RigidBodyRagdollControlsModifier final : public Modifier {
public:
    std::vector<float> boneWeights;
};

// Drives the character's ragdoll from the graph through its powered and rigid-body
// modifiers; it holds both.
class RagdollDriverModifier final : public Modifier {
public:
    bool addRagdollToWorld = false;
    bool removeRagdollFromWorld = false;
    Modifier* poweredRagdollModifier = nullptr;
    Modifier* rigidBodyRagdollModifier = nullptr;

    void Activate(Context& context) override;
    void Deactivate(Context& context) override;
    void Update(Context& context, float dt) override;
    void Modify(Context& context, GeneratorOutput& out) override;
    void Children(std::vector<Node*>& out) const override;
};

void RegisterRagdollDriverClasses(ClassRegistry& registry);

} // namespace amv::behavior
