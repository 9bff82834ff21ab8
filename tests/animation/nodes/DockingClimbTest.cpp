/*
 * Steps two path-following nodes through whole journeys and checks the route they plan, the mode
 * they are in and the events they raise. Docking follows a spline to a target point; climbing
 * follows waypoints set around a vertical cylinder. In both loops Update runs first, the raised
 * events are collected, Modify moves the root along the path, and the character takes that root
 * over. Arrival is noticed in Modify but announced by the next Update, so a change in this order
 * would shift events and modes by a frame. Other tests call planning, probing and conversion
 * functions directly.
 */
#include "animation/nodes/KRClimbSurfaceModifier.h"
#include "animation/nodes/KRDynamicDockingModifier.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "tests/animation/nodes/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The docking runs move the clip 0.04 units a frame, which is 1.2 a second only at this step, so
// the two numbers have to change together.
constexpr float kFrame = 1.0f / 30.0f;

struct DockingRun {
    std::vector<int16_t> modes; // after each modify
    std::vector<int32_t> events;
    // Index of the first frame whose modify left the mode at 1, or -1 if that never happened.
    // Tests must check it before using it as an index or reading rootOnArrival.
    int framesToArrive = -1;
    AnimXf rootOnArrival;
};

// Walks the character at 1.2 units a second (the clip's root motion) with the node on top,
// as the graph would: update, then modify, then the character takes the output's root.
DockingRun RunDocking(SkeletonCharacter& character, KRDynamicDockingModifier& node, int frames) {
    // Only the context is made anew. The node and the character keep their state between calls, so
    // a second call carries on from where the first one stopped.
    amv::behavior::Context context = ContextFor(character);
    DockingRun run;
    for (int frame = 0; frame < frames; ++frame) {
        node.Update(context, kFrame);
        // Events are emptied every frame, so the list holds each raise once and in order, and a
        // repeated raise shows up as an extra entry.
        for (int32_t id : character.TakeEvents()) {
            run.events.push_back(id);
        }
        amv::behavior::GeneratorOutput out = character.Output(0.04f);
        node.Modify(context, out);
        character.worldFromModel = RootAfter(character, out);
        run.modes.push_back(node.dynamicDockingMode);
        if (run.framesToArrive < 0 && node.dynamicDockingMode == 1) {
            run.framesToArrive = frame;
            run.rootOnArrival = character.worldFromModel;
        }
    }
    return run;
}

} // namespace

TEST(DockingModifierTest, DocksArrivesOnceAndSwitchesOff) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRDynamicDockingModifier node;
    node.dynamicDockingTargetWS = {0.0f, 0.0f, 3.0f, 0.0f};
    node.dynamicDockingArrivedEvent = 7;
    node.Activate(context);
    // True before dynamicDockingOn is set: this reports that the node is activated, not that
    // docking has been asked for. It goes back to false only after Deactivate below.
    EXPECT_TRUE(node.IsDockingActive());
    node.dynamicDockingOn = true;

    // Three units at 0.04 a frame take about 75 frames, so 150 cover the arrival and leave many
    // more in which a second event would be caught.
    const DockingRun run = RunDocking(character, node, 150);
    ASSERT_FALSE(run.modes.empty());
    EXPECT_EQ(run.modes.front(), KRDynamicDockingModifier::DD_MODE_ON_ROUTE);
    ASSERT_GT(run.framesToArrive, 0);
    const size_t arrived = static_cast<size_t>(run.framesToArrive);
    // Past 0.99 the parameter becomes 1; the event goes out with the next update, which also
    // switches docking off; the frame after, the mode is back to off.
    EXPECT_EQ(run.events, std::vector<int32_t>{7});
    // Checked first because the mode of a frame after the arrival is read by index.
    ASSERT_LT(arrived + 2, run.modes.size());
    EXPECT_EQ(run.modes[arrived + 1], KRDynamicDockingModifier::DD_MODE_OFF);
    EXPECT_FALSE(node.dynamicDockingOn);
    // The parameter keeps its final value when docking switches itself off.
    EXPECT_EQ(node.t, 1.0f);
    // The root went along the path to the docking point, facing along it.
    const AnimXf& root = run.rootOnArrival;
    EXPECT_NEAR(root.translation.x, 0.0f, 0.05f);
    EXPECT_NEAR(root.translation.z, 3.0f, 0.1f);
    EXPECT_GT(amv::anim::Rotate(root.rotation, {0, 0, 1}).z, 0.99f);

    node.Deactivate(context);
    EXPECT_FALSE(node.IsDockingActive());
}

