/*
 * Exercises the physics kit through its public calls: shapes, bodies, the collision filter, the
 * world with its queries, listeners and actions, refusal reports and the allocator. Most tests
 * follow one path: a shape goes into a body, the body goes into a world, the world is stepped at a
 * fixed rate, and positions, velocities or hits are compared with values worked out by hand from
 * the geometry. The shared helpers build bodies, lay a ground whose top is at y = 0 and run steps.
 * Reports go through one global handler, so a test that counts them keeps a log object alive while
 * it does so.
 */
#include "platform/physics/Body.h"
#include "platform/physics/CollisionFilter.h"
#include "platform/physics/PhysAlloc.h"
#include "platform/physics/PhysReports.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <vector>

using namespace amv::physics;

namespace {

// Thirty steps make one second, so step counts in the tests read as time: 45 steps are 1.5 s. The
// keyframe test also relies on it: one unit covered in one step is a speed of 30.
constexpr float kStep = 1.0f / 30.0f;

// Collects the kit's reports for one test.
class ReportLog {
public:
    // The handler is registered with this object's address, so the log has to stay where it was
    // built for as long as reports can arrive. The destructor clears the handler; otherwise a
    // report from a later test would write into a dead object.
    ReportLog() { SetReportHandler(&ReportLog::Receive, this); }
    ~ReportLog() { SetReportHandler(nullptr, nullptr); }
    std::vector<ReportId> ids;

private:
    // The handler is a plain function with a context pointer, hence the static method and the cast
    // back. Only the id is stored, in order of arrival, so tests can compare whole sequences and
    // not just totals.
    static void Receive(void* context, ReportId id, const char*) {
        static_cast<ReportLog*>(context)->ids.push_back(id);
    }
};

// Hands back whatever Body::Create gives, which is an empty reference when the description is
// refused. The mass goes into the description for Fixed bodies too, although such a body reports a
// mass of 0 while it is fixed. The body is not in a world yet; callers add it themselves.
PhysRef<Body> MakeBody(PhysRef<Shape> shape, const Vec3& at, MotionType motion,
                       uint32_t filterInfo = 0, float mass = 1.0f) {
    BodyDesc desc;
    desc.shape = std::move(shape);
    desc.motion = motion;
    desc.mass = mass;
    desc.transform = TranslationOf(at);
    desc.filterInfo = filterInfo;
    return Body::Create(desc);
}

// Half extents of 1 in y around a centre at y = -1 put the top face at y = 0. A sphere of radius r
// therefore rests with its centre at y = r, and a box at its half height, which is what the
// resting checks expect.
PhysRef<Body> Ground(World& world, uint32_t filterInfo = 0) {
    PhysRef<Body> ground =
        MakeBody(Shape::MakeBox({20, 1, 20}), {0, -1, 0}, MotionType::Fixed, filterInfo);
    world.AddBody(*ground);
    return ground;
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves only this helper. The
// calling test carries on, so a refused step shows up as a failure here and perhaps again in the
// checks that follow.
void StepFor(World& world, int steps) {
    for (int i = 0; i < steps; ++i) {
        ASSERT_TRUE(world.Step(kStep));
    }
}

} // namespace

TEST(CollisionFilterTest, MatrixAndGroupsDecideEveryPair) {
    CollisionFilter filter;
    // Two kinds of entry are set up: a pair of different layers, and a layer that does not meet
    // itself. The second shows that the diagonal of the matrix counts as well.
    filter.DisableCollisionsBetween(3, 5);
    filter.DisableCollisionsBetween(7, 7);
    struct Case {
        uint32_t a;
        uint32_t b;
        bool meets;
    };
    // A pair meets only if both rules allow it. Layers 3 and 4 are an enabled pair, yet with group
    // 9 on both sides they are kept apart; with groups 9 and 8 they meet again. Layers 3 and 5
    // stay apart whatever their groups are.
    const Case cases[] = {
        {MakeFilterInfo(3), MakeFilterInfo(5), false},
        {MakeFilterInfo(5), MakeFilterInfo(3), false}, // the matrix is symmetric
        {MakeFilterInfo(3), MakeFilterInfo(4), true},
        {MakeFilterInfo(7), MakeFilterInfo(7), false},
        {MakeFilterInfo(0), MakeFilterInfo(7), true},
        {MakeFilterInfo(3, 9), MakeFilterInfo(4, 9), false}, // one non-zero group
        {MakeFilterInfo(3, 9), MakeFilterInfo(4, 8), true},
        {MakeFilterInfo(3, 0), MakeFilterInfo(4, 0), true},  // group 0 is no group
        {MakeFilterInfo(3, 9), MakeFilterInfo(5, 8), false}, // groups cannot undo the matrix
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filter.IsCollisionEnabled(c.a, c.b), c.meets) << c.a << " " << c.b;
    }
    // The pair was disabled as (3, 5) and is enabled as (5, 3), so the order of the arguments must
    // not matter when writing either.
    filter.EnableCollisionsBetween(5, 3);
    EXPECT_TRUE(filter.IsCollisionEnabled(MakeFilterInfo(3), MakeFilterInfo(5)));
    // Bits 5 to 15 are neither layer nor group.
    EXPECT_EQ(LayerOf(0x1234FFE5u), 5u);
    // The low byte 0xE5 is 1110 0101 in binary, and its low five bits 00101 give layer 5. The
    // upper sixteen bits give 0x1234. The bits between are set here, so a mask that is too wide
    // would change one of the two results.
    EXPECT_EQ(GroupOf(0x1234FFE5u), 0x1234u);
}

