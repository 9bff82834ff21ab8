#pragma once

#include "core/math/Vector3.h"

#include <cstdint>

// What the graph is told when a route transition starts: its event (null for none) and how
// long it may take before it counts as failed.
struct TransitionStart {
    const char* event = nullptr;
    float limitSeconds = 0.0f;
    bool known = false;
};

// Transition kinds as the route names them.
enum RouteTransitionKind : int32_t {
    kTransitionJump = 1,
    kTransitionEmerge = 2,
    kTransitionDive = 3,
    kTransitionTeleport = 6,
    kTransitionClimb = 7,
};

// The jump's event: precise when the animal jumps targeted, else over a step lower than 0.3,
// else up or down.
const char* JumpEventFor(const Vector3& takeOff, const Vector3& landing, bool targeted);

// The event and time limit of a transition kind; teleports raise no event of their own.
TransitionStart TransitionStartFor(int32_t kind, const Vector3& takeOff, const Vector3& landing,
                                   bool targeted);

// The docking approach with an offset: the radius within which the animal is ready to dock.
struct DockApproach {
    float radius = 0.0f;
    bool ready = false;
    bool slow = false;
};
DockApproach DockApproachFor(float objectDockingDistance, float dockDistance,
                             float horizontalDistanceSquared);
