/*
 * Drives character proxies through a small physics world and checks where they end up, what
 * velocity they hand back and which messages they send. The fixture holds the bus, the physics
 * world, an entity registry and one ground slab; a test spawns an entity, fills a setup, builds a
 * body from it and syncs it before stepping. Frame then runs the loop of world step, sync to the
 * entity, proxy step and sync back, while recorders collect messages. Fakes stand in for the
 * skeleton and the ragdoll, so poses are set by hand, and water properties are mostly written
 * straight onto the phantom.
 */
#include "messages/EntityMessages.h"
#include "messages/EntityNameValueMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "physics/AnimalProxyBody.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsWorld.h"
#include "physics/ProxyBodyMaker.h"
#include "physics/water/WaterVolume.h"
#include "platform/physics/Constraint.h"
#include "tests/physics/world/PhysicsTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using amv::physics::ChildWrap;
using amv::physics::ListChild;
using amv::physics::Quat;
using amv::physics::ShapeKind;
using amv::physics::Transform;

namespace {

constexpr float kProxyDt = 1.0f / 30.0f;
const StringToken kTestAnimalFlag("AnimalFlag");

// A behaviour with a few bones standing along +z, and a ragdoll of two bodies on a hinge.
class FakeBehavior final : public IProxyBehavior {
public:
    FakeBehavior() {
        // Root, pelvis, head, ribcage.
        bones = {Transform{Quat{}, {0, 0.5f, 0}}, Transform{Quat{}, {0, 0.7f, -0.4f}},
                 Transform{Quat{}, {0, 1.2f, 0.6f}}, Transform{Quat{}, {0, 0.9f, 0.3f}}};
    }
    int32_t GetBoneIndex(const StringToken& name) override {
        const std::string text = name.CStr();
        // The indices match the order in which the tests fill worldBones: root, pelvis, head.
        // Other names give -1, which the lookups below refuse.
        return text == "Root" ? 0 : text == "Pelvis" ? 1 : text == "Head" ? 2 : -1;
    }
    bool GetBoneWorldTransform(int32_t bone, Matrix44& out) override {
        // worldBones starts empty, so even a known bone has no world transform until a test fills
        // the list. A test that wants a spine heading has to set it; the model pose in bones is
        // there from the start.
        if (bone < 0 || bone >= static_cast<int32_t>(worldBones.size())) {
            return false;
        }
        out = MatrixFromTransform(worldBones[static_cast<size_t>(bone)]);
        return true;
    }
    bool GetRibcageModelTransform(Matrix44& out) override {
        out = MatrixFromTransform(bones[3]);
        return true;
    }
    int32_t GetPoseBoneCount() override { return static_cast<int32_t>(bones.size()); }
    bool GetPoseBone(int32_t bone, Transform& out) override {
        if (bone < 0 || bone >= GetPoseBoneCount()) {
            return false;
        }
        out = bones[static_cast<size_t>(bone)];
        return true;
    }
    // The reference pose is the current pose, so a test that edits bones changes both together.
    bool GetReferenceBone(int32_t bone, Transform& out) override { return GetPoseBone(bone, out); }
    ProxyQsTransform GetWorldFromModel() override { return worldFromModel; }
    void SetWorldFromModel(const ProxyQsTransform& placement) override {
        worldFromModel = placement;
        ++placements;
    }
    IProxyRagdoll* GetRagdoll() override { return ragdoll; }

    std::vector<Transform> bones;
    std::vector<Transform> worldBones;
    ProxyQsTransform worldFromModel;
    // Null unless a test sets it, and not owned: the ragdoll has to outlive the body that is built
    // on this behaviour.
    IProxyRagdoll* ragdoll = nullptr;
    int placements = 0;
};

class FakeRagdoll final : public IProxyRagdoll {
public:
    FakeRagdoll() {
        // One description serves both bodies, so they share shape and filter and differ only in
        // place and mass. The filter of 7 and the hinge's friction of 3 are values that setting up
        // a proxy must replace, which lets a test see that it did.
        BodyDesc desc;
        desc.shape = Shape::MakeBox({0.2f, 0.2f, 0.2f});
        desc.transform = TranslationOf({0, 5, 0});
        desc.filterInfo = 7;
        desc.mass = 10.0f;
        root = Body::Create(desc);
        desc.transform = TranslationOf({0, 5, 1});
        desc.mass = 1.0f;
        limb = Body::Create(desc);
        // The limb starts with an owner and the root without one, so a test can tell filling in a
        // missing owner from overwriting one.
        limb->SetPropertyInt(BodyKey::kOwnerGuid, 99);
        amv::physics::JointDesc joint;
        joint.kind = amv::physics::JointKind::Hinge;
        joint.first = root;
        joint.second = limb;
        joint.friction = 3.0f;
        hinge = amv::physics::Constraint::Create(joint);
    }
    int32_t GetBodyCount() override { return 2; }
    PhysicsBody* GetBody(int32_t index) override { return index == 0 ? root.Get() : limb.Get(); }
    int32_t GetConstraintCount() override { return 1; }
    amv::physics::Constraint* GetConstraint(int32_t) override { return hinge.Get(); }

    PhysRef<Body> root;
    PhysRef<Body> limb;
    PhysRef<amv::physics::Constraint> hinge;
};

// A park of one ground slab, the bus and the registry; animals are spawned into it.
class ProxyPark : public ::testing::Test {
protected:
    // The recorder stores only type ids. Its lambda writes to heard, a member declared after it,
    // which works because the lambda runs only when a message arrives and not while the fixture is
    // being built.
    ProxyPark() : recorder(&messages, [this](KRMessage& m) { heard.push_back(m.GetTypeId()); }) {
        // Half a height of 1 around y = -1 puts the top of the slab at y = 0, and its edges lie 30
        // out along x and z. Tests count on both: an animal on the ground has height 0, and one
        // placed at x = 40 has nothing below it.
        ground = MakeBody(Shape::MakeBox({30, 1, 30}), {0, -1, 0}, MotionType::Fixed, 15);
        World().AddBody(*ground);
    }

    amv::physics::World& World() { return *physics.GetHavokWorld(); }

    // The entity stands unturned at the given place. Properties such as the scale are set on it
    // after this call and before its proxy is built, because the proxy's constructor already uses
    // them.
    Entity* SpawnAt(uint32_t guid, const Vec3& at, IKRPropertyContainer* description = nullptr) {
        Entity* entity = registry.Spawn(guid, description);
        Matrix44 place;
        place.At(3, 0) = at.x;
        place.At(3, 1) = at.y;
        place.At(3, 2) = at.z;
        entity->SetWorldMatrix(place, false);
        return entity;
    }

    CharacterProxySetup Made(Entity* entity, PhysRef<Shape> proxyShape = PhysRef<Shape>()) {
        CharacterProxySetup setup;
        setup.messages = &messages;
        setup.entity = EntityHandle(entity, &registry);
        setup.registry = &registry;
        setup.world = &physics;
        // The default capsule runs from y = 0.4 to 1.1 with a radius of 0.4, so it reaches from 0
        // to 1.5. The entity's origin is therefore at its feet, and standing on the slab means an
        // entity height of 0.
        setup.proxyNode.shape =
            proxyShape ? proxyShape : Shape::MakeCapsule({0, 0.4f, 0}, {0, 1.1f, 0}, 0.4f);
        setup.water = &water;
        return setup;
    }

    void Listen(uint32_t guid) {
        for (int32_t type :
             {MsgType::StartFall, MsgType::EndFall, MsgType::PathNeedsReevaulation,
              MsgType::EntityInWater, MsgType::EntityOutOfWater, MsgType::AnimalOnSlide,
              MsgType::CollisionDetected, MsgType::TriggerHit}) {
            // Only messages addressed to this entity are heard. As heard keeps no target, Count
            // cannot tell two entities apart once both are listened to.
            recorder.HearTarget(static_cast<int32_t>(guid), type);
        }
    }

    int Count(int32_t type) const {
        return static_cast<int>(std::count(heard.begin(), heard.end(), type));
    }

    // One frame as the game drives it: the world's step, the entity from physics, the proxy's
    // step toward where the animal wants to be, and the entity's new place back to physics.
    Vector3 Frame(CharacterProxyBody& body, Entity& entity, Vector3 velocity) {
        // The world steps before anything is read, so the entity first takes what physics left and
        // the wish is then measured from that place. Changing the order would make the request
        // start from last frame's position.
        World().Step(kProxyDt);
        body.SyncEntityFromPhysics();
        const Matrix44& at = entity.GetWorldMatrix();
        // Worked out before the proxy steps, because Step changes the velocity it is given.
        const Vector3 requested(at.At(3, 0) + velocity.x * kProxyDt,
                                at.At(3, 1) + velocity.y * kProxyDt,
                                at.At(3, 2) + velocity.z * kProxyDt);
        // Step takes the velocity by reference and leaves in it what the proxy made of the wish.
        // The parameter here is a copy, so the caller's value stays as it was and the changed one
        // is returned. Tests read its y to see how much falling, pressing or snapping was added.
        const Vector3 reached = body.Step(requested, velocity, kProxyDt);
        Matrix44 moved(at);
        // Only the translation is replaced; the entity keeps the turn it had after the sync.
        moved.At(3, 0) = reached.x;
        moved.At(3, 1) = reached.y;
        moved.At(3, 2) = reached.z;
        entity.SetWorldMatrix(moved, false);
        body.SyncPhysicsFromEntity();
        return velocity;
    }