TEST(PhysicsWorldTest, FilterGovernsContactsAndRays) {
    World world;
    CollisionFilter filter;
    filter.DisableCollisionsBetween(3, 5);
    world.SetCollisionFilter(filter);
    PhysRef<Body> ground = Ground(world, MakeFilterInfo(5));
    PhysRef<Body> passes =
        MakeBody(Shape::MakeSphere(0.5f), {0, 1, 0}, MotionType::Dynamic, MakeFilterInfo(3));
    PhysRef<Body> rests =
        MakeBody(Shape::MakeSphere(0.5f), {3, 1, 0}, MotionType::Dynamic, MakeFilterInfo(4));
    world.AddBody(*passes);
    world.AddBody(*rests);
    // Both spheres fall for two seconds from the same height. The layer 3 sphere goes through the
    // layer 5 ground and is far below it, while the layer 4 sphere has settled at its radius.
    StepFor(world, 60);
    EXPECT_LT(passes->GetPosition().y, -2.0f);
    EXPECT_NEAR(rests->GetPosition().y, 0.5f, 0.05f);

    RayHit hit;
    // The rays run at z = 5, clear of both spheres at z = 0, so only the ground can answer. The
    // ray carries its own filter info and obeys the same matrix as a body: layer 3 misses. Layer 4
    // meets y = 0 halfway from 5 to -5, a fraction of 0.5.
    EXPECT_FALSE(world.CastRay({{0, 5, 5}, {0, -5, 5}, MakeFilterInfo(3)}, hit));
    ASSERT_TRUE(world.CastRay({{0, 5, 5}, {0, -5, 5}, MakeFilterInfo(4)}, hit));
    EXPECT_EQ(hit.body, ground.Get());
    EXPECT_NEAR(hit.fraction, 0.5f, 1e-4f);
    // Re-enabling the pair and refreshing the body makes it collide again.
    filter.EnableCollisionsBetween(3, 5);
    world.SetCollisionFilter(filter);
    // After the first run the sphere is below the ground and moving down. Position and velocity
    // are both reset so that the second fall starts like the first, with only the filter changed.
    passes->SetTransform(TranslationOf({0, 1, 0}));
    passes->SetLinearVelocity({0, 0, 0});
    StepFor(world, 60);
    EXPECT_NEAR(passes->GetPosition().y, 0.5f, 0.05f);
}

// A probe cast from where its caster stands starts inside the caster's own body: that body is
// not in the way, what lies beyond it is.
TEST(PhysicsWorldTest, RaysPassTheConvexBodyTheyStartIn) {
    World world;
    PhysRef<Body> ground = Ground(world);
    // The centre at 4.1 and half height of 0.1 put the underside at y = 4, so the upward ray from
    // y = 1 meets it after the upper list child.
    PhysRef<Body> roof = MakeBody(Shape::MakeBox({2, 0.1f, 2}), {0, 4.1f, 0}, MotionType::Fixed);
    BodyDesc guide;
    // With its end caps the capsule reaches from y = 0 to y = 2, so the start point (0, 1, 0) lies
    // inside it. The body is also a phantom, and rays still have to treat it as a body they can
    // hit from outside.
    guide.shape = Shape::MakeCapsule({0, 0.5f, 0}, {0, 1.5f, 0}, 0.5f);
    guide.motion = MotionType::Keyframed;
    guide.phantom = true;
    PhysRef<Body> phantom = Body::Create(guide);
    PhysRef<Body> crate =
        MakeBody(Shape::MakeBox({0.5f, 0.5f, 0.5f}), {0, 1, 0}, MotionType::Fixed);
    // Off its centre, as a probe from an animal's feet starts in a round proxy.
    PhysRef<Body> ball = MakeBody(Shape::MakeSphere(1.0f), {-0.2f, 0.9f, 0}, MotionType::Fixed);
    // A list whose one child holds the start and whose other lies further up the ray.
    ListChild children[2];
    // In world space this child is centred at (-0.2, 0.9, 0), about 0.22 from the ray's start and
    // so within its radius of 0.4. It must be passed without hiding its sibling: the skipping
    // works per convex child and not per list body.
    children[0].shape = Shape::MakeSphere(0.4f);
    children[0].transform = TranslationOf({-0.2f, -0.1f, 0});
    children[0].wrap = ChildWrap::Translate;
    children[1].shape = Shape::MakeSphere(0.4f);
    // The centre lands at y = 3 in world space and the lowest point at 2.6. From y = 1 that is 1.6
    // along a ray of length 10, the expected fraction of 0.16.
    children[1].transform = TranslationOf({0, 2, 0});
    children[1].wrap = ChildWrap::Translate;
    PhysRef<Body> pair = MakeBody(Shape::MakeList(children, 2), {0, 1, 0}, MotionType::Fixed);
    for (Body* body : {roof.Get(), phantom.Get(), crate.Get(), ball.Get(), pair.Get()}) {
        ASSERT_TRUE(world.AddBody(*body));
    }
    ASSERT_TRUE(world.Step(kStep));

    RayHit hit;
    ASSERT_TRUE(world.CastRay({{0, 1, 0}, {0, 11, 0}, 0}, hit));
    EXPECT_EQ(hit.body, pair.Get()); // its upper child, 1.6 up
    EXPECT_NEAR(hit.fraction, 0.16f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, -1.0f, 1e-3f);
    std::vector<RayHit> all;
    // Downwards, the capsule, crate, ball and lower list child all contain the start and must be
    // left out. That leaves only the ground, met at y = 0, one unit along the ten.
    ASSERT_TRUE(world.CastRayAll({{0, 1, 0}, {0, -9, 0}, 0}, all));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].body, ground.Get());
    EXPECT_NEAR(all[0].fraction, 0.1f, 1e-3f);
    all.clear();
    ASSERT_TRUE(world.CastRayAll({{0, 1, 0}, {0, 11, 0}, 0}, all));
    std::vector<Body*> bodies;
    for (const RayHit& h : all) {
        bodies.push_back(h.body);
    }
    // The order of hits from CastRayAll is not part of what is checked, so both lists are sorted
    // by address before they are compared. The comparison also fails if a body is listed twice.
    std::sort(bodies.begin(), bodies.end());
    std::vector<Body*> beyond{pair.Get(), roof.Get()};
    std::sort(beyond.begin(), beyond.end());
    EXPECT_EQ(bodies, beyond);
    // Every direction out of the ball passes it.
    for (const Vec3& towards : {Vec3{-9, 1, 0}, Vec3{0, 1, -9}, Vec3{9, 1, 0}}) {
        all.clear();
        world.CastRayAll({{0, 1, 0}, towards, 0}, all);
        for (const RayHit& h : all) {
            EXPECT_NE(h.body, ball.Get()) << towards.x << " " << towards.z;
            EXPECT_GT(h.fraction, 0.0f);
        }
    }
    // A ray that starts on a surface and goes in meets it there.
    ASSERT_TRUE(world.CastRay({{0, 0, 0}, {0, -1, 0}, 0}, hit));
    // The start is still inside the ball, about 0.92 from its centre with a radius of 1, and at
    // the lowest point of the capsule, where the ray leads out. Neither may be reported. The
    // ground is entered at the start itself, so the fraction is exactly 0.
    EXPECT_EQ(hit.body, ground.Get());
    EXPECT_EQ(hit.fraction, 0.0f);
    // From outside, the body is hit on its surface.
    ASSERT_TRUE(world.CastRay({{3, 1.8f, 0}, {-3, 1.8f, 0}, 0}, hit));
    // At y = 1.8 the ray crosses the capsule's upper cap 0.3 above that cap's centre, where the
    // half width is sqrt(0.25 - 0.09) = 0.4. From x = 3 that is 2.6 of 6. The ball's surface comes
    // later, at about x = 0.24, and the crate ends at y = 1.5.
    EXPECT_EQ(hit.body, phantom.Get());
    EXPECT_NEAR(hit.fraction, 2.6f / 6.0f, 1e-3f);
}

