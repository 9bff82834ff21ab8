/*
 * Checks how a component turns a model's template bodies into an entity's own physics objects, and
 * how those then follow or lead the entity. Small recorders stand in for the volume service, the
 * body service and the maker of character objects, so a test can see which path a template body
 * took. The fixture spawns an entity, builds a component for it from a model, and then drives
 * syncs, ray casts, impulses or contact queries against a real PhysicsWorld. Other tests need no
 * component: they cover rigid body properties, shape scaling and the matrix to transform
 * conversion.
 */
#include "PhysicsTestWorld.h"

#include "core/math/Ray.h"
#include "messages/EntityMessages.h"
#include "messages/MessageTypeIds.h"
#include "physics/ComponentContactQuery.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsWorld.h"
#include "physics/RigidBodyObject.h"
#include "physics/scene/AntiGravityAction.h"
#include "physics/scene/PhysicsUtilities.h"
#include "render/util/BoundingVolume.h"
#include "world/PointerBox.h"
#include "world/WorldKeys.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/PhysicsReactionControllers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using amv::physics::Quat;
using amv::physics::Transform;

namespace {

// A model of template bodies and tags, as a physics data resource.
class CompModel final : public IPhysicsData, public IPhysicsBodyContainer {
public:
    // The returned index is the body's place in the model, which is what Tag and GetBody take. The
    // body made here is a template: it joins no world, and components are expected to work on
    // copies of it. A filterInfo of 0 is a case of its own, since a component replaces it on the
    // copy.
    int32_t Add(PhysRef<Shape> shape, const Transform& place, const std::string& name = "",
                uint32_t filterInfo = 0, float mass = 1.0f) {
        BodyDesc desc;
        desc.shape = std::move(shape);
        desc.transform = place;
        desc.filterInfo = filterInfo;
        desc.mass = mass;
        PhysRef<Body> body = Body::Create(desc);
        body->SetName(name);
        bodies.push_back(body);
        return static_cast<int32_t>(bodies.size()) - 1;
    }
    // The object is kept as a bare pointer and is not owned, so it has to outlive the model's use.
    // A body may have no tag at all, and nothing here stops two tags from naming the same body.
    void Tag(int32_t key, int32_t body, void* object = nullptr) {
        tags.push_back(PhysicsModelTag{key, body, object});
    }

    // One object is both the data resource and its body container. The getter is const but must
    // return a mutable container, hence the cast; it is well defined because the models are
    // created as non-const objects in NewModel.
    IPhysicsBodyContainer* GetBodyContainer() const override {
        return const_cast<CompModel*>(this);
    }
    const void* GetDataArea() const override { return this; }
    uint32_t GetDataValue() const override { return 7; }
    int32_t GetBodyCount() const override { return static_cast<int32_t>(bodies.size()); }
    // There is no range check: the index must come from Add or be below GetBodyCount. The model
    // keeps its reference, so the pointer is good for as long as the model lives.
    Body* GetBody(int32_t index) const override { return bodies[static_cast<size_t>(index)].Get(); }
    int32_t GetTagCount() const override { return static_cast<int32_t>(tags.size()); }
    PhysicsModelTag GetTag(int32_t index) const override {
        return tags[static_cast<size_t>(index)];
    }
    float GetTotalVolume() const override { return 2.5f; }
    // The model knows a single node, one unit up in the model's own space. For another name the
    // output matrix is left untouched and the result is false, so a caller must check the result
    // before using the matrix.
    bool GetNodeTransform(const StringToken& name, Matrix44& transform) const override {
        if (name != StringToken("Head")) {
            return false;
        }
        transform.SetIdentity();
        transform.At(3, 1) = 1.0f;
        return true;
    }
    void SetPoseSource(IPhysicsPoseSource*) override {}

