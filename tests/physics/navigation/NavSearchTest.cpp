/*
 * Builds small graphs in a NavQuery, runs FindPath over them and checks the route that comes out.
 * Nodes are linked where their spheres touch, so positions and radii decide which ways exist, and
 * the graph is rebuilt after nodes are added and before a path is asked for. The status is 2 when
 * start and goal share a node, 1 for a route that reaches the goal and 0 for a partial one. Found
 * routes reserve nodes, which steers later searches elsewhere until the route lets go.
 */
#include "NavTestSupport.h"

#include "physics/navigation/NavQuery.h"
#include "physics/navigation/NavZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

class ScriptedZone final : public INavZone {
public:
    IKRPropertyContainer* GetPropertyMap() override { return map.Get(); }
    // The check is needed because calling an empty std::function throws; a zone without a script
    // is dry everywhere.
    bool IsPointInWater(const Vector3& point) override { return inWater ? inWater(point) : false; }
    RayCastService* GetRayCastService() override { return nullptr; }

    KRIntrusivePointer<KRPropertyMap> map;
    std::function<bool(const Vector3&)> inWater;
};

struct PathResult {
    bool made = false;
    // Starts at a value the tests never expect, so a FindPath that leaves it unwritten cannot pass
    // for the partial status 0.
    int32_t status = -1;
};

class NavSearchTest : public ::testing::Test {
protected:
    NavSearchTest() : query(nullptr), route(nullptr, &jumpScale, false, false) {}

    NavSphere* Add(const Vector3& at, float radius, int32_t sizeClass = 2) {
        NavSphereDesc desc = NodeAt(at, radius);
        desc.sizeClass = sizeClass;
        return query.GetGraph().AddNavSphere(desc);
    }
    // Rebuilds first, so that nodes added since the last call take part. It fills the fixture's
    // own route, so a test that needs a second route calls FindPath directly. The heading (0, 0,
    // 1) has no say here, because the last argument asks for direct costs.
    PathResult Find(const Vector3& start, const Vector3& goal, int32_t sizeClass = 2) {
        query.GetGraph().Rebuild(nullptr, nullptr, nullptr);
        PathResult result;
        result.made =
            query.FindPath(start, goal, route, result.status, 0, 0.0f, sizeClass, {0, 0, 1}, true);
        return result;
    }

    // The order of these members matters: the route is given the address of jumpScale, and on
    // destruction it goes first, while the query's graph still has the nodes it must release.
    float jumpScale = 1.0f;
    NavQuery query;
    NavRoute route;
};

} // namespace

// The goal is about 1.4 from the centre of a node of radius 3, so there is nothing to search and
// the target is the goal itself, not a node centre.
TEST_F(NavSearchTest, StartAndGoalInOneNodeHeadStraightForTheGoal) {
    Add({0, 0, 0}, 3.0f);
    const PathResult result = Find({0, 0, 0}, {1, 0, 1});
    EXPECT_TRUE(result.made);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(route.GetStatus(), NavRoute::kSameNode);
    EXPECT_EQ(route.GetCurrentTarget(), (Vector3{1, 0, 1}));
    EXPECT_EQ(query.GetPool().Used(), 0u);
}

TEST_F(NavSearchTest, WaterGoalWithoutWaterNodesIsLookedUpOnLand) {
    ScriptedZone zone;
    zone.inWater = [](const Vector3&) { return true; };
    query.SetZone(&zone);
    Add({0, 0, 0}, 1.0f);
    NavSphere* shore = Add({1.5f, 0, 0}, 1.0f);
    const PathResult result = Find({0, 0, 0}, {1.8f, 0, 0});
    EXPECT_TRUE(result.made);
    EXPECT_EQ(result.status, 1);
    ASSERT_FALSE(route.GetWaypoints().empty());
    EXPECT_EQ(route.GetWaypoints().back()->node, shore);
    EXPECT_FALSE(route.IsPartial());

    // Nothing at all near the goal: no route.
    EXPECT_FALSE(Find({0, 0, 0}, {30, 0, 0}).made);
    // The start is still inside the first node, so this status also stands for a goal that has no
    // node near it.
    EXPECT_EQ(route.GetStatus(), NavRoute::kStartOutside);
}

