/*
 * Checks how a climb finds its way over a tree of nodes, and how state names and ragdoll drivers
 * are derived from a behavior graph. The planner is built from nodes, plans a route from a start
 * to a target, and hands out waypoints as the climber gets near them; a cursor marks the one being
 * headed for. The services put this behind a path object that can take its nodes from frames on
 * nearby bodies. The graph tests put small graphs together by hand, list their state machines'
 * names, and see a driver put above the root and taken off again.
 */
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/climb/ClimbPathPlanner.h"
#include "animation/component/GameBehaviorServices.h"
#include "animation/component/RagdollDriverSetup.h"
#include "animation/component/StateMachineNameTree.h"
#include "platform/behavior/graph/BehaviorGraph.h"
#include "platform/behavior/graph/Nodes.h"
#include "platform/behavior/graph/RagdollDriver.h"
#include "platform/physics/Body.h"
#include "platform/physics/PhysRef.h"
#include "platform/physics/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using amv::behavior::BehaviorGraph;

std::vector<AnimVec3> Points(std::initializer_list<AnimVec3> points) {
    return points;
}

// Compares the sizes first, so that the loop cannot read past the end of `expected`. A failed
// ASSERT leaves this helper and not the test that called it.
void ExpectPoints(const std::vector<AnimVec3>& actual, const std::vector<AnimVec3>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(actual[i].z, expected[i].z) << i;
    }
}

// A slanting ladder: root at the foot, then one rung after the other, up and out.
std::vector<ClimbNode> Chain() {
    // The number after each position is the index of the node's parent, -1 for a root. Positions
    // are relative to the origin given to Build.
    return {{{0, 0, 0}, -1}, {{1, 1, 0}, 0}, {{2, 2, 0}, 1}, {{3, 3, 0}, 2}};
}

TEST(ClimbPathPlannerTest, ChainRoutesRungByRungThenToTheTarget) {
    ClimbPathPlanner planner;
    const AnimVec3 origin{10, 0, 5};
    ASSERT_TRUE(planner.Build(origin, Chain()));
    EXPECT_TRUE(planner.IsBuilt());
    // From the ground: the foot is skipped.
    planner.PlanPath({10.1f, 0.0f, 5.0f}, {13.0f, 3.4f, 5.0f});
    // Seen from the origin (10, 0, 5) the start is (0.1, 0, 0), nearest the foot, and the target
    // (3, 3.4, 0), nearest the top rung. The route is the four nodes from one to the other and
    // then the target, in coordinates relative to the origin.
    ExpectPoints(planner.GetWaypoints(),
                 Points({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {3, 3.4f, 0}}));
    EXPECT_EQ(planner.GetCursor(), 1);
    // From up the ladder the first node stays; downwards the route reverses.
    planner.PlanPath({13.0f, 2.9f, 5.0f}, {10.0f, 0.0f, 5.0f});
    // The start's height of 2.9 is well above the 0.5 under which the first waypoint is skipped,
    // so the cursor stays at 0. The foot appears twice, once as a node and once as the target.
    ExpectPoints(planner.GetWaypoints(),
                 Points({{3, 3, 0}, {2, 2, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}}));
    EXPECT_EQ(planner.GetCursor(), 0);
}

TEST(ClimbPathPlannerTest, OneNodeAndOneNearestNode) {
    ClimbPathPlanner planner;
    ASSERT_TRUE(planner.Build({0, 0, 0}, {{{0, 2, 0}, -1}}));
    planner.PlanPath({5, 0, 0}, {-5, 9, 0});
    ExpectPoints(planner.GetWaypoints(), Points({{0, 2, 0}, {-5, 9, 0}}));
    // Below 0.5 the cursor starts on the target.
    EXPECT_EQ(planner.GetCursor(), 1);
}