    // The order of these members matters: the bus and the clock are built before the physics world
    // that takes their addresses, and they are destroyed after it. Bodies are locals of the tests,
    // so they are gone before the members they point to.
    KRMessageManager messages;
    SteppedClock clock;
    PhysicsWorld physics{&clock, &messages};
    TestRegistry registry;
    NullProxyWaterFinder water;
    MessageRecorder recorder;
    std::vector<int32_t> heard;
    PhysRef<Body> ground;
};

float EntityY(const Entity& entity) {
    // Row 3 of the matrix holds the translation, and column 1 is its y.
    return entity.GetWorldMatrix().At(3, 1);
}

} // namespace

TEST_F(ProxyPark, FallsAccumulateAndRestartOnLanding) {
    Entity* entity = SpawnAt(1, {0, 6, 0});
    Listen(1);
    AnimalProxyBody body(Made(entity));
    body.SyncPhysicsFromEntity();
    std::vector<float> decrements;
    for (int i = 0; i < 5; ++i) {
        // No vertical speed is asked for, so the y that comes back is purely what the fall adds.
        decrements.push_back(Frame(body, *entity, Vector3()).y);
    }
    // The first two frames give -1. After that the step grows by 0.15 each frame: -1 - 0.15 =
    // -1.15, then -0.30 more makes -1.45, and -0.45 more makes -1.9.
    const float expected[] = {-1.0f, -1.0f, -1.15f, -1.45f, -1.9f};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(decrements[static_cast<size_t>(i)], expected[i], 1e-4f) << i;
    }
    EXPECT_EQ(Count(MsgType::StartFall), 1);
    EXPECT_EQ(Count(MsgType::EndFall), 0);
    // The loop stops at the landing but never runs past 60 frames, so a fall that does not end
    // fails the count below instead of hanging.
    for (int i = 0; i < 60 && Count(MsgType::EndFall) == 0; ++i) {
        Frame(body, *entity, Vector3());
    }
    EXPECT_EQ(Count(MsgType::EndFall), 1);
    EXPECT_EQ(Count(MsgType::PathNeedsReevaulation), 1);
    // The ground is near before it is touched: the snap brings the animal down onto it.
    for (int i = 0; i < 10; ++i) {
        Frame(body, *entity, Vector3());
    }
    EXPECT_NEAR(EntityY(*entity), 0.0f, 0.02f);
    EXPECT_TRUE(body.IsSupported());
    // Standing: nothing more is added; walking off the slab falls at -1 again.
    for (int i = 0; i < 10; ++i) {
        Frame(body, *entity, Vector3());
    }
    EXPECT_NEAR(EntityY(*entity), 0.0f, 0.02f);
    EXPECT_EQ(Count(MsgType::StartFall), 1);
    Matrix44 off = entity->GetWorldMatrix();
    // The slab ends at x = 30, so there is nothing under the animal here. Getting -1 again rather
    // than a larger pull shows that landing reset what the first fall had built up.
    off.At(3, 0) = 40.0f;
    off.At(3, 1) = 6.0f;
    entity->SetWorldMatrix(off, false);
    body.SyncPhysicsFromEntity();
    EXPECT_NEAR(Frame(body, *entity, Vector3()).y, -1.0f, 1e-4f);
    EXPECT_EQ(Count(MsgType::StartFall), 2);
}

TEST_F(ProxyPark, LandingAsksForANewPathOnlyWithoutVerticalIntent) {
    for (float requestedVy : {0.0f, 0.01f, 0.5f}) {
        SCOPED_TRACE(requestedVy);
        // The fixture's record is shared by the three passes. Without clearing it, the second pass
        // would find the old EndFall and leave its loop at once.
        heard.clear();
        Entity* entity = SpawnAt(2, {0, 3, 0});
        Listen(2);
        AnimalProxyBody body(Made(entity));
        body.SyncPhysicsFromEntity();
        for (int i = 0; i < 60 && Count(MsgType::EndFall) == 0; ++i) {
            Frame(body, *entity, Vector3(0, requestedVy, 0));
        }
        EXPECT_EQ(Count(MsgType::EndFall), 1);
        // The limit is inclusive: an upward wish of 0.01 still counts as none and asks for a path,
        // while 0.5 does not.
        EXPECT_EQ(Count(MsgType::PathNeedsReevaulation), requestedVy <= 0.01f ? 1 : 0);
    }
}

TEST_F(ProxyPark, ATeleportOpensAWindowWithoutFallsAndSnapsOnce) {
    Entity* entity = SpawnAt(3, {0, 0.0f, 0});
    Listen(3);
    AnimalProxyBody body(Made(entity));
    body.SyncPhysicsFromEntity();
    // Ten frames settle the animal on the slab first, so it is the teleport and not the spawn that
    // the following frames measure.
    for (int i = 0; i < 10; ++i) {
        Frame(body, *entity, Vector3());
    }
    // Teleported high above the slab's edge.
    Matrix44 up = entity->GetWorldMatrix();
    up.At(3, 1) = 20.0f;
    entity->SetWorldMatrix(up, false);
    // The flag has to be set before the sync, since that is where the body learns that the new
    // place is a teleport and not a plain move.
    KRPropertyMap::SetBool(*entity->GetPropertyMap(), StringToken("JustTeleported"), true);
    body.SyncPhysicsFromEntity();
    const float first = Frame(body, *entity, Vector3()).y;
    // The fall's -1 and the teleport's one -10 snap.
    EXPECT_NEAR(first, -11.0f, 1e-4f);
    EXPECT_NEAR(Frame(body, *entity, Vector3()).y, -1.0f, 1e-4f);
    // With the two frames above these make 120, four seconds at a thirtieth each. The animal is
    // high in the air for the start of them, yet no StartFall may be sent.
    for (int i = 0; i < 118; ++i) {
        Frame(body, *entity, Vector3());
    }
    EXPECT_EQ(Count(MsgType::StartFall), 0);
    for (int i = 0; i < 2; ++i) {
        Frame(body, *entity, Vector3());
    }
    // The window has closed: a new fall is told.
    up = entity->GetWorldMatrix();
    up.At(3, 0) = 45.0f;
    up.At(3, 1) = 30.0f;
    // This move goes past the slab's edge and carries no teleport flag, so it is treated as an
    // ordinary fall. Within the window it would have been silent.
    entity->SetWorldMatrix(up, false);
    body.SyncPhysicsFromEntity();
    for (int i = 0; i < 30; ++i) {
        Frame(body, *entity, Vector3());
    }
    EXPECT_EQ(Count(MsgType::StartFall), 1);
}

TEST(ProxyContactSectorTest, DirectionsMapToSectorsRoundTheAnimal) {
    struct Case {
        Vec3 direction;
        int32_t sector;
    };
    const Vec3 forward{0, 0, 1};
    const float r = 0.70710678f;
    // Straight ahead is h = 360 and sector 0; h falls as the angle about +Y grows toward +x.
    for (const Case& c : {Case{{0, 0, 1}, 0}, Case{{0.3f, 0, 1}, 0}, Case{{-0.3f, 0, 1}, 0},
                          Case{{r, 0, r}, 5}, Case{{-r, 0, r}, 1}, Case{{-r, 0, -r}, 2},
                          Case{{0, 0, -1}, 3}, Case{{r, 0, -r}, 4}, Case{{0, 5, 1}, 0}}) {
        // Example for the direction (r, 0, r): it lies 45 degrees toward +x, so h = 360 - 45 =
        // 315, and (315 - 30) / 60 = 4.75 falls into sector 5. The last case shows that height is
        // ignored, as a steep direction ahead is still sector 0.
        EXPECT_EQ(ContactSectorOf(forward, c.direction), c.sector)
            << c.direction.x << " " << c.direction.z;
    }
}

// Every 10-degree slot, taken at its middle: sector 0 spans 330 to 30 degrees, then each sector
// 60 degrees, so each of 1 to 5 owns six slots.
TEST(ProxyContactSectorTest, EachSectorSpansSixtyDegrees) {
    const Vec3 forward{0, 0, 1};
    for (int slot = 0; slot < 36; ++slot) {
        // The middle of a slot is 5 degrees from the nearest sector border, so rounding in sin and
        // cos cannot push a sample across. Slot 3 gives h = 35 and (35 - 30) / 60 = 0.08, which is
        // sector 1; slot 33 gives 335 and wraps to sector 0.
        const float h = 10.0f * static_cast<float>(slot) + 5.0f;
        // The angle about +Y runs against h, and dividing by 57.29578 turns degrees into radians.
        const float theta = (360.0f - h) / 57.29578f;
        const Vec3 direction{std::sin(theta), 0.0f, std::cos(theta)};
        const int32_t expected =
            (h < 30.0f || h > 330.0f) ? 0 : static_cast<int32_t>((h - 30.0f) / 60.0f) + 1;
        EXPECT_EQ(ContactSectorOf(forward, direction), expected) << "h = " << h;
    }
}

