/*
 * Supplies climb routes, state listings, named-frame searches and ragdoll set-up to the behaviour
 * component. FindLocalFrame fills a body position and a ClimbFrames in the form
 * ClimbPath::SetOrigin takes, and SetOrigin turns them into planner nodes. Plan, Advance and
 * GetWaypoints then work on the same planner, so the origin has to be set before a route is
 * planned. The ragdoll set-up only picks the controller to switch off and leaves the graph itself
 * to EnsureRagdollDriver.
 */
#include "animation/component/GameBehaviorServices.h"

#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/component/RagdollDriverSetup.h"
#include "animation/component/StateMachineNameTree.h"
#include "platform/behavior/graph/Character.h"
#include "platform/physics/Body.h"

#include <algorithm>

void ClimbPath::SetOrigin(const AnimVec3& origin, const ClimbFrames& frames) {
    std::vector<ClimbNode> nodes;
    if (frames.set) {
        std::vector<LocalFrame> tree;
        frames.set->CollectTree(frames.root, tree);
        nodes.reserve(tree.size());
        for (const LocalFrame& frame : tree) {
            // The body's turn is applied but not its position, because the planner gets the origin
            // separately. Nodes are pushed one for one in the tree's order, with their parent
            // values unchanged.
            nodes.push_back({amv::anim::Rotate(frames.rotation, frame.position), frame.parent});
        }
    }
    // Also called with an empty list, so that an origin without a set replaces the nodes of the
    // climb before.
    SetNodes(origin, nodes);
}

bool ClimbPath::SetNodes(const AnimVec3& origin, const std::vector<ClimbNode>& nodes) {
    if (m_planner.Build(origin, nodes)) {
        return true;
    }
    // Building again with no nodes gives the planner a defined state, whatever the refused build
    // left in it.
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

bool GameBehaviorServices::FindLocalFrame(amv::behavior::ICharacter& character, const char* name,
                                          const AnimVec3& point, float radius, AnimVec3& origin,
                                          ClimbFrames& frames) {
    // The source is tested first because calling an empty std::function throws.
    amv::physics::World* world = m_world ? m_world() : nullptr;
    if (world == nullptr || name == nullptr || name[0] == '\0') {
        return false;
    }
    std::vector<amv::physics::Body*> bodies;
    character.GetRigidBodiesNearPoint(point, radius, *world, bodies, true, false);
    float best = 0.0f;
    bool found = false;
    for (size_t i = 0; i < bodies.size(); ++i) {
        const amv::physics::Body* body = bodies[i];
        // A body may be hit more than once.
        if (std::find(bodies.begin(), bodies.begin() + static_cast<std::ptrdiff_t>(i), body) !=
            bodies.begin() + static_cast<std::ptrdiff_t>(i)) {
            // Skipping a repeat only saves work: the strict comparison below would keep the first
            // hit anyway.
            continue;
        }
        const LocalFrameSet* set = FramesOf(*body);
        const int32_t index = set != nullptr ? set->Find(name) : -1;
        if (index < 0) {
            continue;
        }
        const amv::physics::Transform placed = body->GetTransform();
        const AnimVec3 at{placed.position.x, placed.position.y, placed.position.z};
        const AnimQuat turn{placed.rotation.x, placed.rotation.y, placed.rotation.z,
                            placed.rotation.w};
        // The frame's position is in the body's space, so it is turned first and moved second: a
        // body at (10, 0, 0) with half a turn about y puts a frame at (1, 0, 0) at (9, 0, 0).
        const AnimVec3 frameAt = VAdd(
            at, amv::anim::Rotate(turn, set->GetFrames()[static_cast<size_t>(index)].position));
        const float distance = VLength(VSub(frameAt, point));
        // Since best starts at 0, the found flag is what lets the first body in. Equal distances
        // keep the earlier body, and the outputs stay untouched when nothing matches.
        if (!found || distance < best) {
            found = true;
            best = distance;
            // The body's position, not the frame's: the climb nodes are placed relative to it.
            origin = at;
            frames.set = amv::physics::PhysRef<const LocalFrameSet>(set);
            frames.root = index;
            frames.rotation = turn;
        }
    }
    return found;
}

void GameBehaviorServices::SetUpRagdollModifiers(amv::behavior::BehaviorGraph& graph,
                                                 amv::behavior::ICharacter& character) {
    // The controller is switched off whether or not it holds a ragdoll yet.
    auto* simple = dynamic_cast<SimpleCharacter*>(&character);
    // May end up null; EnsureRagdollDriver then skips the switching off but still handles the
    // graph.
    KRRagdollController* owner =
        simple != nullptr ? &simple->GetRagdollController()
                          : dynamic_cast<KRRagdollController*>(character.GetRagdollInterface());
    EnsureRagdollDriver(owner, graph, kRagdollDriverFloorLayer, m_forceRagdollDriver);
}
