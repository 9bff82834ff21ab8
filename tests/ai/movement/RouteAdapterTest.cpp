/*
 * Drives a real RouteAdapter against scripted collaborators and checks when it plans, what it
 * announces and which points it probes. The route double hands out statuses in order, the planner
 * double records each plan and clearance question, and the spline double serves fixed points. A
 * test sets these up first, then calls the adapter and reads the recordings. The message manager
 * is real, so throttle messages and the partial route notice travel the normal way.
 */
#include "ai/movement/RouteAdapter.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavRoute.h"
#include "tests/ai/perception/PerceptionDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Records plans and clearance questions; blocked points are chosen by the test.
class RecordingPlanner final : public NavRepService {
public:
    RecordingPlanner() : NavRepService(nullptr) {}
    struct Plan {
        Vector3 start;
        Vector3 goal;
        int32_t terrain;
        float preference;
        int32_t size;
        bool direct;
    };
    bool FindPath(const Vector3& start, const Vector3& goal, NavRoute& route, int32_t& status,
                  int32_t startTerrain, float preference, int32_t sizeClass, const Vector3&,
                  bool directCosts) override {
        plans.push_back({start, goal, startTerrain, preference, sizeClass, directCosts});
        // Storing the goal as the route's end and marking it as followed leaves the route as a
        // successful plan would, so the next call can compare its goal with this one.
        route.SetEnd(goal);
        route.SetStatus(NavRoute::kFollowing);
        status = 1;
        return true;
    }
    bool IsAreaCovered(const Vector3& centre, float radius, int32_t terrain,
                       float fraction) const override {
        probes.push_back(centre);
        radii.push_back(radius);
        EXPECT_FLOAT_EQ(fraction, 0.8f);
        lastTerrain = terrain;
        // With no predicate set, every point counts as covered, which is why assigning nullptr to
        // blocked clears the way again.
        return !blocked || !blocked(centre);
    }
    std::vector<Plan> plans;
    // The recordings are mutable because IsAreaCovered is const and still has to write them.
    mutable std::vector<Vector3> probes;
    mutable std::vector<float> radii;
    mutable int32_t lastTerrain = -1;
    std::function<bool(const Vector3&)> blocked;
};

// A route whose statuses the test scripts, one per step.
class ScriptedRoute final : public NavRoute {
public:
    ScriptedRoute() : NavRoute(nullptr, &kScale, false, false) {}
    int32_t Update(const Vector3&, float, const Vector3&, int32_t terrain) override {
        terrains.push_back(terrain);
        // Once the script runs out, the stored status answers, so a test can also steer the route
        // through SetStatus.
        if (statuses.empty()) {
            return GetStatus();
        }
        const int32_t status = statuses.front();
        statuses.erase(statuses.begin());
        return status;
    }
    // Static, because its address goes to the base constructor before any member of this object
    // exists.
    static constexpr float kScale = 0.3f;
    std::vector<int32_t> statuses;
    std::vector<int32_t> terrains;
};

class SplineDouble final : public IDockingSplineSource {
public:
    bool PlanSpline(const Vector3&, const Vector3&, const Vector3&, const Vector3&, float bias,
                    float) override {
        // The bias is recorded before a refusal, so biases lists the attempts and not just the
        // successes.
        biases.push_back(bias);
        return refuse == false;
    }
    int32_t GetSplinePointCount() override { return static_cast<int32_t>(points.size()); }
    bool IsSplineStraight() override { return straight; }
    void GetSplinePoint(int32_t index, Vector3& out) override {
        // There is no bounds check: the index must stay below GetSplinePointCount.
        out = points[static_cast<size_t>(index)];
    }
    std::vector<Vector3> points;
    std::vector<float> biases;
    bool straight = false;
    bool refuse = false;
};

class Heard final : public KRUListener {
public:
    Heard(KRMessageManager* messages, int32_t target, int32_t type) : KRUListener(messages) {
        // Only messages sent after construction are counted, so a listener must exist before the
        // step that should trigger them.
        messages->SubscribeTarget(target, type, this);
    }
    void OnMessage(KRMessage*) override { ++count; }
    int32_t count = 0;
};

