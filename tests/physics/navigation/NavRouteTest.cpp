/*
 * Drives a NavRoute by hand, without a search, and checks how it uses up waypoints, fits and runs
 * transitions, and gives back the nodes and links it holds. RouteFixture owns the nodes and links,
 * and Follow brings a route to the state from which Update is called with scripted positions and
 * terrain. Results are read from the route and from the reserved and free flags that routes share.
 * Routes are locals of the test bodies, so they die before the fixture's nodes and links, which a
 * dying route still changes.
 */
#include "NavTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Nodes and links made by hand, of one graph generation.
class RouteFixture : public ::testing::Test {
protected:
    // The fixture keeps ownership and returns a raw pointer, which stays valid as more nodes are
    // added because the vector moves the unique_ptrs and not the nodes. The index counts on
    // through a test, even when a loop builds several chains.
    NavSphere* Node(const Vector3& at, float radius, int32_t terrain = 0,
                    bool interactable = false) {
        auto node = std::make_unique<NavSphere>();
        node->centre = at;
        node->radius = radius;
        node->terrainType = terrain;
        node->interactable = interactable;
        node->index = static_cast<int32_t>(nodes.size());
        node->epoch = epoch.Get();
        nodes.push_back(std::move(node));
        return nodes.back().get();
    }
    NavLink* Link(NavSphere* from, NavSphere* to, int32_t kind, const Vector3& fromCentre,
                  const Vector3& toCentre) {
        auto link = std::make_unique<NavLink>();
        link->from = from;
        link->to = to;
        link->kind = kind;
        link->fromCentre = fromCentre;
        link->toCentre = toCentre;
        link->epoch = epoch.Get();
        links.push_back(std::move(link));
        return links.back().get();
    }
    // A route over the nodes, crossing the link into the last one, as a search leaves it.
    void Follow(NavRoute& route, const std::vector<NavSphere*>& path, NavLink* link, bool reverse,
                const Vector3& end) {
        // Waypoints go in before the segment, which is tied to the index of the last one: two
        // nodes give index 1. A failed ASSERT here leaves Follow but not the test that called it.
        for (NavSphere* node : path) {
            ASSERT_TRUE(route.AppendWaypoint(node, node->terrainType, true));
        }
        if (link != nullptr) {
            link->free = false;
            route.AddSegment(link, reverse, static_cast<int32_t>(path.size()) - 1);
        }
        route.SetStart(path.front()->centre);
        route.SetEnd(end);
        route.SetStatus(NavRoute::kFollowing);
    }

    KRIntrusivePointer<NavGraphEpoch> epoch{new NavGraphEpoch()};
    std::vector<std::unique_ptr<NavSphere>> nodes;
    std::vector<std::unique_ptr<NavLink>> links;
    const Vector3 ahead{1, 0, 0};
};

using NavRouteTest = RouteFixture;

} // namespace

// The positions come in pairs just outside and just inside a limit. The dive starts somewhere
// between 0.67 and 0.64 from the take-off, and finishes between 0.52 and 0.49 from the landing.
TEST_F(NavRouteTest, DiveArmsNearItsStartAndFinishesNearItsLanding) {
    const float scale = 0.01f; // animal sphere 0.006
    NavRoute route(nullptr, &scale, false, false);
    NavSphere* shore = Node({0, 0, 0}, 1.0f);
    NavSphere* pool = Node({3, -1, 0}, 1.0f, 1);
    NavLink* dive = Link(shore, pool, NavLink::kWater, {1, 0, 0}, {3, -1, 0});
    Follow(route, {shore, pool}, dive, false, {3, -1, 0});

    // The animal stands inside shore, so this call arms the dive and aims at the take-off without
    // starting it. Shore is let go at once, but the link stays taken until the landing.
    EXPECT_EQ(route.Update({0, 0, 0}, 1.0f, ahead, 0), NavRoute::kFollowing);
    EXPECT_TRUE(route.IsArmed());
    EXPECT_EQ(route.GetActiveSegmentKind(), NavRoute::kSegmentNone);
    EXPECT_EQ(route.GetCurrentTarget(), (Vector3{1, 0, 0}));
    EXPECT_FALSE(dive->free);
    EXPECT_FALSE(shore->reserved);

    route.Update({0.33f, 0, 0}, 1.0f, ahead, 0);
    EXPECT_EQ(route.GetActiveSegmentKind(), NavRoute::kSegmentNone);
    route.Update({0.36f, 0, 0}, 1.0f, ahead, 0);
    EXPECT_EQ(route.GetActiveSegmentKind(), NavRoute::kSegmentDive);
    Vector3 from;
    Vector3 direction;
    int32_t kind = 0;
    ASSERT_TRUE(route.GetSegmentInfo(from, direction, kind));
    EXPECT_EQ(kind, NavRoute::kSegmentDive);
    // The link runs (2, -1, 0) from take-off to landing, yet the direction is a flat unit vector:
    // the drop is left out.
    EXPECT_EQ(direction, (Vector3{1, 0, 0}));

    route.Update({3.52f, -1, 0}, 1.0f, ahead, 1);
    EXPECT_EQ(route.GetActiveSegmentKind(), NavRoute::kSegmentDive);
    route.Update({3.49f, -1, 0}, 1.0f, ahead, 1);
    EXPECT_EQ(route.GetActiveSegmentKind(), NavRoute::kSegmentNone);
    EXPECT_TRUE(dive->free);
    // A finished segment stays in the list, marked done, although the waypoints are gone.
    EXPECT_TRUE(route.GetSegments()[0].done);
    EXPECT_TRUE(route.GetWaypoints().empty());
    EXPECT_FALSE(pool->reserved);
    EXPECT_FALSE(route.GetSegmentInfo(from, direction, kind));
    EXPECT_EQ(route.Update({3.49f, -1, 0}, 1.0f, ahead, 1), NavRoute::kNothingToFollow);
}

