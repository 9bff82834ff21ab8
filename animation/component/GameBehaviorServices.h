#pragma once

#include "animation/climb/ClimbPathPlanner.h"
#include "animation/component/BehaviorComponentServices.h"
#include "animation/events/BehaviorEventDispatcher.h"

#include <functional>

class KRMessageManager;

namespace amv::physics {
class World;
}

// A climb over the climb nodes of the object found with the origin.
class ClimbPath final : public IClimbPath {
public:
    // The nodes are the tree of the frames' root, turned as the body is, relative to the origin;
    // none when the frames are refused (more than the planner takes) or there are none.
    void SetOrigin(const AnimVec3& origin, const ClimbFrames& frames) override;
    // Builds the route graph over the nodes, relative to the origin; false (and no nodes)
    // when the planner refuses them.
    bool SetNodes(const AnimVec3& origin, const std::vector<ClimbNode>& nodes);
    void Plan(const AnimVec3& start, const AnimVec3& target) override;
    const std::vector<AnimVec3>& GetWaypoints() const override { return m_planner.GetWaypoints(); }
    bool Advance(const AnimVec3& facing, const AnimVec3& current, AnimVec3& next) override;

    const ClimbPathPlanner& GetPlanner() const { return m_planner; }

private:
    ClimbPathPlanner m_planner;
};

// The behaviour services of the running game: graph events go out on the message bus, climbs
// follow climb nodes, and a graph's state machines are listed by their joined names.
class GameBehaviorServices final : public IBehaviorComponentServices {
public:
    // The manager is not owned and must outlive the services. The world is asked for at each
    // use (it comes and goes with the setting); without one no frame is found.
    using WorldSource = std::function<amv::physics::World*()>;
    GameBehaviorServices(KRMessageManager* messages, WorldSource world)
        : m_dispatcher(messages), m_world(std::move(world)) {}

    // One for every component: each batch starts with a filter reset and runs to its end.
    IBehaviorEventDispatcher& Dispatcher() override { return m_dispatcher; }
    std::unique_ptr<IClimbPath> CreateClimbPath() override;
    std::unique_ptr<IStatePathList>
    CreateStatePathList(amv::behavior::BehaviorGraph& graph) override;
    bool FindLocalFrame(amv::behavior::ICharacter& character, const char* name,
                        const AnimVec3& point, float radius, AnimVec3& origin,
                        ClimbFrames& frames) override;
    // A graph that asks for ragdoll control gets a driver above its root, and the character's
    // ragdoll controller is switched off; forced, every graph does.
    void SetUpRagdollModifiers(amv::behavior::BehaviorGraph& graph,
                               amv::behavior::ICharacter& character) override;
    void SetForceRagdollDriver(bool force) { m_forceRagdollDriver = force; }

private:
    KRBehaviorEventDispatcher m_dispatcher;
    WorldSource m_world;
    bool m_forceRagdollDriver = false;
};
