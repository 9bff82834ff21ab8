#pragma once

#include "animation/climb/ClimbPathPlanner.h"
#include "animation/component/BehaviorComponentServices.h"
#include "animation/events/BehaviorEventDispatcher.h"

class KRMessageManager;

// A climb over the climb nodes of the object found with the origin.
class ClimbPath final : public IClimbPath {
public:
    // The origin alone: a route needs the object's nodes (SetNodes).
    void SetOrigin(const AnimVec3& origin) override;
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
    // The manager is not owned and must outlive the services.
    explicit GameBehaviorServices(KRMessageManager* messages) : m_dispatcher(messages) {}

    // One for every component: each batch starts with a filter reset and runs to its end.
    IBehaviorEventDispatcher& Dispatcher() override { return m_dispatcher; }
    std::unique_ptr<IClimbPath> CreateClimbPath() override;
    std::unique_ptr<IStatePathList>
    CreateStatePathList(amv::behavior::BehaviorGraph& graph) override;
    // No body carries local frames yet.
    bool FindLocalFrame(const char* name, const AnimVec3& point, float radius,
                        AnimVec3& origin) override;
    void SetUpRagdollModifiers(amv::behavior::BehaviorGraph& graph,
                               amv::behavior::ICharacter& character) override;

private:
    KRBehaviorEventDispatcher m_dispatcher;
};
