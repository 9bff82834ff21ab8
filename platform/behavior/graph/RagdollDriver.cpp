/*
 * Passes a character's frame on to two held modifiers and registers the ragdoll classes with their
 * members. Activate, Deactivate, Update and Modify walk the same pair in the same order, the
 * powered modifier before the rigid-body one, and skip a null slot. The driver never deletes what
 * it holds, and Children hands the pair to whoever walks the graph.
 */
#include "platform/behavior/graph/RagdollDriver.h"

#include "platform/behavior/graph/GraphObject.h"

#include <memory>

namespace amv::behavior {

// Disabled modifiers are activated too, since enable is read in Modify alone; one switched on
// later has already been activated and updated.
void RagdollDriverModifier::Activate(Context& context) {
    for (Modifier* held : {poweredRagdollModifier, rigidBodyRagdollModifier}) {
        if (held != nullptr) {
            held->Activate(context);
        }
    }
}

void RagdollDriverModifier::Deactivate(Context& context) {
    for (Modifier* held : {poweredRagdollModifier, rigidBodyRagdollModifier}) {
        if (held != nullptr) {
            held->Deactivate(context);
        }
    }
}

void RagdollDriverModifier::Update(Context& context, float dt) {
    for (Modifier* held : {poweredRagdollModifier, rigidBodyRagdollModifier}) {
        if (held != nullptr) {
            held->Update(context, dt);
        }
    }
}

void RagdollDriverModifier::Modify(Context& context, GeneratorOutput& out) {
    for (Modifier* held : {poweredRagdollModifier, rigidBodyRagdollModifier}) {
        // Both modifiers write to the same out, so with both enabled the rigid-body one works on
        // what the powered one left.
        if (held != nullptr && held->enable) {
            held->Modify(context, out);
        }
    }
}

// Appends to out without clearing it, so a caller can gather the children of several nodes in one
// vector.
void RagdollDriverModifier::Children(std::vector<Node*>& out) const {
    for (Modifier* held : {poweredRagdollModifier, rigidBodyRagdollModifier}) {
        if (held != nullptr) {
            out.push_back(held);
        }
    }
}

void RegisterRagdollDriverClasses(ClassRegistry& registry) {
    // The values 50 and -1 repeat the initialisers in the class, so change both places together.
    registry.Register(
        "PoweredRagdollModifier", "Modifier",
        [] { return std::make_unique<PoweredRagdollModifier>(); },
        {RealMember("maxForce", &PoweredRagdollModifier::maxForce, 50.0f),
         IntMember("floorRaycastLayer", &PoweredRagdollModifier::floorRaycastLayer, -1)});
    registry.Register("RigidBodyRagdollModifier", "Modifier",
                      [] { return std::make_unique<RigidBodyRagdollModifier>(); }, {});
    registry.Register(
        "PoweredRagdollControlsModifier", "Modifier",
        [] { return std::make_unique<PoweredRagdollControlsModifier>(); },
        {RealListMember("boneWeights", &PoweredRagdollControlsModifier::boneWeights)});
    registry.Register(
        "RigidBodyRagdollControlsModifier", "Modifier",
        [] { return std::make_unique<RigidBodyRagdollControlsModifier>(); },
        {RealListMember("boneWeights", &RigidBodyRagdollControlsModifier::boneWeights)});
    registry.Register(
        "RagdollDriverModifier", "Modifier",
        [] { return std::make_unique<RagdollDriverModifier>(); },
        {BoolMember("addRagdollToWorld", &RagdollDriverModifier::addRagdollToWorld, false),
         BoolMember("removeRagdollFromWorld", &RagdollDriverModifier::removeRagdollFromWorld,
                    false),
         ObjectMember("poweredRagdollModifier", &RagdollDriverModifier::poweredRagdollModifier,
                      "PoweredRagdollModifier"),
         ObjectMember("rigidBodyRagdollModifier", &RagdollDriverModifier::rigidBodyRagdollModifier,
                      "RigidBodyRagdollModifier")});
}

} // namespace amv::behavior
