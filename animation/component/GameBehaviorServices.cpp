#include "animation/component/GameBehaviorServices.h"

#include "animation/component/StateMachineNameTree.h"

void ClimbPath::SetOrigin(const AnimVec3& origin) {
    m_planner.Build(origin, {});
}

bool ClimbPath::SetNodes(const AnimVec3& origin, const std::vector<ClimbNode>& nodes) {
    if (m_planner.Build(origin, nodes)) {
        return true;
    }
    m_planner.Build(origin, {});
    return false;
}

void ClimbPath::Plan(const AnimVec3& start, const AnimVec3& target) {
    m_planner.PlanPath(start, target);
}

bool ClimbPath::Advance(const AnimVec3& facing, const AnimVec3& current, AnimVec3& next) {
    return m_planner.FollowPath(facing, current, next);
}

std::unique_ptr<IClimbPath> GameBehaviorServices::CreateClimbPath() {
    return std::make_unique<ClimbPath>();
}

std::unique_ptr<IStatePathList>
GameBehaviorServices::CreateStatePathList(amv::behavior::BehaviorGraph& graph) {
    return std::make_unique<StateMachineNameTree>(graph);
}

bool GameBehaviorServices::FindLocalFrame(const char*, const AnimVec3&, float, AnimVec3&) {
    return false;
}

void GameBehaviorServices::SetUpRagdollModifiers(amv::behavior::BehaviorGraph&,
                                                 amv::behavior::ICharacter&) {}