class RouteAdapterTest : public ::testing::Test {
protected:
    RouteAdapterTest() : owner(MakeEntity("SampleAnimal", 7)) {
        auto scripted = std::make_unique<ScriptedRoute>();
        // The raw pointer is taken before ownership moves into the adapter. It stays usable for
        // scripting only as long as the adapter keeps that route.
        route = scripted.get();
        RouteAdapter::Setup setup;
        setup.planner = &planner;
        setup.splines = &splines;
        setup.messages = &messages;
        setup.owner = EntityHandle(owner.Get(), nullptr);
        setup.route = std::move(scripted);
        adapter = std::make_unique<RouteAdapter>(std::move(setup));
    }
    int32_t Target() const {
        return static_cast<int32_t>(EntityHandle(owner.Get(), nullptr).GetId());
    }
    // Follows from the origin facing +z and returns the status; the written target is dropped, so
    // tests that check it call FollowRoute directly.
    int32_t Follow(const Vector3& goal, int32_t type = 0) {
        RouteRequest request;
        request.goal = goal;
        Vector3 target;
        return adapter->FollowRoute(request, type, {0, 0, 0}, 1.0f, {0, 0, 1}, false, target);
    }

    // Members are destroyed in reverse order, so the adapter goes first, while the manager,
    // planner and splines it was given still exist. Keep it declared last.
    KRMessageManager messages;
    RecordingPlanner planner;
    SplineDouble splines;
    KRIntrusivePointer<Entity> owner;
    ScriptedRoute* route = nullptr;
    std::unique_ptr<RouteAdapter> adapter;
};

TEST_F(RouteAdapterTest, FacingThrottleMessagesSwitchTheDirectCostsOfLaterPlans) {
    KRMessage off(MsgType::DisableFacingThrottle);
    KRMessage on(MsgType::EnableFacingThrottle);
    // Status 9 reports a lost route and makes the adapter plan; 1 is then the answer of the update
    // that follows. The goals differ between calls, since a repeated goal would not be planned
    // again.
    route->statuses = {9, 1};
    Follow({5, 0, 0});
    messages.SendToTarget(Target(), &off);
    route->statuses = {9, 1};
    Follow({6, 0, 0});
    messages.SendToTarget(Target(), &on);
    route->statuses = {9, 1};
    Follow({7, 0, 0});
    ASSERT_EQ(planner.plans.size(), 3u);
    EXPECT_FALSE(planner.plans[0].direct);
    // The sense is inverted: disabling the throttle turns direct costs on, and enabling it turns
    // them off.
    EXPECT_TRUE(planner.plans[1].direct);
    EXPECT_FALSE(planner.plans[2].direct);
}

TEST_F(RouteAdapterTest, PlansOnlyWhenTheRouteIsLostOrTheGoalMoved) {
    route->statuses = {9, 1};
    EXPECT_EQ(Follow({5, 0, 0}, 2), 1);
    ASSERT_EQ(planner.plans.size(), 1u);
    EXPECT_EQ(planner.plans[0].terrain, 2);
    // Lost again, but towards the goal it already leads to: kept.
    route->statuses = {9, 1};
    // The goal is 0.004 from the planned end at 5 and is kept, while 0.01 away is planned anew, so
    // the tolerance lies between the two.
    Follow({5.004f, 0, 0}, 3);
    EXPECT_EQ(planner.plans.size(), 1u);
    // A goal further than the tolerance is a new route; unknown movement types plan on land.
    route->statuses = {9, 1};
    Follow({5.01f, 0, 0}, 3);
    ASSERT_EQ(planner.plans.size(), 2u);
    EXPECT_EQ(planner.plans[1].terrain, 0);
    // An ended route is planned again even for the same goal.
    route->SetStatus(NavRoute::kArrived);
    route->statuses = {9, 1};
    Follow({5.01f, 0, 0});
    EXPECT_EQ(planner.plans.size(), 3u);
}

TEST_F(RouteAdapterTest, AFinishedPartialRouteIsAnnouncedOnceAndAFullOneNever) {
    Heard heard(&messages, Target(), MsgType::PartialRouteComplete);
    route->statuses = {7, 7};
    EXPECT_EQ(Follow({1, 0, 0}), 7);
    EXPECT_EQ(Follow({1, 0, 0}), 7);
    EXPECT_EQ(heard.count, 0);

    // The same ending status now leads to a message, because only the partial flag has changed.
    // Three finished steps must still give one message, not one for each frame.
    route->SetPartial(true);
    route->statuses = {7, 7, 7};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Follow({1, 0, 0}), 7);
    }
    EXPECT_EQ(heard.count, 1);
}