TEST_F(ProxyPark, ShapesAreCopiedAtTheEntityScale) {
    struct Case {
        float scale;
        float radius;
    };
    // Scales of 1.005 and 0.995 leave the radius at exactly 0.4 instead of 0.402 or 0.398, so a
    // scale this close to 1 is taken as 1. At 2 the radius doubles to 0.8.
    for (const Case& c : {Case{1.005f, 0.4f}, Case{0.995f, 0.4f}, Case{2.0f, 0.8f}}) {
        SCOPED_TRACE(c.scale);
        Entity* entity = SpawnAt(4, {0, 0, 0});
        KRPropertyMap::SetFloat(*entity->GetPropertyMap(), StringToken("EntityScale"), c.scale);
        PhysRef<Shape> node = Shape::MakeCapsule({0, 0.4f, 0}, {0, 1.1f, 0}, 0.4f);
        AnimalProxyBody body(Made(entity, node));
        ASSERT_NE(body.GetBody(), nullptr);
        const Shape& copy = body.GetBody()->GetShape();
        // The proxy owns its own shape even when the scale changes nothing, so later edits to it
        // cannot reach the node's shape.
        EXPECT_NE(&copy, node.Get());
        EXPECT_FLOAT_EQ(copy.GetRadius(), c.radius);
        EXPECT_EQ(body.GetBody()->GetCollisionFilterInfo(), kProxyPhantomFilter);
        EXPECT_EQ(GetBodyOwnerGuid(*body.GetBody()), 4u);
        // The water keys exist from the start, before any sync: not in water, and a fraction of
        // -1, which lies outside the range a measured fraction can have.
        EXPECT_EQ(body.GetBody()->GetPropertyInt(ProxyKey::kInWater), 0);
        EXPECT_FLOAT_EQ(body.GetBody()->GetPropertyFloat(ProxyKey::kSubmergedFraction), -1.0f);
    }
    // A hull keeps a radius of at least 0.01.
    Entity* entity = SpawnAt(5, {0, 0, 0});
    KRPropertyMap::SetFloat(*entity->GetPropertyMap(), StringToken("EntityScale"), 0.5f);
    const Vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    AnimalProxyBody hull(Made(entity, Shape::MakeConvexHull(corners, 4, 0.015f)));
    // 0.015 x 0.5 would be 0.0075, so the lower limit of 0.01 takes over. The corner points have
    // no such limit and simply halve.
    EXPECT_FLOAT_EQ(hull.GetBody()->GetShape().GetRadius(), 0.01f);
    EXPECT_FLOAT_EQ(hull.GetBody()->GetShape().GetPoints()[1].x, 0.5f);
}

TEST_F(ProxyPark, ListNodesKeepTranslatedChildrenAndDropWrappedOnes) {
    Entity* entity = SpawnAt(6, {0, 0, 0});
    KRPropertyMap::SetFloat(*entity->GetPropertyMap(), StringToken("EntityScale"), 2.0f);
    const Quat turned{0, 0, 0.38268343f, 0.92387953f};
    // Which children survive depends on both shape and wrapper. The translated sphere, the
    // unwrapped box and the capsule with a full transform are kept; the sphere with a full
    // transform and the translated box are dropped. The sizes below tell the two boxes apart.
    const ListChild children[] = {
        {Shape::MakeSphere(0.2f), TranslationOf({1, 0, 0}), ChildWrap::Translate},
        {Shape::MakeSphere(0.2f), Transform{turned, {0, 1, 0}}, ChildWrap::Transform},
        {Shape::MakeBox({0.1f, 0.1f, 0.1f}), TranslationOf({0, 0, 1}), ChildWrap::Translate},
        {Shape::MakeBox({0.1f, 0.2f, 0.3f}), Transform(), ChildWrap::None},
        {Shape::MakeCapsule({0, 0, 0}, {0, 1, 0}, 0.1f), Transform{turned, {5, 5, 5}},
         ChildWrap::Transform}};
    CharacterProxySetup setup = Made(entity, Shape::MakeList(children, 5));
    setup.proxyNode.transform = TranslationOf({0, 0.5f, 0});
    AnimalProxyBody body(setup);
    ASSERT_NE(body.GetBody(), nullptr);
    const Shape& list = body.GetBody()->GetShape();
    ASSERT_EQ(list.GetKind(), ShapeKind::List);
    const std::vector<ListChild>& kept = list.GetChildren();
    ASSERT_EQ(kept.size(), 3u);
    // (child t + node t) x scale.
    EXPECT_FLOAT_EQ(kept[0].transform.position.x, 2.0f);
    EXPECT_FLOAT_EQ(kept[0].transform.position.y, 1.0f);
    EXPECT_FLOAT_EQ(kept[0].shape->GetRadius(), 0.4f);
    EXPECT_EQ(kept[1].shape->GetKind(), ShapeKind::Box);
    // 0.3 x 2 = 0.6 marks this as the unwrapped box; the translated one would show 0.2.
    EXPECT_FLOAT_EQ(kept[1].shape->GetHalfExtents().z, 0.6f);
    // The capsule keeps its wrapper's turn and no translation.
    EXPECT_EQ(kept[2].shape->GetKind(), ShapeKind::Capsule);
    EXPECT_FLOAT_EQ(kept[2].transform.rotation.z, turned.z);
    EXPECT_FLOAT_EQ(kept[2].transform.position.x, 0.0f);
    EXPECT_FLOAT_EQ(kept[2].shape->GetPoints()[1].y, 2.0f);
}