TEST(ClimbPathPlannerTest, EqualDistancesPickTheEarlierNodeInTreeOrder) {
    // Node 2 is a child of the root listed before node 1's child: tree order is 0, 1, 3, 2.
    const std::vector<ClimbNode> nodes = {
        {{0, 0, 0}, -1}, {{1, 1, 0}, 0}, {{-1, 1, 0}, 0}, {{1, 2, 0}, 1}};
    ClimbPathPlanner planner;
    ASSERT_TRUE(planner.Build({0, 0, 0}, nodes));
    EXPECT_EQ(planner.GetNodeOrder(), (std::vector<int32_t>{0, 1, 3, 2}));
    // (0, 1.2, 0) is as far from node 1 as from node 2: node 1 comes first.
    planner.PlanPath({0, 1.2f, 0}, {1, 2, 0});
    // Nodes 1 and 2 are both about 1.02 away, the root 1.2 and node 3 about 1.28. Starting from
    // node 2 would have meant going back through the root: nodes 2, 0, 1, 3 and the target.
    ExpectPoints(planner.GetWaypoints(), Points({{1, 1, 0}, {1, 2, 0}, {1, 2, 0}}));
}

TEST(ClimbPathPlannerTest, UnreachableNodesLeaveTheTargetAndTheCursorOnIt) {
    // Two separate trees: no route between them.
    const std::vector<ClimbNode> nodes = {{{0, 0, 0}, -1}, {{5, 0, 0}, -1}};
    ClimbPathPlanner planner;
    ASSERT_TRUE(planner.Build({0, 0, 0}, nodes));
    // The start is nearest the first root and the target nearest the second, so the route between
    // them is empty and the target is left as the one waypoint.
    planner.PlanPath({0, 0, 0}, {5, 1, 0});
    ExpectPoints(planner.GetWaypoints(), Points({{5, 1, 0}}));
    EXPECT_EQ(planner.GetCursor(), 0);
    AnimVec3 next{-1, -1, -1};
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {0, 0, 0}, next));
    ExpectPoints({next}, Points({{5, 1, 0}}));
    EXPECT_TRUE(planner.FollowPath({0, 0, -1}, {5, 1, 0}, next));
}

TEST(ClimbPathPlannerTest, FollowingReachesWaypointsWithinTolerance) {
    ClimbPathPlanner planner;
    const AnimVec3 origin{2, 0, 0};
    ASSERT_TRUE(planner.Build(origin, Chain()));
    planner.PlanPath({2, 0, 0}, {4.2f, 2.5f, 0});
    // Relative to the origin the target is (2.2, 2.5, 0), about 0.54 from the second rung and 0.94
    // from the third, so the route leaves the ladder at the second rung.
    ExpectPoints(planner.GetWaypoints(),
                 Points({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {2.2f, 2.5f, 0}}));
    ASSERT_EQ(planner.GetCursor(), 1); // on the first rung
    AnimVec3 next;
    // 0.35 away: beyond the wider tolerance of a waypoint before the last.
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {3, 1.35f, 0}, next));
    EXPECT_EQ(planner.GetCursor(), 1);
    // Waypoints are kept relative to the origin, but the next position comes back in the world:
    // (1, 1, 0) plus (2, 0, 0). The cursor moves before the answer is given, so at 0.25 away the
    // call below already returns the following rung, (4, 2, 0).
    ExpectPoints({next}, Points({{3, 1, 0}}));
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {3, 1.25f, 0}, next));
    EXPECT_EQ(planner.GetCursor(), 2);
    ExpectPoints({next}, Points({{4, 2, 0}}));
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {4, 2.1f, 0}, next));
    EXPECT_EQ(planner.GetCursor(), 3);
    // The last waypoint takes the narrow tolerance.
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {4.2f, 2.35f, 0.15f}, next));
    // The miss before this is about 0.21 away, which would have done for an earlier waypoint,
    // where 0.25 was enough. At 0.1 the climb has arrived, and the cursor stays on the last
    // waypoint.
    EXPECT_TRUE(planner.FollowPath({0, 0, -1}, {4.2f, 2.4f, 0}, next));
    ExpectPoints({next}, Points({{4.2f, 2.5f, 0}}));
    EXPECT_EQ(planner.GetCursor(), 3);
}