TEST(PhysicsWorldTest, GroupsKeepBodiesOfOneObjectApart) {
    World world;
    // Ground and sphere share layer 1, whose members may meet, so the common group 4 is the only
    // thing that lets the sphere fall through.
    PhysRef<Body> ground = Ground(world, MakeFilterInfo(1, 4));
    PhysRef<Body> sameGroup =
        MakeBody(Shape::MakeSphere(0.5f), {0, 1, 0}, MotionType::Dynamic, MakeFilterInfo(1, 4));
    world.AddBody(*sameGroup);
    StepFor(world, 45);
    EXPECT_LT(sameGroup->GetPosition().y, -1.0f);
    // A filter change of one body takes effect after the refresh.
    sameGroup->SetTransform(TranslationOf({0, 1, 0}));
    // Setting the info and telling the world are two steps. The world is asked to re-filter the
    // body afterwards, so that pairs judged under the old info are judged again. With group 5
    // against the ground's group 4 the sphere now lands.
    sameGroup->SetCollisionFilterInfo(MakeFilterInfo(1, 5));
    ASSERT_TRUE(world.UpdateCollisionFilter(*sameGroup));
    StepFor(world, 45);
    EXPECT_NEAR(sameGroup->GetPosition().y, 0.5f, 0.05f);
}

namespace {

// Rejects every new point of the trigger body and counts them.
class TriggerListener final : public IContactListener {
public:
    // Keeps a reference, so the trigger body has to outlive the listener.
    explicit TriggerListener(const Body& trigger) : m_trigger(trigger) {}
    void OnContactPointAdded(ContactPointEvent& event) override {
        // The trigger may be on either side of the event, so both are compared, by address. Points
        // between other bodies are left untouched, which is how the falling sphere can still land
        // on the ground.
        if (&event.first == &m_trigger || &event.second == &m_trigger) {
            event.reject = true;
            ++triggerPoints;
        }
    }
    // A pair whose points were all rejected should not get this far, so the count is expected to
    // stay at 0 while triggerPoints grows.
    void OnContactProcessed(const ContactPairEvent& event) override {
        if (&event.first == &m_trigger || &event.second == &m_trigger) {
            ++triggerPairs;
        }
    }
    int triggerPoints = 0;
    int triggerPairs = 0;

private:
    const Body& m_trigger;
};

} // namespace

TEST(PhysicsWorldTest, RejectedPointsNeverPush) {
    World world;
    PhysRef<Body> ground = Ground(world);
    PhysRef<Body> trigger = MakeBody(Shape::MakeBox({2, 0.5f, 2}), {0, 2, 0}, MotionType::Fixed);
    world.AddBody(*trigger);
    TriggerListener listener(*trigger);
    world.AddContactListener(&listener);
    PhysRef<Body> falling = MakeBody(Shape::MakeSphere(0.4f), {0, 4, 0}, MotionType::Dynamic);
    world.AddBody(*falling);
    // Three seconds are enough to fall from y = 4 through the trigger, which spans y = 1.5 to 2.5,
    // and to settle on the ground at the sphere's radius of 0.4.
    StepFor(world, 90);
    // It fell through the trigger onto the ground, and the trigger saw it on the way.
    EXPECT_NEAR(falling->GetPosition().y, 0.4f, 0.05f);
    EXPECT_GT(listener.triggerPoints, 0);
    EXPECT_EQ(listener.triggerPairs, 0);
}

namespace {

// Edits the world from inside the step: takes out whatever touches the ground, puts a new body
// in and re-filters; the test keeps no reference of its own to the bodies it removes.
class EditingListener final : public IContactListener, public IStepListener {
public:
    EditingListener(World& world, Body& ground) : m_world(world), m_ground(ground) {}
    void OnContactPointAdded(ContactPointEvent& event) override {
        // Picks the side that is not the ground. If neither side is the ground this gives the
        // first body, and the property test below still decides whether anything is done.
        Body& other = &event.first == &m_ground ? event.second : event.first;
        // Property 1 marks the bodies the test started with. New bodies lack it and read as 0, so
        // they are not replaced in turn. The world check skips further points of a body that was
        // removed earlier in the same step.
        if (other.GetWorld() == &m_world && other.GetPropertyInt(1) == 1) {
            // The test dropped its references, so the world may have held the last one. The body
            // is still used on the next line, which means the world has to keep a removed body
            // alive at least until the callback is over.
            EXPECT_TRUE(m_world.RemoveBody(other));
            EXPECT_FALSE(m_world.RemoveBody(other)); // already out
            PhysRef<Body> spawned =
                MakeBody(Shape::MakeSphere(0.3f), {5, 3, 0}, MotionType::Dynamic);
            // The local reference ends with this block, so from then on the new body lives only
            // through the world's own reference.
            EXPECT_TRUE(m_world.AddBody(*spawned));
            EXPECT_TRUE(m_world.UpdateCollisionFilter(*spawned));
            ++removed;
        }
    }
    // Takes the listener out of both lists while the world is calling step listeners, so the world
    // must cope with a list that changes during the walk. The flag is set first and keeps the
    // removal from being done twice.
    void OnPostStep(World&, float) override {
        if (removed > 0 && !removedSelf) {
            removedSelf = true;
            m_world.RemoveStepListener(this);
            m_world.RemoveContactListener(this);
        }
    }
    int removed = 0;
    bool removedSelf = false;

private:
    World& m_world;
    Body& m_ground;
};

} // namespace