// With the last constructor argument true, the jump keeps the link's own landing and the sampler
// is not asked. It also has to come closer to finish: 0.25 from the landing is still jumping and
// 0.19 is done, whereas the dive was already done at 0.49.
TEST_F(NavRouteTest, TargetedJumpFinishesCloseAndIsNotFitted) {
    const float scale = 0.01f;
    RecordingTravelSampler sampler;
    NavRoute route(&sampler, &scale, false, true);
    NavSphere* low = Node({0, 0, 0}, 1.0f, 0, true);
    NavSphere* high = Node({4, 2, 0}, 1.0f, 0, true);
    NavLink* jump = Link(low, high, NavLink::kJump, {1, 0, 0}, {4, 2, 0});
    Follow(route, {low, high}, jump, false, {4, 2, 0});
    EXPECT_TRUE(sampler.calls.empty());
    EXPECT_EQ(route.GetSegments()[0].to, (Vector3{4, 2, 0}));

    route.Update({0.9f, 0, 0}, 1.0f, ahead, 0);
    route.Update({1, 0, 0}, 1.0f, ahead, 0);
    ASSERT_EQ(route.GetActiveSegmentKind(), NavRoute::kSegmentJump);
    route.Update({4.25f, 2, 0}, 1.0f, ahead, 0);
    EXPECT_EQ(route.GetActiveSegmentKind(), NavRoute::kSegmentJump);
    route.Update({4.19f, 2, 0}, 1.0f, ahead, 0);
    EXPECT_EQ(route.GetActiveSegmentKind(), NavRoute::kSegmentNone);
    EXPECT_TRUE(jump->free);
}

