/*
 * Moves capsule and sphere characters through small physics worlds and checks where they end up,
 * what supports them and whom they report meeting. A mover steers a phantom body: a test sets a
 * velocity, Integrate sweeps the shape and resolves contacts, and the position and velocity are
 * read back. World::Step is a separate call that advances the other bodies, so tests with nothing
 * dynamic in them can leave it out. Expected positions come from shape sizes, usually a wall's
 * near face less the character's radius, plus a small tolerance.
 */
#include "platform/physics/CharacterMover.h"
#include "platform/physics/Body.h"
#include "platform/physics/PhysReports.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace amv::physics;

namespace {

// Thirty steps make one second, so a speed of 3 covers 0.1 per step.
constexpr float kDt = 1.0f / 30.0f;
const Vec3 kDown{0.0f, -1.0f, 0.0f};

// Collects the physics reports raised during its lifetime. The handler is set through a free
// function and holds this object's address, so the destructor clears it; left in place, a later
// report would write into a dead object.
class MoverReports {
public:
    MoverReports() { SetReportHandler(&MoverReports::Receive, this); }
    ~MoverReports() { SetReportHandler(nullptr, nullptr); }
    std::vector<ReportId> ids;

private:
    static void Receive(void* context, ReportId id, const char*) {
        static_cast<MoverReports*>(context)->ids.push_back(id);
    }
};

// Makes a body, puts it in the world and hands back a reference. Many callers drop that reference
// at once and count on the body staying in the world. Boxes are given by half extents, so a box
// {20, 1, 20} centred at y = -1 has its top at y = 0.
PhysRef<Body> Solid(World& world, PhysRef<Shape> shape, const Transform& place,
                    MotionType motion = MotionType::Fixed, float mass = 1.0f) {
    BodyDesc desc;
    desc.shape = std::move(shape);
    desc.motion = motion;
    desc.mass = mass;
    desc.transform = place;
    PhysRef<Body> body = Body::Create(desc);
    world.AddBody(*body);
    return body;
}

// A capsule standing 1.5 tall with its feet at the position's y - 0.75.
std::unique_ptr<CharacterMover> MakeMover(World& world, const Vec3& at,
                                          CharacterMoverDesc desc = CharacterMoverDesc()) {
    // Create refuses a body that is not a phantom, so the flag is required. The height is 0.35 +
    // 0.35 between the capsule's end points plus a radius of 0.4 at each end, 1.5 in all.
    BodyDesc phantom;
    phantom.shape = Shape::MakeCapsule({0, -0.35f, 0}, {0, 0.35f, 0}, 0.4f);
    phantom.phantom = true;
    phantom.transform = TranslationOf(at);
    PhysRef<Body> body = Body::Create(phantom);
    world.AddBody(*body);
    // Position, slope, mass and strength are overwritten here, so a caller's desc matters only for
    // its other settings. The slope limit is in radians and equals 50 degrees, which lies between
    // the 45 and 55 degree cases of the slope test.
    desc.position = at;
    desc.maxSlope = 0.87266463f;
    desc.characterMass = 1.0f;
    desc.characterStrength = 5000.0f;
    return CharacterMover::Create(body, desc);
}

// A unit quaternion holds the sine and cosine of half the angle, hence the division by two.
Transform Turned(float angleAboutZ, const Vec3& at) {
    return Transform{Quat{0, 0, std::sin(angleAboutZ / 2), std::cos(angleAboutZ / 2)}, at};
}

// A mover that falls unless supported: the simplest controller over the mover.
void StepWithGravity(World& world, CharacterMover& mover, Vec3& velocity) {
    // Support is checked before the velocity is chosen. On firm ground the velocity is cleared, so
    // no fall speed builds up; while falling or sliding, gravity adds to what the last step left.
    SupportInfo support;
    if (mover.CheckSupport(kDown, support) == SupportState::Supported) {
        velocity = Vec3{};
    } else {
        velocity = velocity + world.GetGravity() * kDt;
    }
    mover.SetLinearVelocity(velocity);
    mover.Integrate(kDt, world.GetGravity());
    // Contacts change the velocity during Integrate, so the result is taken back for the next
    // call. Keeping the requested value would let speed into a blocked surface go on growing.
    velocity = mover.GetLinearVelocity();
    world.Step(kDt);
}

// Notes what the mover tells its listener. It keeps bare pointers without owning them, for
// comparison while the world and the movers still exist.
class Recorder final : public ICharacterMoverListener {
public:
    void OnContactPointAdded(CharacterMover&, const MoverContact&) override { ++added; }
    void OnCharacterInteraction(CharacterMover&, CharacterMover& other,
                                const MoverContact&) override {
        met.push_back(&other);
    }
    void OnObjectInteraction(CharacterMover&, MoverObjectInteraction& interaction) override {
        pushed.push_back(interaction.body);
    }
    int added = 0;
    std::vector<CharacterMover*> met;
    std::vector<Body*> pushed;
};

} // namespace

