/*
 * Checks the stage camera from its arithmetic up to the controller that combines it. The first
 * tests cover direction blending and eased values; then come the orbit's limits and cursor
 * turning, the distance and wheel zooms, the timed move and the pre-roll flight. The controller
 * tests drive the whole through clicks, wheel steps and messages, and count what is sent. A Stage
 * supplies the camera, screen, clock, camera set and message recorder, and a test fills its
 * description before calling Make(). Angles are in radians unless multiplied by kDegrees.
 */
#include "StageDoubles.h"

#include "camera/controllers/CameraMath.h"
#include "camera/controllers/StageOrbit.h"
#include "camera/controllers/StagePreRoll.h"
#include "camera/controllers/StageSettingLog.h"
#include "camera/controllers/StageViewCameraController.h"
#include "camera/controllers/StageZoom.h"
#include "core/util/FrameClock.h"
#include "messages/GuiMessageTypes.h"
#include "messages/KRGUIMessage.h"
#include "messages/ValueMessages.h"
#include "tests/support/MessageTypesEnvironment.h"

#include <cmath>
#include <limits>
#include <memory>

using namespace camera_test;

namespace {

// The game's messages and the GUI's ("ForceGUIAction").
[[maybe_unused]] ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(
    new MessageTypesEnvironment([]() -> MessageTypeModule* { return new GuiMessageTypes(); }));

} // namespace

TEST(CameraMath, OffsetBlendKeepsLengthAndTakesShorterWay) {
    SphericalOffsetBlend blend;
    blend.Set({0.0f, 0.0f, 5.0f}, {5.0f, 0.0f, 0.0f});
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        // A straight blend of the two offsets would be only about 3.54 long half way, pulling the
        // camera in towards its pivot.
        EXPECT_NEAR(Vector3Length(blend.Evaluate(t)), 5.0f, 1e-4f) << t;
    }
    // Headings either side of pi meet behind, not through the front.
    const Vector3 a(std::sin(3.0f), 0.0f, std::cos(3.0f));
    const Vector3 b(std::sin(-3.0f), 0.0f, std::cos(-3.0f));
    blend.Set(a, b);
    // The headings 3 and -3 are about 0.28 apart across pi, so the middle lies at pi with z = -1.
    // Averaging the numbers would give heading 0 and z = 1, the opposite side.
    EXPECT_LT(blend.Evaluate(0.5f).z, -0.9f);
}

TEST(CameraMath, InterpolateDirectionKeepsHeadingAndHeightApart) {
    Vector3 out;
    // Half way between two level headings 90 degrees apart is 45 degrees, and 0.7071068 is its
    // sine and cosine. The result is returned as well as written to the first argument.
    ExpectVector(InterpolateDirection(out, {1, 0, 0}, {0, 0, 1}, 0.5f),
                 {0.7071068f, 0.0f, 0.7071068f}, 1e-3f);
    // Both are unit vectors that differ in heading and height, so the ends show that neither part
    // is lost.
    Vector3 a(0.6f, 0.0f, 0.8f);
    Vector3 b(0.0f, 0.6f, 0.8f);
    ExpectVector(InterpolateDirection(out, a, b, 0.0f), a, 1e-3f);
    ExpectVector(InterpolateDirection(out, a, b, 1.0f), b, 1e-3f);
}