TEST(DockingModifierTest, ArrivalInABlendRaisesAtItsStartOnly) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRDynamicDockingModifier node;
    node.dynamicDockingTargetWS = {0.0f, 0.0f, 3.0f, 0.0f};
    node.dynamicDockingArrivedEvent = 7;
    node.Activate(context);
    node.dynamicDockingOn = true;
    // A few frames on the normal route come first, so that a path exists and is being followed
    // when the mode is changed by hand to the in-blend one.
    RunDocking(character, node, 5);
    node.dynamicDockingMode = KRDynamicDockingModifier::DD_MODE_ON_ROUTE_IN_BLEND;
    const DockingRun run = RunDocking(character, node, 150);
    // The run goes on long after the arrival, so a raise repeated while the blend continues would
    // appear here as a second 7.
    EXPECT_EQ(run.events, std::vector<int32_t>{7});
    EXPECT_EQ(node.dynamicDockingMode, KRDynamicDockingModifier::DD_MODE_OFF);
    EXPECT_FALSE(node.dynamicDockingOn);
}

TEST(DockingModifierTest, UnsetEventsAreNeverRaisedAndClearingStopsDocking) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRDynamicDockingModifier node;
    node.dynamicDockingTargetWS = {0.0f, 0.0f, 3.0f, 0.0f};
    node.Activate(context);
    node.dynamicDockingOn = true;
    // No arrival event was set. The same journey raises 7 in the tests above, so the empty list
    // comes from the missing id and not from a docking that never finished.
    EXPECT_TRUE(RunDocking(character, node, 150).events.empty());

    // The first run ended with the node clearing this flag itself, so it has to be set again for a
    // second route.
    node.dynamicDockingOn = true;
    RunDocking(character, node, 3);
    // Without this check the test for the off mode below could pass on a node that had never
    // started.
    ASSERT_EQ(node.dynamicDockingMode, KRDynamicDockingModifier::DD_MODE_ON_ROUTE);
    node.dynamicDockingOn = false;
    RunDocking(character, node, 1);
    EXPECT_EQ(node.dynamicDockingMode, KRDynamicDockingModifier::DD_MODE_OFF);
    // Stopping midway has to clear the bend as well, or the spine would stay twisted with no route
    // to follow.
    EXPECT_EQ(node.twistAngle, 0.0f);
    EXPECT_EQ(node.degreesPerSecond, 0.0f);
}

TEST(DockingModifierTest, PlanningPullsTheEndBackForTheBlend) {
    AnimXf character;
    AnimXf start;
    start.translation = {0.0f, 0.5f, 0.0f};
    KRDynamicDockingModifier node;
    node.dynamicDockingTargetWS = {0.0f, 2.0f, 8.0f, 0.0f};
    node.dynamicDockingTargetDirWS = {0.0f, 0.3f, 2.0f, 0.0f};
    node.clipDistPerSecForBlend = 3.5f;
    for (bool blend : {false, true}) {
        SCOPED_TRACE(blend);
        node.dockingBlendEnable = blend;
        // Planning is called directly, without Activate or Update, so the result depends on just
        // these arguments and the fields set above.
        node.planPath(character, start, {0, 0, 1}, 1.0f, 0.0f);
        // At the entry's height, along the flattened direction, 0.2 x clip speed x scale short.
        EXPECT_NEAR(node.dynamicDockingExitWS.y, 0.5f, 1e-6f);
        // 0.2 x 3.5 x 1 = 0.7, so the route ends at z = 7.3 with the blend and at the target's own
        // z of 8 without it.
        EXPECT_NEAR(node.dynamicDockingExitWS.z, blend ? 8.0f - 0.7f : 8.0f, 1e-5f);
        EXPECT_NEAR(node.dynamicDockingExitTangentWS.z, 1.0f, 1e-6f);
        EXPECT_TRUE(node.spline->useSpline);
        EXPECT_GE(node.GetPointCount(), 4);
    }
    // A direction without a horizontal part leaves the exit tangent zero.
    node.dynamicDockingTargetDirWS = {0.0f, 1.0f, 0.0f, 0.0f};
    node.planPath(character, start, {0, 0, 1}, 1.0f, 0.0f);
    // Normalising a zero vector could give NaN, which compares equal to nothing, so these exact
    // checks would fail on it.
    EXPECT_EQ(node.dynamicDockingExitTangentWS.Xyz().x, 0.0f);
    EXPECT_EQ(node.dynamicDockingExitTangentWS.Xyz().z, 0.0f);
}