TEST(PhysicsWorldTest, ListenersEditTheWorldDuringAStep) {
    World world;
    PhysRef<Body> ground = Ground(world);
    for (int i = 0; i < 4; ++i) {
        PhysRef<Body> body =
            MakeBody(Shape::MakeSphere(0.5f), {i * 2.0f - 3.0f, 0.45f, 0}, MotionType::Dynamic);
        // The spheres stand at x = -3, -1, 1 and 3, a full unit apart, so they touch only the
        // ground. At y = 0.45 with a radius of 0.5 they start 0.05 deep, which gives a contact in
        // the very first step.
        body->SetPropertyInt(1, 1);
        world.AddBody(*body);
    }
    EditingListener listener(world, *ground);
    world.AddContactListener(&listener);
    world.AddStepListener(&listener);
    ASSERT_TRUE(world.Step(kStep));
    // All four touched the ground in the first step; each was replaced by a new body.
    EXPECT_EQ(listener.removed, 4);
    // The ground plus four new bodies: four were taken out and four put in.
    EXPECT_EQ(world.GetBodyCount(), 5);
    for (int i = 0; i < world.GetBodyCount(); ++i) {
        EXPECT_EQ(world.GetBody(i)->GetPropertyInt(1), 0);
        EXPECT_EQ(world.GetBody(i)->GetWorld(), &world);
    }
    StepFor(world, 30);
    EXPECT_EQ(listener.removed, 4); // the listener has left
    EXPECT_EQ(world.GetBodyCount(), 5);
}

TEST(PhysicsWorldTest, ClosestPointDistanceIsMinusTheDepth) {
    World world;
    PhysRef<Body> ground = Ground(world);
    PhysRef<Body> sphere = MakeBody(Shape::MakeSphere(1.0f), {0, 0.75f, 0}, MotionType::Dynamic);
    std::vector<ClosestPoint> points;
    // The sphere has not been added to the world, so the query works for a body that is only
    // described and placed. Its lowest point is at 0.75 - 1 = -0.25, a depth of 0.25 and so a
    // distance of -0.25. The normal points from the ground to the sphere, and the position lies on
    // the ground's surface.
    world.GetClosestPoints(*sphere, 0.5f, points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].other, ground.Get());
    EXPECT_NEAR(points[0].distance, -0.25f, 1e-3f);
    EXPECT_NEAR(points[0].normal.y, 1.0f, 1e-3f);
    EXPECT_NEAR(points[0].position.y, 0.0f, 1e-3f);

    // Raised to 1.3, the sphere is 0.3 clear of the ground. The search distance of 0.5 finds that
    // point; the 0.2 further down does not, and leaves the list empty.
    sphere->SetTransform(TranslationOf({0, 1.3f, 0}));
    points.clear();
    world.GetClosestPoints(*sphere, 0.5f, points);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_NEAR(points[0].distance, 0.3f, 1e-3f);
    points.clear();
    world.GetClosestPoints(*sphere, 0.2f, points);
    EXPECT_TRUE(points.empty());
}