// The capsule starts with its feet 0.05 above the ground. After one second it must stand with its
// centre about 0.75 up, and in the next 1000 steps, over half a minute, it may not creep by even
// 0.001.
TEST(CharacterMoverTest, StandsOnFlatGroundWithoutDrift) {
    World world;
    Solid(world, Shape::MakeBox({20, 1, 20}), TranslationOf({0, -1, 0}));
    auto mover = MakeMover(world, {0, 0.8f, 0});
    ASSERT_NE(mover, nullptr);
    Vec3 velocity;
    for (int i = 0; i < 30; ++i) {
        StepWithGravity(world, *mover, velocity);
    }
    const Vec3 settled = mover->GetPosition();
    EXPECT_NEAR(settled.y, 0.75f, 0.06f);
    SupportInfo support;
    EXPECT_EQ(mover->CheckSupport(kDown, support), SupportState::Supported);
    EXPECT_NEAR(support.normal.y, 1.0f, 1e-3f);
    for (int i = 0; i < 1000; ++i) {
        StepWithGravity(world, *mover, velocity);
    }
    EXPECT_LT((mover->GetPosition() - settled).Length(), 1e-3f);
}

TEST(CharacterMoverTest, SteepSlopesSlideAndWalkableOnesHold) {
    struct Case {
        float degrees;
        SupportState state;
        bool slides;
    };
    // The limit is 50 degrees: at 55 the state is Sliding and the character must move on downhill,
    // at 45 and 20 it must stay put.
    for (const Case& c :
         {Case{55.0f, SupportState::Sliding, true}, Case{45.0f, SupportState::Supported, false},
          Case{20.0f, SupportState::Supported, false}}) {
        SCOPED_TRACE(c.degrees);
        World world;
        // Tilting puts the slab's top 1 / cos(angle) above the origin, 1.414 at 45 degrees. The
        // extra 1.2 in the start height exceeds what the capsule needs to rest there, 0.35 + 0.4 /
        // cos(angle), about 0.92 at 45 degrees, so it begins clear of the slope.
        const float angle = c.degrees * 3.14159265f / 180.0f;
        // A wide slab turned about z: its top rises toward -x.
        Solid(world, Shape::MakeBox({30, 1, 30}), Turned(angle, {0, 0, 0}));
        // Dropped onto the slope above the origin.
        auto mover = MakeMover(world, {0, 1.0f / std::cos(angle) + 1.2f, 0});
        Vec3 velocity;
        for (int i = 0; i < 40; ++i) {
            StepWithGravity(world, *mover, velocity);
        }
        // The forty steps before this let the character land; only the distance covered after it
        // is judged.
        const Vec3 landed = mover->GetPosition();
        SupportInfo support;
        EXPECT_EQ(mover->CheckSupport(kDown, support), c.state);
        for (int i = 0; i < 30; ++i) {
            StepWithGravity(world, *mover, velocity);
        }
        const float travelled = (mover->GetPosition() - landed).Length();
        if (c.slides) {
            EXPECT_GT(travelled, 0.3f);
            EXPECT_LT(mover->GetPosition().y, landed.y);
        } else {
            EXPECT_LT(travelled, 1e-3f);
        }
    }
}

