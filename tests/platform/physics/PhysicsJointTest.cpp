/*
 * Checks joints between rigid bodies: hinge limits, friction and motors, what happens when a
 * jointed body leaves the world, and the cloning of whole systems. Helpers build the bodies and a
 * hinge description, but adding them to a world is left to each test. A joint is described by
 * pivots in the space of each body, created from that description and then added, after which the
 * world is stepped and angles or positions are compared with the geometry.
 */
#include "platform/physics/Body.h"
#include "platform/physics/Constraint.h"
#include "platform/physics/PhysReports.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace amv::physics;

namespace {

constexpr float kJointStep = 1.0f / 30.0f;

// A bar of length 2 along x, centred at x = 1, so its left end is at the origin.
PhysRef<Body> Ball(float mass, const Vec3& at) {
    // No motion type is set, and the default gives a body that falls under gravity.
    BodyDesc desc;
    desc.shape = Shape::MakeSphere(0.2f);
    desc.mass = mass;
    desc.transform = TranslationOf(at);
    return Body::Create(desc);
}

PhysRef<Body> Bar(float mass = 5.0f, const Vec3& at = {1, 0, 0}) {
    BodyDesc desc;
    desc.shape = Shape::MakeBox({1.0f, 0.1f, 0.1f});
    desc.mass = mass;
    desc.transform = TranslationOf(at);
    return Body::Create(desc);
}

// With no second body the joint ties the bar to the world. The pivot is in the bar's own space: x
// = -1 is its left end, which lies at the origin for a bar centred at x = 1. Turning about z, the
// free end sinks as the angle goes negative.
JointDesc HingeToWorld(PhysRef<Body> bar) {
    JointDesc joint;
    joint.kind = JointKind::Hinge;
    joint.first = std::move(bar);
    joint.pivotFirst = {-1, 0, 0};
    joint.axisFirst = {0, 0, 1};
    return joint;
}

void StepJoints(World& world, int steps) {
    for (int i = 0; i < steps; ++i) {
        ASSERT_TRUE(world.Step(kJointStep));
    }
}

} // namespace

// A lower limit above the upper one, as in 1 and -1, switches the limits off. The free bar must
// swing below -1.2, while the limited one may pass its stop at -0.3 by no more than 0.02.
TEST(PhysicsJointTest, HingeLimitsHoldUnderLoad) {
    struct Case {
        const char* name;
        float lower;
        float upper;
        float minAngle;
    };
    // Gravity pulls the free end down: without limits it hangs, with them it stops at -0.3.
    const Case cases[] = {{"free", 1.0f, -1.0f, -1.2f}, {"limited", -0.3f, 0.3f, -0.32f}};
    for (const Case& c : cases) {
        World world;
        PhysRef<Body> bar = Bar();
        world.AddBody(*bar);
        JointDesc desc = HingeToWorld(bar);
        desc.lowerLimit = c.lower;
        desc.upperLimit = c.upper;
        PhysRef<Constraint> hinge = Constraint::Create(desc);
        ASSERT_TRUE(hinge);
        ASSERT_TRUE(world.AddConstraint(*hinge));
        // A weight on the free end as well.
        PhysRef<Body> weight = Ball(20.0f, {2, 0.35f, 0});
        world.AddBody(*weight);
        // The weight lands on the bar first; then the bar rests under it.
        StepJoints(world, 60);
        float lowest = 0.0f;
        for (int i = 0; i < 30; ++i) {
            ASSERT_TRUE(world.Step(kJointStep));
            // The lowest angle over a whole second is kept, so a bar that bounces through its
            // limit and returns is caught as well.
            lowest = std::min(lowest, hinge->GetHingeAngle());
        }
        if (c.lower <= c.upper) {
            EXPECT_GE(lowest, c.minAngle) << c.name;
        } else {
            EXPECT_LT(lowest, c.minAngle) << c.name;
        }
        // The pivot stays put.
        const Vec3 centre = bar->GetPosition();
        // The bar's centre is 1 from the hinge at any angle, so this distance shows whether the
        // pivot held.
        EXPECT_NEAR(centre.Length(), 1.0f, 0.05f) << c.name;
    }
}