TEST(PhysicsWorldTest, BoxesKeepTheirDescribedExtents) {
    World world;
    PhysRef<Body> ground = Ground(world);
    // A small box too: the kit's margin must not grow or shrink it.
    const float halves[] = {0.5f, 0.1f};
    for (float half : halves) {
        PhysRef<Body> box =
            MakeBody(Shape::MakeBox({half, half, half}), {0, half + 0.2f, 0}, MotionType::Dynamic);
        world.AddBody(*box);
        StepFor(world, 60);
        EXPECT_NEAR(box->GetPosition().y, half, 0.01f) << half;
        RayHit hit;
        ASSERT_TRUE(world.CastRay({{0, 3, 0}, {0, -3, 0}}, hit));
        // The position check shows where the box rests, and this ray shows where its top surface
        // is. Both are needed, since a margin that shifts the two faces alike would slip past
        // either one alone. For half = 0.1 the top is expected at 0.2.
        EXPECT_NEAR(hit.position.y, 2 * half, 0.005f) << half;
        // The next box is dropped at the same spot, so this one has to go or the next would land
        // on it.
        world.RemoveBody(*box);
    }
    // Hulls too: a unit cube of points rests on its face.
    std::vector<Vec3> corners;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the signs of x, y and z. For i = 5, binary 101, the
        // corner is (0.5, -0.5, 0.5).
        corners.push_back({i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    }
    PhysRef<Body> hull = MakeBody(Shape::MakeConvexHull(corners.data(), corners.size()),
                                  {0, 0.7f, 0}, MotionType::Dynamic);
    world.AddBody(*hull);
    StepFor(world, 60);
    EXPECT_NEAR(hull->GetPosition().y, 0.5f, 0.01f);
}

TEST(PhysicsBodyTest, OffCentreImpulsesSpinAndCentresOfMassMove) {
    PhysRef<Body> box = MakeBody(Shape::MakeBox({1, 1, 1}), {0, 0, 0}, MotionType::Dynamic);
    // The body is in no world: impulses change the velocity at once, without a step. With a mass
    // of 1, an impulse of 1 gives a speed of 1, and the second push brings it to 2 wherever it is
    // applied.
    box->ApplyImpulseAt({0, 0, 1}, {0, 0, 0});
    EXPECT_NEAR(box->GetAngularVelocity().Length(), 0.0f, 1e-6f);
    EXPECT_NEAR(box->GetLinearVelocity().z, 1.0f, 1e-6f);
    // Pushed forward at its right side it turns: (1, 0, 0) x (0, 0, 1) points down.
    box->ApplyImpulseAt({0, 0, 1}, {1, 0, 0});
    EXPECT_LT(box->GetAngularVelocity().y, -0.1f);
    EXPECT_NEAR(box->GetLinearVelocity().z, 2.0f, 1e-5f);

    BodyDesc desc;
    desc.shape = Shape::MakeSphere(0.5f);
    // The offset is in the body's frame. The position stays at the described origin, y = 2, while
    // the centre of mass lies at 2 - 0.25 = 1.75.
    desc.centreOfMass = {0, -0.25f, 0};
    desc.transform = TranslationOf({1, 2, 3});
    PhysRef<Body> weighted = Body::Create(desc);
    ASSERT_TRUE(weighted);
    EXPECT_NEAR(weighted->GetPosition().y, 2.0f, 1e-6f);
    EXPECT_NEAR(weighted->GetCentreOfMassWorld().y, 1.75f, 1e-6f);
    // A central impulse through the centre of mass does not spin; one through the origin does.
    weighted->ApplyImpulseAt({1, 0, 0}, weighted->GetCentreOfMassWorld());
    EXPECT_NEAR(weighted->GetAngularVelocity().Length(), 0.0f, 1e-6f);
    // The origin is 0.25 above the centre of mass, so this push has a lever arm: (0, 0.25, 0) x
    // (1, 0, 0) = (0, 0, -0.25), a turn about z.
    weighted->ApplyImpulseAt({1, 0, 0}, weighted->GetPosition());
    EXPECT_GT(weighted->GetAngularVelocity().Length(), 0.1f);
}

TEST(PhysicsBodyTest, MotionTypesAndKeyframes) {
    World world;
    PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.5f), {0, 10, 0}, MotionType::Dynamic);
    world.AddBody(*body);
    StepFor(world, 5);
    EXPECT_LT(body->GetPosition().y, 10.0f);
    ASSERT_TRUE(body->SetMotionType(MotionType::Fixed));
    const float held = body->GetPosition().y;
    StepFor(world, 5);
    // Compared exactly and not within a tolerance: a fixed body must not be moved at all, even by
    // rounding.
    EXPECT_EQ(body->GetPosition().y, held);
    EXPECT_EQ(body->GetMass(), 0.0f);

    ASSERT_TRUE(body->SetMotionType(MotionType::Keyframed));
    // The keyframe is a target for the next step, not a jump. The body gets the velocity that
    // carries it there in that step: from x = 0 to 1 in 1/30 s is 30.
    ASSERT_TRUE(body->SetKeyframe(TranslationOf({1, held, 0})));
    ASSERT_TRUE(world.Step(kStep));
    EXPECT_NEAR(body->GetPosition().x, 1.0f, 1e-5f);
    EXPECT_NEAR(body->GetLinearVelocity().x, 30.0f, 1e-2f);
    // A keyframed body pushes a dynamic one in its way.
    PhysRef<Body> pushed = MakeBody(Shape::MakeSphere(0.5f), {2.05f, held, 0}, MotionType::Dynamic);
    world.AddBody(*pushed);
    // The spheres start 1.05 apart with radii that add up to 1, a gap of 0.05. Moving the
    // keyframed one by 0.5 would leave them 0.45 deep, so the dynamic one has to be driven along
    // x.
    ASSERT_TRUE(body->SetKeyframe(TranslationOf({1.5f, held, 0})));
    ASSERT_TRUE(world.Step(kStep));
    EXPECT_GT(pushed->GetLinearVelocity().x, 1.0f);

    ASSERT_TRUE(body->SetMotionType(MotionType::Dynamic));
    // The mass read as 0 while the body was fixed. The described value of 1 has to be remembered
    // and come back with Dynamic.
    EXPECT_EQ(body->GetMass(), 1.0f);
}

TEST(PhysicsBodyTest, PropertiesUidAndClone) {
    PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.5f), {1, 2, 3}, MotionType::Dynamic);
    // A property that was not set reads as 0, the same as one stored as 0. HasProperty is what
    // tells the two apart.
    EXPECT_EQ(body->GetProperty(800), 0u);
    EXPECT_FALSE(body->HasProperty(800));
    body->SetPropertyInt(670, -1);
    body->SetPropertyFloat(671, 100.0f);
    // The high word is all ones, so an integer read that took the wrong half would give -1 instead
    // of 7.
    body->SetProperty(800, 0xFFFFFFFF00000007ull);
    EXPECT_EQ(body->GetPropertyInt(670), -1);
    EXPECT_EQ(body->GetPropertyFloat(671), 100.0f);
    EXPECT_EQ(body->GetPropertyInt(800), 7); // the low word
    body->RemoveProperty(670);
    EXPECT_FALSE(body->HasProperty(670));
    body->SetName("Gate");
    body->SetLinearVelocity({0, 1, 0});

    PhysRef<Body> copy = body->Clone();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->GetUid(), body->GetUid());
    EXPECT_EQ(copy->GetName(), "Gate");
    EXPECT_EQ(copy->GetPropertyFloat(671), 100.0f);
    EXPECT_EQ(copy->GetPosition().z, 3.0f);
    EXPECT_EQ(copy->GetLinearVelocity().y, 1.0f);
    // Compares addresses: the clone refers to the same shape object and does not build an equal
    // one.
    EXPECT_EQ(&copy->GetShape(), &body->GetShape()); // shapes are shared
    EXPECT_EQ(copy->GetWorld(), nullptr);
}