TEST_F(ProxyPark, ANodeOfNoProxyKindMakesNoProxy) {
    // Declared before the body so that it is already listening when the constructor reports the
    // unusable shape. Exactly one error is expected.
    ErrorLog errors;
    Entity* entity = SpawnAt(7, {0, 0, 0});
    const Vec3 v[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const uint32_t i[] = {0, 1, 2};
    AnimalProxyBody body(Made(entity, Shape::MakeTriangleMesh(v, 3, i, 3)));
    EXPECT_EQ(body.GetBody(), nullptr);
    EXPECT_EQ(body.GetProxy(), nullptr);
    ASSERT_EQ(errors.texts.size(), 1u);
    Vector3 velocity(1, 0, 0);
    const Vector3 asked(3, 4, 5);
    // With no proxy to move, a step hands the requested place straight back, so callers need no
    // special case. The two syncs below must likewise leave the entity where it is.
    const Vector3 reached = body.Step(asked, velocity, kProxyDt);
    EXPECT_EQ(reached.x, 3.0f);
    EXPECT_EQ(reached.z, 5.0f);
    body.SyncPhysicsFromEntity();
    body.SyncEntityFromPhysics();
    EXPECT_EQ(EntityY(*entity), 0.0f);
}

TEST_F(ProxyPark, StartUpSyncsSkipTheTestsAndKillPlanesSendTheAnimalBack) {
    Entity* entity = SpawnAt(8, {0, 0, 0});
    // Layer 12 with no system group is what makes this box a kill plane for the proxy.
    PhysRef<Body> plane = MakeBody(Shape::MakeBox({2, 0.5f, 2}), {10, 0, 0}, MotionType::Fixed, 12);
    World().AddBody(*plane);
    std::vector<int32_t> teleports;
    MessageRecorder hear(&messages, [&](KRMessage& m) {
        teleports.push_back(static_cast<GuidMessage&>(m).GetGUID());
    });
    hear.Hear(MsgType::TeleportAgent);
    AnimalProxyBody body(Made(entity));
    Matrix44 place = entity->GetWorldMatrix();
    place.At(3, 0) = 10.0f;
    entity->SetWorldMatrix(place, false);
    // The body's first five syncs make no kill plane test, although the animal already stands in
    // the plane. The sixth is the first that looks, and it sends TeleportAgent with the entity's
    // own id.
    for (int i = 0; i < 5; ++i) {
        body.SyncPhysicsFromEntity();
    }
    EXPECT_TRUE(teleports.empty());
    body.SyncPhysicsFromEntity();
    ASSERT_EQ(teleports.size(), 1u);
    EXPECT_EQ(teleports[0], 8);
    // A body of that layer in a system group is no kill plane.
    plane->SetCollisionFilterInfo(amv::physics::MakeFilterInfo(12, 3));
    body.SyncPhysicsFromEntity();
    EXPECT_EQ(teleports.size(), 1u);
}

TEST_F(ProxyPark, TheSpineHeadingTurnsThePhantomUnlessItWouldSink) {
    Entity* entity = SpawnAt(9, {0, 0.0f, 0});
    FakeBehavior behavior;
    // The spine points along +x: the proxy turns a quarter about +Y.
    behavior.worldBones = {Transform(), TranslationOf({-0.4f, 0.7f, 0}),
                           TranslationOf({0.6f, 1.2f, 0})};
    CharacterProxySetup setup = Made(entity);
    setup.behavior = &behavior;
    // A box, so that turning changes what it overlaps.
    setup.proxyNode.shape = Shape::MakeBox({0.3f, 0.5f, 1.0f});
    AnimalProxyBody body(setup);
    body.SyncPhysicsFromEntity();
    body.SyncEntityFromPhysics();
    Matrix44 place = entity->GetWorldMatrix();
    // The box is centred on the entity with a half height of 0.5, so at y = 0 it is sunk into the
    // slab. At 0.6 it spans 0.1 to 1.1 and only the wall added later can block a turn.
    place.At(3, 1) = 0.6f;
    entity->SetWorldMatrix(place, false);
    body.SyncPhysicsFromEntity();
    // Turning +z by the phantom's rotation gives the direction it faces, to be compared with the
    // line from pelvis to head.
    const Vec3 forward = ProxyMath::Rotate(body.GetBody()->GetTransform().rotation, {0, 0, 1});
    EXPECT_NEAR(forward.x, 1.0f, 1e-4f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-4f);
    // Past the start-up syncs, facing ahead again, a wall beside the animal keeps the turn
    // from happening.
    for (int i = 0; i < 5; ++i) {
        body.SyncPhysicsFromEntity();
    }
    behavior.worldBones = {Transform(), TranslationOf({0, 0.7f, -0.4f}),
                           TranslationOf({0, 1.2f, 0.6f})};
    body.SyncPhysicsFromEntity();
    const Quat ahead = body.GetBody()->GetTransform().rotation;
    // A quaternion and its negative are the same turn, so only the size of w is compared: 1 for no
    // turn and 0.7071 for a quarter turn.
    EXPECT_NEAR(std::fabs(ahead.w), 1.0f, 1e-4f);
    PhysRef<Body> wall =
        MakeBody(Shape::MakeBox({0.2f, 2, 2}), {0.5f, 1, 0}, MotionType::Fixed, 15);
    World().AddBody(*wall);
    behavior.worldBones = {Transform(), TranslationOf({-0.4f, 0.7f, 0}),
                           TranslationOf({0.6f, 1.2f, 0})};
    body.SyncPhysicsFromEntity();
    EXPECT_NEAR(std::fabs(body.GetBody()->GetTransform().rotation.w), 1.0f, 1e-4f);
    // Without the wall it turns.
    World().RemoveBody(*wall);
    body.SyncPhysicsFromEntity();
    EXPECT_NEAR(std::fabs(body.GetBody()->GetTransform().rotation.w), 0.70710678f, 1e-4f);
}

TEST_F(ProxyPark, SizeKeysComeFromThePoseBox) {
    Entity* entity = SpawnAt(10, {0, 0, 0});
    KRPropertyMap::SetFloat(*entity->GetPropertyMap(), StringToken("EntityScale"), 2.0f);
    FakeBehavior behavior;
    CharacterProxySetup setup = Made(entity);
    setup.behavior = &behavior;
    AnimalProxyBody body(setup);
    float swim = 0.0f;
    float stand = 0.0f;
    // Building the body is enough to write the two keys; no sync or step comes first. At this
    // scale of 2 SwimRadius equals the box's height, 1.2 - 0.5, and StandRadius its length, 0.6 +
    // 0.4.
    ASSERT_TRUE(
        KRPropertyMap::GetFloat(*entity->GetPropertyMap(), StringToken("SwimRadius"), swim));
    ASSERT_TRUE(
        KRPropertyMap::GetFloat(*entity->GetPropertyMap(), StringToken("StandRadius"), stand));
    // The box runs y 0.5 to 1.2 and z -0.4 to 0.6, x nowhere.
    EXPECT_NEAR(swim, 0.7f, 1e-5f);
    EXPECT_NEAR(stand, 1.0f, 1e-5f);
    // Without a behaviour there is nothing to measure.
    Entity* bare = SpawnAt(11, {5, 0, 0});
    AnimalProxyBody none(Made(bare));
    EXPECT_FALSE(KRPropertyMap::GetFloat(*bare->GetPropertyMap(), StringToken("SwimRadius"), swim));
}

TEST_F(ProxyPark, OverlappingAnimalsShoveApartAndBumpsNameASector) {
    // The right one is an animal by its description, as a built animal is.
    KRIntrusivePointer<KRPropertyMap> animalKind(new KRPropertyMap());
    KRPropertyMap::SetBool(*animalKind, kTestAnimalFlag, true);
    Entity* left = SpawnAt(12, {-0.3f, 0, 0});
    Entity* right = SpawnAt(13, {0.3f, 0, 0}, animalKind.Get());
    Entity* crate = SpawnAt(14, {0, 0, 5});
    // The left entity is marked by its own properties and the right one through its description.
    // Both have to count as animals for the shove to work.
    KRPropertyMap::SetBool(*left->GetPropertyMap(), kTestAnimalFlag, true);
    KRPropertyMap::SetFloat(*left->GetPropertyMap(), StringToken("ActorCollisionScaleFactor"),
                            2.0f);
    std::vector<uint32_t> sectors;
    MessageRecorder bumps(&messages, [&](KRMessage& m) {
        auto& contact = static_cast<TwoEntityMessage&>(m);
        // A report with a zero word is kept only when the left animal is its first body, so a real
        // sector 0 from that animal would still be recorded.
        if (contact.GetExtraWord(2) != 0 || contact.GetFirstBody().entity.Get() == left) {
            sectors.push_back(contact.GetExtraWord(2));
        }
    });
    bumps.HearTarget(13, MsgType::CollisionDetected);
    CharacterProxySetup a = Made(left);
    a.bumpNode.shape = Shape::MakeSphere(0.5f);
    a.bumpNode.transform = TranslationOf({0, 0.7f, 0});
    AnimalProxyBody first(a);
    AnimalProxyBody second(Made(right));
    // Not an animal: it is in the way but shoves nobody.
    PhysRef<Body> box =
        MakeBody(Shape::MakeBox({0.5f, 0.5f, 0.5f}), {0, 0.5f, 5}, MotionType::Fixed, 15, 14);
    World().AddBody(*box);
    (void)crate;
    // Both phantoms have to be at their entities' places before either steps, because the shove
    // and the bump are found from where the bodies are in the world.
    first.SyncPhysicsFromEntity();
    second.SyncPhysicsFromEntity();
    Vector3 v;
    first.SyncEntityFromPhysics();
    first.Step(Vector3(-0.3f, 0, 0), v, kProxyDt);
    // Pushed toward -x, twice as hard as the plain difference of places.
    EXPECT_NEAR(v.x, -0.6f * 2.0f, 1e-3f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
    // The right animal sits at +x of a left one facing +z: sector 5.
    ASSERT_FALSE(sectors.empty());
    EXPECT_EQ(sectors.front(), 5u);
    first.SyncEntityFromPhysics();
    Vector3 w;
    // The message goes to the animal that is about to step. It still overlaps the other one, so an
    // x speed of 0 shows that it is no longer shoved.
    KRMessage disable(MsgType::DisableAnimalShove);
    messages.SendToTarget(13, &disable);
    second.Step(Vector3(0.3f, 0, 0), w, kProxyDt);
    EXPECT_NEAR(w.x, 0.0f, 1e-4f);
}

TEST_F(ProxyPark, SlidesAndTriggersAreToldFromTheStartPoints) {
    Entity* entity = SpawnAt(15, {0, 0, 0});
    Listen(15);
    ground->SetPropertyInt(BodyKey::kSlideSurface, 1);
    PhysRef<Body> trigger =
        MakeBody(Shape::MakeBox({1, 1, 1}), {0, 1, 0}, MotionType::Fixed, 15, 16);
    // The value is 0 and the body is still reported as a trigger, so it is having the key that
    // counts and not what it holds.
    trigger->SetPropertyInt(BodyKey::kTrigger, 0);
    trigger->SetName("Gate");
    World().AddBody(*trigger);
    std::vector<std::string> triggerNames;
    MessageRecorder gate(&messages, [&](KRMessage& m) {
        auto& hit = static_cast<KRPropertyMapMessage&>(m);
        const StringToken* name =
            KRPropertyMap::FindValue<StringToken>(*hit.GetPayload(), StringToken("RigidBodyName"));
        // A missing name is stored as an empty string, so it fails the comparison below instead of
        // being read through a null pointer.
        triggerNames.emplace_back(name != nullptr ? name->CStr() : "");
    });
    // The trigger's message is addressed to the entity that owns the trigger body, 16, and not to
    // the animal that entered it.
    gate.HearTarget(16, MsgType::TriggerHit);
    AnimalProxyBody body(Made(entity));
    body.SyncPhysicsFromEntity();
    // Two frames run before the checks. The box spans y 0 to 2 around the origin, so the animal
    // stands in the trigger and on the slide surface at once.
    Frame(body, *entity, Vector3());
    Frame(body, *entity, Vector3());
    EXPECT_GE(Count(MsgType::AnimalOnSlide), 1);
    const bool* sliding =
        KRPropertyMap::FindValue<bool>(*entity->GetPropertyMap(), StringToken("PhysicsSliding"));
    ASSERT_NE(sliding, nullptr);
    EXPECT_TRUE(*sliding);
    ASSERT_FALSE(triggerNames.empty());
    EXPECT_EQ(triggerNames.front(), "Gate");
}

TEST_F(ProxyPark, BuoyantAnimalsLimitSinkingAndSwimWithHysteresis) {
    Entity* entity = SpawnAt(17, {0, 0, 0});
    // Has to be set before the body is built: the request for buoyancy and the fraction of 0.7 are
    // on the phantom as soon as the constructor returns.
    KRPropertyMap::SetBool(*entity->GetPropertyMap(), StringToken("ApplyBuoyancy"), true);
    AnimalProxyBody body(Made(entity));
    PhysicsBody& phantom = *body.GetBody();
    EXPECT_EQ(phantom.GetPropertyInt(ProxyKey::kBuoyancyRequested), 1);
    EXPECT_FLOAT_EQ(phantom.GetPropertyFloat(ProxyKey::kFloatingFraction), 0.7f);
    body.SyncPhysicsFromEntity();
    // Deep in water, asked to dive fast.
    phantom.SetPropertyInt(ProxyKey::kInWater, 1);
    phantom.SetPropertyFloat(ProxyKey::kSubmergedFraction, 0.95f);
    Vector3 v(0, -5, 0);
    body.Step(Vector3(0, 0, 0), v, kProxyDt);
    // A dive of -5 in deep water is held to at most -2.
    EXPECT_GE(v.y, -2.0f - 1e-4f);
    EXPECT_TRUE(body.IsSwimming());
    // One step in water brings the blend only halfway, not to 1.
    EXPECT_FLOAT_EQ(body.GetSwimBlend(), 0.5f);
    // Shallower: the blend falls out of water only step by step, swimming until it is near 0.
    phantom.SetPropertyInt(ProxyKey::kInWater, 0);
    std::vector<bool> swimming;
    for (int i = 0; i < 20; ++i) {
        Vector3 still;
        body.Step(Vector3(0, 0, 0), still, kProxyDt);
        swimming.push_back(body.IsSwimming());
    }
    // Index 5 is the sixth step out of water and the animal still swims, so leaving the water does
    // not end swimming at once. By the twentieth step it must have ended.
    EXPECT_TRUE(swimming[5]);
    EXPECT_FALSE(swimming.back());
    // Back in water but high up: no swimming above height 1.
    phantom.SetPropertyInt(ProxyKey::kInWater, 1);
    phantom.SetPropertyFloat(ProxyKey::kSubmergedFraction, 0.85f);
    // Moves the proxy itself, since the height limit looks at where the proxy is. In water lower
    // down a single step raised the blend to 0.5; here it stays 0.
    body.GetProxy()->SetPosition({0, 3, 0});
    Vector3 high;
    body.Step(Vector3(0, 3, 0), high, kProxyDt);
    EXPECT_FLOAT_EQ(body.GetSwimBlend(), 0.0f);
}

TEST_F(ProxyPark, CollisionAndProxyEventsActOnlyOnChange) {
    Entity* entity = SpawnAt(18, {0, 0, 0});
    AnimalProxyBody body(Made(entity));
    const EntityHandle self(entity, &registry);
    const auto send = [&](const char* name) {
        EntityNameValueMessage message(self, StringToken(name));
        // The message lives only inside this lambda and the state is checked right after the call,
        // so it has to be delivered before SendToTarget returns.
        messages.SendToTarget(18, &message);
    };
    send("CollisionOff");
    // One event does three things: collision goes off, gravity goes off with it, and the phantom
    // leaves the world.
    EXPECT_TRUE(body.IsCollisionOff());
    EXPECT_FALSE(body.IsGravityOn());
    EXPECT_EQ(body.GetBody()->GetWorld(), nullptr);
    // Gravity is switched on by itself so that the repeated event has something to disturb. Were
    // the repeat carried out, it would turn gravity off again.
    send("ApplyGravityOn");
    EXPECT_TRUE(body.IsGravityOn());
    // A second "CollisionOff" does nothing, not even gravity.
    send("CollisionOff");
    EXPECT_TRUE(body.IsGravityOn());
    send("CollisionOn");
    EXPECT_FALSE(body.IsCollisionOff());
    EXPECT_TRUE(body.IsProxyOn());
    EXPECT_NE(body.GetBody()->GetWorld(), nullptr);
    send("ApplyGravityOff");
    // Collision is already on, so this event is passed over as well and gravity stays off.
    send("CollisionOn");
    EXPECT_FALSE(body.IsGravityOn());
    // Without a ragdoll there is nothing to track.
    send("TrackRagdollOn");
    EXPECT_FALSE(body.IsTrackingRagdoll());
    // Proxy off sets the refresh flag; on clears it.
    send("ProxyOff");
    EXPECT_TRUE(body.GetProxy()->GetDesc().refreshManifoldInCheckSupport);
    send("ProxyOn");
    EXPECT_FALSE(body.GetProxy()->GetDesc().refreshManifoldInCheckSupport);
    // Another entity's event is not this body's.
    Entity* other = SpawnAt(19, {5, 0, 0});
    // The message is sent to 18 but names entity 19. Being the target is not enough: the body also
    // compares the entity inside the message with its own.
    EntityNameValueMessage elsewhere(EntityHandle(other, &registry), StringToken("ProxyOff"));
    messages.SendToTarget(18, &elsewhere);
    EXPECT_TRUE(body.IsProxyOn());
    // Movement switched off pins the proxy where it was synced.
    KRMessage stop(MsgType::DisableProxyMovement);
    messages.SendToTarget(18, &stop);
    EXPECT_TRUE(body.IsMovementDisabled());
}

TEST_F(ProxyPark, RagdollTrackingFollowsTheRootAndATeleportEndsIt) {
    Entity* entity = SpawnAt(20, {0, 0, 0});
    FakeBehavior behavior;
    FakeRagdoll ragdoll;
    behavior.ragdoll = &ragdoll;
    behavior.worldFromModel.translation = Vec3{0, 0.2f, 0};
    CharacterProxySetup setup = Made(entity);
    setup.behavior = &behavior;
    AnimalProxyBody body(setup);
    // Set up limp, on the ragdoll layer, owned.
    EXPECT_EQ(ragdoll.hinge->GetDesc().friction, 0.0f);
    EXPECT_EQ(ragdoll.root->GetCollisionFilterInfo(), 19u);
    EXPECT_EQ(GetBodyOwnerGuid(*ragdoll.root), 20u);
    EXPECT_EQ(GetBodyOwnerGuid(*ragdoll.limb), 99u);
    // The two boxes are the same size but weigh 10 and 1, so without being evened out their
    // inertias would be far more than 1.5 to 1 apart.
    EXPECT_LE(ragdoll.root->GetInertia(), ragdoll.limb->GetInertia() * 1.5f + 1e-4f);
    const EntityHandle self(entity, &registry);
    const auto send = [&](const char* name) {
        EntityNameValueMessage message(self, StringToken(name));
        messages.SendToTarget(20, &message);
    };
    body.SyncPhysicsFromEntity();
    send("ProxyOff");
    send("TrackRagdollOn");
    ASSERT_TRUE(body.IsTrackingRagdoll());
    // The root moves: the character follows, keeping its height relation.
    ragdoll.root->SetTransform(TranslationOf({2, 5.5f, 1}));
    // Repeated while already tracking, after the root has moved. It must not take the offset
    // afresh: the expected height below holds only if the relation from the first event is kept.
    send("TrackRagdollOn");
    Vector3 v;
    body.Step(Vector3(), v, kProxyDt);
    EXPECT_NEAR(behavior.worldFromModel.translation.x, 2.0f, 1e-4f);
    // The root rose from 5 to 5.5, so the character rises by the same 0.5, from 0.2 to 0.7.
    EXPECT_NEAR(behavior.worldFromModel.translation.y, 0.7f, 1e-4f);
    // Teleported: tracking ends, proxy and gravity come back in the same sync.
    send("ApplyGravityOff");
    KRPropertyMap::SetBool(*entity->GetPropertyMap(), StringToken("JustTeleported"), true);
    body.SyncPhysicsFromEntity();
    EXPECT_FALSE(body.IsTrackingRagdoll());
    EXPECT_TRUE(body.IsProxyOn());
    EXPECT_TRUE(body.IsGravityOn());
}

TEST_F(ProxyPark, WithTheProxyOffItsVelocityConvergesOnTheTrackedPlace) {
    Entity* entity = SpawnAt(21, {0, 0, 0});
    FakeBehavior behavior;
    FakeRagdoll ragdoll;
    behavior.ragdoll = &ragdoll;
    ragdoll.root->SetTransform(TranslationOf({0, 1, 0}));
    CharacterProxySetup setup = Made(entity);
    setup.behavior = &behavior;
    AnimalProxyBody body(setup);
    body.SyncPhysicsFromEntity();
    const EntityHandle self(entity, &registry);
    EntityNameValueMessage off(self, StringToken("ProxyOff"));
    messages.SendToTarget(21, &off);
    EntityNameValueMessage track(self, StringToken("TrackRagdollOn"));
    messages.SendToTarget(21, &track);
    // The root moves only after tracking has begun, so the new x of 1 is a gap to be closed and
    // not part of the stored offset.
    ragdoll.root->SetTransform(TranslationOf({1, 1, 0}));
    std::vector<float> speeds;
    for (int i = 0; i < 20; ++i) {
        Vector3 v;
        body.Step(Vector3(), v, kProxyDt);
        speeds.push_back(body.GetProxyOffVelocity().x);
        // The speed is kept apart from the proxy's own linear velocity, which stays 0 along x.
        EXPECT_EQ(body.GetProxy()->GetLinearVelocity().x, 0.0f);
    }
    // 0.5 x last + 15 x (1 - proxy x): the gap closes and the speed dies away.
    EXPECT_NEAR(speeds[0], 15.0f, 1e-3f);
    EXPECT_NEAR(speeds[1], 15.0f, 1e-3f);
    EXPECT_NEAR(body.GetProxy()->GetPosition().x, 1.0f, 0.01f);
    EXPECT_LT(std::fabs(speeds.back()), 0.1f);
}

TEST(SwimControllerTest, ASinkingSwimmerStopsAndHoldsItsDepth) {
    BodyDesc desc;
    desc.shape = Shape::MakeBox({0.5f, 0.5f, 0.5f});
    desc.phantom = true;
    PhysRef<Body> phantom = Body::Create(desc);
    SwimController swim(*phantom);
    // Used by itself the controller asks for a fraction of 0.6, unlike the 0.7 found on a buoyant
    // animal's phantom.
    EXPECT_FLOAT_EQ(phantom->GetPropertyFloat(ProxyKey::kFloatingFraction), 0.6f);
    EXPECT_EQ(phantom->GetPropertyInt(ProxyKey::kBuoyancyRequested), 1);
    // Floating too high: it sinks.
    phantom->SetPropertyFloat(ProxyKey::kSubmergedFraction, 0.3f);
    Vector3 v;
    // With 0.3 of the body under water and 0.6 wanted, the controller has to push down. The result
    // is written back into v, which is why the next call starts out moving down.
    swim.Update(v, kProxyDt, *phantom, 1.0f, -9.8f);
    EXPECT_LT(v.y, 0.0f);
    // Deeper and still moving down: cut to 0 before integrating.
    phantom->SetPropertyFloat(ProxyKey::kSubmergedFraction, 0.5f);
    swim.Update(v, kProxyDt, *phantom, 1.0f, -9.8f);
    EXPECT_GT(v.y, -0.5f);
    // A flat box has no fraction to follow and no division by its height.
    const float held = swim.GetVelocity();
    Vector3 w(0, 3, 0);
    swim.Update(w, kProxyDt, *phantom, 0.0f, -9.8f);
    // With a height of 0 the incoming speed of 3 is replaced by the velocity the controller held,
    // not mixed with it.
    EXPECT_EQ(w.y, held);
}

TEST_F(ProxyPark, FixedProxiesAreOneFixedBodyAtTheNode) {
    Entity* entity = SpawnAt(22, {3, 1, 2});
    Matrix44 turned;
    turned.RotationYawPitchRoll(1.0f, 0.0f, 0.0f);
    turned.At(3, 0) = 3.0f;
    turned.At(3, 1) = 1.0f;
    turned.At(3, 2) = 2.0f;
    // The entity is turned by a yaw of 1 radian so that the check below can tell the entity's turn
    // from the node's.
    entity->SetWorldMatrix(turned, false);
    CharacterProxySetup setup = Made(entity, Shape::MakeBox({1, 1, 1}));
    const Quat nodeTurn{0, 0.38268343f, 0, 0.92387953f};
    setup.proxyNode.transform = Transform{nodeTurn, {0, 0.5f, 0}};
    const int32_t before = World().GetBodyCount();
    {
        FixedProxyBody fixed(setup);
        ASSERT_NE(fixed.GetBody(), nullptr);
        EXPECT_EQ(World().GetBodyCount(), before + 1);
        EXPECT_EQ(fixed.GetBody()->GetMotionType(), MotionType::Fixed);
        EXPECT_EQ(fixed.GetBody()->GetCollisionFilterInfo(), 2u);
        const Transform at = fixed.GetBody()->GetTransform();
        // The node's offset is added to the entity's place: 1 + 0.5 = 1.5.
        EXPECT_NEAR(at.position.y, 1.5f, 1e-5f);
        EXPECT_NEAR(at.position.x, 3.0f, 1e-5f);
        // The rotation is the node's 45 degrees about Y alone; the entity's own yaw is not
        // applied.
        EXPECT_NEAR(at.rotation.y, nodeTurn.y, 1e-5f);
        EXPECT_EQ(fixed.GetProxy(), nullptr);
    }
    // The inner block ends the body's life, and the world has to be back at its earlier count: the
    // destructor takes its body out.
    EXPECT_EQ(World().GetBodyCount(), before);
}

TEST_F(ProxyPark, TheMakerGivesKindsThreeAndFive) {
    PublishedPhysicsWorldAccess access;
    // Publishes the fixture's world for the access object to find. It is withdrawn at the end of
    // the test, because the pointer is global and the fixture dies with the test.
    SetPhysicsWorld(&physics);
    NullProxyBehaviorSource behaviors;
    ProxyBodyMaker maker(&messages, &registry, &access, &behaviors, &water);
    Entity* entity = SpawnAt(23, {0, 0, 0});
    PhysRef<Body> node =
        MakeBody(Shape::MakeCapsule({0, 0.4f, 0}, {0, 1, 0}, 0.3f), {0, 0, 0}, MotionType::Fixed);
    const EntityHandle handle(entity, &registry);
    std::unique_ptr<PhysicsObject> animal = maker.MakeKindObject(3, handle, node.Get(), nullptr);
    ASSERT_NE(dynamic_cast<AnimalProxyBody*>(animal.get()), nullptr);
    EXPECT_EQ(animal->GetKind(), 3);
    std::unique_ptr<PhysicsObject> fixed = maker.MakeKindObject(5, handle, node.Get(), nullptr);
    ASSERT_NE(dynamic_cast<FixedProxyBody*>(fixed.get()), nullptr);
    EXPECT_EQ(fixed->GetKind(), 5);
    // A kind the maker does not know gives null, so a caller has to check the result.
    EXPECT_EQ(maker.MakeKindObject(4, handle, node.Get(), nullptr), nullptr);
    // The game's maker is published while it lives.
    {
        GameProxyBodyMaker game(&messages);
        EXPECT_EQ(GetKindObjectMaker(), &game.GetMaker());
        std::unique_ptr<PhysicsObject> made =
            GetKindObjectMaker()->MakeKindObject(3, handle, node.Get(), nullptr);
        ASSERT_NE(made, nullptr);
        // This maker was given only the bus, so a body in the fixture's world shows that it found
        // the published one.
        EXPECT_EQ(made->GetBody()->GetWorld(), physics.GetHavokWorld());
    }
    // Leaving the block destroys the game's maker, which withdraws itself. A stale pointer would
    // otherwise stay published.
    EXPECT_EQ(GetKindObjectMaker(), nullptr);
    SetPhysicsWorld(nullptr);
}

TEST_F(ProxyPark, ProxyContactsReportBothOwnersWithTheProxyFlag) {
    Entity* entity = SpawnAt(24, {0, 0, 0});
    Entity* gate = SpawnAt(25, {0, 0, 0});
    // Whole messages are copied here, since the reference a recorder gets cannot be relied on
    // after the call.
    std::vector<TwoEntityMessage> reports;
    MessageRecorder hear(
        &messages, [&](KRMessage& m) { reports.push_back(static_cast<TwoEntityMessage&>(m)); });
    hear.Hear(MsgType::CollisionDetected);
    CharacterProxyContactListener listener(EntityHandle(entity, &registry), &messages, &registry);
    AnimalProxyBody body(Made(entity));
    BodyDesc desc;
    desc.shape = Shape::MakeSphere(1.0f);
    desc.phantom = true;
    PhysRef<Body> sensor = Body::Create(desc);
    sensor->SetPropertyInt(BodyKey::kOwnerGuid, 25);
    sensor->SetPropertyInt(BodyKey::kTrigger, 0);
    amv::physics::MoverContact contact{sensor.Get(), {1, 2, 3}, {0, 1, 0}, -0.1f};
    // The listener is called by hand with a contact built above, so no overlap and no step is
    // needed. The sensor was never added to the world; its owner is found from the id it carries.
    listener.OnContactPointAdded(*body.GetProxy(), contact);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].GetFlags(), CharacterProxyContactListener::kProxyFlag);
    EXPECT_EQ(reports[0].GetFirstBody().entity.Get(), entity);
    EXPECT_EQ(reports[0].GetSecondBody().entity.Get(), gate);
    EXPECT_EQ(reports[0].GetSecondBody().motion[1], 0.0f);
    // Contact vector 0 is the contact's position, so its z is the 3 of (1, 2, 3).
    EXPECT_EQ(reports[0].GetContactVector(0).z, 3.0f);
    // An owner that no longer resolves: nothing.
    sensor->SetPropertyInt(BodyKey::kOwnerGuid, 777);
    listener.OnContactPointAdded(*body.GetProxy(), contact);
    EXPECT_EQ(reports.size(), 1u);
}

