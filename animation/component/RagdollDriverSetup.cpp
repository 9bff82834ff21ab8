/*
 * Decides whether a behaviour graph needs a ragdoll driver and, if so, puts one above its root.
 * EnsureRagdollDriver scans the nodes, switches the character's controller off, has
 * CreateRagdollModifiers build the driver and only then replaces the root. RemoveRagdollDriver
 * undoes the wrapping alone; it does not switch the controller on again.
 */
#include "animation/component/RagdollDriverSetup.h"

#include "animation/character/KRRagdollController.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/RagdollDriver.h"

#include <vector>

using amv::behavior::BehaviorGraph;
using amv::behavior::ModifierGenerator;
using amv::behavior::RagdollDriverModifier;

namespace {

constexpr float kDriverMaxForce = 100.0f;

} // namespace

RagdollDriverModifier* CreateRagdollModifiers(BehaviorGraph& graph, int32_t floorLayer) {
    auto* driver =
        dynamic_cast<RagdollDriverModifier*>(graph.CreateObject("RagdollDriverModifier"));
    auto* powered = dynamic_cast<amv::behavior::PoweredRagdollModifier*>(
        graph.CreateObject("PoweredRagdollModifier"));
    auto* rigid = dynamic_cast<amv::behavior::RigidBodyRagdollModifier*>(
        graph.CreateObject("RigidBodyRagdollModifier"));
    // Nothing is linked until all three objects exist, so a failure hands out no half-built
    // driver.
    if (driver == nullptr || powered == nullptr || rigid == nullptr) {
        return nullptr;
    }
    driver->name = "ragdollDriverModifier";
    driver->addRagdollToWorld = true;
    driver->removeRagdollFromWorld = true;
    powered->name = "poweredRagdollModifier";
    powered->floorRaycastLayer = floorLayer;
    powered->maxForce = kDriverMaxForce;
    rigid->name = "rigidBodyRagdollModifier";
    driver->poweredRagdollModifier = powered;
    driver->rigidBodyRagdollModifier = rigid;
    return driver;
}

bool EnsureRagdollDriver(KRRagdollController* owner, BehaviorGraph& graph, int32_t floorLayer,
                         bool force) {
    std::vector<amv::behavior::Node*> nodes;
    graph.CollectNodes(nodes, true);
    bool hasDriver = false;
    bool hasControls = false;
    for (const amv::behavior::Node* node : nodes) {
        hasDriver = hasDriver || dynamic_cast<const RagdollDriverModifier*>(node) != nullptr;
        hasControls =
            hasControls ||
            dynamic_cast<const amv::behavior::PoweredRagdollControlsModifier*>(node) != nullptr ||
            dynamic_cast<const amv::behavior::RigidBodyRagdollControlsModifier*>(node) != nullptr;
    }
    // Without force, only a graph with controls and no driver goes on; with force, every graph
    // does, even one without controls.
    if (!((!hasDriver && hasControls) || force)) {
        return false;
    }
    // The graph drives the ragdoll now; two drivers would fight over it.
    if (owner != nullptr) {
        owner->SetEnabled(false);
    }
    // The graph's own driver is kept. False here means that the root was not wrapped, not that
    // nothing changed: the controller is already off.
    if (force && hasDriver) {
        return false;
    }
    RagdollDriverModifier* driver = CreateRagdollModifiers(graph, floorLayer);
    auto* wrap = dynamic_cast<ModifierGenerator*>(graph.CreateObject("ModifierGenerator"));
    // The root is still the old one at this point, so the graph keeps its shape, but the
    // controller stays switched off.
    if (driver == nullptr || wrap == nullptr) {
        return false;
    }
    wrap->modifier = driver;
    // The old root has to be read before SetRoot replaces it, since it becomes what the wrapper
    // plays.
    wrap->generator = graph.GetRoot();
    graph.SetRoot(wrap);
    return true;
}

void RemoveRagdollDriver(BehaviorGraph& graph) {
    auto* wrap = dynamic_cast<ModifierGenerator*>(graph.GetRoot());
    // Only the root is looked at, so a driver deeper in the graph stays. A wrapper without a
    // modifier fails the cast and is left alone.
    if (wrap != nullptr && dynamic_cast<RagdollDriverModifier*>(wrap->modifier) != nullptr) {
        graph.SetRoot(wrap->generator);
    }
}