TEST(CharacterMoverTest, WallIsNeverPassedAtSpeedTen) {
    World world;
    Solid(world, Shape::MakeBox({20, 1, 20}), TranslationOf({0, -1, 0}));
    Solid(world, Shape::MakeBox({0.05f, 2, 5}), TranslationOf({2, 2, 0}));
    auto mover = MakeMover(world, {0, 0.76f, 0});
    for (int i = 0; i < 100; ++i) {
        // Set anew on each step because Integrate takes the blocked part out of the velocity.
        // Speed 10 covers 0.33 per step while the wall is 0.1 thick, so a test of end positions
        // alone could step over it.
        mover->SetLinearVelocity({10, 0, 0.5f});
        mover->Integrate(kDt, world.GetGravity());
        // The wall's near face is at 1.95; less the radius 0.4 the centre may reach 1.55, with
        // 0.02 of tolerance. The check runs on every step, since a final position alone would not
        // show a brief pass.
        ASSERT_LT(mover->GetPosition().x, 2.0f - 0.05f - 0.4f + 0.02f) << "step " << i;
    }
    // Blocked in x, it still slides along the wall.
    EXPECT_GT(mover->GetPosition().z, 1.0f);
    EXPECT_NEAR(mover->GetLinearVelocity().x, 0.0f, 0.05f);
}

// Walks into a crate of mass 1 under both values of refreshManifoldInCheckSupport. With it off,
// the crate is reported to the listener and shoved along; with it on, Integrate pushes nothing and
// the crate stays within 0.01 of its place. Added contact points are reported either way.
TEST(CharacterMoverTest, PushesLightDynamicBodiesAndTellsTheListener) {
    for (bool refresh : {false, true}) {
        SCOPED_TRACE(refresh);
        World world;
        Solid(world, Shape::MakeBox({20, 1, 20}), TranslationOf({0, -1, 0}));
        PhysRef<Body> crate = Solid(world, Shape::MakeBox({0.3f, 0.3f, 0.3f}),
                                    TranslationOf({1.0f, 0.3f, 0}), MotionType::Dynamic, 1.0f);
        CharacterMoverDesc desc;
        desc.refreshManifoldInCheckSupport = refresh;
        auto mover = MakeMover(world, {0, 0.76f, 0}, desc);
        Recorder recorder;
        mover->AddListener(&recorder);
        mover->AddListener(&recorder);
        for (int i = 0; i < 40; ++i) {
            mover->SetLinearVelocity({2, 0, 0});
            mover->Integrate(kDt, world.GetGravity());
            // The push only gives the crate its motion; the world's step is what moves it, so both
            // calls are needed in each round.
            world.Step(kDt);
        }
        if (refresh) {
            EXPECT_TRUE(recorder.pushed.empty());
            EXPECT_NEAR(crate->GetPosition().x, 1.0f, 0.01f);
        } else {
            ASSERT_FALSE(recorder.pushed.empty());
            EXPECT_EQ(recorder.pushed.front(), crate.Get());
            EXPECT_GT(crate->GetPosition().x, 1.5f);
        }
        EXPECT_GT(recorder.added, 0);
    }
}

TEST(CharacterMoverTest, TwoMoversMeetAndStopApart) {
    World world;
    Solid(world, Shape::MakeBox({20, 1, 20}), TranslationOf({0, -1, 0}));
    auto left = MakeMover(world, {-2, 0.76f, 0});
    auto right = MakeMover(world, {2, 0.76f, 0});
    Recorder recorder;
    left->AddListener(&recorder);
    for (int i = 0; i < 60; ++i) {
        // Unhindered, each mover would cover 6 in these 60 steps and they would swap sides. They
        // are integrated in turn, so the right one meets the left one where it has just moved to.
        left->SetLinearVelocity({3, 0, 0});
        right->SetLinearVelocity({-3, 0, 0});
        left->Integrate(kDt, world.GetGravity());
        right->Integrate(kDt, world.GetGravity());
    }
    // Two radii of 0.4 make 0.8 the touching distance. The lower bound allows 0.05 of overlap, and
    // the upper one shows that they really came together.
    const float gap = right->GetPosition().x - left->GetPosition().x;
    EXPECT_GT(gap, 0.8f - 0.05f);
    EXPECT_LT(gap, 1.0f);
    ASSERT_FALSE(recorder.met.empty());
    EXPECT_EQ(recorder.met.front(), right.get());
    EXPECT_EQ(CharacterMover::FromPhantom(&right->GetPhantom()), right.get());
}