TEST(EntityNameValueMessageTest, CarriesEntityNameAndValueUnderTwoIds) {
    const EntityHandle none;
    // The constructor chosen decides the type id: without a value it is a physics event with the
    // value 0, with a value it is a camera request.
    EntityNameValueMessage physics(none, StringToken("ProxyOn"));
    EXPECT_EQ(physics.GetTypeId(), MsgType::GamePhysics);
    EXPECT_EQ(physics.GetValue(), 0.0f);
    EntityNameValueMessage camera(none, StringToken("Shake"), 0.5f);
    EXPECT_EQ(camera.GetTypeId(), MsgType::CameraRequest);
    KRIntrusivePointer<KRMessage> copy(camera.Clone());
    // The clone has to keep its real type behind the base pointer, along with the name and the
    // value.
    auto* same = dynamic_cast<EntityNameValueMessage*>(copy.Get());
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->GetName(), StringToken("Shake"));
    EXPECT_EQ(same->GetValue(), 0.5f);
}

TEST_F(ProxyPark, WalkingFollowsTheGroundUpAndDownASlope) {
    // A ramp rising 1 in 4 toward +x beside the flat slab.
    const float angle = std::atan(0.25f);
    PhysRef<Body> ramp = MakeBody(Shape::MakeBox({4, 0.5f, 3}), {0, 0, 0}, MotionType::Fixed, 15);
    // Seen straight up, the top lies 0.5 / cos(angle) above the centre line, so lowering the
    // centre by that much puts the surface at y = 1 where x = 6. It then follows (x - 2) x 0.25
    // and meets the slab at x = 2.
    ramp->SetTransform(Transform{Quat{0, 0, std::sin(angle / 2), std::cos(angle / 2)},
                                 {6.0f, 1.0f - 0.5f / std::cos(angle), 0}});
    World().AddBody(*ramp);
    Entity* entity = SpawnAt(26, {0, 0, 0});
    Listen(26);
    AnimalProxyBody body(Made(entity));
    body.SyncPhysicsFromEntity();
    // 90 frames at 2 a second cover at most 6, so the animal ends partway up the ramp.
    for (int i = 0; i < 90; ++i) {
        Frame(body, *entity, Vector3(2, 0, 0));
    }
    const float x = entity->GetWorldMatrix().At(3, 0);
    EXPECT_GT(x, 4.0f);
    // On the ramp: the height follows the surface under the feet.
    EXPECT_NEAR(EntityY(*entity), (x - 2.0f) * 0.25f, 0.25f);
    // Back down: sinking steps pull the animal onto the ramp instead of letting it fall.
    std::vector<float> heights;
    for (int i = 0; i < 45; ++i) {
        Frame(body, *entity, Vector3(-2, 0, 0));
        const float at = entity->GetWorldMatrix().At(3, 0);
        // The height above the surface and not above zero: left of x = 2 the ground is the slab at
        // 0, right of it the ramp.
        heights.push_back(EntityY(*entity) - std::max(at - 2.0f, 0.0f) * 0.25f);
    }
    for (float above : heights) {
        EXPECT_LT(above, 0.15f);
    }
    // Counted over the whole walk, up and down, so losing the ground even once on the way would
    // fail here.
    EXPECT_EQ(Count(MsgType::StartFall), 0);
}