TEST(PhysicsJointTest, FrictionHoldsAndMotorsDrive) {
    World world;
    PhysRef<Body> held = Bar();
    world.AddBody(*held);
    JointDesc desc = HingeToWorld(held);
    // Friction alone has to carry the bar's weight here; no limits are set.
    desc.friction = 100.0f;
    PhysRef<Constraint> stiff = Constraint::Create(desc);
    world.AddConstraint(*stiff);
    StepJoints(world, 30);
    EXPECT_GT(stiff->GetHingeAngle(), -0.05f);

    // Without gravity the motor is the only thing turning the bar, so its speed can be compared
    // directly with the target.
    WorldDesc weightless;
    weightless.gravity = {0, 0, 0};
    World space(weightless);
    PhysRef<Body> spun = Bar();
    space.AddBody(*spun);
    PhysRef<Constraint> driven = Constraint::Create(HingeToWorld(spun));
    space.AddConstraint(*driven);
    ASSERT_TRUE(driven->SetMotor(true, 2.0f, 50.0f));
    StepJoints(space, 10);
    EXPECT_NEAR(spun->GetAngularVelocity().z, 2.0f, 0.05f);
    // Ten steps at speed 2 turn it by at most 0.67, so 0.3 leaves room for the motor to run up.
    EXPECT_GT(driven->GetHingeAngle(), 0.3f);
}

TEST(PhysicsJointTest, JointsFollowTheirBodiesInAndOut) {
    World world;
    PhysRef<Body> top = Bar(5.0f, {1, 0, 0});
    // A fixed bar serves as the anchor. Its right end and the ball's pivot, 1 above its centre,
    // are both at (2, 0, 0), so the joint starts unstrained.
    top->SetMotionType(MotionType::Fixed);
    PhysRef<Body> hanging = Ball(1.0f, {2, -1, 0});
    world.AddBody(*top);
    world.AddBody(*hanging);
    JointDesc desc;
    desc.first = hanging;
    desc.second = top;
    desc.pivotFirst = {0, 1, 0};
    desc.pivotSecond = {1, 0, 0};
    PhysRef<Constraint> rope = Constraint::Create(desc);
    ASSERT_TRUE(world.AddConstraint(*rope));
    StepJoints(world, 30);
    EXPECT_NEAR(hanging->GetPosition().y, -1.0f, 0.05f);

    // Taken out and put back by a listener during a step: the joint follows.
    class Juggler final : public IStepListener {
    public:
        Juggler(World& world, Body& body) : m_world(world), m_body(body) {}
        void OnPostStep(World&, float) override {
            // The joint is not touched here: it has to let go and take hold again as its body
            // leaves and returns. The test's own reference keeps the body alive in between.
            EXPECT_TRUE(m_world.RemoveBody(m_body));
            EXPECT_TRUE(m_world.AddBody(m_body));
        }

    private:
        World& m_world;
        Body& m_body;
    } juggler(world, *top);
    world.AddStepListener(&juggler);
    StepJoints(world, 5);
    world.RemoveStepListener(&juggler);
    world.RemoveBody(*top);
    StepJoints(world, 15);
    EXPECT_LT(hanging->GetPosition().y, -1.5f); // falls without its anchor
    // A joint whose body has left stays registered with the world, although it no longer holds
    // anything. It goes only when it is removed itself, and a second removal fails.
    EXPECT_EQ(world.GetConstraintCount(), 1);
    ASSERT_TRUE(world.RemoveConstraint(*rope));
    EXPECT_FALSE(world.RemoveConstraint(*rope));
}

