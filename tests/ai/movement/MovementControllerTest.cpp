/*
 * Drives a MovementController frame by frame against doubles and checks what it tells the
 * animation graph, the message bus, the log and the property tables. The fixture owns the entities
 * and doubles; Make() wires them into a fresh controller, Aim() gives it a target through a
 * perception record, and Frames() or Hear() then push it forward. The planner double fills the
 * route, the held route keeps its status, and a TransitionRecord in the fixture stands for the
 * crossing ahead. A new plan clears that record, so tests first run a frame to get the route
 * planned and then fill in the crossing.
 */
#include "ai/movement/MovementController.h"
#include "ai/touch/MovementInfo.h"
#include "messages/EntityNameValueMessage.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRUListener.h"
#include "messages/MessageTypeIds.h"
#include "messages/SoundMessages.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavRoute.h"
#include "physics/navigation/NavSphere.h"
#include "properties/LayeredPropertyMap.h"
#include "tests/ai/perception/PerceptionDoubles.h"
#include "world/EntityWorldServices.h"
#include "world/HeadlookInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// Keeps the last value written under each float and bool name, but every event and snap in order.
// A name that was not written has no entry, so tests use count() on the maps to tell "not written"
// from "written as 0".
class RecordingMovementGraph final : public IMovementGraph {
public:
    void SetFloat(const char* name, float value) override { floats[name] = value; }
    void SetBool(const char* name, bool value) override { bools[name] = value; }
    // Leaves out untouched when the name has no entry. Tests can seed bools directly to play a
    // variable that the graph already holds.
    bool GetBool(const char* name, bool& out) override {
        auto it = bools.find(name);
        if (it == bools.end()) {
            return false;
        }
        out = it->second;
        return true;
    }
    void SendEvent(const char* name) override { events.emplace_back(name); }
    // The speed is written even when hasSpeed is false, so the return value alone says whether it
    // counts.
    bool GetSpeedOutput(float& out) override {
        out = speed;
        return hasSpeed;
    }
    bool IsLocomotionModifierActive() override { return locomotionActive; }
    // Reports that there is no chest transform and leaves the matrix as it was.
    bool GetChestTransform(Matrix44&) override { return false; }
    void SnapTo(const Vector3& position, const Vector3&) override { snaps.push_back(position); }
    bool SetClimbOrigin(const char* frame, float radius) override {
        climbOrigins.emplace_back(frame);
        climbRadius = radius;
        return true;
    }
    void SetClimbTarget(const Vector3&, const Vector3& target) override {
        climbTargets.push_back(target);
    }
    int Count(const char* event) const {
        int n = 0;
        for (const std::string& e : events) {
            n += e == event ? 1 : 0;
        }
        return n;
    }
    std::map<std::string, float> floats;
    std::map<std::string, bool> bools;
    std::vector<std::string> events;
    std::vector<Vector3> snaps;
    std::vector<std::string> climbOrigins;
    std::vector<Vector3> climbTargets;
    float climbRadius = 0.0f;
    float speed = 1.0f;
    bool hasSpeed = true;
    bool locomotionActive = false;
};

// A route that keeps the status its plan gave it and points at the planned goal.
class HeldRoute final : public NavRoute {
public:
    // The base constructor runs before this class's members exist. kScale is static, so its
    // address is valid at that point and stays so.
    HeldRoute() : NavRoute(nullptr, &kScale, false, false) {}
    // The position is ignored, so the route does not progress or arrive by itself. Its status
    // changes only when the planner or the code under test sets it.
    int32_t Update(const Vector3&, float, const Vector3&, int32_t) override { return GetStatus(); }
    // The crossing the test puts on the route, while the route is not reset.
    bool GetSegmentInfo(Vector3& from, Vector3& direction, int32_t& kind) const override {
        // Kind 0 stands for no crossing. A route in kArrived, the state a reset leaves behind,
        // hides the crossing even if the test's fields are still filled in. The out parameters
        // then stay untouched.
        if (crossingKind == 0 || GetStatus() == kArrived) {
            return false;
        }
        from = crossingFrom;
        direction = crossingDirection;
        kind = crossingKind;
        return true;
    }
    static constexpr float kScale = 0.3f;
    int32_t crossingKind = 0;
    Vector3 crossingFrom;
    Vector3 crossingDirection;
};

// Plans a route of the length the test sets, towards the goal; chosen points are blocked.
class PlanningDouble final : public NavRepService {
public:
    PlanningDouble() : NavRepService(nullptr) {}
    // Every call succeeds and is recorded, so the size of goals is the number of plans made. The
    // route is left in kFollowing with the goal as both its end and its current target, and the
    // status is 1, which also turns up in the route's log line.
    bool FindPath(const Vector3&, const Vector3& goal, NavRoute& route, int32_t& status, int32_t,
                  float, int32_t, const Vector3&, bool) override {
        goals.push_back(goal);
        // Runs before the route is filled, so whatever the hook clears is gone by the time the
        // caller sees the new route.
        if (onPlan) {
            onPlan();
        }
        for (int32_t i = 0; i < nodes; ++i) {
            // The index is not checked: nodes must not exceed the 8 spheres. The route is given
            // addresses inside this array, so the double has to outlive the controller that owns
            // the route.
            route.AppendWaypoint(&spheres[static_cast<size_t>(i)], 0);
        }
        route.SetEnd(goal);
        route.SetCurrentTarget(goal);
        route.SetStatus(NavRoute::kFollowing);
        status = 1;
        return true;
    }
    bool IsAreaCovered(const Vector3& centre, float, int32_t, float) const override {
        // With no predicate set, all ground counts as covered. A predicate returning true means
        // "blocked", the inverse of this method's result.
        return !blocked || !blocked(centre);
    }
    std::array<NavSphere, 8> spheres;
    int32_t nodes = 6;
    std::vector<Vector3> goals;
    std::function<bool(const Vector3&)> blocked;
    std::function<void()> onPlan;
};

