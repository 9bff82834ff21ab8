// The stage camera following a locked-on animal: tracking points, the approach, the dead zone,
// the states it moves through and the animal that goes away while followed.
#include "StageDoubles.h"

#include "PlacedBones.h"

#include "camera/controllers/AutoTracker.h"
#include "camera/controllers/StageOrbit.h"
#include "camera/controllers/StageSettingLog.h"
#include "camera/controllers/StageZoom.h"
#include "core/math/Matrix44.h"
#include "properties/rules/PerceptionInfo.h"
#include "world/Entity.h"
#include "world/EntityComponents.h"

#include <cmath>
#include <limits>
#include <map>

using namespace camera_test;

namespace {

Desc Anchor(const char* bone, float weight, const char* alternate = nullptr) {
    Desc anchor;
    anchor.Token("BoneName", bone).Float("BoneWeight", weight);
    if (alternate != nullptr) {
        anchor.Token("AlternateBoneName", alternate);
    }
    return anchor;
}

Desc Point(const std::vector<Desc>& anchors) {
    Desc point;
    point.List("BoneAnchors", anchors);
    return point;
}

// An animal with bones and, when given, its tracking points.
struct Animal {
    explicit Animal(const std::vector<Desc>& points = {}) : bones(new PlacedBones()) {
        properties->Set(StringToken("BehaviorComponent"),
                        BehaviorComponentValue::MakeHandle(bones.Get()));
        if (!points.empty()) {
            Desc tracking;
            tracking.List("TrackingPoints", points);
            properties.Map("CameraTracking", tracking);
        }
        entity = KRIntrusivePointer<Entity>(new Entity(properties.Get()));
    }
    // The animal stands at p; its head 1 above, its chest 0.5 above.
    void MoveTo(const Vector3& p) {
        entity->SetPosition(p.x, p.y, p.z);
        bones->at["Head"] = p + Vector3(0.0f, 1.0f, 0.0f);
        bones->at["Chest"] = p + Vector3(0.0f, 0.5f, 0.0f);
        bones->at["Pelvis"] = p + Vector3(0.0f, 0.5f, -0.5f);
    }
    EntityHandle Handle() const { return EntityHandle(entity.Get(), nullptr); }

    KRIntrusivePointer<PlacedBones> bones;
    Desc properties;
    KRIntrusivePointer<Entity> entity;
};

std::vector<Desc> HeadAndBody() {
    return {Point({Anchor("Head", 1.0f)}), Point({Anchor("Chest", 0.6f), Anchor("Pelvis", 0.4f)})};
}

KRIntrusivePointer<KRMessage> Request(const Animal& animal, int32_t cycle = 1, int32_t player = 0) {
    Desc request;
    KRPropertyMap::SetEntityHandle(*request, StringToken("Entity"), animal.Handle());
    KRPropertyMap::SetInt(*request, StringToken("CycleDirection"), cycle);
    if (player != 0) {
        KRPropertyMap::SetInt(*request, StringToken("PlayerID"), player);
    }
    return KRIntrusivePointer<KRMessage>(
        new KRPropertyMapMessage(MsgType::StartAutoTracking, request.Get()));
}

KRIntrusivePointer<KRMessage> Signal(int32_t type) {
    return KRIntrusivePointer<KRMessage>(new KRMessage(type));
}

// A stage camera that may zoom, wheel and track, with an animal before it.
struct Tracking {
    explicit Tracking(std::vector<Desc> points = HeadAndBody(), Desc extra = Desc())
        : stage(800, 600, std::move(extra)), animal(points) {
        stage.description.Map("ZoomToggle", ZoomToggle())
            .Map("ManualZoom", Desc())
            .Bool("AutoTracking", true);
        animal.MoveTo({0.0f, 0.0f, 0.0f});
        controller = &stage.Make();
        controller->Activate();
    }
    void Frames(int count) {
        for (int i = 0; i < count; ++i) {
            controller->Update(0.0f);
        }
    }
    void Start(int32_t cycle = 1) {
        KRIntrusivePointer<KRMessage> request = Request(animal, cycle);
        controller->OnMessage(request.Get());
    }
    // Where the followed point shows, the screen's edges at +-0.5.
    void Screen(const Vector3& p, float& sx, float& sy) const {
        const GameCamera& camera = *stage.camera;
        const Vector3 v = p - camera.GetEye();
        const float z = Vector3::Dot(v, camera.GetDirection());
        const float t = std::tan(camera.GetFieldOfView() * 0.5f);
        sx = Vector3::Dot(v, camera.GetRight()) / z * 0.5f / (t * camera.GetAspect());
        sy = Vector3::Dot(v, camera.GetUp()) / z * 0.5f / t;
    }
    // The messages heard, but the tool well's.
    std::vector<std::string> Heard() {
        std::vector<std::string> heard;
        for (std::string& name : stage.sent.Take()) {
            if (name != "updateRotationIndicator" && name != "AllowInventoryUsageAfterPreRoll") {
                heard.push_back(std::move(name));
            }
        }
        return heard;
    }
    using State = StageViewCameraController::State;
    State GetState() const { return controller->GetState(); }