TEST_F(ProxyPark, BumpsAtTheAnimalsOwnPlaceAreNotTold) {
    Entity* entity = SpawnAt(27, {0, 0, 0});
    SpawnAt(28, {0, 0, 0});
    int told = 0;
    MessageRecorder bumps(&messages, [&](KRMessage&) { ++told; });
    bumps.HearTarget(28, MsgType::CollisionDetected);
    // Another entity's body whose place is this animal's origin, inside the bump ball.
    PhysRef<Body> post =
        MakeBody(Shape::MakeBox({0.3f, 0.3f, 0.3f}), {0, 0.003f, 0}, MotionType::Fixed, 15, 28);
    World().AddBody(*post);
    CharacterProxySetup setup = Made(entity);
    setup.bumpNode.shape = Shape::MakeSphere(0.5f);
    setup.bumpNode.transform = TranslationOf({0, 0.7f, 0});
    AnimalProxyBody body(setup);
    body.SyncPhysicsFromEntity();
    Vector3 v;
    body.Step(Vector3(), v, kProxyDt);
    // The place is only 0.003 from the animal's, too close to give a direction and so a sector.
    // The box still overlaps the bump ball, so it is the distance and not a missed overlap that
    // keeps it quiet.
    EXPECT_EQ(told, 0);
    // Moved a little aside, it is told, ahead of the animal.
    post->SetTransform(TranslationOf({0, 0.0f, 0.2f}));
    body.Step(Vector3(), v, kProxyDt);
    EXPECT_EQ(told, 1);
}