    std::vector<PhysRef<Body>> bodies;
    std::vector<PhysicsModelTag> tags;
};

// Holds a copy of the name instead of a pointer to the body, so the checks do not depend on how
// long the body lives after AddVolume returns.
struct CompVolumeRecord {
    std::string name;
    int32_t layer;
};

class CompRecordingVolumes final : public IPhysicsVolumeService {
public:
    void AddVolume(Body& body, int32_t layer, const Matrix44&, const EntityHandle&) override {
        added.push_back(CompVolumeRecord{body.GetName(), layer});
    }
    std::vector<CompVolumeRecord> added;
};

// Notes what is handed over without taking ownership, so the pointers are good for comparing and
// must not be relied on to keep a body alive. handedObjects and createdBodies grow together: the
// same index in both belongs to the same call.
class CompRecordingBodies final : public IPhysicsBodyService {
public:
    void AddBodyOrPhantom(Body& body, const EntityHandle&, bool asPhantom) override {
        phantoms.push_back(&body);
        // The check sits in the recorder, so a body handed over as something other than a phantom
        // fails whichever test is running, even one that never looks at phantoms.
        EXPECT_TRUE(asPhantom);
    }
    void AddObjectBody(void* object, Body* created, const EntityHandle&) override {
        handedObjects.push_back(object);
        createdBodies.push_back(created);
    }
    std::vector<Body*> phantoms;
    std::vector<void*> handedObjects;
    std::vector<Body*> createdBodies;
};

// Passes on the fixture's world without owning it, so the world must outlive this object and the
// components that were given it.
class CompWorldAccess final : public IPhysicsWorldAccess {
public:
    explicit CompWorldAccess(PhysicsWorld* world) : m_world(world) {}
    PhysicsWorld* GetWorld() override { return m_world; }

private:
    PhysicsWorld* m_world;
};

// A character object that records its steps.
class CompStepper final : public PhysicsObject {
public:
    explicit CompStepper(const EntityHandle& entity) : PhysicsObject(entity, nullptr, 0) {}
    void MoveBy(const Vector3&) override {}
    void AddToWorld(const Matrix44&) override {}
    // This object has no body of its own, so a caller that asks for one gets null.
    Body* CreateBody(const PhysicsBodyRecord&, bool) override { return nullptr; }
    void RemoveFromWorld() override {}
    void SyncEntityFromPhysics() override {}
    void SyncPhysicsFromEntity() override {}
    void KeyframeTo(float, const Matrix44&, uint32_t) override {}
    Vector3 GetLinearVelocity() const override { return {}; }
    Vector3 GetAngularVelocity() const override { return {}; }
    void Notify() override {}
    void NotifyFirst(int32_t) override {}
    void NotifySecond(int32_t) override {}
    // The result is a reference, so the vector is stored in the object first; returning a local
    // would leave the caller with a dangling reference. Echoing the request lets a test tell a
    // real step from the zero vector given when there is no character.
    const Vector3& Step(const Vector3& requested, Vector3&, float) override {
        ++steps;
        m_block = requested;
        return m_block;
    }
    int steps = 0;
};

// Records the kinds asked for, so an empty list proves that a component never came here. The made
// object belongs to the caller through the unique_ptr; last is a bare pointer to it and is valid
// only while that owner keeps it.
class CompMaker final : public IPhysicsKindObjectMaker {
public:
    std::unique_ptr<PhysicsObject> MakeKindObject(int32_t kind, const EntityHandle& entity, Body*,
                                                  Body*) override {
        kinds.push_back(kind);
        auto made = std::make_unique<CompStepper>(entity);
        // Taken before the return, because made gives up its pointer when it is moved into the
        // result.
        last = made.get();
        return made;
    }
    std::vector<int32_t> kinds;
    CompStepper* last = nullptr;
};

// Transform lists its rotation first and its position second, the reverse of this helper's
// arguments. The rotation can be left out, as most tests place bodies unturned.
Transform Placed(const Vec3& at, const Quat& rotation = Quat{}) {
    return Transform{rotation, at};
}

// A quarter turn about y.
Quat QuarterTurnY() {
    // A quaternion holds the sine and cosine of half the angle. For a quarter turn of 1.5708 the
    // half is 0.7854, which gives (0, 0.7071, 0, 0.7071); using the full angle would make it a
    // half turn.
    const float half = 0.5f * 1.5707963f;
    return Quat{0.0f, std::sin(half), 0.0f, std::cos(half)};
}

// Translation lives in row 3 of the matrix. It is written after the rotation call, so whatever
// that call puts in the row cannot undo it.
Matrix44 EntityAt(float x, float y, float z, float yaw) {
    Matrix44 m;
    m.RotationYawPitchRoll(yaw, 0.0f, 0.0f);
    m.At(3, 0) = x;
    m.At(3, 1) = y;
    m.At(3, 2) = z;
    return m;
}

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Googletest builds a fresh fixture for each test, so recorders start empty and the world starts
// without bodies from other tests. Models and components are locals of the test body and are
// released before the fixture's members are destroyed.
class PhysicsComponentTest : public ::testing::Test {
protected:
    // The matrix is set before a component exists, because Make places the new bodies from it. A
    // different guid per entity matters wherever a test later tells owners apart by it.
    EntityHandle Spawn(uint32_t guid, const Matrix44& place = Matrix44()) {
        Entity* entity = registry.Spawn(guid);
        entity->SetWorldMatrix(place, false);
        return EntityHandle(entity, &registry);
    }
    // The scale has to be set before CreateObjects, which builds the shapes. The component goes
    // into the entity's property map last, when its objects are ready. The result should be held
    // in a variable for as long as a test uses the component or its bodies.
    KRIntrusivePointer<PhysicsComponent> Make(CompModel* model, const EntityHandle& entity,
                                              int32_t kind = ControllerKind::kNoController,
                                              float scale = 1.0f) {
        KRIntrusivePointer<PhysicsComponent> component(new PhysicsComponent(&maker));
        component->SetScale(scale);
        component->CreateObjects(&messages, model, entity, kind, &bodies, &volumes, &access);
        entity.Get()->GetPropertyMap()->Set(kKeyPhysicsComponent,
                                            PhysicsComponentValue::MakeHandle(component.Get()));
        return component;
    }
    KRIntrusivePointer<CompModel> NewModel() {
        return KRIntrusivePointer<CompModel>(new CompModel());
    }

    // The order of these members matters: physics is given the addresses of clock and messages,
    // and access that of physics. Members are built from top to bottom and destroyed from bottom
    // to top, so what is pointed to exists before its user and outlives it.
    KRMessageManager messages;
    SteppedClock clock;
    PhysicsWorld physics{&clock, &messages};
    CompWorldAccess access{&physics};
    TestRegistry registry;
    CompRecordingBodies bodies;
    CompRecordingVolumes volumes;
    CompMaker maker;
};

// The body starts as Keyframed, a motion type that none of the given values leads to, so "left
// alone" cannot be mistaken for "set". 2 gives Dynamic, while 1 and 3 both give Fixed. A friction
// of 0.5 is what the body has when nothing sets it.
TEST(RigidBodyPropertiesTest, AppliesOnlyThePresentKeys) {
    struct Case {
        const char* what;
        int32_t motionType; // -1: absent
        float friction;     // < 0: absent
        MotionType expectedMotion;
        float expectedFriction;
    };
    const Case cases[] = {
        {"dynamic", 2, -1.0f, MotionType::Dynamic, 0.5f},
        {"keyframed is fixed", 3, -1.0f, MotionType::Fixed, 0.5f},
        {"fixed", 1, 0.9f, MotionType::Fixed, 0.9f},
        {"nothing present", -1, -1.0f, MotionType::Keyframed, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.5f), Vec3{}, MotionType::Keyframed, 5, 0);
        // A new map for each case, so a key from an earlier case cannot pass for a present one.
        KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
        if (c.motionType >= 0) {
            KRPropertyMap::SetInt(*map, StringToken("MotionType"), c.motionType);
        }
        if (c.friction >= 0.0f) {
            KRPropertyMap::SetFloat(*map, StringToken("Friction"), c.friction);
        }
        ApplyRigidBodyProperties(*body, *map);
        EXPECT_EQ(body->GetMotionType(), c.expectedMotion);
        EXPECT_FLOAT_EQ(body->GetFriction(), c.expectedFriction);
        // Neither key may disturb anything else: the filter stays at the 5 the body was made with,
        // and no trigger mark appears.
        EXPECT_EQ(body->GetCollisionFilterInfo(), 5u);
        EXPECT_FALSE(body->HasProperty(BodyKey::kTrigger));
    }
}

TEST(RigidBodyPropertiesTest, SetsTheWholeFilterWordAndTheTriggerMark) {
    PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.5f), Vec3{}, MotionType::Dynamic, 5, 0);
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    // The value has bits above the low 16, so it shows that the whole word is stored. If those
    // bits were cut off, the filter would read 7 instead of 0x30007.
    KRPropertyMap::SetInt(*map, StringToken("CollisionLayer"), 0x30007);
    KRPropertyMap::SetFloat(*map, StringToken("Mass"), 4.0f);
    KRPropertyMap::SetFloat(*map, StringToken("AngularDampening"), 0.25f);
    KRPropertyMap::SetFloat(*map, StringToken("Restitution"), 0.1f);
    KRPropertyMap::SetFloat(*map, StringToken("InertiaTensor"), 3.0f);
    KRPropertyMap::SetBool(*map, StringToken("IsTrigger"), true);
    ApplyRigidBodyProperties(*body, *map);
    EXPECT_EQ(body->GetCollisionFilterInfo(), 0x30007u);
    EXPECT_FLOAT_EQ(body->GetMass(), 4.0f);
    EXPECT_FLOAT_EQ(body->GetAngularDamping(), 0.25f);
    EXPECT_FLOAT_EQ(body->GetRestitution(), 0.1f);
    EXPECT_FLOAT_EQ(body->GetInertia(), 3.0f);
    ASSERT_TRUE(body->HasProperty(BodyKey::kTrigger));
    // The mark is the presence of the property, and its value is 0. Code that tests the value for
    // non-zero would miss the trigger; HasProperty is the right question.
    EXPECT_EQ(body->GetPropertyInt(BodyKey::kTrigger), 0);
}