TEST(DockingModifierTest, TheSpineBendIsClampedButReportedWhole) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRDynamicDockingModifier node;
    node.Activate(context);
    // On the way back out of a hairpin: the body behind still points the way in.
    node.spline->setControlPoints({{0, 0, 0}, {0, 0, 1}, {0.3f, 0, 1}, {0.3f, 0, 0}});
    node.spline->useSpline = true;
    node.dynamicDockingOn = true;
    // The mode is set together with the path and the parameter, so the node takes up in the middle
    // of this curve and does not start with a route of its own.
    node.dynamicDockingMode = KRDynamicDockingModifier::DD_MODE_ON_ROUTE;
    node.t = 0.8f;
    node.Update(context, kFrame);
    amv::behavior::GeneratorOutput out = character.Output(0.04f);
    node.Modify(context, out);
    // The full bend, close to a half turn, is reported in degreesPerSecond, while twistAngle is
    // held to 140 either way. Both keep the same sign, so the limit must be applied to the size
    // and not just to the upper side.
    EXPECT_GT(std::fabs(node.degreesPerSecond), 140.0f);
    EXPECT_EQ(std::fabs(node.twistAngle), 140.0f);
    EXPECT_EQ(node.twistAngle > 0.0f, node.degreesPerSecond > 0.0f);
}

TEST(ClimbSurfaceModifierTest, WaypointsGoHalfAUnitOutAtTheirHeights) {
    KRClimbSurfaceModifier node;
    node.climbOrigin = {1.0f, 0.5f, 1.0f, 0.0f};
    // Waypoints are offsets from climbOrigin. Each is moved to half a unit from the axis in its
    // own horizontal direction and keeps its height: (1, 2, 0) becomes (1.5, 2.5, 1). The first
    // has no horizontal part, so it stays on the axis at x = 1.
    node.SetWaypoints({{0, 0, 0}, {1, 2, 0}, {0, 4, -3}});
    EXPECT_TRUE(node.validPlan);
    // The mean of the horizontal lengths above 0.1.
    EXPECT_FLOAT_EQ(node.climbRadius, 2.0f);
    ASSERT_EQ(node.wayPoints3D.size(), 3u);
    EXPECT_FLOAT_EQ(node.wayPoints3D[0].x, 1.0f);
    EXPECT_FLOAT_EQ(node.wayPoints3D[1].x, 1.5f);
    EXPECT_FLOAT_EQ(node.wayPoints3D[1].y, 2.5f);
    EXPECT_FLOAT_EQ(node.wayPoints3D[2].z, 0.5f);
    EXPECT_FLOAT_EQ(node.wayPoints3D[2].y, 4.5f);

    node.SetWaypoints({{0, 1, 0}, {0.05f, 2, 0}});
    // Both lengths, 0 and 0.05, are too short to count, so there is nothing to average and the
    // radius falls back to 0.5.
    EXPECT_FLOAT_EQ(node.climbRadius, 0.5f);
    // One waypoint gives no cylinder to climb: no plan.
    node.SetWaypoints({{1, 2, 0}});
    EXPECT_FALSE(node.validPlan);
    // The waypoints of the previous plan must go too, not only the flag.
    EXPECT_TRUE(node.wayPoints3D.empty());

    // Cylinder coordinates go there and back.
    node.SetWaypoints({{0, 0, 1}, {1, 1, 0}, {0, 2, -1}});
    // Both angles lie inside half a turn either way. One further round would come back as its
    // equivalent on the other side and fail the comparison.
    for (const AnimVec3 cylinder : {AnimVec3{0.3f, 1.0f, 0}, AnimVec3{-0.5f, 2.0f, 0}}) {
        const AnimVec3 back = node.ToCylinder(node.FromCylinder(cylinder));
        EXPECT_NEAR(back.x, cylinder.x, 1e-4f);
        EXPECT_NEAR(back.y, cylinder.y, 1e-5f);
    }
    // Half a turn round from the reference direction (+x) counts the negative way, as do
    // points a quarter turn round toward -z; toward +z, the positive way.
    const struct {
        AnimVec3 offset;
        float u;
    } sides[] = {{{-2, 0, 0}, -3.14159265f / 3.14f},
                 {{0, 0, -2}, -3.14159265f / 6.28f},
                 {{0, 0, 2}, 3.14159265f / 6.28f}};
    for (const auto& s : sides) {
        const AnimVec3 cylinder = node.ToCylinder(VAdd(node.climbOrigin.Xyz(), s.offset));
        // These offsets are 2 long while the waypoints give a radius of 1: the first cylinder
        // coordinate depends on direction alone.
        EXPECT_NEAR(cylinder.x, s.u, 1e-4f) << s.offset.x << " " << s.offset.z;
    }
}