TEST_F(ProxyPark, SyncsToTheEntityTakeTheWholePlaceFirstThenOnlyTheTranslation) {
    Entity* entity = SpawnAt(29, {1, 0, 2});
    AnimalProxyBody body(Made(entity));
    body.SyncPhysicsFromEntity();
    const Quat quarter{0, 0.70710678f, 0, 0.70710678f};
    body.GetBody()->SetTransform(Transform{quarter, {1, 0.5f, 2}});
    body.SyncEntityFromPhysics();
    // The first sync takes the phantom's turn as well.
    EXPECT_NEAR(entity->GetWorldMatrix().At(0, 2), -1.0f, 1e-5f);
    EXPECT_NEAR(EntityY(*entity), 0.5f, 1e-5f);
    body.GetBody()->SetTransform(Transform{Quat{}, {3, 0.25f, 2}});
    body.SyncEntityFromPhysics();
    EXPECT_NEAR(entity->GetWorldMatrix().At(0, 2), -1.0f, 1e-5f);
    EXPECT_NEAR(entity->GetWorldMatrix().At(3, 0), 3.0f, 1e-5f);
    // Movement off: the entity moves, the phantom stays where it was last synced.
    KRMessage stop(MsgType::DisableProxyMovement);
    messages.SendToTarget(29, &stop);
    Matrix44 away = entity->GetWorldMatrix();
    away.At(3, 0) = 9.0f;
    entity->SetWorldMatrix(away, false);
    body.SyncPhysicsFromEntity();
    body.SyncEntityFromPhysics();
    EXPECT_NEAR(body.GetBody()->GetPosition().x, 3.0f, 1e-5f);
    // A step answers where the last step left the proxy (none yet: where it was made).
    Vector3 v(5, 0, 0);
    EXPECT_NEAR(body.Step(Vector3(9, 0, 0), v, kProxyDt).x, 1.0f, 1e-5f);
    EXPECT_NEAR(body.GetBody()->GetPosition().x, 3.0f, 1e-5f);
}

TEST_F(ProxyPark, ClimbersPressOntoFlatGroundAndKeepCapsulesOutOfIt) {
    Entity* entity = SpawnAt(30, {0, 0, 0});
    KRPropertyMap::SetBool(*entity->GetPropertyMap(), StringToken("IsClimber"), true);
    FakeBehavior behavior;
    // Pelvis up and back, head up and ahead: a capsule clear of the ground.
    behavior.bones[1] = Transform{Quat{}, {0, 0.8f, -0.2f}};
    behavior.bones[2] = Transform{Quat{}, {0, 1.0f, 0.5f}};
    CharacterProxySetup setup = Made(entity);
    setup.behavior = &behavior;
    AnimalProxyBody body(setup);
    body.SyncPhysicsFromEntity();
    for (int i = 0; i < 10; ++i) {
        Frame(body, *entity, Vector3());
    }
    // After ten standing frames no vertical wish is given, so the -0.25 is the climber's own press
    // onto the ground. It does not grow the way a fall does.
    const Vector3 v = Frame(body, *entity, Vector3());
    EXPECT_FLOAT_EQ(v.y, -0.25f);
    const Shape& shape = body.GetBody()->GetShape();
    ASSERT_EQ(shape.GetKind(), ShapeKind::Capsule);
    // Point 0 is the head end. The capsule made in the setup has been replaced by one running
    // between the head and pelvis bones.
    EXPECT_NEAR(shape.GetPoints()[0].z, 0.5f, 1e-5f);
    // A pose that would sink the capsule into the ground keeps the one it had.
    behavior.bones[2] = Transform{Quat{}, {0, -0.5f, 0.5f}};
    Frame(body, *entity, Vector3());
    EXPECT_NEAR(body.GetBody()->GetShape().GetPoints()[0].z, 0.5f, 1e-5f);
    EXPECT_NEAR(body.GetBody()->GetShape().GetPoints()[0].y, 1.0f, 1e-5f);
}