TEST(ScaleShapeTest, ScalesCopiesAndLeavesTheGivenShapeAlone) {
    const PhysRef<Shape> ball = Shape::MakeSphere(1.0f);
    // This close to 1 the very same shape object comes back, not an equal copy. That lets entities
    // with almost no scaling go on sharing the model's shape.
    EXPECT_EQ(ScaleShape(ball, 1.004f).Get(), ball.Get());
    EXPECT_EQ(ScaleShape(ball, 0.995f).Get(), ball.Get());

    const PhysRef<Shape> bigger = ScaleShape(ball, 2.0f);
    ASSERT_TRUE(bigger);
    // A real scale must give a new object, because the shape passed in may be shared by other
    // bodies. The radius check on ball below proves that it was not changed in place.
    EXPECT_NE(bigger.Get(), ball.Get());
    EXPECT_FLOAT_EQ(bigger->GetRadius(), 2.0f);
    EXPECT_FLOAT_EQ(ball->GetRadius(), 1.0f);

    const PhysRef<Shape> box = Shape::MakeBox(Vec3{1.0f, 2.0f, 3.0f});
    ExpectNear(ScaleShape(box, 0.5f)->GetHalfExtents(), Vec3{0.5f, 1.0f, 1.5f});

    // The ends are not symmetric, which shows that scaling is done about the shape's origin. Times
    // 3, y = -1 and 2 become -3 and 6; scaling about the capsule's middle at 0.5 would give -4 and
    // 5.
    const PhysRef<Shape> capsule = Shape::MakeCapsule(Vec3{0, -1, 0}, Vec3{0, 2, 0}, 0.5f);
    const PhysRef<Shape> longer = ScaleShape(capsule, 3.0f);
    EXPECT_FLOAT_EQ(longer->GetRadius(), 1.5f);
    ExpectNear(longer->GetPoints()[0], Vec3{0, -3, 0});
    ExpectNear(longer->GetPoints()[1], Vec3{0, 6, 0});
}

TEST(ScaleShapeTest, ATinyHullKeepsTheLeastRadiusAndBadScalesKeepTheShape) {
    const Vec3 corners[] = {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {100, 100, 100}};
    const PhysRef<Shape> hull = Shape::MakeConvexHull(corners, 5, 0.05f);
    const PhysRef<Shape> tiny = ScaleShape(hull, 0.001f);
    ASSERT_TRUE(tiny);
    // The scaled radius would be 0.05 * 0.001 = 0.00005, so the lower limit of 0.01 takes its
    // place. The corners are not limited: 100 * 0.001 = 0.1.
    EXPECT_FLOAT_EQ(tiny->GetRadius(), 0.01f);
    ExpectNear(tiny->GetPoints()[4], Vec3{0.1f, 0.1f, 0.1f}, 1e-6f);
    // Above the limit the radius simply follows the scale: 0.05 * 2 = 0.1.
    EXPECT_FLOAT_EQ(ScaleShape(hull, 2.0f)->GetRadius(), 0.1f);
    EXPECT_FLOAT_EQ(hull->GetRadius(), 0.05f);

    // Zero and negative scales are refused: the given shape comes back and one error is logged.
    // The log is made anew on each pass, so the count of 1 belongs to that scale alone.
    for (float bad : {0.0f, -2.0f}) {
        ErrorLog errors;
        EXPECT_EQ(ScaleShape(hull, bad).Get(), hull.Get());
        EXPECT_EQ(errors.texts.size(), 1u);
    }
}

// A unit hull at 0.001 is too small for the kit: the body still gets a shape of the scaled
// size (a box over the scaled hull and its radius), never the unscaled hull; inside a list too.
TEST(ScaleShapeTest, AHullTooSmallForTheKitKeepsTheScaledSize) {
    const Vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    const PhysRef<Shape> hull = Shape::MakeConvexHull(corners, 5, 0.05f);
    ASSERT_TRUE(hull);
    amv::physics::ListChild child;
    child.shape = hull;
    // The child's offset scales too: 2 * 0.001 = 0.002. Along x the box therefore runs from 0.002
    // - 0.01 = -0.008 to 0.002 + 0.001 + 0.01 = 0.013, while y and z match the bare hull.
    child.transform = TranslationOf({2, 0, 0});
    child.wrap = amv::physics::ChildWrap::Translate;
    const PhysRef<Shape> list = Shape::MakeList(&child, 1);
    ASSERT_TRUE(list);
    struct Case {
        PhysRef<Shape> shape;
        Vec3 lower;
        Vec3 upper;
    };
    // The points reach to 0.001, the radius is at least 0.01 on every side.
    for (const Case& c : {Case{hull, {-0.01f, -0.01f, -0.01f}, {0.011f, 0.011f, 0.011f}},
                          Case{list, {-0.008f, -0.01f, -0.01f}, {0.013f, 0.011f, 0.011f}}}) {
        ErrorLog errors;
        const PhysRef<Shape> tiny = ScaleShape(c.shape, 0.001f);
        ASSERT_TRUE(tiny);
        Vec3 lower;
        Vec3 upper;
        // With the identity transform the world box is the shape's own box. Comparing boxes avoids
        // tying the test to the type of the replacement shape.
        ShapeWorldBox(*tiny, Transform{}, lower, upper);
        ExpectNear(lower, c.lower, 1e-4f);
        ExpectNear(upper, c.upper, 1e-4f);
        // Falling back to a replacement is still reported, once per ScaleShape call, also when the
        // hull sits inside a list.
        EXPECT_EQ(errors.texts.size(), 1u);
    }
}

// A model without bodies is valid input. The ray passes straight through the origin, where a body
// would most likely be, and must still miss. The data value still comes through from the model, so
// having no objects does not mean having no data.
TEST_F(PhysicsComponentTest, AWithoutBodiesModelGivesAnInertComponent) {
    KRIntrusivePointer<CompModel> model = NewModel();
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), Spawn(1));
    EXPECT_FALSE(component->HasObjects());
    Vector3 hit;
    Vector3 normal;
    Ray ray;
    ray.Set(Vector3(0, 5, 0), Vector3(0, -1, 0));
    EXPECT_FALSE(component->RayCast(Matrix44(), ray, 10.0f, hit, normal, false));
    EXPECT_EQ(component->GetGroundProbeLength(), 0.0f);
    EXPECT_EQ(component->GetDataValue(), 7u);
}