TEST(PhysicsShapeTest, ScaledCopiesAndCapsules) {
    PhysRef<Shape> capsule = Shape::MakeCapsule({0, 0, 0}, {0, 2, 0}, 0.5f);
    ASSERT_TRUE(capsule);
    // Scaling returns a new shape and applies to both the radius and the end points: 0.5 becomes 1
    // and the end at y = 2 moves to y = 4. Bodies that share the source shape are therefore not
    // affected.
    PhysRef<Shape> bigger = capsule->Scaled(2.0f);
    ASSERT_TRUE(bigger);
    EXPECT_EQ(bigger->GetKind(), ShapeKind::Capsule);
    EXPECT_EQ(bigger->GetRadius(), 1.0f);
    EXPECT_EQ(bigger->GetPoints()[1].y, 4.0f);
    EXPECT_EQ(capsule->GetPoints()[1].y, 2.0f); // the original is untouched

    World world;
    PhysRef<Body> upright = MakeBody(bigger, {0, 0, 0}, MotionType::Fixed);
    world.AddBody(*upright);
    RayHit hit;
    // Sideways into the top: the capsule reaches y = 5 at its axis.
    ASSERT_TRUE(world.CastRay({{-5, 4.5f, 0}, {5, 4.5f, 0}}, hit));
    // The upper cap is centred at y = 4 with radius 1. At y = 4.5 the ray is 0.5 above that
    // centre, so the half width is sqrt(1 - 0.25), about 0.87. The second ray, at 5.1, passes over
    // the top.
    EXPECT_NEAR(hit.position.x, -std::sqrt(1.0f - 0.25f), 0.02f);
    EXPECT_FALSE(world.CastRay({{-5, 5.1f, 0}, {5, 5.1f, 0}}, hit));
}

TEST(PhysicsShapeTest, RaysInTheShapesFrameMeetItsDescribedSurface) {
    const Vec3 hull[] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                         {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
    struct Case {
        const char* what;
        PhysRef<Shape> shape;
        Vec3 from;
        Vec3 to;
        float fraction; // < 0: a miss
        Vec3 normal;
    };
    // The fraction is the distance to the surface over the length of the ray. The box has a half
    // height of 2, so from y = 5 to -5 it is met after 3 of 10. The capsule's tip is at 2 + 0.5,
    // halfway from 5 to 0. A ray that starts inside, and one without length, count as misses.
    const Case cases[] = {
        {"sphere", Shape::MakeSphere(1.0f), {-3, 0, 0}, {3, 0, 0}, 2.0f / 6.0f, {-1, 0, 0}},
        {"box from above", Shape::MakeBox({1, 2, 3}), {0, 5, 0}, {0, -5, 0}, 0.3f, {0, 1, 0}},
        {"capsule end",
         Shape::MakeCapsule({0, 0, 0}, {0, 2, 0}, 0.5f),
         {0, 5, 0},
         {0, 0, 0},
         0.5f,
         {0, 1, 0}},
        {"hull side", Shape::MakeConvexHull(hull, 8), {0, 0, 4}, {0, 0, 0}, 0.75f, {0, 0, 1}},
        {"past the sphere", Shape::MakeSphere(1.0f), {-3, 1.5f, 0}, {3, 1.5f, 0}, -1.0f, {}},
        {"out of the sphere", Shape::MakeSphere(1.0f), {0.2f, 0.1f, 0}, {0.2f, -5, 0}, -1.0f, {}},
        {"no length", Shape::MakeSphere(1.0f), {3, 0, 0}, {3, 0, 0}, -1.0f, {}},
    };
    for (const Case& c : cases) {
        // Names the case in each failure message below, since the checks share the same lines for
        // the whole table.
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.shape);
        float fraction = 1.0f;
        Vec3 normal;
        const bool hit = c.shape->CastRay(c.from, c.to, fraction, normal);
        // Fatal, because fraction and normal are compared only after a hit and a wrong answer
        // would make the rest of the case meaningless.
        ASSERT_EQ(hit, c.fraction >= 0.0f);
        if (hit) {
            EXPECT_NEAR(fraction, c.fraction, 0.01f);
            EXPECT_NEAR(normal.x, c.normal.x, 0.01f);
            EXPECT_NEAR(normal.y, c.normal.y, 0.01f);
            EXPECT_NEAR(normal.z, c.normal.z, 0.01f);
        }
    }
}

TEST(PhysicsBodyTest, DampingInertiaAndReshapedClones) {
    World world;
    PhysRef<Body> free = MakeBody(Shape::MakeSphere(0.5f), {0, 10, 0}, MotionType::Dynamic);
    PhysRef<Body> damped = MakeBody(Shape::MakeSphere(0.5f), {5, 10, 0}, MotionType::Dynamic);
    PhysRef<Body> heavy = MakeBody(Shape::MakeSphere(0.5f), {10, 10, 0}, MotionType::Dynamic);
    ASSERT_TRUE(damped->SetAngularDamping(0.9f));
    ASSERT_TRUE(damped->SetLinearDamping(0.9f));
    ASSERT_TRUE(heavy->SetInertia(10.0f));
    for (Body* body : {free.Get(), damped.Get(), heavy.Get()}) {
        body->SetAngularVelocity({0, 5, 0});
        body->SetLinearVelocity({3, 0, 0});
        world.AddBody(*body);
    }
    StepFor(world, 10);
    // There is no ground, so nothing but damping slows the bodies. The linear check uses x because
    // gravity changes only the vertical speed.
    EXPECT_LT(damped->GetAngularVelocity().y, 0.5f * free->GetAngularVelocity().y);
    EXPECT_LT(damped->GetLinearVelocity().x, 0.5f * free->GetLinearVelocity().x);

    // The same off-centre push spins the body of the larger inertia less.
    free->SetAngularVelocity({});
    heavy->SetAngularVelocity({});
    // The spins are cleared first, so only this push counts. Each body is pushed 0.5 to the side
    // of its own position, since both have moved. That is an angular impulse of 0.5; with an
    // inertia of 10 it gives 0.05, while a solid sphere of mass 1 and radius 0.5, with inertia
    // 0.1, would reach 5.
    free->ApplyImpulseAt({0, 0, 1}, free->GetPosition() + Vec3{0.5f, 0, 0});
    heavy->ApplyImpulseAt({0, 0, 1}, heavy->GetPosition() + Vec3{0.5f, 0, 0});
    EXPECT_LT(heavy->GetAngularVelocity().Length(), 0.2f * free->GetAngularVelocity().Length());

    // Created only now, so that it holds just the three refusals below.
    ReportLog log;
    EXPECT_FALSE(free->SetFriction(-1.0f));
    EXPECT_FALSE(free->SetAngularDamping(std::nanf("")));
    EXPECT_FALSE(free->SetInertia(0.0f));
    EXPECT_EQ(log.ids.size(), 3u);
    // The refused -1 must leave the old value in place. The test set no friction before, so 0.5 is
    // the value from the description's default.
    EXPECT_FLOAT_EQ(free->GetFriction(), 0.5f);

    free->SetName("ball");
    free->SetPropertyInt(800, 4);
    const PhysRef<Shape> bigger = Shape::MakeSphere(2.0f);
    // The clone takes the given shape in place of the original's, while name and properties are
    // carried over. The original keeps its radius of 0.5.
    PhysRef<Body> copy = free->Clone(bigger);
    ASSERT_TRUE(copy);
    EXPECT_EQ(&copy->GetShape(), bigger.Get());
    EXPECT_EQ(copy->GetName(), "ball");
    EXPECT_EQ(copy->GetPropertyInt(800), 4);
    EXPECT_EQ(free->GetShape().GetRadius(), 0.5f);
}