    Stage stage;
    Animal animal;
    StageViewCameraController* controller = nullptr;
};

using Names = std::vector<std::string>;

} // namespace

TEST(TrackingPointSet, WeightsAnchorsAndMissingBones) {
    Animal animal;
    animal.MoveTo({2.0f, 0.0f, 0.0f});
    struct Case {
        const char* name;
        std::vector<Desc> anchors;
        Vector3 expected;
        int32_t dropped;
    };
    const Case cases[] = {
        {"weighted mean",
         {Anchor("Chest", 3.0f), Anchor("Pelvis", 1.0f)},
         {2.0f, 0.5f, -0.125f},
         0},
        // Weights that sum to nothing count equally instead of dividing by zero.
        {"zero weights", {Anchor("Head", 0.0f), Anchor("Chest", 0.0f)}, {2.0f, 0.75f, 0.0f}, 0},
        {"cancelling weights",
         {Anchor("Head", 1.0f), Anchor("Chest", -1.0f)},
         {2.0f, 0.75f, 0.0f},
         0},
        {"alternate bone", {Anchor("Neck", 1.0f, "Head")}, {2.0f, 1.0f, 0.0f}, 0},
        {"third anchor dropped",
         {Anchor("Head", 1.0f), Anchor("Chest", 1.0f), Anchor("Pelvis", 100.0f)},
         {2.0f, 0.75f, 0.0f},
         1},
        // No anchors: the animal's own position.
        {"no anchors", {}, {2.0f, 0.0f, 0.0f}, 0},
        // A bone never found stands at the animal, not at the world's origin.
        {"bone it lacks", {Anchor("Tail", 1.0f)}, {2.0f, 0.0f, 0.0f}, 0},
        {"one bone it lacks", {Anchor("Head", 1.0f), Anchor("Tail", 1.0f)}, {2.0f, 0.5f, 0.0f}, 0},
    };
    for (const Case& c : cases) {
        TrackingPointSet set;
        int32_t dropped = 0;
        ASSERT_TRUE(set.Load(*Point(c.anchors), dropped)) << c.name;
        EXPECT_TRUE(set.IsValid());
        EXPECT_EQ(dropped, c.dropped) << c.name;
        set.UpdateAnchors(*animal.entity);
        Vector3 where;
        animal.entity->GetPosition(where.x, where.y, where.z);
        const Vector3 p = set.Position(where);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << c.name;
        ExpectVector(p, c.expected, 1e-5f);
    }
    // A bone the animal does not have keeps the last position it had.
    TrackingPointSet set;
    int32_t dropped = 0;
    set.Load(*Point({Anchor("Head", 1.0f)}), dropped);
    set.UpdateAnchors(*animal.entity);
    animal.bones->at.erase("Head");
    set.UpdateAnchors(*animal.entity);
    ExpectVector(set.Position({}), {2.0f, 1.0f, 0.0f});
}

