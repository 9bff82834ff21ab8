/*
 * Picks the graph event and time limit a route transition starts with, and works out when an
 * animal nearing a dock point may dock, from the arguments alone.
 */
#include "ai/movement/RouteTransitions.h"

#include <cmath>

const char* JumpEventFor(const Vector3& takeOff, const Vector3& landing, bool targeted) {
    static constexpr float kFlatJump = 0.3f;
    const float rise = landing.y - takeOff.y;
    // A targeted jump has no flat case: a rise of 0.1 is already PreciseJumpUp, and a level
    // landing counts as down.
    if (targeted) {
        return rise > 0.0f ? "PreciseJumpUp" : "PreciseJumpDown";
    }
    if (std::fabs(rise) < kFlatJump) {
        return "JumpOver";
    }
    return rise > 0.0f ? "JumpUp" : "JumpDown";
}

TransitionStart TransitionStartFor(int32_t kind, const Vector3& takeOff, const Vector3& landing,
                                   bool targeted) {
    switch (kind) {
    case kTransitionJump:
        return {JumpEventFor(takeOff, landing, targeted), 3.0f, true};
    case kTransitionEmerge:
        return {"Emerge", 2.0f, true};
    case kTransitionDive:
        return {"Dive", 2.0f, true};
    case kTransitionTeleport:
        return {nullptr, 1.0f, true};
    case kTransitionClimb:
        return {"InitiateClimb", 45.0f, true};
    default:
        // Leaves known false, which tells an unlisted kind from a teleport, whose event is null
        // too.
        return {};
    }
}

DockApproach DockApproachFor(float objectDockingDistance, float dockDistance,
                             float horizontalDistanceSquared) {
    static constexpr float kSlowWithinSquared = 25.0f;
    static constexpr float kMargin = 0.5f;
    DockApproach out;
    out.radius = objectDockingDistance + dockDistance + kMargin;
    // Compares squares to avoid a root: distances 1 and 0.5 give radius 2, ready up to a squared
    // distance of 4.
    out.ready = out.radius * out.radius >= horizontalDistanceSquared;
    out.slow = horizontalDistanceSquared < kSlowWithinSquared;
    return out;
}