TEST_F(NavRouteTest, TransitionsAreFittedByTheirGenerators) {
    struct Case {
        const char* name;
        int32_t linkKind;
        bool reverse;
        // A landing 0.1 above the take-off counts as flat, while 1 above or below it picks a
        // generator.
        float landingHeight;
        bool precise;
        const char* generator; // null: no generator asked
        Vector3 sampledAt;
        float sampledDirectionX;
        // For the plain jump up the sampled travel is 2.5 - 1 = 1.5. Both ends then move 0.5
        // forward, to 1.5 and 3, and the start is raised by 0.2. A precise route moves them by
        // 1.15 instead, to 2.15 and 3.65, so the travel is still 1.5.
        Vector3 from;
        // For the jump down and the dive the landing stays put and the sampled x, 2.5, becomes the
        // take-off. The flat jump keeps its take-off and lands one unit further on, at 5 instead
        // of 4.
        Vector3 to;
    };
    // Take-off at (1, 0, 0), landing at (4, height, 0); the sampler answers (2.5, 7, 0) and the
    // jump scale is 1. Forward fits sample from the take-off, backward ones from the landing.
    const Case cases[] = {
        {"flat jump", NavLink::kJump, false, 0.1f, false, nullptr, {}, 0, {1, 0, 0}, {5, 0.1f, 0}},
        {"jump up",
         NavLink::kJump,
         false,
         1.0f,
         false,
         "StandJumpUpBlend",
         {1, 0, 0},
         1,
         {1.5f, 0.2f, 0},
         {3, 7, 0}},
        {"jump up, precise",
         NavLink::kJump,
         false,
         1.0f,
         true,
         "StandJumpUpBlend",
         {1, 0, 0},
         1,
         {2.15f, 0.2f, 0},
         {3.65f, 7, 0}},
        {"jump down",
         NavLink::kJump,
         false,
         -1.0f,
         false,
         "StandJumpUpDownBlend",
         {4, -1, 0},
         -1,
         {2.5f, 0.2f, 0},
         {4, -1, 0}},
        {"dive",
         NavLink::kWater,
         false,
         -1.0f,
         false,
         "StandDiveBlend",
         {4, -1, 0},
         -1,
         {2.5f, 0, 0},
         {4, -1, 0}},
        {"emerge",
         NavLink::kWater,
         true,
         -1.0f,
         false,
         "SwimEmergeBlend",
         {4, -1, 0},
         -1,
         {3.5f, -1, 0},
         {2, 7, 0}},
    };
    const float scale = 1.0f;
    for (const Case& c : cases) {
        RecordingTravelSampler sampler;
        sampler.answer = {2.5f, 7, 0};
        NavRoute route(&sampler, &scale, c.precise, false);
        NavSphere* a = Node({0, 0, 0}, 1.0f, 0, true);
        NavSphere* b =
            Node({4, c.landingHeight, 0}, 1.0f, c.linkKind == NavLink::kWater ? 1 : 0, true);
        NavLink* link = Link(a, b, c.linkKind, {1, 0, 0}, b->centre);
        // The link still points from land to water; the route alone runs the other way. Emerging
        // therefore starts at (4, -1, 0) and heads towards -x, where the 0.5 shift turns 4 into
        // 3.5 and the sampled 2.5 into 2.
        if (c.reverse) {
            Follow(route, {b, a}, link, true, a->centre);
        } else {
            Follow(route, {a, b}, link, false, b->centre);
        }
        const RouteSegment& segment = route.GetSegments()[0];
        if (c.generator == nullptr) {
            EXPECT_TRUE(sampler.calls.empty()) << c.name;
        } else {
            ASSERT_EQ(sampler.calls.size(), 1u) << c.name;
            EXPECT_EQ(sampler.calls[0].generator, c.generator) << c.name;
            EXPECT_EQ(sampler.calls[0].position, c.sampledAt) << c.name;
            EXPECT_FLOAT_EQ(sampler.calls[0].direction.x, c.sampledDirectionX) << c.name;
        }
        EXPECT_NEAR(segment.from.x, c.from.x, 1e-5f) << c.name;
        EXPECT_NEAR(segment.from.y, c.from.y, 1e-5f) << c.name;
        EXPECT_NEAR(segment.to.x, c.to.x, 1e-5f) << c.name;
        EXPECT_NEAR(segment.to.y, c.to.y, 1e-5f) << c.name;
    }
}

// The node's sphere reaches to x = 1 and the end is at 2. At 1.2 the animal has left the sphere
// but is 0.8 short of the end, so it goes on following. At 1.8 it is 0.2 short, and the waypoint
// is dropped and its node let go.
TEST_F(NavRouteTest, PartialRouteEndsWithinHalfAUnitOfItsEnd) {
    const float scale = 0.01f;
    NavRoute route(nullptr, &scale, false, false);
    NavSphere* last = Node({0, 0, 0}, 1.0f);
    Follow(route, {last}, nullptr, false, {2, 0, 0});
    route.SetPartial(true);
    EXPECT_EQ(route.Update({1.2f, 0, 0}, 0.1f, ahead, 0), NavRoute::kFollowing);
    EXPECT_EQ(route.WaypointCount(), 1);
    EXPECT_TRUE(route.IsInLastWaypoint({0.5f, 0, 0}));
    EXPECT_TRUE(route.EndsOnTerrain(0));
    EXPECT_FALSE(route.EndsOnTerrain(1));
    EXPECT_FALSE(route.IsPartialConsumed());
    EXPECT_EQ(route.Update({1.8f, 0, 0}, 0.1f, ahead, 0), NavRoute::kHeadingForEnd);
    EXPECT_TRUE(route.GetWaypoints().empty());
    EXPECT_TRUE(route.IsPartialConsumed());
    EXPECT_FALSE(last->reserved);
    EXPECT_FALSE(route.IsInLastWaypoint({0.5f, 0, 0}));
    EXPECT_FALSE(route.EndsOnTerrain(0));
}