// The gap from 1.5 to 10 is far wider than the two radii together, so the last node has no link.
// The route's end is moved from the goal to the centre of the node it can reach.
TEST_F(NavSearchTest, UnreachableGoalGivesAPartialRouteToTheNearestReachableNode) {
    Add({0, 0, 0}, 1.0f);
    NavSphere* edge = Add({1.5f, 0, 0}, 1.0f);
    Add({10, 0, 0}, 1.0f);
    const PathResult result = Find({0, 0, 0}, {10, 0, 0});
    EXPECT_TRUE(result.made);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(route.IsPartial());
    ASSERT_FALSE(route.GetWaypoints().empty());
    EXPECT_EQ(route.GetWaypoints().back()->node, edge);
    EXPECT_EQ(route.GetEnd(), edge->centre);
}

// With radius 1.9, nodes link up to 3.8 apart: each way is about 3.6 from the middle and from the
// goal, but the two ways are 4 apart and middle to goal is 6. Bias only makes a node dearer, as
// the large animal still takes the biased right way when the left is too small. Size and
// reservation shut a node out, and with both ways shut the route stops at the middle.
TEST_F(NavSearchTest, SearchSkipsBiasedReservedAndTooSmallNodes) {
    // Start, middle, two ways round (left and right), goal: the ways touch only the middle
    // and the goal, so every route passes one of them.
    struct Case {
        const char* name;
        float biasLeft;
        float biasRight;
        bool reservedLeft;
        bool reservedRight;
        int32_t classLeft;
        int32_t animalClass;
        char via; // 'L', 'R', or 'P' for a partial route
    };
    const Case cases[] = {
        {"left biased", 1.0f, 0.0f, false, false, 3, 2, 'R'},
        {"right biased", 0.0f, 1.0f, false, false, 3, 2, 'L'},
        {"left reserved", 0.0f, 0.0f, true, false, 3, 2, 'R'},
        {"right reserved", 0.0f, 0.0f, false, true, 3, 2, 'L'},
        {"large animal, small left", 0.0f, 1.0f, false, false, 2, 3, 'R'},
        {"large animal, right reserved", 0.0f, 0.0f, false, true, 2, 3, 'P'},
    };
    for (const Case& c : cases) {
        NavQuery fresh(nullptr);
        NavRoute path(nullptr, &jumpScale, false, false);
        auto add = [&](const Vector3& at, float bias, int32_t sizeClass) {
            NavSphereDesc desc = NodeAt(at, 1.9f);
            desc.bias = bias;
            desc.sizeClass = sizeClass;
            return fresh.GetGraph().AddNavSphere(desc);
        };
        add({0, 0, 0}, 0.0f, 3);
        NavSphere* middle = add({0, 0, 3}, 0.0f, 3);
        NavSphere* left = add({-2, 0, 6}, c.biasLeft, c.classLeft);
        NavSphere* right = add({2, 0, 6}, c.biasRight, 3);
        add({0, 0, 9}, 0.0f, 3);
        // Set before the rebuild, which must leave the flags standing for the search to see them.
        left->reserved = c.reservedLeft;
        right->reserved = c.reservedRight;
        fresh.GetGraph().Rebuild(nullptr, nullptr, nullptr);
        int32_t status = -1;
        ASSERT_TRUE(fresh.FindPath({0, 0, 0}, {0, 0, 9}, path, status, 0, 0.0f, c.animalClass,
                                   {0, 0, 1}, true))
            << c.name;
        const std::vector<RouteWaypoint*>& waypoints = path.GetWaypoints();
        ASSERT_FALSE(waypoints.empty()) << c.name;
        if (c.via == 'P') {
            EXPECT_TRUE(path.IsPartial()) << c.name;
            EXPECT_EQ(waypoints.back()->node, middle) << c.name;
            continue;
        }
        EXPECT_EQ(status, 1) << c.name;
        // Smoothing keeps the way round (the straight line misses it) and the goal.
        ASSERT_EQ(waypoints.size(), 2u) << c.name;
        NavSphere* expected = c.via == 'L' ? left : right;
        EXPECT_EQ(waypoints[0]->node, expected) << c.name;
        EXPECT_TRUE(expected->reserved) << c.name;
        EXPECT_FALSE(middle->reserved) << c.name;
    }
}

