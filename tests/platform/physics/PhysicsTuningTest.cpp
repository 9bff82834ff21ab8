#include "platform/physics/Body.h"
#include "platform/physics/Constraint.h"
#include "platform/physics/Shape.h"
#include "platform/physics/SoftKeyframe.h"
#include "platform/physics/World.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kTuneStep = 1.0f / 30.0f;

amv::physics::PhysRef<amv::physics::Body>
TuneBall(const amv::physics::Vec3& at,
         amv::physics::MotionType motion = amv::physics::MotionType::Dynamic) {
    amv::physics::BodyDesc desc;
    desc.shape = amv::physics::Shape::MakeSphere(0.25f);
    desc.motion = motion;
    desc.transform = amv::physics::TranslationOf(at);
    return amv::physics::Body::Create(desc);
}

amv::physics::WorldDesc Weightless() {
    amv::physics::WorldDesc desc;
    desc.gravity = amv::physics::Vec3{};
    return desc;
}

// The gap between a ball joined to a keyframed anchor at the origin and that anchor, after
// the steps; the joint's pivot sits 1 to the ball's left, so the ball starts 1 out of place.
float GapAfter(float strength, int steps) {
    using namespace amv::physics;
    World world(Weightless());
    PhysRef<Body> anchor = TuneBall(Vec3{}, MotionType::Keyframed);
    PhysRef<Body> ball = TuneBall(Vec3{2, 0, 0});
    // A slow pull would otherwise let the ball fall asleep on the way.
    ball->SetDeactivationAllowed(false);
    world.AddBody(*anchor);
    world.AddBody(*ball);
    JointDesc desc;
    desc.first = ball;
    desc.second = anchor;
    desc.pivotFirst = Vec3{-1, 0, 0};
    desc.pivotSecond = Vec3{};
    PhysRef<Constraint> joint = Constraint::Create(desc);
    EXPECT_TRUE(joint->SetStrength(strength));
    world.AddConstraint(*joint);
    for (int i = 0; i < steps; ++i) {
        world.Step(kTuneStep);
    }
    return (ball->GetPosition() - Vec3{1, 0, 0}).Length();
}

} // namespace

TEST(MalleableJointTest, PullsToItsAnchorMoreSoftlyThanARigidJoint) {
    EXPECT_LT(GapAfter(1.0f, 1), GapAfter(0.15f, 1));
    EXPECT_LT(GapAfter(0.15f, 150), 0.05f);
    EXPECT_LT(GapAfter(0.15f, 10), GapAfter(0.15f, 1));
}

TEST(MalleableJointTest, StrengthOutsideTheUnitRangeIsRefused) {
    using namespace amv::physics;
    PhysRef<Body> ball = TuneBall(Vec3{});
    JointDesc desc;
    desc.first = ball;
    PhysRef<Constraint> joint = Constraint::Create(desc);
    for (float bad : {0.0f, -0.5f, 1.5f, NAN}) {
        EXPECT_FALSE(joint->SetStrength(bad)) << bad;
    }
    EXPECT_FLOAT_EQ(joint->GetDesc().strength, 1.0f);
    EXPECT_TRUE(joint->SetStrength(0.15f));
    EXPECT_FALSE(joint->SetFriction(-1.0f));
    EXPECT_TRUE(joint->SetFriction(5.0f));
    joint->SetTimeOfImpact(true);
    // A clone is made with the same softness and priority.
    PhysRef<Constraint> twin = joint->Clone(ball.Get(), nullptr);
    EXPECT_FLOAT_EQ(twin->GetDesc().strength, 0.15f);
    EXPECT_FLOAT_EQ(twin->GetDesc().friction, 5.0f);
    EXPECT_TRUE(twin->GetDesc().timeOfImpact);
}