TEST_F(RouteAdapterTest, NonFiniteGoalsOrPositionsPlanNothing) {
    const float nan = std::nanf("");
    RouteRequest request;
    request.goal = {nan, 0, 0};
    Vector3 target(1, 2, 3);
    EXPECT_EQ(adapter->FollowRoute(request, 0, {}, 1.0f, {0, 0, 1}, false, target), 9);
    request.goal = {1, 0, 0};
    EXPECT_EQ(adapter->FollowRoute(request, 0, {0, nan, 0}, 1.0f, {0, 0, 1}, false, target), 9);
    // PlanRoute is called directly here because it has to reject bad positions itself, not rely on
    // the check in FollowRoute.
    adapter->PlanRoute(request, 0, {nan, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(planner.plans.empty());
    // An empty list shows that the bad input was turned away before the route was even updated.
    EXPECT_TRUE(route->terrains.empty());
    EXPECT_EQ(target, Vector3(1, 2, 3));
}

TEST_F(RouteAdapterTest, FollowingWritesTheRoutesTargetUnlessItEnded) {
    route->SetCurrentTarget({3, 0, 4});
    RouteRequest request;
    Vector3 target(9, 9, 9);
    route->statuses = {1};
    EXPECT_EQ(adapter->FollowRoute(request, 0, {}, 1.0f, {0, 0, 1}, true, target), 1);
    EXPECT_EQ(target, Vector3(3, 0, 4));
    // The true flag passed above reaches the route as terrain 1.
    EXPECT_EQ(route->terrains.back(), 1);
    target = {9, 9, 9};
    route->statuses = {7};
    adapter->FollowRoute(request, 0, {}, 1.0f, {0, 0, 1}, false, target);
    EXPECT_EQ(target, Vector3(9, 9, 9));
}

// The probes form two rows of circles with radius h = 1. The near ones, centred 1 away, span 0 to
// 2 and the far ones, centred 3 away, span 2 to 4, so together they cover left, ahead and right
// without a gap.
TEST_F(RouteAdapterTest, ProbeAroundTestsSixPointsAndNamesTheBlockedSide) {
    // Facing +z with r = 2: h = 1, P = (1, 0, 0), F = (0, 0, 1).
    const Vector3 expected[] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {3, 0, 0}, {0, 0, 3}, {-3, 0, 0}};
    int32_t side = -1;
    EXPECT_TRUE(adapter->ProbeAround(2.0f, {0, 0, 1}, {0, 0, 0}, 1, side));
    ASSERT_EQ(planner.probes.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(planner.probes[i], expected[i]) << i;
        EXPECT_FLOAT_EQ(planner.radii[i], 1.0f);
    }
    EXPECT_EQ(planner.lastTerrain, 1);

    struct Case {
        std::function<bool(const Vector3&)> blocked;
        bool clear;
        int32_t side;
    };
    // Side 1 is +x, 0 is -x and 2 means both. A block straight ahead alone still counts as clear
    // and names no side.
    const Case cases[] = {
        {[](const Vector3& p) { return p.z > 0.5f; }, true, -1},  // forward only
        {[](const Vector3& p) { return p.x > 2.5f; }, false, 1},  // far right
        {[](const Vector3& p) { return p.x < -0.5f; }, false, 0}, // left
        {[](const Vector3& p) { return p.x != 0.0f; }, false, 2}, // both sides
    };
    for (const Case& c : cases) {
        planner.blocked = c.blocked;
        // Reset for each case, so that a side left over from the case before cannot satisfy the
        // check.
        side = -1;
        EXPECT_EQ(adapter->ProbeAround(2.0f, {0, 0, 1}, {0, 0, 0}, 0, side), c.clear);
        EXPECT_EQ(side, c.side);
    }
}

TEST_F(RouteAdapterTest, DockingSplineTriesTheMirroredBiasOnlyWhenTheFirstIsBlocked) {
    const int32_t layer = 0;
    const float radius = 0.3f;
    splines.points = {{0, 0, 0}, {0, 0, 2}, {0, 0, 4}};
    // Half-unit steps from z = 0 land on 0.5, 1.0 and 1.5; the first two pass and 1.5 falls in the
    // blocked band.
    planner.blocked = [](const Vector3& p) { return p.z > 1.0f && p.z < 1.6f; };
    float bias = 0.0f;
    EXPECT_FALSE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 0, 4}, {0, 0, 1}, nullptr, bias,
                                             &radius, &layer));
    // Zero mirrored is still zero, so a second attempt would repeat the first and is not made.
    EXPECT_EQ(splines.biases, std::vector<float>({0.0f}));

    splines.biases.clear();
    bias = 0.5f;
    EXPECT_FALSE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 0, 4}, {0, 0, 1}, nullptr, bias,
                                             &radius, &layer));
    EXPECT_EQ(splines.biases, std::vector<float>({0.5f, -0.5f}));

    planner.blocked = nullptr;
    splines.biases.clear();
    bias = 0.5f;
    EXPECT_TRUE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 0, 4}, {0, 0, 1}, nullptr, bias,
                                            &radius, &layer));
    EXPECT_EQ(splines.biases.size(), 1u);
    EXPECT_FLOAT_EQ(bias, 0.5f);

    // Nothing is blocked any more, so the failure can come only from the spline source refusing to
    // plan.
    splines.refuse = true;
    EXPECT_FALSE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 0, 4}, {0, 0, 1}, nullptr, bias,
                                             &radius, &layer));
}