// The only way to the goal lies 2 units off the straight line, outside its radius of 1.9, so
// smoothing keeps it as a waypoint. It would normally be reserved, so the clear flag shows that
// the zone's property was followed.
TEST_F(NavSearchTest, RoutesReserveNothingWhereAdultsAreProhibited) {
    ScriptedZone zone;
    zone.map = KRIntrusivePointer<KRPropertyMap>(new KRPropertyMap());
    KRPropertyMap::SetBool(*zone.map, StringToken("AdultsProhibitedFromExhibit"), true);
    query.SetZone(&zone);
    EXPECT_FALSE(query.GetReserve());
    Add({0, 0, 0}, 1.9f);
    Add({0, 0, 3}, 1.9f);
    NavSphere* way = Add({2, 0, 6}, 1.9f);
    Add({0, 0, 9}, 1.9f);
    ASSERT_TRUE(Find({0, 0, 0}, {0, 0, 9}).made);
    EXPECT_EQ(route.GetWaypoints()[0]->node, way);
    EXPECT_FALSE(way->reserved);
    query.SetZone(nullptr);
    EXPECT_TRUE(query.GetReserve());
}

// The chain has 200 nodes but a route's pool holds 150 waypoints, so nodes 0 to 149 are kept and
// the end moves from the goal to node 149.
TEST_F(NavSearchTest, LongRoutesKeepTheFirst150NodesAsAPartialRoute) {
    std::vector<NavSphere*> chain;
    for (int32_t i = 0; i < 200; ++i) {
        NavSphereDesc desc = NodeAt({1.5f * static_cast<float>(i), 0, 0}, 1.0f);
        // Smoothing keeps every node, so that the count shows.
        desc.doNotCut = true;
        chain.push_back(query.GetGraph().AddNavSphere(desc));
    }
    const PathResult result = Find({0, 0, 0}, chain.back()->centre);
    EXPECT_TRUE(result.made);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(route.IsPartial());
    ASSERT_EQ(route.WaypointCount(), NavRoute::kPoolSize);
    EXPECT_EQ(route.GetEnd(), chain[149]->centre);
    EXPECT_TRUE(chain[148]->reserved);
    // The node a found route ends in is not reserved by it, so the reservations stop at 148.
    EXPECT_FALSE(chain[149]->reserved);
    EXPECT_FALSE(chain[150]->reserved);
    EXPECT_FALSE(chain[199]->reserved);

    // Arriving releases every node the route held.
    route.SetStatus(NavRoute::kArrived);
    for (const NavSphere* node : chain) {
        ASSERT_FALSE(node->reserved);
    }
    EXPECT_EQ(route.FreeWaypointCount(), NavRoute::kPoolSize);
}

// Each tooth is 1.6 from its spine node, within the radii sum of 1.7, but teeth are 1.5 apart with
// a sum of 1.4 and do not touch. That makes 1600 nodes, half of them leading nowhere, which is
// more than the search pool can serve. Running out must still give a route and return what was
// used.
TEST_F(NavSearchTest, ExhaustedPoolEndsInAPartialRouteFromWhatWasSearched) {
    // A comb: every tooth is a dead end the greedy search has to look into.
    std::vector<NavSphere*> spine;
    for (int32_t i = 0; i < 800; ++i) {
        const float x = 1.5f * static_cast<float>(i);
        spine.push_back(Add({x, 0, 0}, 1.0f));
        Add({x, 0, 1.6f}, 0.7f);
    }
    const PathResult result = Find({0, 0, 0}, spine.back()->centre);
    ASSERT_NE(query.GetSearch(), nullptr);
    EXPECT_TRUE(query.GetSearch()->WasPoolExhausted());
    EXPECT_TRUE(result.made);
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(route.IsPartial());
    EXPECT_LT(route.GetEnd().x, spine.back()->centre.x);
    EXPECT_EQ(query.GetPool().Used(), 0u);

    // The pool serves the next query again.
    route.SetStatus(NavRoute::kArrived);
    const PathResult near = Find({0, 0, 0}, spine[10]->centre);
    EXPECT_TRUE(near.made);
    EXPECT_EQ(near.status, 1);
}