TEST(CameraMath, InterpolateDirectionTurnsBetweenOppositeViews) {
    struct Case {
        const char* name;
        Vector3 a;
        Vector3 b;
    };
    // Opposite vectors cancel half way, so a plain blend would have length zero there and no
    // direction to normalize. The vertical pair has no heading at either end as well.
    const Case cases[] = {
        {"opposite headings", {1, 0, 0}, {-1, 0, 0}},
        {"opposite and tilted", {0, 0.6f, 0.8f}, {0, -0.6f, -0.8f}},
        {"straight up to straight down", {0, 1, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        // Starts at the first direction, so the step at t = 0 is compared too. An even half turn
        // takes 9 degrees a step, with a dot product near 0.99; the bound of 0.8 allows about 37
        // degrees and still catches a jump.
        Vector3 previous = c.a;
        for (int i = 0; i <= 20; ++i) {
            const float t = static_cast<float>(i) / 20.0f;
            Vector3 out;
            InterpolateDirection(out, c.a, c.b, t);
            EXPECT_NEAR(Vector3Length(out), 1.0f, 1e-3f) << c.name << " t " << t;
            // Half a turn in 20 steps: no step jumps round.
            EXPECT_GT(Vector3::Dot(out, previous), 0.8f) << c.name << " t " << t;
            previous = out;
        }
        ExpectVector(previous, c.b, 1e-3f);
    }
}

TEST(EasedValue, ArrivesAtRestAfterTheEaseInTime) {
    EasedValue value;
    // 2 / (0.5 * 0.5) = 8 is the factor for an ease-in time of half a second. The checks fit a
    // rise of 8 t squared to the half-way point, 8 * 0.0625 = 0.5 at 0.25 s, and a mirrored
    // slowing down after it.
    value.Configure(2.0f / (0.5f * 0.5f), 1.0f);
    value.Step(1.0f, 0.25f);
    EXPECT_NEAR(value.GetValue(), 0.5f, 1e-5f);
    value.Step(1.0f, 0.2f);
    EXPECT_LT(value.GetValue(), 1.0f);
    EXPECT_GT(value.GetRate(), 0.0f);
    value.Step(1.0f, 0.05f);
    // The steps add up to 0.5 s. Value and rate have to arrive together, or the value would run
    // past its target.
    EXPECT_FLOAT_EQ(value.GetValue(), 1.0f);
    EXPECT_FLOAT_EQ(value.GetRate(), 0.0f);
}

TEST(EasedValue, DecaysToZeroWithEachRateSign) {
    const float a = 8.0f;
    struct Case {
        float rise;   // time spent rising towards 1 first
        float settle; // then time towards 0
    };
    // The pairs turn back early in the rise, late in it, and after it has ended. With a factor of
    // 8 the rise takes 0.5 s, so the last one starts its return from rest at 1.
    for (const Case& c : {Case{0.1f, 0.05f}, Case{0.3f, 0.2f}, Case{0.5f, 0.05f}}) {
        EasedValue value;
        value.Configure(a, 1.0f);
        value.Step(1.0f, c.rise);
        value.Step(0.0f, c.settle);
        EXPECT_GT(value.GetValue(), 0.0f);
        // One step much longer than the way back needs. It has to stop at exactly 0 with no rate
        // left, and not swing below.
        value.Step(0.0f, 2.0f);
        EXPECT_EQ(value.GetValue(), 0.0f);
        EXPECT_EQ(value.GetRate(), 0.0f);
    }
    EasedValue negative;
    negative.Configure(a, 1.0f);
    // After a target below zero, a hundredth of a second towards 0 is enough to be exactly there,
    // so no negative value lingers.
    negative.Step(-1.0f, 0.2f);
    negative.Step(0.0f, 0.01f);
    EXPECT_EQ(negative.GetValue(), 0.0f);
}

TEST(StageOrbit, SideMarginsShrinkOnWideScreens) {
    Stage narrow(800, 600);
    Stage wide(1600, 900);
    const StageOrbit orbit43(*narrow.camera, nullptr, nullptr);
    const StageOrbit orbit169(*wide.camera, nullptr, nullptr);
    const float margin43 = orbit43.GetYawMax() - orbit43.GetBaseHalfHorizontal();
    const float margin169 = orbit169.GetYawMax() - orbit169.GetBaseHalfHorizontal();
    // At 4 to 3 the view may turn until its edge is 10 degrees past the designed one.
    EXPECT_NEAR(margin43, 10.0f * kDegrees, 1e-3f);
    const float h43 = wide.camera->ScaleFieldOfView(60.0f * kDegrees, 1.3333f);
    const float h169 = wide.camera->ScaleFieldOfView(60.0f * kDegrees, 16.0f / 9.0f);
    // The wider view already shows more on both sides, so each side's margin gives up half of the
    // extra angle.
    EXPECT_NEAR(margin43 - margin169, (h169 - h43) * 0.5f, 1e-3f);
    // Half of the 60-degree view plus 10 degrees upwards, and plus 5 degrees downwards.
    EXPECT_NEAR(orbit43.GetPitchMax(), 40.0f * kDegrees, 1e-3f);
    EXPECT_NEAR(orbit43.GetPitchMin(), -35.0f * kDegrees, 1e-3f);
}

TEST(StageOrbit, LookAlongWrapsThenClampsToTheFrustumLimits) {
    Stage stage;
    const StageOrbit orbit(*stage.camera, nullptr, nullptr);
    const float fov = 60.0f * kDegrees;
    // Straight back is beyond pi from the reference: wrapped, then clamped at a side.
    const OrbitPose back = orbit.LookAlong(fov, {0.0f, 0.0f, 1.0f});
    // Half the horizontal field, worked out from the vertical one. The limits hold for the edge of
    // the view, so its centre may go no further than the limit minus this angle.
    const float hh = std::atan(std::tan(fov * 0.5f) * stage.camera->GetAspect());
    // Straight back is equally far either way and rounding decides the side, so both ends are
    // accepted.
    EXPECT_TRUE(std::fabs(back.yaw - (orbit.GetYawMax() - hh)) < 1e-4f ||
                std::fabs(back.yaw - (orbit.GetYawMin() + hh)) < 1e-4f);
    // A narrow view may turn further than the wide one.
    const OrbitPose narrow = orbit.LookAlong(10.0f * kDegrees, {-1.0f, 0.0f, 0.0f});
    const OrbitPose wide = orbit.LookAlong(fov, {-1.0f, 0.0f, 0.0f});
    // Both views are stopped by the same limit, but the 10-degree one has a smaller half field to
    // subtract from it.
    EXPECT_GT(std::fabs(narrow.yaw), std::fabs(wide.yaw));
    // The designed direction comes back unchanged.
    const OrbitPose home = orbit.LookAlong(fov, stage.camera->GetDirection());
    // Yaw and pitch are measured from the designed direction, so that direction is zero for both
    // and its position is the camera's own eye.
    EXPECT_NEAR(home.yaw, 0.0f, 1e-4f);
    EXPECT_NEAR(home.pitch, 0.0f, 1e-4f);
    ExpectVector(home.position, stage.camera->GetEye(), 1e-4f);
}

TEST(StageOrbit, CursorAtTheLeftEdgeTurnsLeftUpToTheLimitSlowingDown) {
    Stage stage;
    StageOrbit orbit(*stage.camera, nullptr, nullptr);
    const float dt = 1.0f / 30.0f;
    float previousStep = 0.0f;
    float slowest = 1.0f;
    float indicator = 0.0f;
    for (int frame = 0; frame < 300; ++frame) {
        const float before = orbit.GetYaw();
        // The cursor rests at the left edge for 300 frames, ten seconds, which is ample to reach
        // the limit. Turning left increases the yaw.
        orbit.UpdateCursor(1.0f, 300.0f, true, false);
        orbit.Rotate(dt, false);
        const float step = orbit.GetYaw() - before;
        EXPECT_GE(step, 0.0f);
        // The first second is left out because the turn may still be gathering speed. After it, a
        // ratio below 1 between neighbouring steps shows the slowing down.
        if (frame > 30 && step > 0.0f) {
            // The lower bound keeps a previous step of zero from being divided by.
            slowest = std::min(slowest, step / std::max(previousStep, 1e-9f));
        }
        previousStep = step;
        indicator = std::max(indicator, orbit.GetIndicatorLeft());
    }
    const float hh = orbit.GetBaseHalfHorizontal();
    // The centre stops half a field short of the limit, so that the edge of the view reaches it.
    EXPECT_NEAR(orbit.GetYaw(), orbit.GetYawMax() - hh, 1e-3f);
    EXPECT_LT(slowest, 1.0f);
    // Full while turning, faded out at the limit.
    EXPECT_EQ(indicator, 1.0f);
    EXPECT_EQ(orbit.GetIndicatorLeft(), 0.0f);
    const float end = orbit.GetYaw();
    // The limit has to hold exactly, since even a tiny gain per frame would creep past it.
    orbit.Rotate(dt, false);
    EXPECT_EQ(orbit.GetYaw(), end);
}

TEST(StageOrbit, NoSpinInsideTheDeadZonesOrWhileTheCursorMoves) {
    Stage stage;
    StageOrbit orbit(*stage.camera, nullptr, nullptr);
    const float dt = 1.0f / 30.0f;
    for (int frame = 0; frame < 10; ++frame) {
        // The middle of the screen, away from the edges that turn the view.
        orbit.UpdateCursor(400.0f, 300.0f, true, false);
        EXPECT_FALSE(orbit.Rotate(dt, false));
    }
    // Sweeping along the left edge faster than half a screen a second.
    for (int frame = 0; frame < 10; ++frame) {
        // 50 pixels a frame at 30 frames a second is 1500 pixels a second. The cursor is on the
        // edge throughout, so only its speed can be what holds the turn back.
        orbit.UpdateCursor(1.0f, 50.0f + 50.0f * static_cast<float>(frame), true, false);
        EXPECT_FALSE(orbit.Rotate(dt, false)) << frame;
    }
    // A back buffer of zero size spins nothing.
    stage.screen.width = 0;
    for (int frame = 0; frame < 10; ++frame) {
        orbit.UpdateCursor(1.0f, 300.0f, true, false);
        EXPECT_FALSE(orbit.Rotate(dt, false));
    }
}

TEST(StageOrbit, RotationDelayZeroSpinsInTheFirstWantedFrame) {
    Stage stage;
    StageOrbit orbit(*stage.camera, nullptr, nullptr);
    orbit.UpdateCursor(1.0f, 300.0f, true, false);
    // Reported again at the same place, so that the cursor counts as resting and not as moving
    // when Rotate looks at it.
    orbit.UpdateCursor(1.0f, 300.0f, true, false);
    EXPECT_TRUE(orbit.Rotate(1.0f / 30.0f, false));
    EXPECT_GT(orbit.GetYaw(), 0.0f);
}

TEST(DistanceZoom, FieldOfViewFollowsTheExitDistance) {
    const float wide = 60.0f * kDegrees;
    DistanceZoom none(wide);
    // Before any settings are applied the zoom does nothing and gives the wide view.
    EXPECT_EQ(none.FieldOfViewAt({0, 0, 0}, {0, 0, -1}), wide);
    DistanceZoom zoom(wide);
    Desc toggle;
    // Sizes are full extents, so 40 puts the surface 20 away from the pivot.
    toggle.Float("Length", 40.0f).Float("Width", 40.0f).Float("Height", 40.0f);
    zoom.ApplySettings(*toggle, {0, 0, 0}, {0, 0, -1}, nullptr);
    // From the centre the exit lies 20 along any axis.
    EXPECT_NEAR(zoom.FieldOfViewAt({0, 0, 0}, {0, 0, -1}), zoom.GetZoomAtMax(), 1e-6f);
    // The exits here are 0.5 and 1 away. The wide view holds up to a distance of 1, so both give
    // it in full.
    EXPECT_NEAR(zoom.FieldOfViewAt({0, 0, -19.5f}, {0, 0, -1}), wide, 1e-6f);
    EXPECT_NEAR(zoom.FieldOfViewAt({0, 0, -19.0f}, {0, 0, -1}), wide, 1e-6f);
    // The exit is 30 away, past the far anchor, and the angle stays at its narrowest.
    EXPECT_NEAR(zoom.FieldOfViewAt({0, 0, 10.0f}, {0, 0, -1}), zoom.GetZoomAtMax(), 1e-6f);
    // From outside, the widest view.
    EXPECT_EQ(zoom.FieldOfViewAt({0, 0, 30.0f}, {0, 0, -1}), wide);
    // Between, the log blend lies between the anchors.
    const float mid = zoom.FieldOfViewAt({0, 0, -15.0f}, {0, 0, -1});
    // The exit is 5 away, between the anchors at 1 and 10. The blend weight is log 5 / log 10 =
    // 0.7, so the angle is about 60 / 5 * 0.3 + 5 * 10 / 5 * 0.7 = 10.6 degrees, under the 12
    // checked here.
    EXPECT_LT(mid, wide * 0.2f);
    EXPECT_GT(mid, zoom.GetZoomAtMax());
    // With bounds the focus is the exit point itself; without them it is a fixed 15 ahead.
    ExpectVector(zoom.FocusTarget({0, 0, 0}, {0, 0, -1}), {0, 0, -20.0f}, 1e-2f);
    ExpectVector(none.FocusTarget({0, 0, 0}, {0, 0, -1}), {0, 0, -15.0f});
}

TEST(DistanceZoom, GroundBeforeExitAndBadSizes) {
    DistanceZoom zoom(1.0f);
    Desc toggle;
    toggle.Float("Length", 40.0f)
        .Float("Width", -3.0f)
        .Float("Height", 40.0f)
        .Bool("UseGroundPlane", true)
        .Float("MinimumDistanceForZoom", 5.0f)
        .Float("MaximumDistanceForZoom", 2.0f);
    // The minimum distance of 5 lies above the maximum of 2, so the pair is refused and the
    // defaults of 1 and 10 stay.
    zoom.ApplySettings(*toggle, {0, 0, 0}, {0, 0, -1}, nullptr);
    // Width -3 counts as 1: a sideways ray leaves at 0.5, inside the kept minimum of 1.
    EXPECT_EQ(zoom.FieldOfViewAt({0, 1, 0}, {1, 0, 0}), 1.0f);
    // Looking down at 45 degrees from height 4 meets the ground after 4 sqrt 2.
    Vector3 down(0.0f, -1.0f, -1.0f);
    down.Normalize();
    // The bounds would be left only after more than 20, so the ground is met first and its
    // distance of about 5.66 counts.
    const float t = 4.0f * std::sqrt(2.0f);
    // The weight is 0 at distance 1 and 1 at distance 10, on a log scale; here it is about 0.75.
    // Both anchor angles shrink in proportion to the distance before they are mixed, which gives
    // about 0.16.
    const float g = std::log(t / 1.0f) / std::log(10.0f);
    EXPECT_NEAR(zoom.FieldOfViewAt({0, 4, 0}, down),
                1.0f * 1.0f / t * (1 - g) + zoom.GetZoomAtMax() * 10.0f / t * g, 1e-4f);
}

TEST(DistanceZoom, BoundsStayOnThePivotLookingStraightDownAndAnglesStayViews) {
    // A stage camera made looking straight down still has its exhibit about the pivot.
    for (const Vector3& direction : {Vector3(0, -1, 0), Vector3(0, 1, 0)}) {
        // A vertical direction has no heading to turn the bounds by. They must still be centred on
        // the pivot at x = 10 and not fall back to the origin.
        CameraBoundsEllipsoid bounds;
        bounds.Set({10, 0, 0}, direction, 2.0f, 2.0f, 2.0f, false);
        float t = 0.0f;
        ASSERT_TRUE(bounds.Hit({10, 0, 0}, {11, 0, 0}, t)) << direction.y;
        // A full size of 2 puts the surface 1 away from the centre, just at the second point.
        EXPECT_NEAR(t, 1.0f, 1e-5f);
        EXPECT_FALSE(bounds.Hit({0, 0, 0}, {1, 0, 0}, t)) << "the origin is outside";
    }
    const float wide = 60.0f * kDegrees;
    // Negative, zero, half a turn and not a number: none of them is a usable view angle.
    for (float bad : {-30.0f, 0.0f, 180.0f, std::numeric_limits<float>::quiet_NaN()}) {
        DistanceZoom zoom(wide);
        Desc toggle;
        toggle.Float("ZoomAtMinimumDistance", bad).Float("ZoomAtMaximumDistance", bad);
        StageSettingLog log;
        zoom.ApplySettings(*toggle, {0, 0, 0}, {0, 0, -1}, &log);
        // The near angle falls back to the wide view and the far one to 5 degrees, which is
        // 0.0872665 radians.
        EXPECT_EQ(zoom.GetZoomAtMin(), wide) << bad;
        EXPECT_EQ(zoom.GetZoomAtMax(), 0.0872665f) << bad;
        EXPECT_TRUE(log.WasReported(StageSettingLog::kZoomAngles)) << bad;
    }
}

TEST(ManualZoom, WheelPowerLawWithinBounds) {
    Stage stage;
    Desc wheel;
    ManualZoomControl none(*stage.camera, nullptr, nullptr);
    // Without a "ManualZoom" entry the request is dropped at once and not kept for a later update.
    none.Request(1.0f);
    EXPECT_FALSE(none.IsPending());
    Desc desc;
    // An empty entry is enough to switch the wheel on, with default values.
    desc.Map("ManualZoom", wheel);
    ManualZoomControl zoom(*stage.camera, desc.Get(), nullptr);
    const float wide = stage.camera->GetFieldOfView();
    zoom.Request(1.0f);
    EXPECT_TRUE(zoom.Update(1.0f / 30.0f));
    // A wheel step of 1 halves the angle per second, so one frame leaves about 97.7 percent of it.
    EXPECT_NEAR(stage.camera->GetFieldOfView(), wide * std::pow(2.0f, -1.0f / 30.0f), 1e-6f);
    const float narrowed = stage.camera->GetFieldOfView();
    zoom.Request(-1.0f);
    EXPECT_TRUE(zoom.Update(1.0f / 30.0f));
    // Widening is twice as strong, a factor of 4 per second or about 1.047 a frame. That more than
    // undoes the step before, 0.977 * 1.047 = 1.023, so the wide view caps it.
    EXPECT_NEAR(stage.camera->GetFieldOfView(),
                std::min(wide, narrowed * std::pow(4.0f, 1.0f / 30.0f)), 1e-6f);
    zoom.Request(-1.0f);
    zoom.Update(1.0f / 30.0f);
    EXPECT_EQ(stage.camera->GetFieldOfView(), wide);
    zoom.Request(-1.0f);
    // Already at the widest, so the update reports that nothing changed.
    EXPECT_FALSE(zoom.Update(1.0f / 30.0f));
    // A narrowest view that is no view keeps the default 5 degrees as the wheel's floor.
    for (float bad : {-5.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Desc badWheel;
        badWheel.Float("ZoomAtMaximumDistance", bad);
        Desc badDesc;
        badDesc.Map("ManualZoom", badWheel);
        StageSettingLog log;
        ManualZoomControl floor(*stage.camera, badDesc.Get(), &log);
        // Far more zooming than the range allows, so the result can only be the floor.
        for (int i = 0; i < 200; ++i) {
            floor.Request(10.0f);
            floor.Update(1.0f);
        }
        EXPECT_NEAR(stage.camera->GetFieldOfView(), 0.0872665f, 1e-6f) << bad;
        EXPECT_TRUE(log.WasReported(StageSettingLog::kZoomAngles)) << bad;
        // The stage is shared by both passes, so the next one has to start from the wide view
        // again.
        stage.camera->SetFieldOfView(wide);
    }
}

TEST(CameraMoveTransition, EndsExactlyOnTarget) {
    Stage stage;
    StageOrbit orbit(*stage.camera, nullptr, nullptr);
    CameraMoveTransition move(*stage.camera, orbit);
    const OrbitPose target = orbit.LookAlongOffset(0.5f, 0.1f, 0.2f);
    move.Start(target.position, target.direction, 0.5f, target.pitch, target.yaw, 0.5f);
    // 15 frames of 1/30 s make up the half second. The move still runs before the last of them and
    // has to be over after it.
    for (int frame = 0; frame < 15; ++frame) {
        EXPECT_TRUE(move.IsRunning());
        move.Update(1.0f / 30.0f);
    }
    EXPECT_FALSE(move.IsRunning());
    ExpectVector(stage.camera->GetEye(), target.position, 1e-5f);
    // Compared exactly: the last update has to set the target itself, since a blend at the end
    // could be off by rounding. Pitch and yaw go to the orbit as well, so that later turning
    // carries on from here.
    EXPECT_EQ(stage.camera->GetFieldOfView(), 0.5f);
    EXPECT_EQ(orbit.GetPitch(), target.pitch);
    EXPECT_EQ(orbit.GetYaw(), target.yaw);
}

TEST(PreRoll, BlendWeightAndOneFinalMessage) {
    // The weight is the stage camera's share, so half way through the time three quarters of the
    // flight is already done.
    EXPECT_FLOAT_EQ(PreRollSequence::Weight(0.5f), 0.75f);
    Stage stage;
    auto other = std::make_unique<GameCamera>(&stage.screen);
    other->LookAt({10.0f, 10.0f, 10.0f}, {0, 0, 0}, {0, 1, 0}, true);
    other->SetFieldOfView(1.0f);
    // The camera set takes over the camera; the flight finds it by its name.
    stage.set.AddCamera("Overview", std::move(other));
    Desc desc;
    desc.Token("PreRollCamera", "Overview").Float("PreRollTime", 1.0f);
    const Vector3 home = stage.camera->GetEye();
    PreRollSequence roll(&stage.messages, *stage.camera, &stage.set, desc.Get());
    roll.TakeOrApply();
    EXPECT_TRUE(roll.IsRunning());
    roll.Update(0.5f);
    ExpectVector(stage.camera->GetEye(), home * 0.75f + Vector3(10, 10, 10) * 0.25f, 1e-4f);
    // The inventory stays locked during the flight, and its release is sent once, with the last
    // frame.
    EXPECT_EQ(stage.sent.Count("AllowInventoryUsageAfterPreRoll"), 0);
    roll.Update(0.5f);
    EXPECT_FALSE(roll.IsRunning());
    EXPECT_EQ(stage.sent.Count("AllowInventoryUsageAfterPreRoll"), 1);
    ExpectVector(stage.camera->GetEye(), home, 1e-5f);
    // The flight is used up, so asking again must not start it a second time.
    roll.TakeOrApply();
    EXPECT_FALSE(roll.IsRunning());
}

TEST(PreRoll, MissingCameraDropsTheFlight) {
    Stage stage;
    stage.description.Token("PreRollCamera", "Nowhere");
    StageViewCameraController& controller = stage.Make();
    const Vector3 home = stage.camera->GetEye();
    controller.Activate();
    EXPECT_FALSE(controller.IsBusy());
    // The release is sent even though no flight takes place, or the inventory would stay locked.
    EXPECT_EQ(stage.sent.Count("AllowInventoryUsageAfterPreRoll"), 1);
    ExpectVector(stage.camera->GetEye(), home);
}

TEST(StageViewController, StatesAndMessages) {
    Stage stage;
    // Clicks need the first entry and the wheel the second; without them both do nothing.
    stage.description.Map("ZoomToggle", ZoomToggle()).Map("ManualZoom", Desc());
    StageViewCameraController& controller = stage.Make();
    controller.Activate();
    EXPECT_EQ(stage.sent.Count("AllowInventoryUsageAfterPreRoll"), 1);
    // The argument is zero throughout and the moves still progress, because the frame time is read
    // from the stage's clock.
    controller.Update(0.0f);
    // After activation the indicator is sent even though it stays at 0.
    EXPECT_EQ(stage.sent.Count("updateRotationIndicator"), 1);
    controller.Update(0.0f);
    EXPECT_EQ(stage.sent.Count("updateRotationIndicator"), 1);

    // Picking an object up while free zooms nothing out.
    KRIntrusivePointer<KRMessage> picked(new KRMessage(MsgType::ObjectPickedUp));
    controller.OnMessage(picked.Get());
    EXPECT_EQ(stage.sent.Count("CameraZoomedOut"), 0);

    controller.ToggleZoomAt(400, 300);
    EXPECT_EQ(controller.GetState(), StageViewCameraController::kZoomedIn);
    EXPECT_EQ(stage.sent.Count("CameraZoomedIn"), 1);
    // A second click while the move runs is ignored.
    controller.ToggleZoomAt(400, 300);
    EXPECT_EQ(controller.GetState(), StageViewCameraController::kZoomedIn);
    // Enough frames for the move to finish, as clicks are ignored until then.
    for (int frame = 0; frame < 20; ++frame) {
        controller.Update(0.0f);
    }
    EXPECT_LT(stage.camera->GetFieldOfView(), 60.0f * kDegrees);
    // Picking up while zoomed in zooms out.
    controller.OnMessage(picked.Get());
    EXPECT_EQ(controller.GetState(), StageViewCameraController::kFree);
    // Sent at the moment the way back starts; the camera itself is still moving and needs the
    // frames that follow.
    EXPECT_EQ(stage.sent.Count("CameraZoomedOut"), 1);
    for (int frame = 0; frame < 20; ++frame) {
        controller.Update(0.0f);
    }
    EXPECT_NEAR(stage.camera->GetFieldOfView(), 60.0f * kDegrees, 1e-5f);

    // The wheel enters state 2; a click there zooms out.
    controller.Zoom(1.0f);
    // Wheel zoom is a state of its own, apart from the click zoom, but it is left through the same
    // click and sends the same message.
    EXPECT_EQ(controller.GetState(), StageViewCameraController::kWheelZoom);
    controller.Update(0.0f);
    controller.ToggleZoomAt(400, 300);
    EXPECT_EQ(controller.GetState(), StageViewCameraController::kFree);
    EXPECT_EQ(stage.sent.Count("CameraZoomedOut"), 2);

    // A reset from state 0 sends nothing.
    KRIntrusivePointer<KRMessage> reset(new KRMessage(MsgType::ResetStageViewCamera));
    controller.OnMessage(reset.Get());
    EXPECT_EQ(stage.sent.Count("CameraZoomedOut"), 2);
}

TEST(StageViewController, IgnoresWhatItCannotDo) {
    Stage stage;
    StageViewCameraController& controller = stage.Make();
    controller.Activate();
    // No "ZoomToggle": no click zoom; no "ManualZoom": the wheel does nothing.
    controller.ToggleZoomAt(400, 300);
    controller.Zoom(1.0f);
    EXPECT_EQ(controller.GetState(), StageViewCameraController::kFree);
    EXPECT_FALSE(controller.IsAutoTrackingAllowed());
    // Messages to a camera that is not current are dropped.
    auto other = std::make_unique<GameCamera>(&stage.screen);
    stage.set.AddCamera("Other", std::move(other));
    // Done before the second controller is made, so its own camera is not the current one during
    // the checks that follow.
    stage.set.SwitchTo("Other", true);
    stage.description.Map("ZoomToggle", ZoomToggle());
    StageViewCameraController& zooming = stage.Make();
    zooming.ToggleZoomAt(400, 300);
    // A direct call still works on a camera that is not current. Only messages are held back, as
    // the unchanged state after the reset shows.
    ASSERT_EQ(zooming.GetState(), StageViewCameraController::kZoomedIn);
    KRIntrusivePointer<KRMessage> reset(new KRMessage(MsgType::ResetStageViewCamera));
    zooming.OnMessage(reset.Get());
    EXPECT_EQ(zooming.GetState(), StageViewCameraController::kZoomedIn);
}

TEST(StageViewController, IndicatorRisesQuicklyAndFallsSlowly) {
    Stage stage;
    StageViewCameraController& controller = stage.Make();
    controller.Activate();
    stage.clock.dt = 0.05f;
    // Five frames of 0.05 s, so the indicator rises from 0 to 1 within a quarter of a second.
    for (int frame = 0; frame < 5; ++frame) {
        controller.UpdateCursor(1, 300, true);
        controller.Update(0.0f);
    }
    EXPECT_NEAR(controller.GetIndicatorLeft(), 1.0f, 1e-5f);
    // Ten frames make half a second and take off 0.5, a fall of 1 per second and at most a quarter
    // of the rising speed.
    for (int frame = 0; frame < 10; ++frame) {
        controller.UpdateCursor(400, 300, true);
        controller.Update(0.0f);
    }
    EXPECT_NEAR(controller.GetIndicatorLeft(), 0.5f, 1e-4f);
}

TEST(StageViewController, GroundLimitAndViewOfPoint) {
    Stage stage;
    stage.description.Map("ZoomToggle", ZoomToggle());
    StageViewCameraController& controller = stage.Make();
    EXPECT_GT(controller.GetGroundLimitFieldOfView(), 0.0f);
    EXPECT_LT(controller.GetGroundLimitHeight(), 0.0f);
    // A point straight above the pivot keeps the designed heading.
    const CameraPose* pose = controller.ComputeViewOfPoint({0.0f, 5.0f, 0.0f}, nullptr);
    ASSERT_NE(pose, nullptr);
    // Over the pivot the horizontal offset has no length. Dividing by it would give values that
    // are not finite, which these checks would catch.
    EXPECT_TRUE(std::isfinite(pose->GetPosition().x));
    EXPECT_TRUE(std::isfinite(pose->GetDirection().y));
    EXPECT_NEAR(pose->GetFieldOfView(), 60.0f * kDegrees, 1e-5f);
}