TEST_F(RouteAdapterTest, SegmentsAreSteppedByHalfUnitsAtTheSplinesRisingHeight) {
    const int32_t layer = 1;
    const float radius = 0.3f;
    float bias = 0.0f;
    // Straight: one segment from the first point to the last lifted by dy.
    splines.straight = true;
    splines.points = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
    EXPECT_TRUE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 0, 2}, {0, 0, 1}, nullptr, bias,
                                            &radius, &layer));
    // From z = 0 to 2: steps to 0.5, 1.0, 1.5 (then within sqrt(0.275) of the end).
    ASSERT_EQ(planner.probes.size(), 3u);
    EXPECT_FLOAT_EQ(planner.probes[2].z, 1.5f);
    EXPECT_FLOAT_EQ(planner.radii[0], 0.3f);
    EXPECT_EQ(planner.lastTerrain, 1);

    // Curved: point i rises by i x dy / n, so the last point stops short of dy.
    planner.probes.clear();
    splines.straight = false;
    // With dy = 3 and n = 3, point 1 rises to 1 and point 2 to 2. The last probe lies between
    // them, hence the bounds on y below.
    splines.points = {{0, 0, 0}, {0, 0, 3}, {0, 0, 3.2f}};
    EXPECT_TRUE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 3, 3.2f}, {0, 0, 1}, nullptr, bias,
                                            &radius, &layer));
    ASSERT_FALSE(planner.probes.empty());
    EXPECT_GT(planner.probes.back().y, 1.0f);
    EXPECT_LT(planner.probes.back().y, 2.0f);

    // A short spline needs no test; no points is no spline.
    planner.probes.clear();
    splines.points = {{0, 0, 0}, {0, 0, 0.5f}};
    EXPECT_TRUE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 0, 0.5f}, {0, 0, 1}, nullptr, bias,
                                            &radius, &layer));
    EXPECT_TRUE(planner.probes.empty());
    // The source still accepts the plan here, but a plan without points has to fail too.
    splines.points.clear();
    EXPECT_FALSE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, nullptr, bias,
                                             &radius, &layer));
}

TEST_F(RouteAdapterTest, AnEndlessSegmentWalkCountsAsBlocked) {
    const int32_t layer = 0;
    const float radius = 0.3f;
    float bias = 0.0f;
    splines.straight = true;
    splines.points = {{0, 0, 0}, {0, 0, 5000.0f}};
    EXPECT_FALSE(adapter->CheckDockingSpline({}, {0, 0, 1}, {0, 0, 5000.0f}, {0, 0, 1}, nullptr,
                                             bias, &radius, &layer));
    // Half-unit steps over 5000 units would take about 10,000 probes. The walk gives up after
    // 1000, some 500 units in, and fails although no probe was blocked.
    EXPECT_EQ(planner.probes.size(), 1000u);
}

} // namespace