// The factor is 1 minus the preference, so 0.25 gives 0.75. A preference of 1 would give 0, and is
// held at 0.001 instead.
TEST_F(NavSearchTest, PreferenceFactorStaysAboveZero) {
    query.EnsureSearch();
    NavSearchOptions options;
    options.preference = 1.0f;
    query.GetSearch()->Configure(options);
    EXPECT_FLOAT_EQ(query.GetSearch()->GetPreferenceFactor(), 0.001f);
    options.preference = 0.25f;
    query.GetSearch()->Configure(options);
    EXPECT_FLOAT_EQ(query.GetSearch()->GetPreferenceFactor(), 0.75f);
}

TEST_F(NavSearchTest, HeadingCostsSteerTheFirstStepsUnlessCostsAreDirect) {
    // Two equal ways from the start to the goal, round the left or the right.
    struct Case {
        const char* name;
        Vector3 heading;
        bool directCosts;
        bool viaRight;
    };
    // The legs are (±2, 0, 3), of length √13, so this makes the headings unit vectors. The first
    // heading also points from the start straight at the left node, yet the right way wins through
    // its last leg. With direct costs the two ways are equally long and the left one is taken.
    const float norm = 1.0f / std::sqrt(13.0f);
    const Case cases[] = {
        // The heading cost also weighs the way on to the goal: heading up the right side's
        // last leg makes the right side cheap.
        {"heading along the right's last leg", {-2 * norm, 0, 3 * norm}, false, true},
        {"heading along the left's last leg", {2 * norm, 0, 3 * norm}, false, false},
        {"direct costs ignore the heading", {-2 * norm, 0, 3 * norm}, true, false},
    };
    for (const Case& c : cases) {
        NavQuery fresh(nullptr);
        NavRoute path(nullptr, &jumpScale, false, false);
        NavGraph& graph = fresh.GetGraph();
        graph.AddNavSphere(NodeAt({0, 0, 0}, 1.9f));
        NavSphere* left = graph.AddNavSphere(NodeAt({-2, 0, 3}, 1.9f));
        NavSphere* right = graph.AddNavSphere(NodeAt({2, 0, 3}, 1.9f));
        graph.AddNavSphere(NodeAt({0, 0, 6}, 1.9f));
        graph.Rebuild(nullptr, nullptr, nullptr);
        int32_t status = -1;
        ASSERT_TRUE(fresh.FindPath({0, 0, 0}, {0, 0, 6}, path, status, 0, 0.0f, 2, c.heading,
                                   c.directCosts))
            << c.name;
        ASSERT_EQ(path.WaypointCount(), 2) << c.name;
        EXPECT_EQ(path.GetWaypoints()[0]->node, c.viaRight ? right : left) << c.name;
    }
}

// The second route runs from node 2 to node 3, both inside the stretch the first one holds.
// Neither ending there nor arriving may clear a reservation that the first route still relies on.
TEST_F(NavSearchTest, ANodeHeldByTwoRoutesStaysReservedUntilBothLetGo) {
    std::vector<NavSphere*> chain;
    for (int32_t i = 0; i < 5; ++i) {
        NavSphereDesc desc = NodeAt({1.5f * static_cast<float>(i), 0, 0}, 1.0f);
        desc.doNotCut = true;
        chain.push_back(query.GetGraph().AddNavSphere(desc));
    }
    ASSERT_TRUE(Find(chain[0]->centre, chain[4]->centre).made);
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(chain[static_cast<size_t>(i)]->reserved) << i;
    }

    // A second animal starts in a node the first route holds: its first steps may enter held
    // nodes, and its end node is one of them.
    NavRoute second(nullptr, &jumpScale, false, false);
    int32_t status = -1;
    ASSERT_TRUE(query.FindPath(chain[2]->centre, chain[3]->centre, second, status, 0, 0.0f, 2,
                               {1, 0, 0}, true));
    EXPECT_TRUE(chain[3]->reserved) << "the second route's end is still the first route's";
    second.SetStatus(NavRoute::kArrived);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(chain[static_cast<size_t>(i)]->reserved) << i;
    }

    route.SetStatus(NavRoute::kArrived);
    for (const NavSphere* node : chain) {
        EXPECT_FALSE(node->reserved);
    }
}