TEST(PhysicsWorldTest, QueriesFindOverlapsAndSweepHits) {
    World world;
    PhysRef<Body> ground = Ground(world, MakeFilterInfo(2));
    PhysRef<Body> ball = MakeBody(Shape::MakeSphere(0.5f), {3, 0.5f, 0}, MotionType::Dynamic);
    world.AddBody(*ball);

    std::vector<Body*> found;
    // The probe's lowest point is at y = 0.5, above the ground. Its centre is 1 from the ball's,
    // less than the radii's sum of 1.5, so only the ball is found.
    world.GetOverlaps(*Shape::MakeSphere(1.0f), TranslationOf({3, 1.5f, 0}), 0, found);
    EXPECT_EQ(found, std::vector<Body*>{ball.Get()});
    // The box spans y = -0.1 to 0.3 and x = -5 to 5, so it reaches both the ground's top and the
    // ball at x = 3.
    PhysRef<Phantom> phantom(
        new Phantom(Shape::MakeBox({5, 0.2f, 5}), TranslationOf({0, 0.1f, 0}), 0));
    found.clear();
    phantom->GetOverlaps(world, found);
    EXPECT_EQ(found.size(), 2u);
    CollisionFilter filter;
    filter.DisableCollisionsBetween(2, 9);
    world.SetCollisionFilter(filter);
    found.clear();
    // The phantom is not a member of the world; the world is passed to each query. New filter info
    // thus counts at the next query without a refresh. Layer 9 excludes the ground on layer 2 and
    // leaves the ball.
    phantom->SetCollisionFilterInfo(MakeFilterInfo(9));
    phantom->GetOverlaps(world, found);
    EXPECT_EQ(found, std::vector<Body*>{ball.Get()});

    RayHit hit;
    // The moving sphere stays 0.25 above the ground. It touches the ball when the centres are 0.25
    // + 0.5 = 0.75 apart, at x = 2.25, which is 0.375 of the way to x = 6.
    ASSERT_TRUE(world.CastShape(*Shape::MakeSphere(0.25f), TranslationOf({0, 0.5f, 0}),
                                {6, 0.5f, 0}, 0, hit));
    EXPECT_EQ(hit.body, ball.Get());
    EXPECT_NEAR(hit.fraction, (3.0f - 0.75f) / 6.0f, 0.01f);
}

TEST(PhysicsWorldTest, BodyLeavingTheBoundsIsToldOnceAndHeld) {
    class Border final : public IBorderListener {
    public:
        void OnBodyLeftBounds(World&, Body& body) override { left.push_back(&body); }
        std::vector<Body*> left;
    } border;
    WorldDesc desc;
    // The bounds reach 10 from the centre. The body starts at y = -9.5 with nothing below, so it
    // soon falls past -10.
    desc.halfSize = 10.0f;
    World world(desc);
    world.SetBorderListener(&border);
    PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.5f), {0, -9.5f, 0}, MotionType::Dynamic);
    world.AddBody(*body);
    StepFor(world, 30);
    ASSERT_EQ(border.left.size(), 1u);
    const float held = body->GetPosition().y;
    EXPECT_LT(held, -10.0f);
    StepFor(world, 10);
    // Exact equality: once outside, the body is held still and not merely slowed. The listener's
    // count must not grow either while the body stays there.
    EXPECT_EQ(body->GetPosition().y, held);
    EXPECT_EQ(border.left.size(), 1u);
    // Back inside it falls again, and the next excursion is told again.
    body->SetTransform(TranslationOf({0, 0, 0}));
    // Two seconds cover the ten units down to the lower bound. The list then has two entries, so
    // being put back inside is what arms the notice again.
    StepFor(world, 60);
    EXPECT_EQ(border.left.size(), 2u);
}

TEST(PhysicsWorldTest, ActionsRunBeforeEachStep) {
    class Lift final : public IStepAction {
    public:
        explicit Lift(Body& body) : m_body(body) {}
        void Apply(World& world, float dt) override {
            // Gravity will change the velocity by g * dt in this step. An impulse of -g * dt *
            // mass cancels just that, so the body hovers only if the action is run once before
            // each step.
            m_body.ApplyLinearImpulse(world.GetGravity() * (-dt * m_body.GetMass()));
            ++calls;
        }
        int calls = 0;

    private:
        Body& m_body;
    };
    World world;
    PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.5f), {0, 5, 0}, MotionType::Dynamic);
    world.AddBody(*body);
    Lift lift(*body);
    world.AddAction(&lift);
    // Added a second time: 30 calls in 30 steps, not 60, show that a duplicate is ignored. One
    // removal is then enough to take it out.
    world.AddAction(&lift);
    StepFor(world, 30);
    EXPECT_EQ(lift.calls, 30);
    EXPECT_NEAR(body->GetPosition().y, 5.0f, 1e-3f);
    world.RemoveAction(&lift);
    EXPECT_FALSE(world.HasAction(&lift));
    StepFor(world, 5);
    EXPECT_EQ(lift.calls, 30);
}