TEST(CharacterMoverTest, CollectorsSetTaggedBodiesAsideWithTheirPoints) {
    World world;
    Solid(world, Shape::MakeBox({20, 1, 20}), TranslationOf({0, -1, 0}));
    PhysRef<Body> trigger = Solid(world, Shape::MakeBox({0.5f, 1, 0.5f}), TranslationOf({1, 1, 0}));
    // The same key is given to both collectors, which put contacts with a body carrying it on a
    // side list. The stored value 0 is enough to mark the body.
    trigger->SetPropertyInt(666, 0);
    auto mover = MakeMover(world, {0, 0.76f, 0});
    MoverPointCollector cast(666);
    MoverPointCollector start(666);
    bool inside = false;
    for (int i = 0; i < 20; ++i) {
        mover->SetLinearVelocity({3, 0, 0});
        // This overload takes the two collectors along with the move. A contact on the side list
        // does not block, so the 20 steps of 0.1 can carry the character past the trigger, which
        // spans x from 0.5 to 1.5.
        mover->Integrate(kDt, world.GetGravity(), cast, start);
        for (const MoverContact& c : start.GetSetAside()) {
            EXPECT_EQ(c.body, trigger.Get());
            // A negative distance means overlap. One such contact in any step is enough, as the
            // flag is never cleared.
            inside = inside || c.distance < 0.0f;
        }
        for (const MoverContact& c : start.GetHits()) {
            EXPECT_NE(c.body, trigger.Get());
        }
    }
    // It walked through the trigger, which only the side lists saw.
    EXPECT_GT(mover->GetPosition().x, 1.5f);
    EXPECT_TRUE(inside);
}

TEST(CharacterMoverTest, SettingsReadBackAndRefusalsAreReported) {
    // Declared before the world and the mover, so it is destroyed after them and still receives
    // anything they report on the way out.
    MoverReports reports;
    World world;
    auto mover = MakeMover(world, {0, 1, 0});
    ASSERT_NE(mover, nullptr);
    CharacterMoverDesc desc = mover->GetDesc();
    EXPECT_FLOAT_EQ(desc.keepContactTolerance, 0.1f);
    EXPECT_EQ(desc.maxCastIterations, 10);
    desc.refreshManifoldInCheckSupport = true;
    EXPECT_TRUE(mover->SetDesc(desc));
    EXPECT_TRUE(mover->GetDesc().refreshManifoldInCheckSupport);
    // Applying changed settings must not move the character, even though the desc carries a
    // position of its own.
    EXPECT_NEAR(mover->GetPosition().y, 1.0f, 1e-6f);

    EXPECT_FALSE(mover->SetLinearVelocity({std::nanf(""), 0, 0}));
    desc.keepDistance = -1.0f;
    EXPECT_FALSE(mover->SetDesc(desc));
    // A refused desc leaves the earlier settings in force.
    EXPECT_FALSE(mover->GetDesc().keepDistance < 0.0f);
    EXPECT_EQ(CharacterMover::Create(PhysRef<Body>(), CharacterMoverDesc()), nullptr);
    // A body that is no phantom cannot carry a mover.
    PhysRef<Body> solid = Solid(world, Shape::MakeSphere(1), TranslationOf({5, 0, 0}));
    EXPECT_EQ(CharacterMover::Create(solid, CharacterMoverDesc()), nullptr);
    mover->Integrate(0.0f, world.GetGravity());
    // Five refusals: the NaN velocity, the negative keep distance, the missing body, the solid
    // body and the zero time step. The accepted SetDesc adds none.
    EXPECT_EQ(reports.ids.size(), 5u);
}

TEST(CharacterMoverTest, ListShapesMoveChildByChild) {
    World world;
    Solid(world, Shape::MakeBox({20, 1, 20}), TranslationOf({0, -1, 0}));
    Solid(world, Shape::MakeBox({0.05f, 2, 5}), TranslationOf({2, 2, 0}));
    // Two spheres side by side along x: the leading one meets the wall first.
    const ListChild children[] = {
        {Shape::MakeSphere(0.3f), TranslationOf({0.5f, 0, 0}), ChildWrap::Translate},
        {Shape::MakeSphere(0.3f), TranslationOf({-0.5f, 0, 0}), ChildWrap::Translate}};
    BodyDesc phantom;
    phantom.shape = Shape::MakeList(children, 2);
    ASSERT_TRUE(phantom.shape);
    phantom.phantom = true;
    PhysRef<Body> body = Body::Create(phantom);
    world.AddBody(*body);
    CharacterMoverDesc desc;
    // The spheres' radius is 0.3, so this start leaves them 0.01 above the ground.
    desc.position = {0, 0.31f, 0};
    auto mover = CharacterMover::Create(body, desc);
    for (int i = 0; i < 30; ++i) {
        mover->SetLinearVelocity({5, 0, 0});
        mover->Integrate(kDt, world.GetGravity());
    }
    // The leading sphere reaches 0.5 + 0.3 = 0.8 ahead of the position, so the wall's face at 1.95
    // stops it near 1.15. Testing only the shape's centre would let the list sink into the wall;
    // the lower bound shows that it did get there.
    EXPECT_LT(mover->GetPosition().x, 2.0f - 0.05f - 0.8f + 0.02f);
    EXPECT_GT(mover->GetPosition().x, 1.0f);
}

