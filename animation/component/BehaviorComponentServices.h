#pragma once

#include "animation/model/LocalFrameSet.h"
#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"
#include "platform/physics/PhysRef.h"

#include <memory>
#include <vector>

class EntityHandle;

namespace amv::behavior {
class BehaviorGraph;
class ICharacter;
} // namespace amv::behavior

// What the behaviour component asks of the behaviour services built elsewhere: the event
// dispatcher, the climbing path, the graph's state paths and the ragdoll nodes' set-up. The
// game runs with the null forms below until their owners land.

// Routes the graph's events to the game by their names' prefixes.
class IBehaviorEventDispatcher {
public:
    virtual ~IBehaviorEventDispatcher() = default;
    virtual void ResetSoundFilter() = 0;
    virtual void DispatchEvent(const char* name, const EntityHandle& entity) = 0;
};

// What a climb goes over: the frames of the climbable body found with the origin, the named
// frame whose tree the climb nodes are, and how the body is turned in the world.
struct ClimbFrames {
    amv::physics::PhysRef<const LocalFrameSet> set;
    int32_t root = -1;
    AnimQuat rotation;
};

// The route of a climb through a climbable object's climb nodes.
class IClimbPath {
public:
    virtual ~IClimbPath() = default;
    // The climb nodes are the frames' tree, placed relative to the origin (the body's world
    // position); without a set there are none.
    virtual void SetOrigin(const AnimVec3& origin, const ClimbFrames& frames) = 0;
    virtual void Plan(const AnimVec3& start, const AnimVec3& target) = 0;
    // Waypoints relative to the origin.
    virtual const std::vector<AnimVec3>& GetWaypoints() const = 0;
    // Moves on along the route; true once the last waypoint is reached.
    virtual bool Advance(const AnimVec3& facing, const AnimVec3& current, AnimVec3& next) = 0;
};

struct StateMachineNameNode;

// The graph's state paths (for inspection).
class IStatePathList {
public:
    virtual ~IStatePathList() = default;
    // The graph's root state machine and those below it; null when there is none.
    virtual const StateMachineNameNode* GetRoot() const { return nullptr; }
};

class IBehaviorComponentServices {
public:
    virtual ~IBehaviorComponentServices() = default;
    virtual IBehaviorEventDispatcher& Dispatcher() = 0;
    virtual std::unique_ptr<IClimbPath> CreateClimbPath() = 0;
    virtual std::unique_ptr<IStatePathList>
    CreateStatePathList(amv::behavior::BehaviorGraph& graph) = 0;
    // Among the bodies within the radius of the point (the character's own left out), the one
    // holding the local frame of that name closest to the point: its world position and its
    // frames. False when there is none.
    virtual bool FindLocalFrame(amv::behavior::ICharacter& character, const char* name,
                                const AnimVec3& point, float radius, AnimVec3& origin,
                                ClimbFrames& frames) = 0;
    // Lets the graph's ragdoll nodes find the character's ragdoll.
    virtual void SetUpRagdollModifiers(amv::behavior::BehaviorGraph& graph,
                                       amv::behavior::ICharacter& character) = 0;
};

class NullBehaviorEventDispatcher final : public IBehaviorEventDispatcher {
public:
    void ResetSoundFilter() override {}
    void DispatchEvent(const char*, const EntityHandle&) override {}
};

// A path without climb nodes: no waypoints, never arrives, stays where it is.
class NullClimbPath final : public IClimbPath {
public:
    void SetOrigin(const AnimVec3&, const ClimbFrames&) override {}
    void Plan(const AnimVec3&, const AnimVec3&) override {}
    const std::vector<AnimVec3>& GetWaypoints() const override { return m_none; }
    bool Advance(const AnimVec3&, const AnimVec3& current, AnimVec3& next) override {
        next = current;
        return false;
    }

private:
    std::vector<AnimVec3> m_none;
};

class NullStatePathList final : public IStatePathList {};

class NullBehaviorComponentServices final : public IBehaviorComponentServices {
public:
    IBehaviorEventDispatcher& Dispatcher() override { return m_dispatcher; }
    std::unique_ptr<IClimbPath> CreateClimbPath() override {
        return std::make_unique<NullClimbPath>();
    }
    std::unique_ptr<IStatePathList> CreateStatePathList(amv::behavior::BehaviorGraph&) override {
        return std::make_unique<NullStatePathList>();
    }
    bool FindLocalFrame(amv::behavior::ICharacter&, const char*, const AnimVec3&, float, AnimVec3&,
                        ClimbFrames&) override {
        return false;
    }
    void SetUpRagdollModifiers(amv::behavior::BehaviorGraph&, amv::behavior::ICharacter&) override {
    }

    static NullBehaviorComponentServices& Shared() {
        static NullBehaviorComponentServices services;
        return services;
    }

private:
    NullBehaviorEventDispatcher m_dispatcher;
};