TEST(SoftKeyframeTest, ReachesItsGoalWithinItsLimits) {
    using namespace amv::physics;
    struct Case {
        const char* what;
        float maxAcceleration;
        float maxDistance;
        Vec3 expectedAfterOneStep;
    };
    // Hard factors: the goal in one step; a capped acceleration: only part of the way; a goal
    // beyond the maximum distance: there at once.
    const Case cases[] = {
        {"reaches", 1000000.0f, 1000000.0f, Vec3{1, 0, 0}},
        {"capped", 3.0f, 1000000.0f, Vec3{3.0f * kTuneStep * kTuneStep, 0, 0}},
        {"too far", 1000000.0f, 0.5f, Vec3{1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World world(Weightless());
        PhysRef<Body> ball = TuneBall(Vec3{});
        world.AddBody(*ball);
        KeyframeGoal goal;
        goal.position = Vec3{1, 0, 0};
        SoftKeyframeLimits limits;
        limits.linearPositionFactor = 1.0f / kTuneStep;
        limits.linearVelocityFactor = 1.0f / kTuneStep;
        limits.maxLinearAcceleration = c.maxAcceleration;
        limits.maxAngularAcceleration = c.maxAcceleration;
        limits.maxDistance = c.maxDistance;
        ASSERT_TRUE(ApplySoftKeyframe(*ball, goal, limits, kTuneStep));
        EXPECT_LE(ball->GetLinearVelocity().Length(), c.maxAcceleration * kTuneStep + 1e-4f);
        world.Step(kTuneStep);
        EXPECT_NEAR(ball->GetPosition().x, c.expectedAfterOneStep.x, 1e-3f);
    }
}

TEST(SoftKeyframeTest, TurnsByItsAngularShareAndRefusesWhatItCannotDrive) {
    using namespace amv::physics;
    World world(Weightless());
    PhysRef<Body> ball = TuneBall(Vec3{});
    world.AddBody(*ball);
    KeyframeGoal goal;
    const float half = 0.25f;
    goal.rotation = Quat{0, std::sin(half), 0, std::cos(half)};
    SoftKeyframeLimits limits;
    limits.angularPositionFactor = 0.5f / kTuneStep;
    limits.angularVelocityFactor = 0.5f / kTuneStep;
    limits.maxLinearAcceleration = 1000000.0f;
    limits.maxAngularAcceleration = 1000000.0f;
    limits.maxDistance = 1000000.0f;
    ASSERT_TRUE(ApplySoftKeyframe(*ball, goal, limits, kTuneStep));
    // The position factor asks for half the 0.5 rad turn in one step; the velocity factor
    // goes half of the way to that.
    EXPECT_NEAR(ball->GetAngularVelocity().y, 0.5f * (0.5f / kTuneStep) * 0.5f, 1e-3f);
    EXPECT_NEAR(ball->GetLinearVelocity().Length(), 0.0f, 1e-6f);

    EXPECT_FALSE(ApplySoftKeyframe(*ball, goal, limits, 0.0f));
    PhysRef<Body> still = TuneBall(Vec3{}, MotionType::Keyframed);
    EXPECT_FALSE(ApplySoftKeyframe(*still, goal, limits, kTuneStep));
}

TEST(BodyTuningTest, NeverDeactivatingBodiesStayAwakeUntilPutToSleep) {
    using namespace amv::physics;
    World world;
    BodyDesc ground;
    ground.shape = Shape::MakeBox(Vec3{5, 0.5f, 5});
    ground.motion = MotionType::Fixed;
    ground.transform = TranslationOf(Vec3{0, -0.5f, 0});
    PhysRef<Body> floor = Body::Create(ground);
    world.AddBody(*floor);
    PhysRef<Body> sleeper = TuneBall(Vec3{-1, 0.25f, 0});
    PhysRef<Body> waker = TuneBall(Vec3{1, 0.25f, 0});
    waker->SetDeactivationAllowed(false);
    world.AddBody(*sleeper);
    world.AddBody(*waker);
    for (int i = 0; i < 150; ++i) {
        world.Step(kTuneStep);
    }
    EXPECT_FALSE(sleeper->IsActive());
    EXPECT_TRUE(waker->IsActive());
    // A sleeping body keeps its bounds between steps, and moving it by hand brings them along.
    const auto hitsAt = [&world](float x) {
        RayHit hit;
        return world.CastRay(RayInput{Vec3{x, 3, 0}, Vec3{x, -3, 0}}, hit) && hit.position.y > 0.1f;
    };
    EXPECT_TRUE(hitsAt(-1));
    sleeper->SetTransform(TranslationOf(Vec3{-3, 0.25f, 0}));
    sleeper->Deactivate();
    world.Step(kTuneStep);
    EXPECT_FALSE(hitsAt(-1));
    EXPECT_TRUE(hitsAt(-3));
    waker->Deactivate();
    EXPECT_FALSE(waker->IsActive());
    waker->Activate();
    for (int i = 0; i < 150; ++i) {
        world.Step(kTuneStep);
    }
    EXPECT_TRUE(waker->IsActive());
    // A clone keeps the setting, and so does a new mass.
    PhysRef<Body> twin = waker->Clone();
    twin->SetMass(3.0f);
    EXPECT_FALSE(twin->IsDeactivationAllowed());
}

TEST(BodyTuningTest, InverseInertiaHoldsThroughMassChangesAndClones) {
    using namespace amv::physics;
    PhysRef<Body> ball = TuneBall(Vec3{});
    const Vec3 own = ball->GetInverseInertia();
    EXPECT_GT(own.x, 0.0f);
    ASSERT_TRUE(ball->SetInverseInertia(Vec3{0.1f, 0.2f, 0.3f}));
    ball->SetMass(4.0f);
    const Vec3 kept = ball->Clone()->GetInverseInertia();
    EXPECT_FLOAT_EQ(kept.y, 0.2f);
    EXPECT_FLOAT_EQ(ball->GetLocalInertia().x, 10.0f);
    ASSERT_TRUE(ball->SetLocalInertia(Vec3{2, 4, 0}));
    EXPECT_FLOAT_EQ(ball->GetInverseInertia().y, 0.25f);
    EXPECT_FLOAT_EQ(ball->GetInverseInertia().z, 0.0f);
    EXPECT_FALSE(ball->SetInverseInertia(Vec3{-1, 0, 0}));
    // Bodies that do not move have none to set.
    PhysRef<Body> still = TuneBall(Vec3{}, MotionType::Keyframed);
    EXPECT_FALSE(still->SetInverseInertia(Vec3{1, 1, 1}));
    EXPECT_FLOAT_EQ(still->GetInverseInertia().x, 0.0f);
    ball->SetContinuous(true);
    EXPECT_TRUE(ball->Clone()->IsContinuous());
    EXPECT_FALSE(ball->SetMaxLinearVelocity(-1.0f));
}

// The air slows what moves through it, at its rate a second, and leaves sleeping bodies asleep:
// a ball at rest on the ground still falls asleep.
TEST(WorldTuningTest, AirResistanceSlowsAwakeBodiesAndLetsThemSleep) {
    using namespace amv::physics;
    World world(Weightless());
    EXPECT_FLOAT_EQ(world.GetAirResistance(), 0.0f);
    PhysRef<Body> ball = TuneBall(Vec3{});
    ball->SetDeactivationAllowed(false);
    world.AddBody(*ball);
    ASSERT_TRUE(world.SetAirResistance(0.6f));
    ball->SetLinearVelocity(Vec3{10, 0, 0});
    for (int i = 0; i < 30; ++i) {
        world.Step(kTuneStep);
    }
    EXPECT_NEAR(ball->GetLinearVelocity().x, 10.0f * std::pow(1.0f - 0.6f * kTuneStep, 30.0f),
                1e-3f);
    for (float bad : {-0.1f, NAN, INFINITY}) {
        EXPECT_FALSE(world.SetAirResistance(bad)) << bad;
    }
    EXPECT_FLOAT_EQ(world.GetAirResistance(), 0.6f);
    // More air than a step can take stops the body, never turns it round.
    ASSERT_TRUE(world.SetAirResistance(100.0f));
    world.Step(kTuneStep);
    EXPECT_FLOAT_EQ(ball->GetLinearVelocity().x, 0.0f);

    World ground;
    ASSERT_TRUE(ground.SetAirResistance(0.6f));
    BodyDesc floorDesc;
    floorDesc.shape = Shape::MakeBox(Vec3{5, 0.5f, 5});
    floorDesc.motion = MotionType::Fixed;
    floorDesc.transform = TranslationOf(Vec3{0, -0.5f, 0});
    PhysRef<Body> floor = Body::Create(floorDesc);
    ground.AddBody(*floor);
    PhysRef<Body> resting = TuneBall(Vec3{0, 0.25f, 0});
    ground.AddBody(*resting);
    for (int i = 0; i < 150; ++i) {
        ground.Step(kTuneStep);
    }
    EXPECT_FALSE(resting->IsActive());
}