TEST(PhysicsJointTest, SystemsCloneWithTheirJoints) {
    PhysRef<PhysicsSystem> system(new PhysicsSystem());
    PhysRef<Body> upper = Bar(2.0f, {1, 0, 0});
    PhysRef<Body> lower = Bar(2.0f, {3, 0, 0});
    system->AddBody(upper);
    system->AddBody(lower);
    // The bars span x from 0 to 2 and from 2 to 4. The knee joins them at x = 2, which is the
    // lower bar's left end and the upper bar's right end.
    JointDesc knee;
    knee.kind = JointKind::Ragdoll;
    knee.first = lower;
    knee.second = upper;
    knee.pivotFirst = {-1, 0, 0};
    knee.pivotSecond = {1, 0, 0};
    knee.coneAngle = 0.4f;
    knee.twistAngle = 0.2f;
    system->AddConstraint(Constraint::Create(knee));
    JointDesc hip = HingeToWorld(upper);
    system->AddConstraint(Constraint::Create(hip));

    PhysRef<PhysicsSystem> copy = system->Clone();
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->GetBodies().size(), 2u);
    ASSERT_EQ(copy->GetConstraints().size(), 2u);
    EXPECT_NE(copy->GetBodies()[0].Get(), upper.Get());
    // The clone's joints must point at the clone's bodies. The knee's first body is the lower bar,
    // added second and so at index 1; the hip's missing second body stays missing.
    EXPECT_EQ(copy->GetConstraints()[0]->GetDesc().first.Get(), copy->GetBodies()[1].Get());
    EXPECT_EQ(copy->GetConstraints()[1]->GetDesc().second.Get(), nullptr);

    World world;
    ASSERT_TRUE(copy->AddToWorld(world));
    StepJoints(world, 45);
    // The knee keeps the two bars' ends together and the hip holds the upper bar.
    const Body& a = *copy->GetBodies()[0];
    const Body& b = *copy->GetBodies()[1];
    EXPECT_NEAR(a.GetPosition().Length(), 1.0f, 0.05f);
    // Centres joined at a shared end are at most 2 apart, when the bars are in line; 0.1 is
    // allowed for stretch.
    EXPECT_LT((a.GetPosition() - b.GetPosition()).Length(), 2.1f);
    ASSERT_TRUE(copy->RemoveFromWorld(world));
    EXPECT_EQ(world.GetBodyCount(), 0);
}

TEST(PhysicsJointTest, RefusalsAreReported) {
    std::vector<ReportId> ids;
    // The handler is given the address of a local vector, so it is cleared at the end of the test,
    // before the vector is gone.
    SetReportHandler([](void* ctx, ReportId id,
                        const char*) { static_cast<std::vector<ReportId>*>(ctx)->push_back(id); },
                     &ids);
    PhysRef<Body> bar = Bar();
    JointDesc none;
    // Three refusals, one report each: no first body, the same body on both sides, and a hinge
    // axis of zero length, which has no direction.
    EXPECT_FALSE(Constraint::Create(none));
    JointDesc self;
    self.first = bar;
    self.second = bar;
    EXPECT_FALSE(Constraint::Create(self));
    JointDesc flat = HingeToWorld(bar);
    flat.axisFirst = {0, 0, 0};
    EXPECT_FALSE(Constraint::Create(flat));
    EXPECT_EQ(ids.size(), 3u);
    for (ReportId id : ids) {
        EXPECT_EQ(id, ReportId::BadJoint);
    }
    ids.clear();
    PhysRef<Constraint> hinge = Constraint::Create(HingeToWorld(bar));
    World world;
    // The joint is accepted although its bar was never added to this world. Adding it a second
    // time is refused as already present.
    EXPECT_TRUE(world.AddConstraint(*hinge));
    EXPECT_FALSE(world.AddConstraint(*hinge));
    // A system whose joint reaches outside it cannot be copied.
    PhysRef<PhysicsSystem> partial(new PhysicsSystem());
    // The hinge goes in without its bar, so a copy would have no body of its own to attach it to.
    partial->AddConstraint(hinge);
    EXPECT_FALSE(partial->Clone());
    EXPECT_EQ(ids, (std::vector<ReportId>{ReportId::AlreadyInWorld, ReportId::BadJoint}));
    SetReportHandler(nullptr, nullptr);
}