TEST_F(PhysicsComponentTest, LayerTaggedBodiesBecomeVolumesUnlessTheyAreSurfaces) {
    KRIntrusivePointer<CompModel> model = NewModel();
    // This body and the pond carry the same water tag, so the tag alone does not decide. The
    // surface must stay an ordinary object of the component and must not reach the volume service.
    const int32_t surface =
        model->Add(Shape::MakeBox(Vec3{1, 0.1f, 1}), Placed({}), "WaterSurface");
    const int32_t pond = model->Add(Shape::MakeBox(Vec3{1, 1, 1}), Placed({}), "Pond");
    const int32_t air = model->Add(Shape::MakeBox(Vec3{1, 1, 1}), Placed({}), "Updraft");
    model->Add(Shape::MakeSphere(0.5f), Placed({0, 2, 0}), "Crate");
    model->Tag(kLayerWater, surface);
    model->Tag(kLayerWater, pond);
    model->Tag(kLayerAir, air);
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), Spawn(1));

    ASSERT_EQ(volumes.added.size(), 2u);
    EXPECT_EQ(volumes.added[0].name, "Pond");
    EXPECT_EQ(volumes.added[0].layer, kLayerWater);
    EXPECT_EQ(volumes.added[1].name, "Updraft");
    EXPECT_EQ(volumes.added[1].layer, kLayerAir);
    ASSERT_EQ(component->GetObjectCount(), 2u);
    // Objects keep the model's order with the volumes left out. The crate has index 3 in the model
    // but is object 1 here, so the two kinds of index cannot be exchanged.
    EXPECT_EQ(component->GetObject(0)->GetBody()->GetName(), "WaterSurface");
    EXPECT_EQ(component->GetObject(1)->GetBody()->GetName(), "Crate");
}

TEST_F(PhysicsComponentTest, TheAnchorTakesOverAfterTheFirstOtherBodyAndNothingIsLeftUnplaced) {
    // Only the address of this variable matters; it shows that the tag's object reaches the body
    // service unchanged.
    int anchorTarget = 0;
    {
        // Alone, the anchor is an ordinary body.
        KRIntrusivePointer<CompModel> model = NewModel();
        model->Tag(kPhysicsTagAnchor, model->Add(Shape::MakeSphere(0.5f), Placed({})));
        KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), Spawn(1));
        ASSERT_EQ(component->GetObjectCount(), 1u);
        // The cast is unchecked. It relies on a component without a controller making
        // RigidBodyObject instances.
        EXPECT_TRUE(static_cast<RigidBodyObject*>(component->GetObject(0))->IsInWorld());
        EXPECT_TRUE(bodies.handedObjects.empty());
    }
    struct Case {
        const char* what;
        int32_t anchorIndex;
        const char* kept;
    };
    const Case cases[] = {{"anchor first", 0, "b"}, {"anchor second", 1, "a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The recorder belongs to the fixture and outlives each case, so it is emptied before the
        // next one is counted.
        bodies.handedObjects.clear();
        bodies.createdBodies.clear();
        KRIntrusivePointer<CompModel> model = NewModel();
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            model->Add(Shape::MakeSphere(0.5f), Placed({static_cast<float>(i), 0, 0}), names[i]);
        }
        model->Tag(kPhysicsTagAnchor, c.anchorIndex, &anchorTarget);
        // Taken just before Make, so the check at the end counts the bodies of this component
        // alone, whatever the world already holds.
        const int32_t before = physics.GetHavokWorld()->GetBodyCount();
        KRIntrusivePointer<PhysicsComponent> component =
            Make(model.Get(), Spawn(20 + static_cast<uint32_t>(c.anchorIndex)));
        ASSERT_EQ(bodies.handedObjects.size(), 1u);
        EXPECT_EQ(bodies.handedObjects[0], &anchorTarget);
        ASSERT_EQ(component->GetObjectCount(), 1u);
        Body* kept = component->GetObject(0)->GetBody();
        EXPECT_EQ(kept->GetName(), c.kept);
        // The body handed over with the anchor's object is the one the component keeps, not a
        // second copy. With the anchor at 0 that is "b", the first body that is not the anchor;
        // with the anchor at 1 it is "a".
        EXPECT_EQ(bodies.createdBodies[0], kept);
        EXPECT_TRUE(physics.GetHavokWorld()->Contains(*kept));
        // Three template bodies add exactly one to the world. In both cases "c" comes after the
        // anchor has taken over and must not be left behind in the world without an owner.
        EXPECT_EQ(physics.GetHavokWorld()->GetBodyCount(), before + 1);
    }
}

TEST_F(PhysicsComponentTest, KindsWithoutACharacterStepNothing) {
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeSphere(0.5f), Placed({}));
    const Vector3 requested(1, 2, 3);
    for (int32_t kind : {ControllerKind::kRagdoll, ControllerKind::kPhysics}) {
        SCOPED_TRACE(kind);
        KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), Spawn(3), kind);
        EXPECT_FALSE(component->HasObjects());
        Vector3 velocity;
        // Without a character object the step gives a zero vector instead of the request, so
        // callers get a valid reference either way.
        const Vector3& at = component->StepCharacter(requested, velocity, 0.1f);
        EXPECT_EQ(at.x, 0.0f);
        EXPECT_EQ(at.y, 0.0f);
    }
    EXPECT_TRUE(maker.kinds.empty());

    KRIntrusivePointer<PhysicsComponent> animal =
        Make(model.Get(), Spawn(4), ControllerKind::kBehavior);
    ASSERT_EQ(maker.kinds.size(), 1u);
    Vector3 velocity;
    // The request's z of 3 comes back through CompStepper::Step, so the call reached the made
    // object, and the step counter shows that it did so once.
    EXPECT_EQ(animal->StepCharacter(requested, velocity, 0.1f).z, 3.0f);
    EXPECT_EQ(maker.last->steps, 1);
}

TEST_F(PhysicsComponentTest, PhantomRolesGoToTheBodyServiceAsClones) {
    KRIntrusivePointer<CompModel> model = NewModel();
    const int32_t sensor = model->Add(Shape::MakeSphere(0.5f), Placed({}));
    const int32_t proxy = model->Add(Shape::MakeSphere(0.5f), Placed({}));
    // The roles are set on the templates before Make, because the component's bodies are cloned
    // from them at that point. A role set later would not reach clones that already exist.
    model->GetBody(sensor)->SetPropertyInt(BodyKey::kQueryRole, 5);
    model->GetBody(proxy)->SetPropertyInt(BodyKey::kQueryRole, 677);
    KRIntrusivePointer<PhysicsComponent> component =
        Make(model.Get(), Spawn(5), ControllerKind::kLightWeight);
    // Two bodies have a role, yet one phantom arrives, so the role's value decides and not just
    // its presence. The pointer differs from the template's: the model is shared between entities,
    // and its own body must not be handed out.
    ASSERT_EQ(bodies.phantoms.size(), 1u);
    EXPECT_NE(bodies.phantoms[0], model->GetBody(sensor));
    EXPECT_EQ(maker.kinds, std::vector<int32_t>{ControllerKind::kLightWeight});
}