// The waypoint at the tree's root has a rule of its own: it also counts as reached when the
// climber faces toward it, here even from 9 away.
TEST(ClimbPathPlannerTest, RootWaypointIsReachedByFacingIt) {
    ClimbPathPlanner planner;
    ASSERT_TRUE(planner.Build({0, 0, 0}, Chain()));
    planner.PlanPath({3, 3, 0}, {0, 0, 0});
    // Cursor on the top rung; climb down to the root waypoint.
    AnimVec3 next;
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {3, 3, 0}, next));
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {2, 2, 0}, next));
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {1, 1, 0}, next));
    ASSERT_EQ(planner.GetCursor(), 3);
    // Far from the root, facing away sideways: not reached; facing down toward it: reached.
    EXPECT_FALSE(planner.FollowPath({1, 0, 0}, {0, 9, 0}, next));
    EXPECT_EQ(planner.GetCursor(), 3);
    EXPECT_FALSE(planner.FollowPath({0, -1, 0}, {0, 9, 0}, next));
    EXPECT_EQ(planner.GetCursor(), 4);
}

// Before Build there are no nodes, so planning leaves the route empty and following leaves the
// output untouched.
TEST(ClimbPathPlannerTest, NoRouteAnswersFalseAndMovesNothing) {
    ClimbPathPlanner planner;
    AnimVec3 next{7, 7, 7};
    EXPECT_FALSE(planner.FollowPath({0, 0, -1}, {0, 0, 0}, next));
    ExpectPoints({next}, Points({{7, 7, 7}}));
    EXPECT_FALSE(planner.SkipPassedWaypoint({0, 0, 0}));
    planner.PlanPath({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(planner.GetWaypoints().empty());
    ASSERT_TRUE(planner.Build({0, 0, 0}, Chain()));
    // Start and target are both nearest the first rung, so the route is (1, 1, 0) and then (1,
    // 1.2, 0), 0.2 apart. Being 0.01 along is a twentieth of that, and 0.05 a quarter.
    planner.PlanPath({1, 1, 0}, {1, 1.2f, 0});
    ASSERT_EQ(planner.GetWaypoints().size(), 2u);
    // A twentieth of the way along is not past; a quarter is.
    EXPECT_FALSE(planner.SkipPassedWaypoint({1, 1.01f, 0}));
    EXPECT_EQ(planner.GetCursor(), 0);
    EXPECT_TRUE(planner.SkipPassedWaypoint({1, 1.05f, 0}));
    EXPECT_EQ(planner.GetCursor(), 1);
    // On the last waypoint there is nothing left to skip.
    EXPECT_FALSE(planner.SkipPassedWaypoint({0, 5, 0}));
    // Reset drops the route and keeps the nodes, so a new route can be planned without building
    // again.
    planner.Reset();
    EXPECT_TRUE(planner.IsBuilt());
    EXPECT_TRUE(planner.GetWaypoints().empty());
}

TEST(ClimbPathPlannerTest, RefusesTooManyNodesAndBadParents) {
    ClimbPathPlanner planner;
    // A single chain of exactly kMaxNodes nodes: entry 0 stays the root and each later one hangs
    // from the one before. One node more is refused.
    std::vector<ClimbNode> many(ClimbPathPlanner::kMaxNodes, ClimbNode{{0, 0, 0}, -1});
    for (size_t i = 1; i < many.size(); ++i) {
        many[i].parent = static_cast<int32_t>(i) - 1;
    }
    EXPECT_TRUE(planner.Build({0, 0, 0}, many));
    many.push_back({{0, 0, 0}, 0});
    EXPECT_FALSE(planner.Build({0, 0, 0}, many));
    // Refused parents: the node itself, an index past the list, and a number below -1.
    EXPECT_FALSE(planner.Build({0, 0, 0}, {{{0, 0, 0}, -1}, {{0, 1, 0}, 1}}));
    EXPECT_FALSE(planner.Build({0, 0, 0}, {{{0, 0, 0}, 5}}));
    EXPECT_FALSE(planner.Build({0, 0, 0}, {{{0, 0, 0}, -2}}));
    // The first Build had succeeded, yet its nodes do not outlast a refused one, so nothing can be
    // planned.
    planner.PlanPath({0, 0, 0}, {1, 1, 1});
    EXPECT_TRUE(planner.GetWaypoints().empty());
}

// The line has no ends: `t` is 0 at the first point and 1 at the second, and may lie outside that
// range. The point at x -2 is on the line behind the first point, hence distance 0 and t = -1.
TEST(ClimbPathPlannerTest, DistancesToLines) {
    float t = -1.0f;
    EXPECT_FLOAT_EQ(ClimbPathPlanner::DistanceToLine({0, 0, 0}, {2, 0, 0}, {1, 3, 0}, t), 3.0f);
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FLOAT_EQ(ClimbPathPlanner::DistanceToLine({0, 0, 0}, {2, 0, 0}, {-2, 0, 0}, t), 0.0f);
    EXPECT_FLOAT_EQ(t, -1.0f);
    // One point: its distance, at t = 0.
    EXPECT_FLOAT_EQ(ClimbPathPlanner::DistanceToLine({1, 1, 1}, {1, 1, 1}, {1, 4, 5}, t), 5.0f);
    EXPECT_FLOAT_EQ(t, 0.0f);
    // Heights do not count in the horizontal form.
    EXPECT_NEAR(HorizontalDistanceToLine({1, 9, 3}, {0, 0, 0}, {2, 5, 0}), 3.0f,
                3.0f * 1.5f / 4096);
    // Seen from above, both ends of this line fall on one point, so the answer is the distance to
    // that point: 3 and 4 give 5.
    EXPECT_NEAR(HorizontalDistanceToLine({3, 0, 4}, {0, 0, 0}, {0, 5, 0}), 5.0f, 1e-5f);
}

TEST(ClimbNodeGraphTest, ShortestRoutesAndUnreachablePairs) {
    ClimbNodeGraph graph;
    graph.Resize(4);
    // A ring 0-1-2-3-0: 0 to 2 has two routes of two hops; the one through 1 is found first.
    for (const auto& [a, b] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {3, 0}}) {
        graph.SetEdge(a, b, 1);
        graph.SetEdge(b, a, 1);
    }
    graph.Solve();
    std::vector<int32_t> path;
    graph.GetPath(0, 2, path);
    EXPECT_EQ(path, (std::vector<int32_t>{0, 1, 2}));
    graph.GetPath(3, 3, path);
    EXPECT_EQ(path, (std::vector<int32_t>{3}));
    EXPECT_EQ(graph.GetDistance(1, 3), 2);
    // Resizing drops the edges set before, 0 to 1 included, so there is no route. An index outside
    // the graph gives an empty path too.
    graph.Resize(2);
    graph.Solve();
    graph.GetPath(0, 1, path);
    EXPECT_TRUE(path.empty());
    graph.GetPath(0, 7, path);
    EXPECT_TRUE(path.empty());
}

TEST(GameBehaviorServicesTest, ClimbPathFollowsTheNodesGiven) {
    GameBehaviorServices services(nullptr, nullptr);
    std::unique_ptr<IClimbPath> path = services.CreateClimbPath();
    auto* climb = dynamic_cast<ClimbPath*>(path.get());
    ASSERT_NE(climb, nullptr);
    path->SetOrigin({1, 0, 0}, ClimbFrames{});
    path->Plan({1, 0, 0}, {4, 3, 0});
    EXPECT_TRUE(path->GetWaypoints().empty());
    ASSERT_TRUE(climb->SetNodes({1, 0, 0}, Chain()));
    path->Plan({1, 0, 0}, {4, 3, 0});
    EXPECT_EQ(path->GetWaypoints().size(), 5u);
    AnimVec3 next;
    EXPECT_FALSE(path->Advance({0, 0, -1}, {2, 1, 0}, next));
    ExpectPoints({next}, Points({{3, 2, 0}}));
}

// Boxes in a world, some carrying frames: a climb near them finds the nearest body that holds
// the named frame and goes over that frame's tree, turned as the body is.
TEST(GameBehaviorServicesTest, ClimbsGoOverTheFramesOfTheNearestBodyHoldingTheName) {
    amv::physics::World world;
    SimpleCharacter animal;
    LocalFrameSet::Refusal refusal = LocalFrameSet::Refusal::None;
    size_t at = 0;
    // The number is the index of the parent frame, but each position is relative to the body and
    // not to the parent. BaseFrame, Side and Top form one tree, Handle and Lid another.
    const amv::physics::PhysRef<const LocalFrameSet> frames =
        LocalFrameSet::Make({{"Handle", -1, {0, 0, 0}},
                             {"BaseFrame", -1, {0, -0.5f, 1}},
                             {"Side", 1, {0, 0, 0.5f}},
                             {"Top", 2, {0, 0.5f, 0}},
                             {"Lid", 0, {0, 0.5f, 0.2f}}},
                            refusal, at);
    ASSERT_TRUE(frames);
    std::vector<amv::physics::PhysRef<amv::physics::Body>> bodies;
    const auto box = [&](amv::physics::Vec3 position, float yaw,
                         const amv::physics::PhysRef<const LocalFrameSet>& set) {
        amv::physics::BodyDesc desc;
        desc.shape = amv::physics::Shape::MakeBox({0.5f, 0.5f, 0.5f});
        desc.motion = amv::physics::MotionType::Fixed;
        desc.transform.position = position;
        desc.transform.rotation = {0, std::sin(yaw / 2), 0, std::cos(yaw / 2)};
        bodies.push_back(amv::physics::Body::Create(desc));
        bodies.back()->SetLocalFrames(
            amv::physics::PhysRef<const amv::physics::PhysRefCounted>(set.Get()));
        world.AddBody(*bodies.back());
        return bodies.back().Get();
    };
    // A quarter turn brings its base frame to (4, 0, 0); the other's lies at (-6, 0, 1).
    box({3, 0.5f, 0}, 1.5707964f, frames);
    box({-6, 0.5f, 0}, 0.0f, frames);
    box({0, 0.5f, -2}, 0.0f, {}); // the nearest, without frames
    // The animal's own body, whose base frame would be nearest of all.
    box({1, 0.5f, 1}, 0.0f, frames)
        ->SetProperty(kBodyCharacterProperty, reinterpret_cast<uintptr_t>(&animal));

    GameBehaviorServices services(nullptr, [&world] { return &world; });
    AnimVec3 origin;
    ClimbFrames found;
    // Both framed bodies are within 7.5; their base frames are 4 and about 6.1 away, so the turned
    // body wins. The origin returned is the body's position, not the frame's, and `root` is the
    // index of BaseFrame in the set.
    ASSERT_TRUE(services.FindLocalFrame(animal, "BaseFrame", {0, 0, 0}, 7.5f, origin, found));
    ExpectPoints({origin}, Points({{3, 0.5f, 0}}));
    EXPECT_EQ(found.set.Get(), frames.Get());
    EXPECT_EQ(found.root, 1);
    // Not found: a name no body holds, a radius that reaches no framed body, no world.
    ClimbFrames none;
    EXPECT_FALSE(services.FindLocalFrame(animal, "Rung", {0, 0, 0}, 7.5f, origin, none));
    EXPECT_FALSE(services.FindLocalFrame(animal, "BaseFrame", {0, 0, 0}, 2.0f, origin, none));
    EXPECT_FALSE(services.FindLocalFrame(animal, "", {0, 0, 0}, 7.5f, origin, none));
    GameBehaviorServices worldless(nullptr, [] { return nullptr; });
    EXPECT_FALSE(worldless.FindLocalFrame(animal, "BaseFrame", {0, 0, 0}, 7.5f, origin, none));
    EXPECT_FALSE(none.set);

    // The base frame's tree alone, from the ground: the foot is skipped, then side, top and the
    // target, relative to the body.
    std::unique_ptr<IClimbPath> path = services.CreateClimbPath();
    path->SetOrigin(origin, found);
    const AnimVec3 target{3, 1.2f, 0};
    path->Plan({5, 0, 0}, target);
    const std::vector<AnimVec3>& waypoints = path->GetWaypoints();
    const std::vector<AnimVec3> expected = {
        {1, -0.5f, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0.7f, 0}};
    // The quarter turn takes z to x: BaseFrame (0, -0.5, 1) becomes (1, -0.5, 0) and Side (0, 0,
    // 0.5) becomes (0.5, 0, 0). The target is 1.2 - 0.5 = 0.7 above the body's centre.
    ASSERT_EQ(waypoints.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(waypoints[i].x, expected[i].x, 1e-5f) << i;
        EXPECT_NEAR(waypoints[i].y, expected[i].y, 1e-5f) << i;
        EXPECT_NEAR(waypoints[i].z, expected[i].z, 1e-5f) << i;
    }
    // Each waypoint reached hands on the next, up to the target on top.
    AnimVec3 current{5, 0, 0};
    std::vector<AnimVec3> heading;
    bool arrived = false;
    // Each step puts the climber on the point it was just given. Four calls do: they return the
    // side, the top, the target, and the target again with the arrival. The limit of 10 ends the
    // loop if arrival never comes.
    for (int32_t step = 0; step < 10 && !arrived; ++step) {
        AnimVec3 next;
        arrived = path->Advance({-1, 0, 0}, current, next);
        heading.push_back(next);
        current = next;
    }
    EXPECT_TRUE(arrived);
    ASSERT_EQ(heading.size(), 4u);
    EXPECT_NEAR(heading[0].x, 3.5f, 1e-5f);
    EXPECT_NEAR(heading[1].y, 1.0f, 1e-5f);
    EXPECT_NEAR(heading.back().y, target.y, 1e-5f);

    // Without frames the climb has no nodes.
    path->SetOrigin(origin, ClimbFrames{});
    path->Plan({5, 0, 0}, target);
    EXPECT_TRUE(path->GetWaypoints().empty());
}

// Graph building for the name tree.
class StatePathTest : public ::testing::Test {
protected:
    template <class T>
    static T* Make(BehaviorGraph& graph, const char* className, const char* name = "") {
        auto* object = dynamic_cast<T*>(graph.CreateObject(className));
        EXPECT_NE(object, nullptr) << className;
        object->name = name;
        return object;
    }

    // States are numbered from 0 in the order given and stay unnamed, so the names expected in the
    // tree are those of the machines.
    static amv::behavior::StateMachine* Machine(BehaviorGraph& graph, const char* name,
                                                std::vector<amv::behavior::Generator*> states) {
        auto* machine = Make<amv::behavior::StateMachine>(graph, "StateMachine", name);
        int32_t id = 0;
        for (amv::behavior::Generator* generator : states) {
            auto* state = Make<amv::behavior::State>(graph, "State");
            state->stateId = id++;
            state->generator = generator;
            machine->states.push_back(state);
        }
        return machine;
    }

    // The blender has a name, so a level made for it would show up as "blend" in the list.
    static amv::behavior::Blender* Blend(BehaviorGraph& graph,
                                         std::vector<amv::behavior::Generator*> children) {
        auto* blender = Make<amv::behavior::Blender>(graph, "Blender", "blend");
        for (amv::behavior::Generator* generator : children) {
            auto* child = Make<amv::behavior::BlenderChild>(graph, "BlenderChild");
            child->generator = generator;
            blender->children.push_back(child);
        }
        return blender;
    }

    // Lists a node before its children. Each return from a deeper call adds two spaces, so the
    // indent shows the depth.
    static std::vector<std::string> Flatten(const StateMachineNameNode& node) {
        std::vector<std::string> out;
        out.push_back(node.name.CStr() != nullptr ? node.name.CStr() : "");
        for (const StateMachineNameNode& child : node.children) {
            for (const std::string& below : Flatten(child)) {
                out.push_back("  " + below);
            }
        }
        return out;
    }
};

// A and B sit below a blender in R's one state, yet come out as direct children of R. The clip
// gives no entry, and B gives one though it has no states.
TEST_F(StatePathTest, BlendersAddNoLevelOfTheirOwn) {
    amv::physics::PhysRef<BehaviorGraph> graph(new BehaviorGraph());
    auto* clip = Make<amv::behavior::ClipGenerator>(*graph, "ClipGenerator", "Idle");
    graph->SetRoot(
        Machine(*graph, "R",
                {Blend(*graph, {Machine(*graph, "A", {clip}), clip, Machine(*graph, "B", {})})}));
    GameBehaviorServices services(nullptr, nullptr);
    std::unique_ptr<IStatePathList> list = services.CreateStatePathList(*graph);
    ASSERT_NE(list->GetRoot(), nullptr);
    EXPECT_EQ(Flatten(*list->GetRoot()), (std::vector<std::string>{"R", "  R_A", "  R_B"}));
}

TEST_F(StatePathTest, ReferencesTakeTheHoldersPrefixAndCyclesEnd) {
    amv::physics::PhysRef<BehaviorGraph> outer(new BehaviorGraph());
    amv::physics::PhysRef<BehaviorGraph> inner(new BehaviorGraph());
    auto* toInner = Make<amv::behavior::ReferenceGenerator>(*outer, "ReferenceGenerator");
    toInner->SetBehavior(inner.Get());
    outer->SetRoot(Machine(*outer, "Park", {toInner}));
    // The inner graph's root is skipped for its current state: a machine of its own, which in
    // turn refers back to the outer graph.
    auto* toOuter = Make<amv::behavior::ReferenceGenerator>(*inner, "ReferenceGenerator");
    toOuter->SetBehavior(outer.Get());
    inner->SetRoot(Machine(*inner, "InnerRoot",
                           {Machine(*inner, "Swim", {toOuter, Machine(*inner, "Dive", {})})}));
    const StateMachineNameTree tree(*outer);
    // What lies behind the reference takes Park's name as prefix: Swim, the inner root's state,
    // becomes Park_Swim, and InnerRoot does not appear. Swim's reference back to the outer graph
    // leads to the inner graph again, which is already being walked, so the walk ends there.
    EXPECT_EQ(Flatten(*tree.GetRoot()),
              (std::vector<std::string>{"Park", "  Park_Swim", "    Park_Swim_Dive"}));
    // Starting from the inner graph, the walk into the outer one goes on at the outer root's
    // state, which leads back to the inner graph: nothing more.
    const StateMachineNameTree fromInner(*inner);
    EXPECT_EQ(
        Flatten(*fromInner.GetRoot()),
        (std::vector<std::string>{"InnerRoot", "  InnerRoot_Swim", "    InnerRoot_Swim_Dive"}));
    // The two graphs refer to each other; this breaks the ring before the local pointers are
    // released.
    toOuter->SetBehavior(nullptr);
}

TEST_F(StatePathTest, GraphsAskingForRagdollControlGetADriverAboveTheirRoot) {
    const struct {
        const char* what;
        const char* controls; // a ragdoll control node in the graph, or null
        bool driver;          // the graph has a driver of its own
        // `force` asks for the set-up even without control nodes, `wrapped` is the expected return
        // value and says whether a driver is put on top, and `controllerOff` says whether the
        // controller ends up disabled. Forced with a driver already there, the root stays but the
        // controller is still turned off.
        bool force;
        bool wrapped;
        bool controllerOff;
    } cases[] = {
        {"neither", nullptr, false, false, false, false},
        {"powered controls", "PoweredRagdollControlsModifier", false, false, true, true},
        {"rigid-body controls", "RigidBodyRagdollControlsModifier", false, false, true, true},
        {"a driver of its own", "PoweredRagdollControlsModifier", true, false, false, false},
        {"forced with a driver", nullptr, true, true, false, true},
        {"forced without", nullptr, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        amv::physics::PhysRef<BehaviorGraph> graph(new BehaviorGraph());
        auto* clip = Make<amv::behavior::ClipGenerator>(*graph, "ClipGenerator", "Idle");
        amv::behavior::Generator* root = clip;
        // Wraps the clip from the inside out: first the controls node, then the graph's own
        // driver. Null entries are skipped, so the root may be the bare clip.
        for (const char* held : {c.controls, c.driver ? "RagdollDriverModifier" : nullptr}) {
            if (held != nullptr) {
                auto* wrap = Make<amv::behavior::ModifierGenerator>(*graph, "ModifierGenerator");
                wrap->modifier = Make<amv::behavior::Modifier>(*graph, held);
                wrap->generator = root;
                root = wrap;
            }
        }
        graph->SetRoot(root);
        KRRagdollController controller(nullptr, false, false);
        EXPECT_EQ(EnsureRagdollDriver(&controller, *graph, kRagdollDriverFloorLayer, c.force),
                  c.wrapped);
        EXPECT_EQ(controller.IsEnabled(), !c.controllerOff);
        auto* top = dynamic_cast<amv::behavior::ModifierGenerator*>(graph->GetRoot());
        auto* driver = top != nullptr
                           ? dynamic_cast<amv::behavior::RagdollDriverModifier*>(top->modifier)
                           : nullptr;
        if (!c.wrapped) {
            EXPECT_EQ(graph->GetRoot(), root);
            if (c.driver) {
                continue;
            }
            RemoveRagdollDriver(*graph);
            EXPECT_EQ(graph->GetRoot(), root) << "a root without a driver stays";
            continue;
        }
        ASSERT_NE(driver, nullptr);
        // The old root hangs below the new one unchanged, which lets RemoveRagdollDriver put it
        // back at the end.
        EXPECT_EQ(top->generator, root);
        EXPECT_EQ(driver->name, "ragdollDriverModifier");
        EXPECT_TRUE(driver->addRagdollToWorld && driver->removeRagdollFromWorld);
        auto* powered =
            dynamic_cast<amv::behavior::PoweredRagdollModifier*>(driver->poweredRagdollModifier);
        ASSERT_NE(powered, nullptr);
        EXPECT_EQ(powered->name, "poweredRagdollModifier");
        EXPECT_EQ(powered->floorRaycastLayer, 19);
        EXPECT_EQ(powered->maxForce, 100.0f);
        ASSERT_NE(driver->rigidBodyRagdollModifier, nullptr);
        EXPECT_EQ(driver->rigidBodyRagdollModifier->name, "rigidBodyRagdollModifier");
        std::vector<amv::behavior::Node*> nodes;
        graph->CollectNodes(nodes);
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), powered), nodes.end())
            << "the driver's modifiers are nodes of the graph";
        RemoveRagdollDriver(*graph);
        EXPECT_EQ(graph->GetRoot(), root);
    }
}

// The game's services hand the character's ragdoll controller to the set-up.
TEST_F(StatePathTest, TheServicesSetUpTheDriverForTheCharacter) {
    amv::physics::PhysRef<BehaviorGraph> graph(new BehaviorGraph());
    auto* wrap = Make<amv::behavior::ModifierGenerator>(*graph, "ModifierGenerator");
    wrap->modifier =
        Make<amv::behavior::Modifier>(*graph, "RigidBodyRagdollControlsModifier", "controls");
    wrap->generator = Make<amv::behavior::ClipGenerator>(*graph, "ClipGenerator", "Idle");
    graph->SetRoot(wrap);
    SimpleCharacter character;
    // Neither constructor argument is needed to set up the driver; the controls node in the graph
    // is enough to ask for it.
    GameBehaviorServices services(nullptr, nullptr);
    services.SetUpRagdollModifiers(*graph, character);
    EXPECT_NE(graph->GetRoot(), wrap);
    EXPECT_FALSE(character.GetRagdollController().IsEnabled());
}

} // namespace