// Nodes of radius 1 stand 1.5 apart on a line, so the straight way runs through the whole chain
// and smoothing may drop whatever is not held back. Dropped nodes must lose their reservation, or
// they would keep other searches out for a route that no longer uses them.
TEST_F(NavRouteTest, SmoothingKeepsDoNotCutWaypointsAndSegmentEnds) {
    struct Case {
        int32_t doNotCut; // -1: none
        std::vector<int32_t> kept;
    };
    for (const Case& c : {Case{-1, {4}}, Case{2, {2, 4}}, Case{0, {0, 4}}}) {
        const float scale = 1.0f;
        NavRoute route(nullptr, &scale, false, false);
        std::vector<NavSphere*> chain;
        for (int32_t i = 0; i < 5; ++i) {
            chain.push_back(Node({1.5f * static_cast<float>(i), 0, 0}, 1.0f));
            chain.back()->doNotCut = i == c.doNotCut;
        }
        Follow(route, chain, nullptr, false, chain.back()->centre);
        route.Smooth(chain.front()->centre, chain.back()->centre);
        std::vector<int32_t> kept;
        for (const RouteWaypoint* waypoint : route.GetWaypoints()) {
            // Nodes of earlier cases stay in the fixture, so the second chain starts at index 5
            // and the third at 10. Subtracting the first index gives the place in the chain.
            kept.push_back(waypoint->node->index - chain.front()->index);
        }
        EXPECT_EQ(kept, c.kept) << c.doNotCut;
        for (size_t i = 0; i < chain.size(); ++i) {
            const bool isKept =
                std::find(kept.begin(), kept.end(), static_cast<int32_t>(i)) != kept.end();
            EXPECT_EQ(chain[i]->reserved, isKept) << c.doNotCut << " node " << i;
        }
    }

    // A bend the straight line misses keeps its corner.
    const float scale = 1.0f;
    NavRoute route(nullptr, &scale, false, false);
    // The line from (0, 0, 0) to (3, 0, 3) passes the corner at about 2.1, well outside its radius
    // of 1. The nodes halfway along the two legs lie on straight ways to and from the corner, so
    // they can go.
    std::vector<NavSphere*> bend = {Node({0, 0, 0}, 1.0f), Node({1.5f, 0, 0}, 1.0f),
                                    Node({3, 0, 0}, 1.0f), Node({3, 0, 1.5f}, 1.0f),
                                    Node({3, 0, 3}, 1.0f)};
    Follow(route, bend, nullptr, false, bend.back()->centre);
    route.Smooth(bend.front()->centre, bend.back()->centre);
    ASSERT_EQ(route.WaypointCount(), 2);
    EXPECT_EQ(route.GetWaypoints()[0]->node, bend[2]);
}

TEST_F(NavRouteTest, ArrivingReleasesEveryNodeAndLink) {
    const float scale = 1.0f;
    NavRoute route(nullptr, &scale, false, false);
    NavSphere* a = Node({0, 0, 0}, 1.0f);
    NavSphere* b = Node({1.5f, 0, 0}, 1.0f);
    NavSphere* c = Node({9, 0, 0}, 1.0f);
    NavLink* teleport = Link(b, c, NavLink::kTeleport, b->centre, c->centre);
    Follow(route, {a, b, c}, teleport, false, c->centre);
    route.Update({-0.5f, 0, 0}, 1.0f, ahead, 0);
    ASSERT_NE(route.GetCurrentSegment(), nullptr);
    EXPECT_FALSE(teleport->free);

    // Setting the status is enough to release everything, even with the teleport still ahead and
    // the animal far from the end.
    route.SetStatus(NavRoute::kArrived);
    EXPECT_TRUE(teleport->free);
    EXPECT_FALSE(a->reserved);
    EXPECT_FALSE(b->reserved);
    EXPECT_FALSE(c->reserved);
    EXPECT_EQ(route.GetCurrentSegment(), nullptr);
    EXPECT_TRUE(route.GetSegments().empty());
    EXPECT_EQ(route.FreeWaypointCount(), NavRoute::kPoolSize);
    EXPECT_EQ(route.Update({0, 0, 0}, 1.0f, ahead, 0), NavRoute::kNothingToFollow);
}

// The inner block ends the route while its nodes and link live on in the fixture. No status is
// set, so the release has to come from the destructor.
TEST_F(NavRouteTest, DestroyedRouteLetsGoOfWhatItHeld) {
    NavSphere* a = Node({0, 0, 0}, 1.0f);
    NavSphere* b = Node({1.5f, 0, 0}, 1.0f);
    NavLink* climb = Link(a, b, NavLink::kClimb, a->centre, b->centre);
    {
        const float scale = 1.0f;
        NavRoute route(nullptr, &scale, false, false);
        Follow(route, {a, b}, climb, false, b->centre);
    }
    EXPECT_TRUE(climb->free);
    EXPECT_FALSE(a->reserved);
    EXPECT_FALSE(b->reserved);
}