TEST_F(PhysicsComponentTest, RayCastKeepsTheFirstHitWithTheStopFlagAndTheNearestWithout) {
    KRIntrusivePointer<CompModel> model = NewModel();
    // The farther ball is added first on purpose. In the other order the first hit would also be
    // the nearest, and the two modes of RayCast could not be told apart.
    model->Add(Shape::MakeSphere(0.5f), Placed({0, 0, 0}));
    model->Add(Shape::MakeSphere(0.5f), Placed({0, 3, 0}));
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), Spawn(6));
    Ray ray;
    ray.Set(Vector3(0, 10, 0), Vector3(0, -1, 0));
    Vector3 hit;
    Vector3 normal;
    ASSERT_TRUE(component->RayCast(Matrix44(), ray, 20.0f, hit, normal, false));
    // The ray falls from y = 10. The ball at 3 is met at 3 + 0.5 = 3.5 after 6.5 units, the one at
    // the origin at 0.5 after 9.5, so the nearest hit wins although its body comes second.
    EXPECT_NEAR(hit.y, 3.5f, 0.01f);
    // With the flag set the search ends at the first body in the component's order that is hit, so
    // the answer can lie behind another body. Use it to learn whether something is hit, not what
    // is hit first.
    ASSERT_TRUE(component->RayCast(Matrix44(), ray, 20.0f, hit, normal, true));
    EXPECT_NEAR(hit.y, 0.5f, 0.01f);
    ray.Set(Vector3(5, 10, 0), Vector3(0, -1, 0));
    EXPECT_FALSE(component->RayCast(Matrix44(), ray, 20.0f, hit, normal, false));
}

TEST_F(PhysicsComponentTest, ARotatedEntitysHitNormalComesBackThroughBodyAndEntity) {
    // A flat box turned a quarter about y inside the entity, itself turned a quarter about y:
    // its long side (x in its own frame) ends along world x again after half a turn.
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeBox(Vec3{2.0f, 0.5f, 0.5f}), Placed({0, 0, 1}, QuarterTurnY()));
    const Matrix44 world = EntityAt(10, 0, 0, 1.5707963f);
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), Spawn(7, world));

    // The body's centre in the world: its offset (0, 0, 1) turned by the entity's yaw.
    Vector3 centre;
    // Worked out through the matrix rather than written as numbers, so the test does not depend on
    // which way a positive yaw turns.
    world.TransformPoint(centre, Vector3(0, 0, 1));
    Ray ray;
    ray.Set(centre + Vector3(-10, 0, 0), Vector3(1, 0, 0));
    Vector3 hit;
    Vector3 normal;
    ASSERT_TRUE(component->RayCast(world, ray, 20.0f, hit, normal, false));
    // Two quarter turns put the long half extent of 2 back along world x, so the face is 2 units
    // before the centre. If one of the turns were dropped, the hit would be at 0.5 before the
    // centre.
    EXPECT_NEAR(hit.x, centre.x - 2.0f, 0.02f);
    EXPECT_NEAR(normal.x, -1.0f, 1e-3f);
    EXPECT_NEAR(normal.z, 0.0f, 1e-3f);
}

TEST_F(PhysicsComponentTest, PlaceAndSyncAgreeOnARotatedOffset) {
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeBox(Vec3{0.5f, 0.5f, 0.5f}), Placed({1, 0, 0}, QuarterTurnY()));
    const Matrix44 world = EntityAt(5, 1, -2, 0.7f);
    const EntityHandle entity = Spawn(8, world);
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), entity);
    ASSERT_EQ(component->GetObjectCount(), 1u);
    Body* body = component->GetObject(0)->GetBody();

    Vector3 expected;
    world.TransformPoint(expected, Vector3(1, 0, 0));
    ExpectNear(body->GetPosition(), ToVec3(expected));

    // The body leads: the entity follows and the body does not move again.
    Transform moved = body->GetTransform();
    // The body's place is the entity's matrix applied to its offset and turn, so the way back must
    // undo both. Raising the body by 3 takes the entity from y = 1 to 4 and leaves x at 5 and its
    // rotation as it was. If the local quarter turn were not undone, it would show up in the
    // entity's rotation.
    moved.position = moved.position + Vec3{0, 3, 0};
    body->SetTransform(moved);
    component->SyncEntityFromPhysics();
    const Matrix44& after = entity.Get()->GetWorldMatrix();
    EXPECT_NEAR(after.At(3, 1), 4.0f, 1e-4f);
    EXPECT_NEAR(after.At(3, 0), 5.0f, 1e-4f);
    EXPECT_NEAR(after.At(0, 0), world.At(0, 0), 1e-4f);
    EXPECT_NEAR(after.At(2, 0), world.At(2, 0), 1e-4f);
    // Writing the entity's matrix must not feed back into the body that caused the change, or
    // small errors could pile up with each sync.
    ExpectNear(body->GetPosition(), moved.position);
}

TEST_F(PhysicsComponentTest, ASyncWithinTheToleranceLeavesTheBodyAlone) {
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeSphere(0.5f), Placed({}));
    const EntityHandle entity = Spawn(9);
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), entity);
    Body* body = component->GetObject(0)->GetBody();
    const Vec3 before = body->GetPosition();

    // 0.0009 on each axis is about 0.0016 in length and still counts as no move. The comparison is
    // exact because the body must not be written at all, not even with nearly the same position.
    entity.Get()->SetWorldMatrix(EntityAt(0.0009f, -0.0009f, 0.0009f, 0.0f), true);
    const Vec3 still = body->GetPosition();
    EXPECT_EQ(still.x, before.x);
    EXPECT_EQ(still.y, before.y);

    // A shift of 0.002 is past the tolerance. Here the sync is called by hand after the matrix is
    // set with false.
    entity.Get()->SetWorldMatrix(EntityAt(0.002f, 0.0f, 0.0f, 0.0f), false);
    component->SyncPhysicsFromEntity();
    EXPECT_FLOAT_EQ(body->GetPosition().x, 0.002f);
}