TEST(ClimbSurfaceModifierTest, ClimbsToTheLastWaypointAndArrivesOnce) {
    SkeletonCharacter character;
    // This is where the first waypoint is placed, half a unit out along +z, so the climb starts on
    // the path and goes straight up.
    character.worldFromModel.translation = {0.0f, 0.0f, 0.5f};
    amv::behavior::Context context = ContextFor(character);
    KRClimbSurfaceModifier node;
    node.climbArrivedEvent = 5;
    node.climbTarget = {0.0f, 2.0f, 0.5f, 0.0f};
    node.SetWaypoints({{0, 0, 1}, {0, 1, 1}, {0, 2, 1}});
    node.Activate(context);
    EXPECT_EQ(node.climbState, KRClimbSurfaceModifier::CM_MODE_CLIMBING);
    // The target is above the character, which gives +1.
    EXPECT_EQ(node.climbDirection, 1.0f);
    // The character's position followed by the three waypoints.
    ASSERT_EQ(node.spline->controlPoints.size(), 4u);

    std::vector<int32_t> events;
    int arrivedAt = -1;
    float heightOnArrival = 0.0f;
    for (int frame = 0; frame < 200; ++frame) {
        node.Update(context, kFrame);
        for (int32_t id : character.TakeEvents()) {
            events.push_back(id);
        }
        amv::behavior::GeneratorOutput out = character.Output(0.1f);
        node.Modify(context, out);
        // Only the translation is taken over; the character keeps its first orientation for the
        // whole climb.
        character.worldFromModel.translation = RootAfter(character, out).translation;
        // The arrived state has to be caught inside the loop, since the node has gone on to off by
        // the end of it.
        if (arrivedAt < 0 && node.climbState == KRClimbSurfaceModifier::CM_MODE_ARRIVED) {
            arrivedAt = frame;
            heightOnArrival = character.worldFromModel.translation.y;
        }
    }
    ASSERT_GT(arrivedAt, 0);
    EXPECT_EQ(events, std::vector<int32_t>{5});
    // Arriving uses the plan up, which is why the activation at the end finds nothing to climb.
    // Another climb needs SetWaypoints again.
    EXPECT_FALSE(node.validPlan);
    EXPECT_EQ(node.climbState, KRClimbSurfaceModifier::CM_MODE_OFF);
    // Two units up at 0.1 a frame.
    EXPECT_NEAR(heightOnArrival, 2.0f, 0.05f);
    EXPECT_NEAR(arrivedAt, 20, 2);
    // Without a plan a reactivation does not climb.
    node.Activate(context);
    EXPECT_EQ(node.climbState, KRClimbSurfaceModifier::CM_MODE_OFF);
}

TEST(ClimbSurfaceModifierTest, FirstWaypointAtTheOriginIsLeftOut) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRClimbSurfaceModifier node;
    node.SetWaypoints({{0, 0, 0}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}});
    node.Activate(context);
    // The position and the three others.
    ASSERT_EQ(node.spline->controlPoints.size(), 4u);
    // Point 0 is the character's position. Height 1 at the next place shows that the waypoint at
    // the origin was dropped and not merely moved.
    EXPECT_NEAR(node.spline->controlPoints[1].y, 1.0f, 1e-6f);
    // With a skipped first waypoint and two left, the last is repeated up to four points.
    node.SetWaypoints({{0, 0, 0}, {0, 1, 1}, {0, 2, 1}});
    node.Activate(context);
    ASSERT_EQ(node.spline->controlPoints.size(), 4u);
    EXPECT_NEAR(node.spline->controlPoints[3].y, 2.0f, 1e-6f);
}