// At (-2, 0, 0) the animal is outside the water node and reports terrain 0, while the first
// waypoint is on terrain 1. Update then gives the route up instead of steering back to it.
TEST_F(NavRouteTest, LeavingTheRoutesTerrainAsksForANewSearch) {
    const float scale = 0.01f;
    NavRoute route(nullptr, &scale, false, false);
    NavSphere* water = Node({0, 0, 0}, 1.0f, 1);
    NavSphere* land = Node({1.5f, 0, 0}, 1.0f);
    Follow(route, {water, land}, nullptr, false, land->centre);
    EXPECT_EQ(route.Update({-2, 0, 0}, 1.0f, ahead, 0), NavRoute::kLeftRoute);
    EXPECT_EQ(route.GetStatus(), NavRoute::kLeftRoute);
}

// In the second call the animal is about 0.64 from b, outside its radius of 0.3, so b does not
// count as reached. It lies 0.4 ahead and 0.5 to the side, and c is just 0.2 ahead, so turning
// back for b would gain nothing.
TEST_F(NavRouteTest, WaypointsAreSkippedOnlyWhenPassedBeside) {
    const float scale = 0.01f;
    NavRoute route(nullptr, &scale, false, false);
    NavSphere* a = Node({0, 0, 0}, 1.0f);
    NavSphere* b = Node({2, 0, 0.5f}, 0.3f);
    NavSphere* c = Node({1.8f, 0, 3}, 1.0f);
    Follow(route, {a, b, c}, nullptr, false, c->centre);
    // Inside a: it is passed at once and b is next.
    route.Update({0, 0, 0}, 1.0f, ahead, 0);
    ASSERT_EQ(route.WaypointCount(), 2);
    // Heading past b with b beside the line and c not further ahead: skipped.
    EXPECT_EQ(route.Update({1.6f, 0, 0}, 1.0f, ahead, 0), NavRoute::kFollowing);
    ASSERT_EQ(route.WaypointCount(), 1);
    EXPECT_EQ(route.GetWaypoints()[0]->node, c);
    EXPECT_EQ(route.GetCurrentTarget(), c->centre);
}

// The animal is 8 units from the end and outside the node, so distance plays no part: with either
// status, the next Update reports arrival. The target stays at the end for the caller to steer by.
TEST_F(NavRouteTest, HeadingForTheEndArrivesInTheSameCall) {
    for (const int32_t status : {NavRoute::kHeadingForEnd, NavRoute::kSameNode}) {
        const float scale = 1.0f;
        NavRoute route(nullptr, &scale, false, false);
        NavSphere* a = Node({0, 0, 0}, 1.0f);
        Follow(route, {a}, nullptr, false, {5, 0, 0});
        route.SetStatus(status);
        EXPECT_EQ(route.Update({-3, 0, 0}, 1.0f, ahead, 0), NavRoute::kArrived) << status;
        EXPECT_EQ(route.GetStatus(), NavRoute::kArrived) << status;
        EXPECT_EQ(route.GetCurrentTarget(), (Vector3{5, 0, 0})) << status;
        EXPECT_FALSE(a->reserved) << status;
    }
}

// Both routes share one free flag on the link and one reserved flag on each node. The first route
// to let go must leave them as they are, or a search could use what the other route still needs.
TEST_F(NavRouteTest, ALinkHeldByTwoRoutesStaysHeldUntilBothLetGo) {
    const float scale = 1.0f;
    NavSphere* a = Node({0, 0, 0}, 1.0f);
    NavSphere* b = Node({9, 0, 0}, 1.0f);
    NavLink* teleport = Link(a, b, NavLink::kTeleport, a->centre, b->centre);
    NavRoute first(nullptr, &scale, false, false);
    NavRoute second(nullptr, &scale, false, false);
    Follow(first, {a, b}, teleport, false, b->centre);
    Follow(second, {a, b}, teleport, false, b->centre);
    // Both arm the segment, then one is done with its route by arriving, one by being destroyed.
    first.Update({0, 0, 0}, 1.0f, ahead, 0);
    second.Update({0, 0, 0}, 1.0f, ahead, 0);
    second.SetStatus(NavRoute::kArrived);
    EXPECT_FALSE(teleport->free);
    EXPECT_TRUE(a->reserved);
    first.SetStatus(NavRoute::kArrived);
    EXPECT_TRUE(teleport->free);
    EXPECT_FALSE(a->reserved);
    EXPECT_FALSE(b->reserved);
}