TEST_F(PhysicsComponentTest, TwoEntitiesOfOneModelGetTwoBodiesSharingOneShape) {
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeSphere(0.5f), Placed({}), "crate", 0);
    // The radius differs by just 0.002 from the first ball's, close enough for the two bodies to
    // share one shape. The lid thus collides with the first ball's radius of 0.5, not with its
    // own.
    model->Add(Shape::MakeSphere(0.502f), Placed({0, 1, 0}), "lid", 9);
    KRIntrusivePointer<PhysicsComponent> first = Make(model.Get(), Spawn(10));
    KRIntrusivePointer<PhysicsComponent> second = Make(model.Get(), Spawn(11));
    Body* a = first->GetObject(0)->GetBody();
    Body* b = second->GetObject(0)->GetBody();
    EXPECT_NE(a, b);
    EXPECT_NE(a, model->GetBody(0));
    EXPECT_EQ(&a->GetShape(), &b->GetShape());
    // Alike shapes are shared within an entity too.
    EXPECT_EQ(&first->GetObject(1)->GetBody()->GetShape(), &a->GetShape());
    // Two entities with two bodies each make 4. The model's templates are not among them, as their
    // null world shows.
    EXPECT_EQ(physics.GetHavokWorld()->GetBodyCount(), 4);
    EXPECT_EQ(model->GetBody(0)->GetWorld(), nullptr);
    // Filter 0 becomes layer All, others stay; the owner is the entity.
    EXPECT_EQ(a->GetCollisionFilterInfo(), 1u);
    EXPECT_EQ(first->GetObject(1)->GetKind(), 9);
    // The change from 0 to 1 is made on the copy. Writing it to the template would alter what
    // later entities of the same model start from.
    EXPECT_EQ(model->GetBody(0)->GetCollisionFilterInfo(), 0u);
    EXPECT_EQ(GetBodyOwnerGuid(*b), 11u);
    EXPECT_FLOAT_EQ(a->GetAngularDamping(), 1.0f);

    // A scaled entity gets its own scaled shape; the model's stays.
    KRIntrusivePointer<PhysicsComponent> big = Make(model.Get(), Spawn(12), 0, 2.0f);
    // 0.5 * 2 = 1.0 for this entity alone. Sharing still works after scaling: 0.502 * 2 = 1.004 is
    // again close enough to use the first body's shape.
    EXPECT_FLOAT_EQ(big->GetObject(0)->GetBody()->GetShape().GetRadius(), 1.0f);
    EXPECT_EQ(&big->GetObject(1)->GetBody()->GetShape(), &big->GetObject(0)->GetBody()->GetShape());
    EXPECT_FLOAT_EQ(model->GetBody(0)->GetShape().GetRadius(), 0.5f);
    EXPECT_FLOAT_EQ(big->GetGroundProbeLength(), 1.0f);
}

TEST_F(PhysicsComponentTest, LaunchStopAndReAddKeepThePlace) {
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeSphere(0.5f), Placed({}), "", 0, 2.0f);
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), Spawn(13));
    Body* body = component->GetObject(0)->GetBody();
    // Both velocities are set so that the impulse has something to clear.
    body->SetLinearVelocity(Vec3{5, 0, 0});
    body->SetAngularVelocity(Vec3{0, 3, 0});
    component->ApplyImpulse(Vector3(0, 4, 0));
    // The impulse of 4 over the mass of 2 gives a speed of 2. The earlier 5 along x is gone and so
    // is the spin: ApplyImpulse starts from rest, whereas ApplyVelocityChange below adds to what
    // is there.
    ExpectNear(body->GetLinearVelocity(), Vec3{0, 2, 0});
    ExpectNear(body->GetAngularVelocity(), Vec3{});
    ExpectNear(ToVec3(component->AverageLinearVelocity()), Vec3{0, 2, 0});

    // A velocity change adds to the velocity whatever the mass, and leaves the damping alone.
    const float damping = body->GetLinearDamping();
    component->ApplyVelocityChange(Vector3(-1, 0, 3));
    ExpectNear(body->GetLinearVelocity(), Vec3{-1, 2, 3});
    EXPECT_FLOAT_EQ(body->GetLinearDamping(), damping);

    component->StopAll();
    ExpectNear(body->GetLinearVelocity(), Vec3{});

    // The body is moved without a sync, so body and entity disagree: 7 against 0. Leaving and
    // entering the world must keep the body's own place, not take the entity's.
    body->SetTransform(Placed({0, 7, 0}));
    component->RemoveFromWorld();
    EXPECT_FALSE(physics.GetHavokWorld()->Contains(*body));
    component->AddToWorld(0);
    EXPECT_TRUE(physics.GetHavokWorld()->Contains(*body));
    EXPECT_FLOAT_EQ(body->GetPosition().y, 7.0f);
}

TEST_F(PhysicsComponentTest, ADisabledComponentFollowsTheEntityUntilTheFlagClears) {
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeSphere(0.5f), Placed({}));
    const EntityHandle entity = Spawn(14);
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), entity);
    Body* body = component->GetObject(0)->GetBody();
    IKRPropertyContainer& properties = *entity.Get()->GetPropertyMap();
    // The flag is set before Disable is called. While it is set, a sync leaves the component
    // disabled; a sync that finds it clear turns the physics on again, as the end of this test
    // shows.
    KRPropertyMap::SetBool(properties, kWorldKeyPhysicsDisabled, true);
    component->Disable();
    EXPECT_EQ(body->GetMotionType(), MotionType::Keyframed);

    entity.Get()->SetWorldMatrix(EntityAt(3, 0, 0, 0), true);
    // No sync is called by hand: setting the matrix with true is enough to carry the keyframed
    // body along.
    EXPECT_FLOAT_EQ(body->GetPosition().x, 3.0f);
    // While disabled the entity leads, so moving the body to 9 must not reach the entity, which
    // stays at 3.
    body->SetTransform(Placed({9, 0, 0}));
    component->SyncEntityFromPhysics();
    EXPECT_FLOAT_EQ(entity.Get()->GetWorldMatrix().At(3, 0), 3.0f);

    KRPropertyMap::SetBool(properties, kWorldKeyPhysicsDisabled, false);
    component->SyncEntityFromPhysics();
    EXPECT_EQ(body->GetMotionType(), MotionType::Dynamic);
    EXPECT_FALSE(component->IsDisabled());
    // The same sync that brings the body back to Dynamic also makes it lead again. The body still
    // stands at 9 from before, so the entity jumps there from 3.
    EXPECT_FLOAT_EQ(entity.Get()->GetWorldMatrix().At(3, 0), 9.0f);
}

TEST_F(PhysicsComponentTest, PropertiesByNameReachOnlyTheNamedBody) {
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeSphere(0.5f), Placed({}), "");
    model->Add(Shape::MakeSphere(0.5f), Placed({0, 2, 0}), "Lid");
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), Spawn(15));
    KRIntrusivePointer<KRPropertyMap> map(new KRPropertyMap());
    KRPropertyMap::SetStringToken(*map, StringToken("RigidBodyName"), StringToken("Lid"));
    KRPropertyMap::SetFloat(*map, StringToken("Friction"), 0.9f);
    // Just the body whose name matches RigidBodyName takes the friction; the unnamed one keeps
    // 0.5. A missing key does not mean all bodies: below, it picks the body with the empty name.
    component->ApplyPropertiesByName(KRIntrusivePointer<IKRPropertyContainer>(map.Get()));
    EXPECT_FLOAT_EQ(component->GetObject(0)->GetBody()->GetFriction(), 0.5f);
    EXPECT_FLOAT_EQ(component->GetObject(1)->GetBody()->GetFriction(), 0.9f);

    // Without a name, the unnamed body.
    KRIntrusivePointer<KRPropertyMap> unnamed(new KRPropertyMap());
    KRPropertyMap::SetFloat(*unnamed, StringToken("Friction"), 0.2f);
    component->ApplyPropertiesByName(KRIntrusivePointer<IKRPropertyContainer>(unnamed.Get()));
    EXPECT_FLOAT_EQ(component->GetObject(0)->GetBody()->GetFriction(), 0.2f);
}