// A query phantom that goes with the character (a bump ball round its feet) overlaps it all
// the time: met, it is a penetration to recover from on every move, and the mover climbs off
// the ground; ignored, it is in no manifold, collector or sweep.
TEST(CharacterMoverTest, IgnoredCompanionsAreNeverMet) {
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored);
        World world;
        Solid(world, Shape::MakeBox({20, 1, 20}), TranslationOf({0, -1, 0}));
        auto mover = MakeMover(world, {0, 0.76f, 0});
        BodyDesc ball;
        ball.shape = Shape::MakeSphere(0.35f);
        ball.phantom = true;
        ball.transform = TranslationOf({0, 0.01f, 0});
        PhysRef<Body> companion = Body::Create(ball);
        world.AddBody(*companion);
        // A wall ahead that is the character's own as well.
        PhysRef<Body> wall = Solid(world, Shape::MakeBox({0.05f, 2, 5}), TranslationOf({1, 2, 0}));
        if (ignored) {
            // Bodies are ignored before the first move, so not even the starting overlap with the
            // ball counts as a contact.
            mover->IgnoreBody(companion);
            mover->IgnoreBody(wall);
            EXPECT_TRUE(mover->IsIgnored(wall.Get()));
        }
        MoverPointCollector cast;
        MoverPointCollector start;
        Vec3 velocity;
        for (int i = 0; i < 30; ++i) {
            StepWithGravity(world, *mover, velocity);
            // The ball is put back at the feet after every step, so the overlap is renewed each
            // time and never resolved for good.
            companion->SetTransform(TranslationOf(mover->GetPosition() - Vec3{0, 0.75f, 0}));
        }
        for (int i = 0; i < 30; ++i) {
            mover->SetLinearVelocity({3, 0, 0});
            mover->Integrate(kDt, world.GetGravity(), cast, start);
            companion->SetTransform(TranslationOf(mover->GetPosition() - Vec3{0, 0.75f, 0}));
            for (const MoverContact& c : start.GetHits()) {
                // Only the ignoring run is held to this; in the other one, both bodies may turn up
                // among the hits.
                EXPECT_TRUE(!ignored || (c.body != companion.Get() && c.body != wall.Get()));
            }
        }
        // Ignoring both, the character stays at standing height and walks through the wall at x =
        // 1, with 3 units of free travel. Meeting them, it is lifted above 1.0 by the ball and
        // held before the wall, at no more than 0.57.
        if (ignored) {
            EXPECT_NEAR(mover->GetPosition().y, 0.75f, 0.02f);
            EXPECT_GT(mover->GetPosition().x, 2.0f);
        } else {
            EXPECT_GT(mover->GetPosition().y, 1.0f);
            EXPECT_LT(mover->GetPosition().x, 1.0f - 0.05f - 0.4f + 0.02f);
        }
    }
    // Forgotten, it is met again.
    World world;
    // A fresh world, so nothing from the runs above plays a part. The wall is ignored and
    // forgotten before any move, and must then stop the character at the same 0.57.
    Solid(world, Shape::MakeBox({20, 1, 20}), TranslationOf({0, -1, 0}));
    PhysRef<Body> wall = Solid(world, Shape::MakeBox({0.05f, 2, 5}), TranslationOf({1, 2, 0}));
    auto mover = MakeMover(world, {0, 0.76f, 0});
    mover->IgnoreBody(wall);
    mover->ForgetIgnoredBody(wall.Get());
    EXPECT_FALSE(mover->IsIgnored(wall.Get()));
    for (int i = 0; i < 30; ++i) {
        mover->SetLinearVelocity({3, 0, 0});
        mover->Integrate(kDt, world.GetGravity());
    }
    EXPECT_LT(mover->GetPosition().x, 1.0f - 0.05f - 0.4f + 0.02f);
}