// What the animal hears, in order: message types and the sounds played on it.
class AnimalEar final : public KRUListener {
public:
    // Listens on one target for the listed types alone. PathComplete, TransitionStand and
    // TriggerFallFromClimb, which the tests send themselves, are not listed, so types shows the
    // controller's answers and not the tests' own input.
    AnimalEar(KRMessageManager* messages, int32_t target) : KRUListener(messages) {
        for (int32_t type : {MsgType::DisableAnimalShove, MsgType::EnableAnimalShove,
                             MsgType::AttentionEventGenerated, MsgType::DisableAllBehaviorEvents,
                             MsgType::EnableAllBehaviorEvents, MsgType::ReactionComplete,
                             MsgType::ClearReactionCompleteEvent, MsgType::GamePhysics,
                             MsgType::PlaySoundFromEntity}) {
            messages->SubscribeTarget(target, type, this);
        }
    }
    void OnMessage(KRMessage* message) override {
        // The type is stored for each message, the text just for the two classes below. Names are
        // copied into strings because a message may be a local of its sender, as in Hear().
        types.push_back(message->GetTypeId());
        if (auto* sound = dynamic_cast<PlaySoundFromEntityMessage*>(message)) {
            sounds.emplace_back(sound->GetSoundName().CStr());
        }
        if (auto* physics = dynamic_cast<EntityNameValueMessage*>(message)) {
            physicsNames.emplace_back(physics->GetName().CStr());
        }
    }
    int Count(int32_t type) const {
        int n = 0;
        for (int32_t t : types) {
            n += t == type ? 1 : 0;
        }
        return n;
    }
    std::vector<int32_t> types;
    std::vector<std::string> sounds;
    std::vector<std::string> physicsNames;
};

// A straight docking spline from the start to the dock point.
class StraightSplines final : public IDockingSplineSource {
public:
    // Planning succeeds for any input and replaces the former points, while plans keeps counting.
    // Tests read the counter to see whether a spline was tried at all.
    bool PlanSpline(const Vector3& start, const Vector3&, const Vector3& dock, const Vector3&,
                    float, float) override {
        ++plans;
        points = {start, dock};
        return true;
    }
    int32_t GetSplinePointCount() override { return static_cast<int32_t>(points.size()); }
    bool IsSplineStraight() override { return true; }
    void GetSplinePoint(int32_t index, Vector3& out) override {
        // The index is unchecked and has to be below GetSplinePointCount(), which is 0 until the
        // first plan and 2 afterwards.
        out = points[static_cast<size_t>(index)];
    }
    std::vector<Vector3> points;
    int plans = 0;
};