TEST_F(PhysicsComponentTest, BoundsAndNodesAreTheModelsUnderTheEntitysMatrix) {
    KRIntrusivePointer<CompModel> model = NewModel();
    AABox box;
    // Without bodies there is no box, so the result is false and the caller must not read the
    // output.
    EXPECT_FALSE(Make(model.Get(), Spawn(40))->GetBoundingBox(box));

    // A ball above the origin: the box reaches down to the origin it starts from.
    model->Add(Shape::MakeSphere(0.5f), Placed({0, 2, 0}));
    model->Add(Shape::MakeBox(Vec3{1.0f, 0.5f, 0.5f}), Placed({0, 1, 0}, QuarterTurnY()));
    KRIntrusivePointer<PhysicsComponent> component =
        Make(model.Get(), Spawn(41, EntityAt(10, 0, 0, 0)));
    ASSERT_TRUE(component->GetBoundingBox(box));
    // The ball spans x from -0.5 to 0.5 and y from 1.5 to 2.5. The box, turned a quarter, spans x
    // from -0.5 to 0.5, y from 0.5 to 1.5 and z from -1 to 1. Joined with the origin and moved by
    // 10 along x, that gives the six values here.
    EXPECT_NEAR(box.Min().x, 9.5f, 1e-4f);
    EXPECT_NEAR(box.Max().x, 10.5f, 1e-4f);
    EXPECT_NEAR(box.Min().y, 0.0f, 1e-4f);
    EXPECT_NEAR(box.Max().y, 2.5f, 1e-4f);
    EXPECT_NEAR(box.Min().z, -1.0f, 1e-4f);
    EXPECT_NEAR(box.Max().z, 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(component->MeasureSize(), 2.5f);
    // Turned a quarter, the entity's box turns with it: x and z change places.
    ASSERT_TRUE(Make(model.Get(), Spawn(42, EntityAt(10, 0, 0, 1.5707963f)))->GetBoundingBox(box));
    EXPECT_NEAR(box.Min().x, 9.0f, 1e-4f);
    EXPECT_NEAR(box.Max().x, 11.0f, 1e-4f);
    EXPECT_NEAR(box.Min().z, -0.5f, 1e-4f);
    EXPECT_NEAR(box.Max().z, 0.5f, 1e-4f);

    Matrix44 head;
    ASSERT_TRUE(component->GetNodeTransform(StringToken("Head"), head));
    // The node is at (0, 1, 0) in the model and the entity at (10, 0, 0), so the result is the
    // node in world space, (10, 1, 0).
    EXPECT_FLOAT_EQ(head.At(3, 0), 10.0f);
    EXPECT_FLOAT_EQ(head.At(3, 1), 1.0f);
    EXPECT_FALSE(component->GetNodeTransform(StringToken("Tail"), head));
}

TEST_F(PhysicsComponentTest, TheContactQueryListsTouchingOwnersOnTheLayer) {
    KRIntrusivePointer<CompModel> ball = NewModel();
    // The filter is set to 3 here and 4 below because the query selects by it; leaving it at 0
    // would put both on the same default layer.
    ball->Add(Shape::MakeSphere(0.5f), Placed({}), "", 3);
    KRIntrusivePointer<CompModel> other = NewModel();
    other->Add(Shape::MakeSphere(0.5f), Placed({}), "", 4);
    const EntityHandle self = Spawn(30);
    KRIntrusivePointer<PhysicsComponent> selfBody = Make(ball.Get(), self);
    KRIntrusivePointer<PhysicsComponent> toucher =
        Make(ball.Get(), Spawn(31, EntityAt(0.9f, 0, 0, 0)));
    KRIntrusivePointer<PhysicsComponent> farAway =
        Make(ball.Get(), Spawn(32, EntityAt(5, 0, 0, 0)));
    KRIntrusivePointer<PhysicsComponent> otherLayer =
        Make(other.Get(), Spawn(33, EntityAt(-0.9f, 0, 0, 0)));

    // Two balls of radius 0.5 touch when their centres are less than 1 apart. Entities 31 and 33
    // are 0.9 from the first one, on either side and on different layers, while 32 at 5 is on the
    // right layer but out of reach.
    ComponentContactQuery query(&physics, &registry);
    std::vector<Entity*> found;
    query.CollectContacts(self, found, 3);
    // One result also means that the entity asking is not listed, though it is on layer 3 itself.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetEntityId(), 31u);
    // Emptied before each query, so the count is that of one query and cannot include earlier
    // finds.
    found.clear();
    query.CollectContacts(self, found, 4);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetEntityId(), 33u);

    // An entity without a component adds nothing.
    found.clear();
    query.CollectContacts(EntityHandle(registry.Spawn(34), &registry), found, 3);
    EXPECT_TRUE(found.empty());
}

// The anti-gravity controller over a real component and action: an entity that leaves the
// world and enters it again has its body lifted once, not twice.
TEST_F(PhysicsComponentTest, AntiGravityLiftsEachBodyOnceAcrossReentry) {
    // Joins the controller's factory to a real action factory. release gives the new action to the
    // caller as a bare pointer, so from then on the caller is responsible for it.
    class SceneActions final : public IAntiGravityActionSource {
    public:
        explicit SceneActions(amv::physics::World* world) : m_factory(world) {}
        PointerBox* MakeAction(const IKRPropertyContainer& description) override {
            return m_factory.Create(nullptr, &description).release();
        }

    private:
        AntiGravityActionFactory m_factory;
    } actions(physics.GetHavokWorld());
    KRIntrusivePointer<CompModel> model = NewModel();
    model->Add(Shape::MakeSphere(0.5f), Placed({0, 10, 0}));
    const EntityHandle entity = Spawn(15, EntityAt(0, 10, 0, 0));
    KRIntrusivePointer<PhysicsComponent> component = Make(model.Get(), entity);
    component->AddToWorld(0);
    Body* body = component->GetObject(0)->GetBody();
    ControllerServices services;
    AntiGravityFactory factory(services, &actions);
    KRIntrusivePointer<KRPropertyMap> description(new KRPropertyMap());
    // Declared after the services, the factory, the description and the component, so it is
    // destroyed before the things it was built from.
    std::unique_ptr<KRController> controller(factory.Create(&messages, entity, *description));
    ASSERT_NE(controller, nullptr);
    // The message is a local that ends with the call, so a receiver must not keep a pointer to it.
    auto announce = [&](int32_t type) {
        EntityHandleMessage message(type, entity);
        messages.Send(&message);
    };
    const float dt = 1.0f / 30.0f;
    // The entity enters, leaves, enters and is then announced a second time without leaving. If
    // each entry simply added a lift, two would remain at the end; exactly one is wanted.
    for (const int32_t type : {MsgType::EntityAddedToWorld, MsgType::EntityRemovedFromWorld,
                               MsgType::EntityAddedToWorld, MsgType::EntityAddedToWorld}) {
        announce(type);
    }
    // Starting from rest makes the velocity after one step the sum of that step's effects. Gravity
    // alone gives -9.8 / 30 = -0.327, one lift cancels it, and two would leave the body rising at
    // about 0.327.
    body->SetLinearVelocity(Vec3{});
    ASSERT_TRUE(physics.GetHavokWorld()->Step(dt));
    EXPECT_NEAR(body->GetLinearVelocity().y, 0.0f, 1e-4f) << "gravity and one lift cancel";

    announce(MsgType::EntityRemovedFromWorld);
    // Set to rest again, so that the single step of free fall is all that is measured.
    body->SetLinearVelocity(Vec3{});
    ASSERT_TRUE(physics.GetHavokWorld()->Step(dt));
    EXPECT_NEAR(body->GetLinearVelocity().y, -9.8f * dt, 1e-3f) << "no lift once it left";
}