// (state, message or input) -> state and messages sent.
TEST(AutoTracking, StatesAndMessages) {
    using S = StageViewCameraController;
    enum Action {
        kStart,
        kStartOtherPlayer,
        kStop,
        kClick,
        kWheel,
        kReset,
        kActivate,
        kPickUp,
        kHalfSecond,
        kRemoveAnimal,
    };
    struct Case {
        const char* name;
        S::State from;
        Action action;
        S::State to;
        Names sent;
    };
    const Case cases[] = {
        {"start", S::kFree, kStart, S::kTrackingStarts, {"AutoTrackingStarted"}},
        {"other player", S::kFree, kStartOtherPlayer, S::kFree, {}},
        {"zoomed in, start", S::kZoomedIn, kStart, S::kTrackingStarts, {"AutoTrackingStarted"}},
        {"tracking after 0.5 s", S::kTrackingStarts, kHalfSecond, S::kTracking, {}},
        {"stop while starting", S::kTrackingStarts, kStop, S::kTrackingStarts, {}},
        {"stop", S::kTracking, kStop, S::kFree, {"AutoTrackingEnded", "CameraZoomedOut"}},
        {"click while starting", S::kTrackingStarts, kClick, S::kTrackingStarts, {}},
        {"click", S::kTracking, kClick, S::kFree, {"AutoTrackingEnded", "CameraZoomedOut"}},
        {"wheel while starting", S::kTrackingStarts, kWheel, S::kTrackingStarts, {}},
        {"wheel", S::kTracking, kWheel, S::kWheelZoom, {"AutoTrackingEnded"}},
        {"reset", S::kTracking, kReset, S::kFree, {"AutoTrackingEnded", "CameraZoomedOut"}},
        {"reset while starting",
         S::kTrackingStarts,
         kReset,
         S::kFree,
         {"AutoTrackingEnded", "CameraZoomedOut"}},
        {"activate", S::kTracking, kActivate, S::kFree, {"AutoTrackingEnded"}},
        {"pick up while tracking", S::kTracking, kPickUp, S::kTracking, {}},
        {"pick up while zoomed in", S::kZoomedIn, kPickUp, S::kFree, {"CameraZoomedOut"}},
        {"animal removed while starting",
         S::kTrackingStarts,
         kRemoveAnimal,
         S::kFree,
         {"AutoTrackingEnded", "CameraZoomedOut"}},
        {"animal removed",
         S::kTracking,
         kRemoveAnimal,
         S::kFree,
         {"AutoTrackingEnded", "CameraZoomedOut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tracking t;
        if (c.from == S::kZoomedIn) {
            t.controller->ToggleZoomAt(400, 300);
            t.Frames(20);
        } else if (c.from == S::kTrackingStarts || c.from == S::kTracking) {
            t.Start();
            if (c.from == S::kTracking) {
                t.stage.clock.dt = 0.1f;
                t.Frames(6);
                t.stage.clock.dt = 1.0f / 30.0f;
            }
        }
        ASSERT_EQ(t.GetState(), c.from);
        t.Heard();
        switch (c.action) {
        case kStart:
            t.Start();
            break;
        case kStartOtherPlayer: {
            KRIntrusivePointer<KRMessage> request = Request(t.animal, 1, 1);
            t.controller->OnMessage(request.Get());
            break;
        }
        case kStop:
            t.controller->OnMessage(Signal(MsgType::StopAutoTracking).Get());
            break;
        case kClick:
            t.controller->ToggleZoomAt(400, 300);
            break;
        case kWheel:
            t.controller->Zoom(1.0f);
            break;
        case kReset:
            t.controller->OnMessage(Signal(MsgType::ResetStageViewCamera).Get());
            break;
        case kActivate:
            t.controller->Activate();
            break;
        case kPickUp:
            t.controller->OnMessage(Signal(MsgType::ObjectPickedUp).Get());
            break;
        case kHalfSecond:
            t.stage.clock.dt = 0.1f;
            t.Frames(6);
            break;
        case kRemoveAnimal:
            t.animal.entity = KRIntrusivePointer<Entity>();
            t.Frames(1);
            break;
        }
        EXPECT_EQ(t.GetState(), c.to);
        EXPECT_EQ(t.Heard(), c.sent);
        // The camera never leaves the numbers behind.
        EXPECT_TRUE(std::isfinite(t.stage.camera->GetDirection().x));
    }
}

TEST(AutoTracking, NothingWithoutTheSettingOrForAnotherCamera) {
    Stage stage;
    Animal animal;
    animal.MoveTo({});
    StageViewCameraController& controller = stage.Make();
    controller.Activate();
    controller.OnMessage(Request(animal).Get());
    EXPECT_EQ(controller.GetState(), StageViewCameraController::kFree);

    Tracking t;
    auto other = std::make_unique<GameCamera>(&t.stage.screen);
    t.stage.set.AddCamera("Other", std::move(other));
    t.stage.set.SwitchTo("Other", true);
    t.Start();
    EXPECT_EQ(t.GetState(), StageViewCameraController::kFree);
    EXPECT_EQ(t.Heard(), Names{});
}

TEST(AutoTracking, ApproachIsStretchedAboveTheMaxSpinRate) {
    // Straight ahead: the base duration.
    Tracking near;
    near.animal.MoveTo({0.0f, 0.0f, -1.0f});
    near.Start();
    EXPECT_FLOAT_EQ(near.controller->GetTracker().GetDuration(), 0.5f);
    // Far to the side with a narrow view: more than 3 views a second.
    Tracking far;
    far.animal.MoveTo({-3.0f, 0.0f, -5.0f});
    far.Start();
    const AutoTracker& tracker = far.controller->GetTracker();
    const float views = std::fabs(tracker.GetTargetYaw()) / (0.5f * tracker.GetTargetFieldOfView());
    ASSERT_GT(views, 3.0f);
    EXPECT_NEAR(tracker.GetDuration(), 0.5f * views / 3.0f, 1e-4f);
    // The approach ends on the plan (its duration follows the plan as the eye moves).
    far.stage.clock.dt = 0.05f;
    far.Frames(static_cast<int>(std::ceil(2.0f * tracker.GetDuration() / 0.05f)));
    EXPECT_NEAR(far.controller->GetOrbit().GetYaw(), tracker.GetTargetYaw(), 1e-4f);
    EXPECT_NEAR(far.stage.camera->GetFieldOfView(), tracker.GetTargetFieldOfView(), 1e-6f);
}

TEST(AutoTracking, TheApproachAllowsForTheEyeSwingingRoundThePivot) {
    // Beyond the pivot, and between it and the eye, where the orbit turns the other way: a
    // plan from the present eye alone ran off to the side, each step's eye asking for more.
    for (const Vector3& where : {Vector3(-3.0f, 0.0f, -5.0f), Vector3(-1.0f, 0.0f, 2.0f)}) {
        SCOPED_TRACE(where.z);
        Tracking t(std::vector<Desc>{Point({Anchor("Head", 1.0f)})});
        t.animal.MoveTo(where);
        t.Start();
        t.stage.clock.dt = 0.05f;
        t.Frames(
            static_cast<int>(std::ceil(2.0f * t.controller->GetTracker().GetDuration() / 0.05f)));
        float sx = 0.0f;
        float sy = 0.0f;
        t.Screen(where + Vector3(0.0f, 1.0f, 0.0f), sx, sy);
        EXPECT_LT(std::fabs(sx), 0.075f);
        EXPECT_LT(std::fabs(sy), 0.075f);
    }
}

TEST(AutoTracking, AnAnimalNoTurnCentresIsKeptInAWiderView) {
    // Beside the pivot, the orbit's limits end the turn short of it: the view widens instead,
    // the head on the outer box, and stays so while the approach and the follow run.
    Tracking t(std::vector<Desc>{Point({Anchor("Head", 1.0f)})});
    t.animal.MoveTo({-2.0f, 0.0f, -1.0f});
    t.Start();
    t.stage.clock.dt = 0.05f;
    float worst = 0.0f;
    for (int frame = 0; frame < 40; ++frame) {
        t.Frames(1);
        if (frame >= 20) {
            float sx = 0.0f;
            float sy = 0.0f;
            t.Screen({-2.0f, 1.0f, -1.0f}, sx, sy);
            worst = std::max({worst, std::fabs(sx), std::fabs(sy)});
        }
    }
    const AutoTracker& tracker = t.controller->GetTracker();
    EXPECT_GT(tracker.GetTargetFieldOfView(), 0.3f);
    EXPECT_LE(tracker.GetTargetFieldOfView(), 60.0f * kDegrees);
    EXPECT_LT(worst, 0.21f);
    EXPECT_GT(worst, 0.19f);
}

TEST(AutoTracking, APointThatIsNowhereHoldsTheViewAndItsReturnIsFollowed) {
    // A bone a broken pose threw away, and an animal moved out of every number.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Vector3& where :
         {Vector3(nan, 0.0f, 0.0f), Vector3(nan, nan, nan), Vector3(inf, 0.0f, -1.0f)}) {
        SCOPED_TRACE(where.x);
        Tracking t(std::vector<Desc>{Point({Anchor("Head", 1.0f)})});
        t.stage.clock.dt = 0.05f;
        const Vector3 eye = t.stage.camera->GetEye();
        t.animal.MoveTo(where);
        t.Start();
        t.Frames(40);
        EXPECT_EQ(t.stage.camera->GetEye(), eye);
        EXPECT_TRUE(std::isfinite(t.stage.camera->GetFieldOfView()));
        t.animal.MoveTo({-3.0f, 0.0f, -5.0f});
        t.Frames(60);
        float sx = 0.0f;
        float sy = 0.0f;
        t.Screen({-3.0f, 1.0f, -5.0f}, sx, sy);
        EXPECT_LT(std::fabs(sx), 0.2f);
        EXPECT_LT(std::fabs(sy), 0.2f);
    }
}

TEST(AutoTracking, DeadZoneHoldsAndTheOuterBoxSnapsBack) {
    // The orbit turns about the origin: an animal beyond it, and one between it and the eye
    // (which the orbit must turn the other way to follow).
    for (const float z : {-10.0f, 3.0f}) {
        SCOPED_TRACE(z);
        Tracking t(std::vector<Desc>{Point({Anchor("Head", 1.0f)})});
        const Vector3 home(0.0f, 0.0f, z);
        t.animal.MoveTo(home);
        t.Start();
        t.stage.clock.dt = 0.1f;
        t.Frames(15);
        float sx = 0.0f;
        float sy = 0.0f;
        t.Screen(t.animal.bones->at["Head"], sx, sy);
        // The catch-up ends with a partial step, so the head rests near the centre, not on it;
        // how near follows the maths library's rounding along the way.
        EXPECT_NEAR(sx, 0.0f, 3e-3f);
        EXPECT_NEAR(sy, 0.0f, 3e-3f);
        ASSERT_FALSE(t.controller->GetTracker().IsCatchingUp());

        // A small step inside the inner box moves nothing.
        const Vector3 eye = t.stage.camera->GetEye();
        const Vector3 direction = t.stage.camera->GetDirection();
        const Vector3 right = t.stage.camera->GetRight();
        const float distance = Vector3Length(t.animal.bones->at["Head"] - eye);
        t.animal.MoveTo(home + right * (0.004f * distance));
        t.Frames(3);
        t.Screen(t.animal.bones->at["Head"], sx, sy);
        ASSERT_GT(sx, 0.0f);
        ASSERT_LT(sx, 0.075f);
        ExpectVector(t.stage.camera->GetEye(), eye);
        ExpectVector(t.stage.camera->GetDirection(), direction);

        // Far to the right: one frame brings it back to about the inner border (less closely
        // where the orbit swings the eye past a near animal).
        t.animal.MoveTo(home + right * (0.04f * distance));
        t.Screen(t.animal.bones->at["Head"], sx, sy);
        ASSERT_GT(sx, 0.2f);
        t.Frames(1);
        t.Screen(t.animal.bones->at["Head"], sx, sy);
        EXPECT_NEAR(sx, 0.075f, z < 0.0f ? 0.01f : 0.05f);
        EXPECT_TRUE(t.controller->GetTracker().IsCatchingUp());
        // Then the correction decays inside the box.
        t.Frames(20);
        t.Screen(t.animal.bones->at["Head"], sx, sy);
        EXPECT_LE(std::fabs(sx), 0.08f);
        EXPECT_NEAR(sy, 0.0f, 0.01f);
    }
}

TEST(AutoTracking, HeightSharedByBothPointsIsNotFollowed) {
    Stage stage;
    const DistanceZoom zoom(stage.camera->GetFieldOfView());
    StageOrbit orbit(*stage.camera, nullptr, nullptr);
    const float zoomInTime = 0.5f;
    AutoTracker tracker(*stage.camera, zoom, orbit, zoomInTime, nullptr, nullptr);
    Animal animal(HeadAndBody());
    animal.MoveTo({});
    bool isNew = false;
    Desc request;
    ASSERT_TRUE(tracker.Start(*request, animal.Handle(), isNew));
    ASSERT_EQ(tracker.GetCurrentPoint(), 0);
    struct Step {
        const char* name;
        float all;  // the animal and every bone rise by this
        float head; // and the head by this besides
        float expected;
    };
    const Step steps[] = {
        {"still", 0.0f, 0.0f, 1.0f},
        // Bobbing as it walks: the view holds its height.
        {"bobbing", 0.1f, 0.0f, 1.0f},
        {"head raised", 0.0f, 0.3f, 1.3f},
        // Lying down lowers the references: the view goes down with it.
        {"lying down", -0.2f, 0.0f, 0.8f},
    };
    for (const Step& step : steps) {
        animal.MoveTo({0.0f, step.all, 0.0f});
        animal.bones->at["Head"].y += step.head;
        tracker.Update(0.0f);
        EXPECT_NEAR(tracker.TargetPoint().y, step.expected, 1e-5f) << step.name;
    }
}

TEST(AutoTracking, CyclingMovesBetweenTwoPointsAndStaysOnOne) {
    Tracking two;
    two.Start();
    EXPECT_EQ(two.controller->GetTracker().GetPointCount(), 2);
    std::vector<int32_t> points;
    for (int i = 0; i < 3; ++i) {
        two.Start(0);
        points.push_back(two.controller->GetTracker().GetCurrentPoint());
    }
    EXPECT_EQ(points, (std::vector<int32_t>{1, 0, 1}));
    // Cycling points announces no new animal.
    EXPECT_EQ(two.Heard(), Names{"AutoTrackingStarted"});

    Tracking one(std::vector<Desc>{Point({Anchor("Head", 1.0f)})});
    one.Start();
    one.Start(0);
    EXPECT_EQ(one.controller->GetTracker().GetCurrentPoint(), 0);
    // Without points the animal's position is followed, and cycling stays there.
    Tracking none(std::vector<Desc>{});
    none.Start();
    none.Start(0);
    EXPECT_EQ(none.controller->GetTracker().GetPointCount(), 0);
    EXPECT_EQ(none.controller->GetTracker().GetCurrentPoint(), 0);
    none.stage.clock.dt = 0.1f;
    none.Frames(10);
    EXPECT_TRUE(std::isfinite(none.stage.camera->GetDirection().x));
}

TEST(AutoTracking, TargetViewCappedAndScaleReportedOnce) {
    Tracking t;
    KRPropertyMap::SetFloat(*t.animal.properties, StringToken("EntityScale"), 100.0f);
    t.Start();
    const float zoomAtMin = t.controller->GetDistanceZoom().GetZoomAtMin();
    EXPECT_FLOAT_EQ(t.controller->GetTracker().GetTargetFieldOfView(), zoomAtMin);

    KRPropertyMap::SetFloat(*t.animal.properties, StringToken("EntityScale"), -2.0f);
    t.Start();
    t.Frames(5);
    EXPECT_GT(t.controller->GetTracker().GetTargetFieldOfView(), 0.0f);
    EXPECT_EQ(t.stage.log.lines,
              Names{"cameras: camera \"Stage\": a tracked animal's \"EntityScale\" is not "
                    "positive; 1 is used"});
}

TEST(StageSettings, BadValuesKeepDefaultsAndAreReportedOncePerCamera) {
    Desc toggle;
    toggle.Float("Length", -1.0f)
        .Float("Width", std::nanf(""))
        .Float("MinimumDistanceForZoom", 0.0f);
    Desc wheel;
    wheel.Float("ZoomInRate", 0.0f).Float("ZoomOutRate", -4.0f);
    Stage stage;
    stage.description.Map("ZoomToggle", toggle)
        .Map("ManualZoom", wheel)
        .Float("AutoTrackingMaxSpinRate", 0.0f);
    stage.Make();
    // In the order the settings are read: the tracker's, the wheel's, then the click zoom's.
    EXPECT_EQ(stage.log.lines,
              (Names{"cameras: camera \"Stage\": \"AutoTrackingMaxSpinRate\" is not positive; 3 "
                     "is used",
                     "cameras: camera \"Stage\": a \"ManualZoom\" rate is not positive; 2 and 4 "
                     "are used",
                     "cameras: camera \"Stage\": the \"ZoomToggle\" distances are no range "
                     "beyond 0; 1 to 10 is used",
                     "cameras: camera \"Stage\": a \"ZoomToggle\" size is not a positive number; "
                     "1 is used"}));
    // The defaults stand in: the wheel narrows by 2^(-dt).
    const float wide = stage.camera->GetFieldOfView();
    stage.controller->Activate();
    stage.controller->Zoom(1.0f);
    stage.controller->Update(0.0f);
    EXPECT_NEAR(stage.camera->GetFieldOfView(), wide * std::pow(2.0f, -1.0f / 30.0f), 1e-6f);

    // Extra tracking points and anchors are reported once, however often the animal is chosen.
    Tracking t(std::vector<Desc>{
        Point({Anchor("Head", 1.0f), Anchor("Chest", 1.0f), Anchor("Pelvis", 1.0f)}),
        Point({Anchor("Chest", 1.0f)}), Point({Anchor("Pelvis", 1.0f)})});
    t.Start();
    t.Start(-1);
    EXPECT_EQ(t.controller->GetTracker().GetPointCount(), 2);
    EXPECT_EQ(t.stage.log.lines.size(), 2u);
}