TEST(PhysicsKitTest, RefusalsAreReported) {
    ReportLog log;
    const float nan = std::nanf("");
    // Four points in the plane y = 0 enclose no volume, so they make no hull. The three points
    // below lie on one line, so the single triangle built from them has no area.
    const Vec3 flat[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const Vec3 line[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    const uint32_t tri[] = {0, 1, 2};
    struct ShapeCase {
        PhysRef<Shape> shape;
        ReportId id;
    };
    ShapeCase shapes[] = {
        {Shape::MakeSphere(0.0f), ReportId::DegenerateShape},
        {Shape::MakeSphere(nan), ReportId::DegenerateShape},
        {Shape::MakeBox({1, 0, 1}), ReportId::DegenerateShape},
        {Shape::MakeCapsule({0, 0, 0}, {0, nan, 0}, 1), ReportId::DegenerateShape},
        {Shape::MakeConvexHull(flat, 4), ReportId::DegenerateShape},
        {Shape::MakeTriangleMesh(line, 3, tri, 3), ReportId::DegenerateShape},
        {Shape::MakeSphere(1.0f)->Scaled(-1.0f), ReportId::DegenerateShape},
    };
    for (size_t i = 0; i < std::size(shapes); ++i) {
        EXPECT_FALSE(shapes[i].shape) << i;
    }
    // One report for each refusal, seven in all. The valid sphere that is built only to be scaled
    // by -1 adds none.
    EXPECT_EQ(log.ids.size(), std::size(shapes));

    log.ids.clear();
    BodyDesc desc;
    EXPECT_FALSE(Body::Create(desc)); // no shape
    // The same description is mended one fault at a time, so each later refusal is reached only
    // after the earlier cause is gone. The sequence of ids shows which check answered.
    desc.shape = Shape::MakeSphere(1.0f);
    desc.mass = 0.0f;
    EXPECT_FALSE(Body::Create(desc));
    desc.mass = 1.0f;
    desc.transform.position.x = nan;
    EXPECT_FALSE(Body::Create(desc));
    EXPECT_EQ(log.ids, (std::vector<ReportId>{ReportId::MissingShape, ReportId::BadMass,
                                              ReportId::NonFiniteValue}));

    log.ids.clear();
    World world;
    PhysRef<Body> body = MakeBody(Shape::MakeSphere(1.0f), {0, 0, 0}, MotionType::Dynamic);
    // The order of these calls is what the list of ids below depends on. The body has to be
    // outside for the first refusal and inside for the next two. The successful AddBody between
    // them must not report anything.
    EXPECT_FALSE(world.RemoveBody(*body));
    EXPECT_TRUE(world.AddBody(*body));
    EXPECT_FALSE(world.AddBody(*body));
    World other;
    // A body belongs to one world at a time, so a second world refuses it with the same id as a
    // repeated add to the first.
    EXPECT_FALSE(other.AddBody(*body));
    EXPECT_FALSE(world.Step(0.0f));
    EXPECT_FALSE(world.Step(-kStep));
    EXPECT_FALSE(world.Step(nan));
    EXPECT_FALSE(body->SetMass(0.0f));
    EXPECT_FALSE(body->SetTransform(TranslationOf({nan, 0, 0})));
    EXPECT_EQ(log.ids, (std::vector<ReportId>{ReportId::NotInWorld, ReportId::AlreadyInWorld,
                                              ReportId::AlreadyInWorld, ReportId::BadStep,
                                              ReportId::BadStep, ReportId::BadStep,
                                              ReportId::BadMass, ReportId::NonFiniteValue}));
    // A report can be silenced by its id.
    log.ids.clear();
    SetReportEnabled(ReportId::BadStep, false);
    // Silencing affects only the report; the step is still refused.
    EXPECT_FALSE(world.Step(0.0f));
    // The switch is global and outlives the test, so it is turned back on; other tests that expect
    // BadStep would otherwise miss it.
    SetReportEnabled(ReportId::BadStep, true);
    EXPECT_TRUE(log.ids.empty());
}

TEST(PhysAllocTest, BlocksAreAlignedAndLabelled) {
    class Sink final : public IPhysMemorySink {
    public:
        void* Allocate(size_t size, int32_t label) override {
            labels.push_back(label);
            // Plain operator new need not return addresses that are multiples of 32, so the
            // alignment checked below has to come from PhysAlloc itself. Free is then given the
            // block as it was allocated here, which the matching operator delete requires.
            return ::operator new(size);
        }
        void Free(void* block) override {
            ++frees;
            ::operator delete(block);
        }
        std::vector<int32_t> labels;
        int frees = 0;
    } sink;
    {
        // The allocator takes its scratch block from the sink on construction. The inner scope
        // ends its life before the counts are read, so that block's release is included.
        PhysAlloc alloc(&sink);
        ASSERT_NE(alloc.GetScratch(), nullptr);
        // 0x40000 is 262144 bytes, or 256 KiB.
        EXPECT_EQ(alloc.GetScratchSize(), 0x40000u);
        void* a = alloc.Allocate(10, 53);
        void* b = alloc.Allocate(100, 999);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
        // LabelFor can be asked without allocating, so it adds nothing to the sink's labels. A
        // number with no label of its own gives 0.
        EXPECT_EQ(alloc.LabelFor(46), 61);
        EXPECT_EQ(alloc.LabelFor(999), 0);
        alloc.Free(a);
        alloc.Free(b);
    }
    // The first 0 is the scratch block, then 53 becomes 24, and 999 falls back to 0. The three
    // frees are a, b and the scratch block.
    EXPECT_EQ(sink.labels, (std::vector<int32_t>{0, 24, 0}));
    EXPECT_EQ(sink.frees, 3);
}