class LogLines final : public IEntityLog {
public:
    void Line(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

// The order of the members matters. The ear's constructor needs messages and, through Key(), the
// animal, so both are declared before it. The controller is declared after the doubles it points
// to and is therefore destroyed before them.
class MovementControllerTest : public ::testing::Test {
protected:
    MovementControllerTest()
        : animal(MakeEntity("SampleAnimal", 7)), target(MakeEntity("Ball", 8, 0.0f, 0.0f, 10.0f)),
          other(MakeEntity("Zebra", 9, 1.0f, 0.0f, 1.0f)), table(new KRPropertyMap()),
          perception(new PerceptionInfoContainer()), info(new MovementInfo(perception.Get())),
          ear(&messages, Key()) {
        // Both variables must exist, whatever their value: Create() returns null for a table that
        // lacks either one.
        KRPropertyMap::SetBool(*table, StringToken("InTransition"), false);
        KRPropertyMap::SetBool(*table, StringToken("HasPartialRoute"), false);
        // The second value is the frame time, so ten frames make one second. The frame counts in
        // the timing tests below rest on this 0.1.
        clock.Set(1.0f, 0.1f);
        // A new route holds none of the old one's transitions.
        planner.onPlan = [this] { transition = MovementController::TransitionRecord(); };
    }

    int32_t Key() const { return static_cast<int32_t>(Handle().GetId()); }
    EntityHandle Handle() const { return EntityHandle(animal.Get(), nullptr); }

    // May be called again within a test to start from a new controller. Info, animal and
    // surfaceAbove are read here, so a test that swaps one of them must do so before this call.
    void Make() {
        MovementController::Setup setup;
        setup.messages = &messages;
        setup.animal = Handle();
        setup.info = info.Get();
        setup.clock = &clock;
        setup.graph = &graph;
        setup.table = table.Get();
        setup.planner = &planner;
        setup.log = &log;
        setup.splines = &splines;
        setup.surfaceAbove = surfaceAbove;
        auto route = std::make_unique<HeldRoute>();
        // The pointer is taken before ownership moves into the setup. It serves the tests for as
        // long as the controller keeps the route, and the next Make() replaces it.
        held = route.get();
        setup.route = std::move(route);
        // A route that is reset lets go of its transitions, as the real one does.
        setup.transition = [this](MovementController::TransitionRecord& out) {
            // The check comes before the copy, so a reset route yields an empty record in the same
            // call. The lambda reads the controller member when it is called, which is why it may
            // be written before the controller exists, but it must not run before the first
            // assignment.
            if (controller->GetRouteAdapter().GetRoute().GetStatus() == NavRoute::kArrived) {
                transition = MovementController::TransitionRecord();
            }
            out = transition;
            // Kind 0 means no crossing ahead. The record is copied out in either case.
            return transition.kind != 0;
        };
        // The new controller is built before the assignment destroys the old one, so during a
        // repeated Make() both exist for a moment.
        controller = MovementController::Create(std::move(setup));
        ASSERT_NE(controller, nullptr);
    }
    // Puts the entity into the perception record of the given type and makes that type the move
    // target. Type 10 is the usual target, 11 serves as a changed one and 12 is used for align
    // targets. Because the record is looked up by type, a test can later swap or empty its entity
    // without calling this again.
    void Aim(Entity* entity, int32_t type = 10) {
        PerceptionInfo* record = perception->Acquire(type);
        record->entity = EntityHandle(entity, nullptr);
        info->SetTargetType(type);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            controller->Update();
        }
    }
    // Sends to the animal alone. The message is a local, and the tests check the results straight
    // after the call without running a frame.
    void Hear(int32_t type) {
        KRMessage message(type);
        messages.SendToTarget(Key(), &message);
    }
    // A missing key reads as false, so a false result does not prove that the controller wrote the
    // variable.
    bool TableBool(const char* key) {
        const bool* value = KRPropertyMap::FindValue<bool>(*table, StringToken(key));
        return value != nullptr && *value;
    }

    KRMessageManager messages;
    PerceptionTestClock clock;
    RecordingMovementGraph graph;
    PlanningDouble planner;
    StraightSplines splines;
    LogLines log;
    KRIntrusivePointer<Entity> animal;
    KRIntrusivePointer<Entity> target;
    KRIntrusivePointer<Entity> other;
    KRIntrusivePointer<KRPropertyMap> table;
    KRIntrusivePointer<PerceptionInfoContainer> perception;
    KRIntrusivePointer<MovementInfo> info;
    AnimalEar ear;
    MovementController::TransitionRecord transition;
    std::unique_ptr<MovementController> controller;
    HeldRoute* held = nullptr;
    std::function<bool(const Vector3&, Vector3&)> surfaceAbove;
};

TEST_F(MovementControllerTest, ATableWithoutTheTransitionVariablesMakesNoController) {
    for (const char* missing : {"InTransition", "HasPartialRoute"}) {
        SCOPED_TRACE(missing);
        KRIntrusivePointer<KRPropertyMap> partial(new KRPropertyMap());
        // Stores the one variable that is not under test, so each pass lacks exactly the key named
        // in missing.
        KRPropertyMap::SetBool(*partial,
                               StringToken(std::string(missing) == "InTransition"
                                               ? "HasPartialRoute"
                                               : "InTransition"),
                               false);
        // Created anew in each pass, so the count of one below belongs to this table alone.
        PerceptionReports reports;
        MovementController::Setup setup;
        setup.messages = &messages;
        setup.animal = Handle();
        setup.table = partial.Get();
        EXPECT_EQ(MovementController::Create(std::move(setup)), nullptr);
        ASSERT_EQ(reports.lines.size(), 1u);
        EXPECT_NE(reports.lines[0].find(missing), std::string::npos);
    }
    // The fixture's table has both variables, so the same class can now be created.
    Make();
    EXPECT_TRUE(graph.bools["EnergyModifierEnable"]);
    // Created when missing, so that data can read it.
    EXPECT_NE(KRPropertyMap::FindValue<bool>(*animal, StringToken("ForcingTurnOrAlign")), nullptr);
}

TEST_F(MovementControllerTest, AStillTargetIsPlannedOnceAndTheGraphFollowsTheRoute) {
    Make();
    Aim(target.Get());
    // Several frames with an unmoved target must still give a single plan and a single log line.
    Frames(5);
    ASSERT_EQ(planner.goals.size(), 1u);
    EXPECT_EQ(planner.goals[0].z, 10.0f);
    ASSERT_EQ(log.lines.size(), 1u);
    // The two numbers are the goal's x and z. The 6 is the planner double's default node count and
    // the 1 is the status it returns.
    EXPECT_EQ(log.lines[0], "route SampleAnimal -> 0.0 10.0: 6 waypoints, status 1");
    EXPECT_FLOAT_EQ(graph.floats["TargetZ"], 10.0f);
    EXPECT_EQ(graph.floats["TargetY"], 0.0f);
    EXPECT_EQ(graph.floats["Swim"], 0.0f);
    EXPECT_FALSE(info->HasTargetChanged());
}

// Each case first settles on one plan, then either moves the target by 2 or switches to another
// entity. The move leads to a second plan with 3 waypoints but not with 6, while the switch does
// so even with 6.
TEST_F(MovementControllerTest, MovingTargetsReplanOnShortRoutesChangedOnesAlways) {
    const struct {
        const char* name;
        int32_t nodes;
        bool change;
        size_t plans;
    } cases[] = {
        {"moving, long route", 6, false, 1u},
        {"moving, 3 nodes", 3, false, 2u},
        {"changed, long route", 6, true, 2u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        planner.goals.clear();
        planner.nodes = c.nodes;
        // An earlier case has moved the ball to z 12, so it goes back before the new controller
        // sees it.
        target->SetPosition(0.0f, 0.0f, 10.0f);
        // New movement info drops the target type and change state of the former case. It has to
        // exist before Make(), which hands it to the controller.
        info = KRIntrusivePointer<MovementInfo>(new MovementInfo(perception.Get()));
        Make();
        Aim(target.Get());
        Frames(12);
        // Twelve frames with a still target leave one plan even for the 3-node case: a short route
        // alone is no reason to plan again.
        ASSERT_EQ(planner.goals.size(), 1u);
        if (c.change) {
            Aim(other.Get(), 11);
            Frames(1);
        } else {
            target->SetPosition(0.0f, 0.0f, 12.0f);
            // Eleven frames are 1.1 seconds, long enough for the move to be noticed on a short
            // route and too short for a third plan.
            Frames(11);
        }
        EXPECT_EQ(planner.goals.size(), c.plans);
    }
}

// The graph double moves nobody, so the animal stands still although it has a route. The wait is
// measured in frame time and not in the number of updates.
TEST_F(MovementControllerTest, AnAnimalStandingStillAlignsAndReplansButNotWithoutFrameTime) {
    Make();
    Aim(target.Get());
    clock.Set(1.0f, 0.0f);
    // A hundred updates of length 0 add up to nothing, so they must not bring the align any
    // closer.
    Frames(100);
    EXPECT_EQ(graph.Count("AlignMove"), 0);
    clock.Set(1.0f, 0.1f);
    // 52 frames are 5.2 seconds and still too few. Two more make 5.4, so the align falls on one of
    // those two frames.
    Frames(52);
    EXPECT_EQ(graph.Count("AlignMove"), 0);
    Frames(2);
    EXPECT_EQ(graph.Count("AlignMove"), 1);
    EXPECT_TRUE(controller->IsMarkedInAlign());
    // The route was reset and is planned again.
    Frames(1);
    EXPECT_EQ(planner.goals.size(), 2u);
}

TEST_F(MovementControllerTest, ABlockedSideForcesATurnAwayFromIt) {
    Make();
    // A target at x -5 lies 90 degrees off the animal's +z facing, which is more than the 60
    // degrees a forced turn needs.
    target->SetPosition(-5.0f, 0.0f, 0.0f);
    Aim(target.Get());
    // The animal faces +z: its +x side is blocked.
    planner.blocked = [](const Vector3& at) { return at.x > 0.01f; };
    Frames(1);
    // Negative is the turn towards -x, the free side, where the target also lies.
    EXPECT_EQ(graph.floats["ForceTurn"], -1.0f);
    EXPECT_EQ(controller->GetTurnState(), 1);
    EXPECT_TRUE(*KRPropertyMap::FindValue<bool>(*animal, StringToken("ForcingTurnOrAlign")));
    // Both sides blocked: the turn is dropped for an align.
    planner.blocked = [](const Vector3& at) { return std::fabs(at.x) > 0.01f; };
    Frames(1);
    EXPECT_EQ(graph.floats["ForceTurn"], 0.0f);
    EXPECT_EQ(graph.Count("AlignMove"), 1);
    // Clear again: forcing ends.
    planner.blocked = nullptr;
    Frames(1);
    EXPECT_FALSE(*KRPropertyMap::FindValue<bool>(*animal, StringToken("ForcingTurnOrAlign")));
}

// Without "routePredictionThreshold" the threshold is the cosine of 0.766 degrees: a target 20
// degrees off already probes for a blocked side (without forcing a turn, which needs more than
// 60 degrees); with the key at 40 degrees it does not.
TEST_F(MovementControllerTest, WithoutTheKeyASmallDeviationProbesForABlockedSide) {
    const struct {
        const char* name;
        float degreesKey; // 0: no key
        float offBy;
        bool forcing;
    } cases[] = {
        {"no key, 20 degrees off", 0.0f, 20.0f, true},
        {"no key, straight ahead", 0.0f, 0.0f, false},
        {"40 degrees, 20 degrees off", 40.0f, 20.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table outlives each case, so a key set by one case must not reach the next, whatever
        // order the cases are in.
        table->Remove(StringToken("routePredictionThreshold"));
        if (c.degreesKey > 0.0f) {
            KRPropertyMap::SetFloat(*table, StringToken("routePredictionThreshold"), c.degreesKey);
        }
        // The check below asks whether ForceTurn was written at all, so entries of the former case
        // have to go. The property on the animal is reset for the same reason.
        graph.floats.clear();
        KRPropertyMap::SetBool(*animal, StringToken("ForcingTurnOrAlign"), false);
        Make();
        const float off = c.offBy * 3.14159265f / 180.0f;
        // At 20 degrees this gives about (-3.42, 0, 9.40): still 10 away, but shifted towards -x,
        // the side that is not blocked. At 0 degrees the target is straight ahead at z 10.
        target->SetPosition(-10.0f * std::sin(off), 0.0f, 10.0f * std::cos(off));
        Aim(target.Get());
        // The animal faces +z: its +x side is blocked.
        planner.blocked = [](const Vector3& at) { return at.x > 0.01f; };
        Frames(1);
        // Forcing may be marked without a turn being sent: 20 degrees passes the small threshold
        // but not the 60 degrees for a turn.
        EXPECT_EQ(graph.floats.count("ForceTurn"), 0u);
        EXPECT_EQ(*KRPropertyMap::FindValue<bool>(*animal, StringToken("ForcingTurnOrAlign")),
                  c.forcing);
    }
}

// A swimming animal deep under the surface leaves its turns alone; near the top, or on land
// whatever lies above it, it turns away from a blocked side as ever.
TEST_F(MovementControllerTest, DeepUnderWaterTheSteeringStopsBeforeTheTurn) {
    const struct {
        const char* name;
        bool inWater;
        bool found;
        float above;
        bool turns;
    } cases[] = {
        {"deep", true, true, 1.5f, false},     {"just under", true, true, 0.9f, true},
        {"one below", true, true, 1.0f, true}, {"no surface found", true, false, 5.0f, true},
        {"on land", false, true, 5.0f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        graph.floats.clear();
        KRPropertyMap::SetBool(*animal, StringToken("ForcingTurnOrAlign"), false);
        KRPropertyMap::SetBool(*table, StringToken("InWater"), c.inWater);
        int asked = 0;
        // The counter is captured by reference and lives for one pass of the loop. The controller
        // that holds this function must not be updated after its case ends; the next Make()
        // replaces it.
        surfaceAbove = [&asked, c](const Vector3& at, Vector3& out) {
            ++asked;
            // The height is written even when found is false. The case with 5.0 and no surface
            // thus shows that the return value decides, not the point.
            out = Vector3(at.x, at.y + c.above, at.z);
            return c.found;
        };
        Make();
        target->SetPosition(-5.0f, 0.0f, 0.0f);
        Aim(target.Get());
        // The animal faces +z: its +x side is blocked.
        planner.blocked = [](const Vector3& at) { return at.x > 0.01f; };
        Frames(1);
        // On land the lookup is not made at all, and in water it is made once per frame.
        EXPECT_EQ(asked, c.inWater ? 1 : 0);
        EXPECT_EQ(graph.floats.count("ForceTurn") == 1, c.turns);
        EXPECT_EQ(*KRPropertyMap::FindValue<bool>(*animal, StringToken("ForcingTurnOrAlign")),
                  c.turns);
    }
}

TEST_F(MovementControllerTest, AJumpRunsItsMessagesAndCollisionsReturnAFifthOfASecondLater) {
    Make();
    Aim(target.Get());
    // This frame plans the route, and planning clears the transition record. A crossing filled in
    // earlier would be lost.
    Frames(1);
    transition.kind = 1;
    transition.takeOff = Vector3(0.0f, 0.0f, 1.0f);
    // Landing 0.31 higher than the take-off makes this a JumpUp. The next test lands at the same
    // height as it starts and gets a JumpOver from the same kind 1.
    transition.landing = Vector3(0.0f, 0.31f, 2.0f);
    transition.direction = Vector3(0.0f, 0.0f, 1.0f);
    // Inside a quick reaction the completion changes nothing.
    KRPropertyMap::SetBool(*table, StringToken("InQuickReaction"), true);
    Hear(MsgType::PathComplete);
    EXPECT_FALSE(controller->IsInTransition());
    KRPropertyMap::SetBool(*table, StringToken("InQuickReaction"), false);
    Hear(MsgType::PathComplete);
    // The message alone starts the jump, with no frame in between.
    ASSERT_TRUE(controller->IsInTransition());
    EXPECT_EQ(graph.Count("JumpUp"), 1);
    // The whole list is compared, so the order counts and any extra message among those the ear
    // hears fails the test.
    EXPECT_EQ(ear.types,
              (std::vector<int32_t>{MsgType::DisableAnimalShove, MsgType::AttentionEventGenerated,
                                    MsgType::DisableAllBehaviorEvents}));
    EXPECT_EQ(log.lines.back(), "transition SampleAnimal JumpUp");
    EXPECT_FLOAT_EQ(graph.floats["TransitionTargetY"], 0.31f);
    EXPECT_FLOAT_EQ(graph.floats["TransitionEffectPositionZ"], 1.0f);
    EXPECT_EQ(controller->GetTransitionLimit(), 3.0f);

    ear.types.clear();
    Hear(MsgType::TransitionStand);
    // The jump is over, so its record is emptied. Otherwise the frames below would still find the
    // same crossing ahead.
    transition.kind = 0;
    EXPECT_EQ(ear.types,
              (std::vector<int32_t>{MsgType::EnableAllBehaviorEvents, MsgType::ReactionComplete,
                                    MsgType::EnableAnimalShove}));
    EXPECT_EQ(graph.Count("GoBackLocomotion"), 1);
    // One frame is 0.1 seconds, too early for the collisions. The second reaches 0.2 and sends
    // CollisionOn, and the five after it must not send it again.
    Frames(1);
    EXPECT_EQ(ear.Count(MsgType::GamePhysics), 0);
    Frames(1);
    ASSERT_EQ(ear.physicsNames, (std::vector<std::string>{"CollisionOn"}));
    Frames(5);
    EXPECT_EQ(ear.Count(MsgType::GamePhysics), 1);
}

TEST_F(MovementControllerTest, AJumpThatTakesTooLongFailsAndReplans) {
    Make();
    Aim(target.Get());
    Frames(1);
    transition.kind = 1;
    transition.landing = Vector3(0.0f, 0.0f, 2.0f);
    // Here an ordinary frame starts the jump, without a PathComplete message.
    Frames(1);
    ASSERT_TRUE(controller->IsInTransition());
    EXPECT_EQ(graph.Count("JumpOver"), 1);
    // With the limit of 3 seconds, 29 frames (2.9 seconds) keep the jump alive and two more (3.1)
    // end it. Stopping short of exactly 30 keeps rounding of the summed frame times out of the
    // result.
    Frames(29);
    EXPECT_TRUE(controller->IsInTransition());
    Frames(2);
    EXPECT_FALSE(controller->IsInTransition());
    // A failed jump clears the completion event instead of reporting ReactionComplete, which is
    // what a finished one sends. The graph goes back to locomotion in both cases.
    EXPECT_EQ(ear.Count(MsgType::ClearReactionCompleteEvent), 1);
    EXPECT_EQ(ear.Count(MsgType::ReactionComplete), 0);
    EXPECT_EQ(graph.Count("GoBackLocomotion"), 1);
}

TEST_F(MovementControllerTest, ATeleportWaitsHalfASecondThenMovesTheAnimal) {
    Make();
    Aim(target.Get());
    Frames(1);
    transition.kind = 6;
    transition.takeOff = Vector3(0.0f, 0.0f, 1.0f);
    transition.landing = Vector3(4.0f, 0.0f, 6.0f);
    transition.direction = Vector3(4.0f, 0.0f, 6.0f);
    // The first frame at the crossing starts the wait: the start sound plays and InTransition is
    // set, but the animal has not moved yet.
    Frames(1);
    EXPECT_EQ(graph.Count("Wait"), 1);
    EXPECT_EQ(ear.sounds, (std::vector<std::string>{"Play_Teleport_Start"}));
    EXPECT_TRUE(TableBool("InTransition"));
    EXPECT_EQ(log.lines.back(), "transition SampleAnimal Teleport");
    int frames = 1;
    // Runs until the arrival sound is heard. The cap of 20 frames ends the loop if it does not
    // come, and the bounds below then fail the test.
    while (ear.sounds.size() < 2 && frames < 20) {
        Frames(1);
        ++frames;
    }
    // Half a second is about five frames. The range leaves room for the starting frame and for
    // rounding of the summed times.
    EXPECT_GE(frames, 5);
    EXPECT_LE(frames, 7);
    EXPECT_EQ(ear.sounds.back(), "Play_Teleport_End");
    EXPECT_EQ(graph.Count("GoBackLocomotion"), 1);
    ASSERT_EQ(graph.snaps.size(), 1u);
    // The graph is snapped as well as the entity moved, so the pose and the world position end at
    // the same landing point.
    EXPECT_EQ(graph.snaps[0].x, 4.0f);
    Vector3 at;
    animal->GetPosition(at.x, at.y, at.z);
    EXPECT_EQ(at.x, 4.0f);
    EXPECT_EQ(at.z, 6.0f);
    EXPECT_TRUE(*KRPropertyMap::FindValue<bool>(*animal, StringToken("JustTeleported")));
    // Arrived once: no further arrival sounds while the transition runs out.
    Frames(3);
    EXPECT_EQ(ear.sounds.size(), 2u);
}

// A crossing from broken route data lands nowhere: the animal stays where it waited, able to
// plan again.
TEST_F(MovementControllerTest, ATeleportToNoPointLeavesTheAnimalWhereItWas) {
    Make();
    Aim(target.Get());
    Frames(1);
    transition.kind = 6;
    transition.takeOff = Vector3(0.0f, 0.0f, 1.0f);
    // One coordinate that is not a number is enough to make the landing unusable.
    transition.landing = Vector3(std::nanf(""), 0.0f, 6.0f);
    transition.direction = transition.landing;
    Vector3 before;
    animal->GetPosition(before.x, before.y, before.z);
    // Ten frames are a full second, well past the half-second wait. Both sounds still play, so the
    // transition runs to its end and just the move is left out.
    Frames(10);
    EXPECT_EQ(ear.sounds, (std::vector<std::string>{"Play_Teleport_Start", "Play_Teleport_End"}));
    Vector3 at;
    animal->GetPosition(at.x, at.y, at.z);
    EXPECT_EQ(at, before);
    EXPECT_TRUE(graph.snaps.empty());
    // The property must not exist at all; a value of false would fail here too.
    EXPECT_EQ(KRPropertyMap::FindValue<bool>(*animal, StringToken("JustTeleported")), nullptr);
}

TEST_F(MovementControllerTest, AClimbSetsUpOnTheBaseFrameOnce) {
    Make();
    Aim(target.Get());
    Frames(1);
    transition.kind = 7;
    transition.climbTarget = Vector3(0.0f, 3.0f, 4.0f);
    // One frame starts the climb. The three that follow stay in it, so the single origin and
    // target checked below show that the setup is not repeated.
    Frames(1);
    EXPECT_EQ(graph.Count("InitiateClimb"), 1);
    EXPECT_TRUE(controller->IsClimbing());
    EXPECT_EQ(controller->GetTransitionLimit(), 45.0f);
    Frames(3);
    EXPECT_EQ(graph.climbOrigins, (std::vector<std::string>{"BaseFrame"}));
    EXPECT_EQ(graph.climbRadius, 7.5f);
    ASSERT_EQ(graph.climbTargets.size(), 1u);
    EXPECT_EQ(graph.climbTargets[0].y, 3.0f);
    // The fall message ends the climb at once, long before its limit of 45 seconds.
    Hear(MsgType::TriggerFallFromClimb);
    EXPECT_FALSE(controller->IsClimbing());
    EXPECT_EQ(graph.Count("SAT_TransitionFall"), 1);
}

TEST_F(MovementControllerTest, DockingWithAnOffsetIsReadyWithinTheDockRadius) {
    KRPropertyMap::SetFloat(*table, StringToken("ObjectDockingDistance"), 1.0f);
    planner.nodes = 2;
    Make();
    // The target is 2.4 along x. The effect is expected at 0.4, that is 2.0 short of it, so the
    // key's 1.0 is only part of the distance kept.
    target->SetPosition(2.4f, 0.0f, 0.0f);
    Aim(target.Get());
    info->SetMoveMode(7);
    Frames(1);
    EXPECT_TRUE(TableBool("ReadyToDock"));
    float distance = 0.0f;
    ASSERT_TRUE(
        KRPropertyMap::GetFloat(*table, StringToken("CurrentObjectDockDistance"), distance));
    EXPECT_FLOAT_EQ(distance, 6.25f);
    EXPECT_EQ(graph.Count("GoSlow"), 1);
    EXPECT_TRUE(controller->IsSlowed());
    EXPECT_FLOAT_EQ(graph.floats["DockAlignX"], 2.4f);
    // The effect stands the dock distances short of the target, on the animal's side.
    EXPECT_FLOAT_EQ(graph.floats["TransitionEffectPositionX"], 0.4f);
    EXPECT_FLOAT_EQ(graph.floats["TransitionEffectDirectionX"], 1.0f);
    // Out of reach again: not ready, and the energy comes back beyond 5.
    target->SetPosition(8.0f, 0.0f, 0.0f);
    // Twelve frames give 1.2 seconds for the move to be taken up. At 8 the target is beyond the 5
    // at which the slow-down is lifted.
    Frames(12);
    EXPECT_FALSE(TableBool("ReadyToDock"));
    EXPECT_FALSE(controller->IsSlowed());
    EXPECT_EQ(graph.Count("CancelGoSlow"), 1);
}

// Both targets stand at height 0.5 while the dock heights are expected as 0, so a height copied
// from a target would show up.
TEST_F(MovementControllerTest, EachMoveModeTellsTheGraphWhereToDockAndAlign) {
    // The move target ahead, the align target to the right of it facing -x.
    target->SetPosition(0.0f, 0.5f, 4.0f);
    Matrix44 facingLeft;
    // A quarter turn by -90 degrees takes the +z facing to -x. Row 3 of the matrix holds the
    // position and row 2 the facing.
    facingLeft.RotationYawPitchRoll(-1.5707964f, 0.0f, 0.0f);
    facingLeft.At(3, 0) = 2.0f;
    facingLeft.At(3, 1) = 0.5f;
    facingLeft.At(3, 2) = 4.0f;
    other->SetWorldMatrix(facingLeft, false);
    // Read back from the matrix instead of written as (-1, 0, 0), so the expected values carry the
    // same rounding as the entity.
    const Vector3 forward(facingLeft.At(2, 0), facingLeft.At(2, 1), facingLeft.At(2, 2));
    // The x value tells the targets apart: 0 is the move target, 2 the align target. Modes 3 and 4
    // both dock at 2, but 3 steers to 2 and 4 to 0. In mode 6 the align point lies 5 from the move
    // target along the align target's facing: 0 + 5 * -1 = -5 for x, and z stays about 4.
    const struct {
        int32_t mode;
        std::map<std::string, float> expected;
        std::vector<std::string> absent;
    } cases[] = {
        {3,
         {{"DockTargetX", 2.0f}, {"DockTargetY", 0.0f}, {"TargetX", 2.0f}, {"TargetZ", 4.0f}},
         {"DockAlignX"}},
        {4, {{"DockTargetX", 2.0f}, {"DockTargetZ", 4.0f}, {"TargetX", 0.0f}}, {"DockAlignX"}},
        {5, {{"DockTargetX", 2.0f}, {"DockTargetZ", 4.0f}}, {"DockAlignX"}},
        {6,
         {{"DockTargetX", 0.0f},
          {"DockTargetZ", 4.0f},
          {"DockAlignX", 5.0f * forward.x},
          {"DockAlignZ", 4.0f + 5.0f * forward.z},
          {"DockDirectionX", forward.x}},
         {}},
        {8, {{"DockAlignX", 0.0f}, {"DockAlignY", 0.0f}, {"DockAlignZ", 4.0f}}, {"DockTargetX"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // The absent lists are checked by entry, so values written in an earlier mode must be
        // gone.
        graph.floats.clear();
        // New movement info per case keeps the mode and align type of the former case out of this
        // one.
        info = KRIntrusivePointer<MovementInfo>(new MovementInfo(perception.Get()));
        Make();
        Aim(target.Get());
        perception->Acquire(12)->entity = EntityHandle(other.Get(), nullptr);
        info->SetAlignTargetType(12);
        info->SetMoveMode(c.mode);
        Frames(1);
        for (const auto& [name, value] : c.expected) {
            // Has to come before the lookup: operator[] would create a missing entry as 0 and so
            // satisfy the cases that expect 0.
            ASSERT_EQ(graph.floats.count(name), 1u) << name;
            EXPECT_NEAR(graph.floats[name], value, 1e-4f) << name;
        }
        for (const std::string& name : c.absent) {
            EXPECT_EQ(graph.floats.count(name), 0u) << name;
        }
    }
}

TEST_F(MovementControllerTest, DynamicDockingStartsOnlyWithinTenStepsOfTheDock) {
    KRPropertyMap::SetBool(*table, StringToken("TempDynamicDockingEnabled"), true);
    // Mode 5 docks at the move target, facing the align target beyond it.
    target->SetPosition(-5.0f, 0.0f, 3.0f);
    other->SetPosition(-5.0f, 0.0f, 6.0f);
    perception->Acquire(12)->entity = EntityHandle(other.Get(), nullptr);
    info->SetAlignTargetType(12);
    info->SetMoveMode(5);
    graph.speed = 0.5f;
    Make();
    Aim(target.Get());
    Frames(1);
    // Beyond 10 x 0.5 of the animal: no spline is tried.
    EXPECT_EQ(splines.plans, 0);
    graph.speed = 1.0f;
    graph.locomotionActive = true;
    Frames(1);
    EXPECT_EQ(splines.plans, 1);
    EXPECT_FLOAT_EQ(graph.floats["DockSplineTargetX"], -5.0f);
    // The spline ends facing from the move target to the align target, from z 3 to z 6, which is
    // +z.
    EXPECT_FLOAT_EQ(graph.floats["DockSplineDirectionZ"], 1.0f);
    EXPECT_EQ(graph.floats["DockTurnBias"], 0.0f);
    EXPECT_EQ(graph.Count("GoBackLocomotion"), 1);
    EXPECT_TRUE(graph.bools["DynamicDockingInProgress"]);
    EXPECT_FALSE(graph.bools["EnergyModifierEnable"]);
    // Docking under way: the energy stays off and no new spline is planned.
    Frames(1);
    EXPECT_EQ(splines.plans, 1);
    EXPECT_TRUE(controller->IsSlowed());
}

TEST_F(MovementControllerTest, DynamicDockingDocksAtTheRoutesNextCrossingWithoutABlend) {
    KRPropertyMap::SetBool(*table, StringToken("TempDynamicDockingEnabled"), true);
    // An align target the other way: the route's crossing comes first.
    other->SetPosition(5.0f, 0.0f, -6.0f);
    perception->Acquire(12)->entity = EntityHandle(other.Get(), nullptr);
    info->SetAlignTargetType(12);
    info->SetMoveMode(5);
    graph.speed = 1.0f;
    graph.locomotionActive = true;
    Make();
    Aim(target.Get());
    Frames(1);
    // Set after the first frame, when the route has been planned. The crossing is about 4.47 away,
    // within the reach of 10 that a speed of 1.0 gives.
    held->crossingKind = NavRoute::kSegmentJump;
    held->crossingFrom = Vector3(-2.0f, 0.0f, 4.0f);
    held->crossingDirection = Vector3(1.0f, 0.0f, 0.0f);
    // Starts as true so that the false expected below must have been written by the controller; a
    // missing entry would read as false as well.
    graph.bools["DynamicDockingBlendEnable"] = true;
    Frames(1);
    EXPECT_EQ(splines.plans, 1);
    // The spline ends at the crossing's start and along its direction, not at the ball at z 10.
    EXPECT_FLOAT_EQ(graph.floats["DockSplineTargetX"], -2.0f);
    EXPECT_FLOAT_EQ(graph.floats["DockSplineTargetZ"], 4.0f);
    EXPECT_FLOAT_EQ(graph.floats["DockSplineDirectionX"], 1.0f);
    EXPECT_TRUE(graph.bools["DynamicDockingInProgress"]);
    EXPECT_FALSE(graph.bools["DynamicDockingBlendEnable"]) << "the jump takes over at the dock";
}

TEST_F(MovementControllerTest, AnimalsNoLongerPerceivedAreNotSteeredRound) {
    Make();
    Aim(target.Get());
    PerceptionInfo zebra;
    zebra.entity = EntityHandle(other.Get(), nullptr);
    // A record without an entity. It still gets a point, with x 0, so the list keeps one entry for
    // each animal added.
    PerceptionInfo gone;
    info->AddAnimal(&zebra);
    info->AddAnimal(&gone);
    Frames(1);
    ASSERT_EQ(controller->GetNeighbourPoints().size(), 2u);
    // Ahead of the zebra by the stand radius (0.1 without the key).
    EXPECT_FLOAT_EQ(controller->GetNeighbourPoints()[0].z, 1.1f);
    EXPECT_EQ(controller->GetNeighbourPoints()[1].x, 0.0f);
    // The records are locals that were handed over by address, so they are taken out while they
    // still exist.
    info->RemoveAnimal(&zebra);
    info->RemoveAnimal(&gone);
    Frames(1);
    EXPECT_TRUE(controller->GetNeighbourPoints().empty());
}

// Walks one controller through three kinds of bad input in turn: a scale of 0 at creation, a
// target position that is not a number, and a target whose entity is gone.
TEST_F(MovementControllerTest, LostBrokenAndBadlyScaledTargetsAreHandledSafely) {
    // The broken scale is the description's, under the animal's own entries.
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    KRPropertyMap::SetFloat(*description, StringToken("EntityScale"), 0.0f);
    KRIntrusivePointer<LayeredPropertyMap> layers(new LayeredPropertyMap(UnicodeStringToken()));
    KRPropertyMap::SetStringToken(*layers, StringToken("Name"), StringToken("SampleAnimal"));
    KRPropertyMap::SetUnsignedIntValue(*layers, StringToken("GUID"), 7);
    layers->AddParent(description.Get());
    // Replaced before Make(), which takes the animal's handle. The name and the GUID 7 repeat
    // those of the fixture's animal.
    animal = KRIntrusivePointer<Entity>(new Entity(layers.Get()));
    PerceptionReports reports;
    Make();
    // The scale is reported once, at creation. The same count further down shows that neither the
    // frames nor the broken target add a report.
    EXPECT_EQ(reports.lines.size(), 1u);
    target->SetPosition(NAN, 0.0f, 1.0f);
    Aim(target.Get());
    Frames(3);
    // A position that is not a number is neither planned for nor passed on to the graph. The
    // controller recovers once the target has a usable position again.
    EXPECT_TRUE(planner.goals.empty());
    EXPECT_EQ(graph.floats.count("TargetX"), 0u);
    target->SetPosition(0.0f, 0.0f, 3.0f);
    Frames(3);
    EXPECT_EQ(planner.goals.size(), 1u);
    EXPECT_EQ(reports.lines.size(), 1u);
    // Set by hand so that the false below shows the lost target clearing it.
    KRPropertyMap::SetBool(*table, StringToken("ReadyToDock"), true);
    // The target leaves the world: a lost target.
    perception->Acquire(10)->entity = EntityHandle();
    Frames(1);
    EXPECT_FALSE(TableBool("ReadyToDock"));
    EXPECT_EQ(controller->GetRouteAdapter().GetRoute().GetStatus(), NavRoute::kArrived);
}

TEST_F(MovementControllerTest, RebuildRoutesResetsTheRouteAndReplans) {
    Make();
    Aim(target.Get());
    Frames(1);
    KRMessage rebuild(MsgType::RebuildRoutes);
    // Sent without a target, unlike the messages from Hear(), so the controller has to listen to
    // general messages as well.
    messages.Send(&rebuild);
    EXPECT_EQ(graph.Count("Squawk"), 1);
    // The answer to the message is immediate, as the Squawk shows, and the second plan is there
    // after the next frame.
    Frames(1);
    EXPECT_EQ(planner.goals.size(), 2u);
}

} // namespace