TEST_F(ProxyPark, AStepThatSankPullsTheNextMoveDownByItsLength) {
    Entity* entity = SpawnAt(31, {0, 0, 0});
    AnimalProxyBody body(Made(entity));
    body.SyncPhysicsFromEntity();
    for (int i = 0; i < 10; ++i) {
        Frame(body, *entity, Vector3());
    }
    // Lifted a little, then asked down: that step sinks by a thirtieth, and the first move
    // after standing still spends the stuck frames' extra -1.
    Matrix44 lifted = entity->GetWorldMatrix();
    lifted.At(3, 1) = 0.05f;
    entity->SetWorldMatrix(lifted, false);
    body.SyncPhysicsFromEntity();
    // The asked -1 plus the extra -1 makes -2.
    EXPECT_NEAR(Frame(body, *entity, Vector3(0, -1, 0)).y, -2.0f, 1e-4f);
    // The next move of 0.2 is pulled down by ten times its length; a short one by at least 1.
    struct Case {
        float speed;
        float vy;
    };
    // A speed of 6 moves 6 / 30 = 0.2 in a frame and ten times that is 2. A speed of 0.6 moves
    // 0.02, which would give only 0.2, so the least pull of 1 applies.
    const Case cases[] = {{6.0f, -2.0f}, {0.6f, -1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        Entity* other = SpawnAt(32, {0, 0, 5});
        // A new body for each case, so the standing frames and the sinking step start from the
        // same state both times.
        AnimalProxyBody again(Made(other));
        again.SyncPhysicsFromEntity();
        for (int i = 0; i < 10; ++i) {
            Frame(again, *other, Vector3());
        }
        Matrix44 up = other->GetWorldMatrix();
        up.At(3, 1) = 0.05f;
        other->SetWorldMatrix(up, false);
        again.SyncPhysicsFromEntity();
        Frame(again, *other, Vector3(0, -1, 0));
        EXPECT_NEAR(Frame(again, *other, Vector3(c.speed, 0, 0)).y, c.vy, 1e-4f);
    }
}

TEST_F(ProxyPark, OnlyGentleSlideSurfacesUnderTheFeetAreSlides) {
    struct Case {
        float degrees;
        bool slide;
        int told;
    };
    for (const Case& c : {Case{30.0f, true, 1}, Case{0.0f, false, 0}, Case{60.0f, true, 0}}) {
        SCOPED_TRACE(c.degrees);
        heard.clear();
        // Each case gets its own bus and world, because the fixture's flat slab would otherwise
        // lie under the animal. The setup is pointed at both before the body is built.
        KRMessageManager bus;
        PhysicsWorld world(&clock, &bus);
        std::vector<int32_t> told;
        MessageRecorder hear(&bus, [&](KRMessage& m) { told.push_back(m.GetTypeId()); });
        const float angle = c.degrees * 3.14159265f / 180.0f;
        PhysRef<Body> slab =
            MakeBody(Shape::MakeBox({20, 1, 20}), {0, 0, 0}, MotionType::Fixed, 15);
        // The slab is turned about z and its centre lies one half thickness below the origin, so
        // it passes under the animal at each angle.
        slab->SetTransform(
            Transform{Quat{0, 0, std::sin(angle / 2), std::cos(angle / 2)}, {0, -1.0f, 0}});
        if (c.slide) {
            slab->SetPropertyInt(BodyKey::kSlideSurface, 1);
        }
        world.GetHavokWorld()->AddBody(*slab);
        Entity* entity = SpawnAt(33, {0, 0.5f, 0});
        hear.HearTarget(33, MsgType::AnimalOnSlide);
        CharacterProxySetup setup = Made(entity);
        setup.messages = &bus;
        setup.world = &world;
        AnimalProxyBody body(setup);
        body.SyncPhysicsFromEntity();
        // Stops at the first report, so the count says whether a slide was told and not for how
        // many frames. The 60 degree slab carries the slide mark as well and must stay silent for
        // all 30.
        for (int i = 0; i < 30 && told.empty(); ++i) {
            // The same loop as Frame, written out because Frame steps the fixture's world and not
            // this one.
            world.GetHavokWorld()->Step(kProxyDt);
            body.SyncEntityFromPhysics();
            Vector3 v;
            const Matrix44& at = entity->GetWorldMatrix();
            const Vector3 reached =
                body.Step(Vector3(at.At(3, 0), at.At(3, 1), at.At(3, 2)), v, kProxyDt);
            Matrix44 moved(at);
            moved.At(3, 0) = reached.x;
            moved.At(3, 1) = reached.y;
            moved.At(3, 2) = reached.z;
            entity->SetWorldMatrix(moved, false);
            body.SyncPhysicsFromEntity();
        }
        EXPECT_EQ(static_cast<int>(told.size()), c.told);
    }
}

// The sample animal's nodes: a capsule from the feet to the shoulders and a bump shape inside
// it, a ball or the short capsule round the chest. The bump phantom overlaps the proxy all the
// time; the proxy never meets it (it once climbed 0.1 a frame off the ground, recovering from
// that overlap), at either size, standing or walking.
TEST_F(ProxyPark, AnAnimalStaysOnTheGroundAroundItsOwnBumpShape) {
    struct Case {
        const char* name;
        PhysRef<Shape> bump;
        float scale;
    };
    const PhysRef<Shape> ball = Shape::MakeSphere(0.35f);
    const PhysRef<Shape> chest = Shape::MakeCapsule({0, 0.6f, 0.2f}, {0, 0.8f, 0.2f}, 0.35f);
    uint32_t guid = 40;
    for (const Case& c : {Case{"ball", ball, 1.0f}, Case{"ball", ball, 1.5f},
                          Case{"chest", chest, 1.0f}, Case{"chest", chest, 1.5f}}) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scale));
        Entity* entity = SpawnAt(++guid, {0, 0, 0});
        KRPropertyMap::SetFloat(*entity->GetPropertyMap(), StringToken("EntityScale"), c.scale);
        CharacterProxySetup setup =
            Made(entity, Shape::MakeCapsule({0, 0.4f, 0}, {0, 0.8f, 0}, 0.4f));
        setup.bumpNode.shape = c.bump;
        setup.bumpNode.transform = TranslationOf({0, 0.7f, 0.2f});
        AnimalProxyBody body(setup);
        ASSERT_NE(body.GetBumpPhantom(), nullptr);
        ASSERT_NE(body.GetBumpPhantom()->GetWorld(), nullptr);
        body.SyncPhysicsFromEntity();
        float highest = 0.0f;
        for (int i = 0; i < 200; ++i) {
            // Half of the frames stand still and half walk. 100 frames at 1.5 a second cover 5, so
            // getting past x = 3 shows that the bump shape does not hold the animal back either.
            Frame(body, *entity, Vector3(i < 100 ? 0.0f : 1.5f, 0, 0));
            // The highest point is kept because a climb that later falls back would not show in
            // the final height.
            highest = std::max(highest, EntityY(*entity));
        }
        EXPECT_LT(highest, 0.01f);
        EXPECT_NEAR(EntityY(*entity), 0.0f, 0.01f);
        EXPECT_GT(entity->GetWorldMatrix().At(3, 0), 3.0f);
    }
}

// An animal walked into a pond is measured by its water: its phantom carries the in-water
// flag and the submerged fraction, and the animal hears "EntityInWater"; once it is gone the
// water holds no probe of it.
TEST_F(ProxyPark, AnAnimalInAPondIsMeasuredByItsWater) {
    class PondFinder final : public IProxyWaterFinder {
    public:
        explicit PondFinder(WaterVolume& pond) : m_pond(pond) {}
        bool FindWaterSurface(const Vector3& point, Vector3& surface, float& depth) override {
            // Reports no surface at all, so whatever the animal learns about water here comes from
            // the probe it registers with the pond.
            surface = point;
            depth = 0.0f;
            return false;
        }
        void AddProbe(IWaterProbe* probe) override {
            probes.push_back(probe);
            m_pond.AddProbe(probe);
        }
        void RemoveProbe(IWaterProbe* probe) override {
            // The probe has to be in the list: erasing the end iterator, which find gives when it
            // is absent, is undefined. A body must remove only what it added.
            probes.erase(std::find(probes.begin(), probes.end(), probe));
            m_pond.RemoveProbe(probe);
        }
        std::vector<IWaterProbe*> probes;

    private:
        WaterVolume& m_pond;
    };
    // Water over the ground at x in [4, 14], its surface at y = 1.
    WaterVolume pond(1.0f, 300.0f, {4, -1, -5}, {14, 1, 5}, &World(), 22, &messages);
    ASSERT_TRUE(pond.AddToWorld());
    PondFinder finder(pond);
    Entity* entity = SpawnAt(31, {0, 0, 0});
    Listen(31);
    CharacterProxySetup setup = Made(entity);
    setup.water = &finder;
    {
        AnimalProxyBody body(setup);
        body.SyncPhysicsFromEntity();
        EXPECT_EQ(finder.probes.size(), 1u);
        for (int i = 0; i < 10; ++i) {
            Frame(body, *entity, Vector3());
        }
        EXPECT_EQ(body.GetBody()->GetPropertyInt(ProxyKey::kInWater), 0);
        EXPECT_EQ(Count(MsgType::EntityInWater), 0);
        // About 68 frames at 4 a second are needed to reach x = 9. The other two conditions end
        // the walk if the animal gets stuck or falls through the ground, and the check after the
        // loop then reports it.
        for (int i = 0;
             i < 150 && EntityY(*entity) > -10.0f && entity->GetWorldMatrix().At(3, 0) < 9.0f;
             ++i) {
            Frame(body, *entity, Vector3(4.0f, 0.0f, 0.0f));
        }
        ASSERT_GT(entity->GetWorldMatrix().At(3, 0), 6.0f) << "walked into the pond";
        Frame(body, *entity, Vector3());
        // The capsule reaches from the ground to y = 1.5, the water to y = 1.
        EXPECT_EQ(body.GetBody()->GetPropertyInt(ProxyKey::kInWater), 1);
        // The fraction goes by height: 1 of the capsule's 1.5 is under water, about 0.67.
        EXPECT_NEAR(body.GetBody()->GetPropertyFloat(ProxyKey::kSubmergedFraction), 1.0f / 1.5f,
                    0.05f);
        EXPECT_GE(Count(MsgType::EntityInWater), 1);
    }
    // Checked after the block so that the body is already destroyed; it has to take its probe away
    // itself.
    EXPECT_TRUE(finder.probes.empty());
}

// A source that makes a behaviour view per proxy: the proxy asks it, measures the animal by
// it, and keeps it exactly as long as it lives.
TEST_F(ProxyPark, AMadeBehaviourLivesAsLongAsItsProxy) {
    class MakingSource final : public IProxyBehaviorSource {
    public:
        // Finds nothing, so the maker has to turn to MakeBehavior for a view of its own.
        IProxyBehavior* FindBehavior(Entity&) override { return nullptr; }
        std::shared_ptr<IProxyBehavior> MakeBehavior(const EntityHandle& entity) override {
            asked.push_back(entity.Get() != nullptr ? entity.Get()->GetGUID() : 0);
            auto made = std::make_shared<FakeBehavior>();
            // Held weakly, so the source does not keep the view alive and the test can see when
            // its last owner lets go.
            last = made;
            return made;
        }
        std::vector<uint32_t> asked;
        std::weak_ptr<FakeBehavior> last;
    } source;
    PublishedPhysicsWorldAccess access;
    SetPhysicsWorld(&physics);
    ProxyBodyMaker maker(&messages, &registry, &access, &source, &water);
    Entity* entity = SpawnAt(27, {0, 0, 0});
    PhysRef<Body> node =
        MakeBody(Shape::MakeCapsule({0, 0.4f, 0}, {0, 1, 0}, 0.3f), {0, 0, 0}, MotionType::Fixed);
    const EntityHandle handle(entity, &registry);
    for (int32_t kind : {3, 5}) {
        std::unique_ptr<PhysicsObject> made =
            maker.MakeKindObject(kind, handle, node.Get(), nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_FALSE(source.last.expired()) << kind;
        // Destroying the proxy has to free the view at once. If the maker or anything else still
        // held it, the weak pointer would not have expired.
        made.reset();
        EXPECT_TRUE(source.last.expired()) << kind;
    }
    // One request for each proxy, with the entity already resolvable at that moment; an empty
    // handle would have left a 0 in the list.
    EXPECT_EQ(source.asked, (std::vector<uint32_t>{27, 27}));
    float swim = 0.0f;
    // The key comes from the pose box, so finding it shows that the made view was used for
    // measuring and not just stored.
    EXPECT_TRUE(
        KRPropertyMap::GetFloat(*entity->GetPropertyMap(), StringToken("SwimRadius"), swim));
    SetPhysicsWorld(nullptr);
}