// Each case runs a single modify with a different obstacle. Missing everything and hitting flat
// ground blend in the same upward normal and differ only in the contact flag; the wall alone
// contributes its own normal.
TEST(ClimbSurfaceModifierTest, FootProbesCountNearVerticalSurfacesOnly) {
    using amv::physics::Body;
    using amv::physics::BodyDesc;
    using amv::physics::Shape;
    // A quarter turn about x takes the model's +z to straight down.
    const float tilt = 0.5f * 3.14159265f;
    const struct {
        const char* what;
        bool ground;
        bool wall;
        bool pitchedDown;
        bool contact;
        AnimVec3 newNormal;
    } cases[] = {
        {"all miss", false, false, false, false, {0, 1, 0}},
        {"flat ground", true, false, true, true, {0, 1, 0}},
        {"a wall ahead", false, true, false, true, {0, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        amv::physics::World world;
        // Holds the references to the bodies for as long as the case runs. Being declared after
        // the world, it is destroyed before it.
        std::vector<amv::physics::PhysRef<Body>> bodies;
        auto solid = [&](const amv::physics::Vec3& half, const amv::physics::Vec3& at) {
            BodyDesc desc;
            desc.shape = Shape::MakeBox(half);
            desc.motion = amv::physics::MotionType::Fixed;
            desc.transform.position = at;
            bodies.push_back(Body::Create(desc));
            world.AddBody(*bodies.back());
        };
        if (c.ground) {
            solid({5, 1, 5}, {0, -1, 0});
        }
        if (c.wall) {
            // The near face is at z = 0.4, within the reach of 1, and its normal points back at
            // the character along -z.
            solid({5, 5, 0.1f}, {0, 0, 0.5f});
        }
        SkeletonCharacter character;
        character.worldFromModel.translation = {0.0f, c.pitchedDown ? 0.05f : 0.5f, 0.0f};
        if (c.pitchedDown) {
            // The model's forward axis points down, so the feet's rays do too.
            character.worldFromModel.rotation = QuatAxisAngle({1, 0, 0}, tilt);
        }
        amv::behavior::Context context = ContextFor(character);
        context.world = &world;
        KRClimbSurfaceModifier node;
        node.raycastDistanceDown = 1.0f;
        node.collisionFilterInfo = 3; // stored only
        // Starts at right angles to each of the new normals, so the old and new shares of the mean
        // can be read from separate components.
        node.meanSurfaceNormalWS = {1.0f, 0.0f, 0.0f};
        amv::behavior::GeneratorOutput out = character.Output();
        node.Modify(context, out);
        EXPECT_EQ(node.inContact, c.contact);
        // Three quarters of the old mean and one quarter of the new normal, brought back to unit
        // length. With an upward normal, (0.75, 0.25, 0) becomes about (0.95, 0.32, 0).
        const AnimVec3 expected =
            VNormalized(VAdd(VScale({1.0f, 0.0f, 0.0f}, 0.75f), VScale(c.newNormal, 0.25f)));
        EXPECT_NEAR(node.meanSurfaceNormalWS.x, expected.x, 1e-4f);
        EXPECT_NEAR(node.meanSurfaceNormalWS.y, expected.y, 1e-4f);
        EXPECT_NEAR(node.meanSurfaceNormalWS.z, expected.z, 1e-4f);
        if (c.ground) {
            // A flat hit keeps the flat normal and its point, but does not count.
            EXPECT_NEAR(node.surfaceNormalsWS[0].y, 1.0f, 1e-6f);
            EXPECT_NEAR(node.surfacePositionsWS[0].y, 0.15f - 0.15f, 0.02f);
        }
    }
}

TEST(ClimbSurfaceModifierTest, DampedRotationEdgeCases) {
    const AnimQuat same = DampedShortestRotation({0, 0, 1}, {0, 0, 1}, 0.25f);
    EXPECT_EQ(same.w, 1.0f);
    // For opposite directions there is no single shortest axis and their cross product is zero.
    // The result is a full half turn about some axis at right angles to the input, and the factor
    // of 0.25 is not applied.
    const AnimQuat opposite = DampedShortestRotation({0, 0, 1}, {0, 0, -1}, 0.25f);
    EXPECT_EQ(opposite.w, 0.0f);
    EXPECT_NEAR(VDot({opposite.x, opposite.y, opposite.z}, {0, 0, 1}), 0.0f, 1e-6f);
    EXPECT_NEAR(VLength({opposite.x, opposite.y, opposite.z}), 1.0f, 1e-6f);
    // Part of the way about the shortest axis.
    const AnimQuat part = DampedShortestRotation({0, 0, 1}, {1, 0, 0}, 0.25f);
    const AnimVec3 turned = amv::anim::Rotate(part, {0, 0, 1});
    // Both directions lie in the xz plane, so the turn is about y and must not lift the vector out
    // of it.
    EXPECT_NEAR(turned.y, 0.0f, 1e-6f);
    // An even quarter of the 90 degrees would be 0.39 radians. The bounds accept results around
    // that without fixing how the damping is computed.
    EXPECT_GT(std::atan2(turned.x, turned.z), 0.2f);
    EXPECT_LT(std::atan2(turned.x, turned.z), 0.5f);
}
