#pragma once

#include <cstdint>

class KRRagdollController;

namespace amv::behavior {
class BehaviorGraph;
class RagdollDriverModifier;
} // namespace amv::behavior

// The floor ray-cast layer of a driver the game adds ("NoCollisionsExceptTerrain").
inline constexpr int32_t kRagdollDriverFloorLayer = 19;

// A ragdoll driver holding a powered modifier (on the floor layer, motors of force 100) and a
// rigid-body modifier, all three objects of the graph. Null when the graph cannot make them.
amv::behavior::RagdollDriverModifier* CreateRagdollModifiers(amv::behavior::BehaviorGraph& graph,
                                                             int32_t floorLayer);

// A graph that asks for ragdoll control without a driver of its own, or any graph when forced,
// takes the ragdoll from the character's ragdoll controller (switched off): a driver goes above
// its root, unless forced on a graph that has a driver already. True when the root was wrapped.
bool EnsureRagdollDriver(KRRagdollController* owner, amv::behavior::BehaviorGraph& graph,
                         int32_t floorLayer, bool force);

// Takes a driver added above the root away again; any other root stays.
void RemoveRagdollDriver(amv::behavior::BehaviorGraph& graph);