// Crates whose entities stand in one spot: the body of each entity placed there once 33 others
// fill it goes up clear of them when first put in its place, and its entity with it.
TEST_F(PhysicsComponentTest, EntitiesPlacedIntoAFullHeapGoUpClearOfIt) {
    const Matrix44 place = MatrixFromTransform(Placed({3, 1, -2}));
    std::vector<KRIntrusivePointer<PhysicsComponent>> components;
    std::vector<EntityHandle> entities;
    for (uint32_t i = 0; i < 40; ++i) {
        KRIntrusivePointer<CompModel> model = NewModel();
        model->Add(Shape::MakeBox(Vec3{0.4f, 0.4f, 0.4f}), Placed({}), "Crate");
        entities.push_back(Spawn(300 + i, place));
        // The components are kept in a vector, so the earlier crates stay in the world and go on
        // filling the spot while the next ones arrive.
        components.push_back(Make(model.Get(), entities.back()));
        ASSERT_EQ(components.back()->GetObjectCount(), 1u);
        // This sync is the first placing, the moment at which a crate that finds the spot full is
        // raised. It has to run before the next crate is made, so that each one meets the heap as
        // it stands.
        components.back()->GetObject(0)->SyncPhysicsFromEntity();
    }
    // Height of the last crate known to be in place; it starts at the heap's own y of 1 and
    // follows each raised crate.
    float below = 1.0f;
    for (size_t i = 0; i < entities.size(); ++i) {
        SCOPED_TRACE(i);
        const Matrix44& matrix = entities[i].Get()->GetWorldMatrix();
        const Vec3 body = components[i]->GetObject(0)->GetBody()->GetPosition();
        // Compared exactly: a crate may be moved up but not sideways, so x and z must be the very
        // values it was placed with.
        EXPECT_EQ(matrix.At(3, 0), 3.0f);
        EXPECT_EQ(matrix.At(3, 2), -2.0f);
        EXPECT_NEAR(body.y, matrix.At(3, 1), 1e-5f) << "the entity went with its body";
        // i is also the number of crates already in the spot, so up to and including the limit a
        // crate still fits and must not be moved.
        if (i <= amv::physics::World::kMaxMovingPairsPerBody) {
            EXPECT_EQ(matrix.At(3, 1), 1.0f);
        } else {
            // A crate is 0.8 high, so clear of the last one means at least that much higher, less
            // 0.01 of slack. The first raised crate is at 1.79 or above, the next at least 0.79
            // over that one, so the raised crates do not form a new heap among themselves.
            EXPECT_GE(matrix.At(3, 1), below + 0.79f);
            below = matrix.At(3, 1);
        }
    }
    // Raising the late crates is what keeps the number of pairs within the world's budget.
    EXPECT_FALSE(physics.GetHavokWorld()->IsPairBudgetReached());
}

} // namespace

// A scaled entity's matrix carries its scale in the rows of its rotation; its bodies carry none
// and must take the turn alone, uniform scale or not.
TEST(PhysicsTransformTest, AScaledMatrixGivesItsBodyTheTurnWithoutTheScale) {
    struct Case {
        Vector3 rotation;
        Vector3 scale;
    };
    // The cases cover a uniform scale, an uneven one, a turn about all three axes, and a very
    // small scale with a yaw of 3. That last turn is near a half turn, where w is just cos(1.5) =
    // 0.07 and an error in it shows most.
    const Case cases[] = {
        {{0.0f, 1.5707964f, 0.0f}, {2.0f, 2.0f, 2.0f}},
        {{0.0f, 1.5707964f, 0.0f}, {1.0f, 2.0f, 3.0f}},
        {{0.35f, 0.5f, 0.17f}, {0.5f, 3.0f, 0.5f}},
        {{0.0f, 3.0f, 0.0f}, {0.01f, 0.01f, 0.01f}},
    };
    for (const Case& c : cases) {
        // The same rotation at scale 1 gives the expected result, so the test needs no quaternion
        // worked out by hand. If the scale were left in, a quarter turn at scale 2 would double
        // the diagonal sum from 1 to 2, and the usual formula would give w = 0.866 instead of
        // 0.707.
        Matrix44 plain;
        plain.FromTranslationRotationScale({4, 5, 6}, c.rotation, {1, 1, 1});
        Matrix44 scaled;
        scaled.FromTranslationRotationScale({4, 5, 6}, c.rotation, c.scale);
        const Transform expected = TransformFromMatrix(plain);
        const Transform got = TransformFromMatrix(scaled);
        SCOPED_TRACE(testing::Message() << "scale " << c.scale.x << " " << c.scale.y << " "
                                        << c.scale.z << ", yaw " << c.rotation.y);
        // A quaternion and its negative are the same turn, but this compares part by part, so both
        // conversions must also settle on the same sign.
        EXPECT_NEAR(got.rotation.x, expected.rotation.x, 1e-4f);
        EXPECT_NEAR(got.rotation.y, expected.rotation.y, 1e-4f);
        EXPECT_NEAR(got.rotation.z, expected.rotation.z, 1e-4f);
        EXPECT_NEAR(got.rotation.w, expected.rotation.w, 1e-4f);
        // Exact, because the scale acts on the rotation rows and must leave the translation
        // untouched.
        EXPECT_EQ(got.position.x, 4.0f);
        EXPECT_EQ(got.position.y, 5.0f);
        EXPECT_EQ(got.position.z, 6.0f);
    }
}
