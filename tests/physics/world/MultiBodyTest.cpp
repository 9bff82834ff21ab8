/*
 * Checks how a physics component turns a shared model into bodies of its own and keeps entity and
 * bodies in step. A test fills a ToyModel with templates or a ragdoll, has ToyScene create the
 * component, then compares the clones with the templates they came from. Creation leaves the
 * clones outside the world, so tests that simulate call AddToWorld first. The first
 * SyncEntityFromPhysics after that is skipped, which is why tests about syncing spend one call
 * before they measure. The recording classes stand in for the services a component reports to and
 * keep what they were given.
 */
#include "MultiBodyExpect.h"
#include "MultiBodyTestSupport.h"

#include "messages/KRMessage.h"
#include "messages/MessageTypeIds.h"
#include "physics/KitRagdoll.h"
#include "physics/PhysicsObject.h"
#include "render/util/BoundingVolume.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Two jointed balls and a fixed plinth they stand on; the second ball is very light.
struct MbToy {
    MbToy() {
        ToyModel& m = *model;
        // The box sizes are half extents: the top lies at -0.6 + 0.1 = -0.5, just where balls of
        // radius 0.5 centred at height 0 touch it.
        plinth =
            m.Add(Shape::MakeBox(Vec3{1.0f, 0.1f, 1.0f}), Vec3{0, -0.6f, 0}, MotionType::Fixed);
        left = m.Add(Shape::MakeSphere(0.5f), Vec3{-0.5f, 0, 0}, MotionType::Dynamic, 2.0f);
        // The creation test expects this template to keep its 0.01 while its clone weighs
        // kMinimumMass.
        right = m.Add(Shape::MakeSphere(0.5f), Vec3{0.5f, 0, 0}, MotionType::Dynamic, 0.01f);
        // Pivots are local to each body and must meet in one place: -0.5 + 0.5 and 0.5 - 0.5 both
        // give x = 0, where the balls touch.
        m.Join(left, right, Vec3{0.5f, 0, 0}, Vec3{-0.5f, 0, 0});
        // Names the fixed plinth: stays out of the system.
        m.Join(plinth, left, Vec3{-0.5f, 0.6f, 0}, Vec3{});
    }
    // Initialised before the constructor body runs, which already adds to it. The model owns the
    // bodies; the three pointers below only borrow them and hold as long as the model keeps its
    // list.
    KRIntrusivePointer<ToyModel> model{new ToyModel()};
    Body* plinth = nullptr;
    Body* left = nullptr;
    Body* right = nullptr;
};

class MbRecordingTarget final : public IPhysicsRegistrationTarget {
public:
    void RegisterObject(IPhysicsObject* object) override { registered.push_back(object); }
    // Entries are appended and never merged, so a component that unregistered twice would show up
    // as two.
    void UnregisterComponent(const IPhysicsComponent* component) override {
        unregistered.push_back(component);
    }
    std::vector<IPhysicsObject*> registered;
    std::vector<const IPhysicsComponent*> unregistered;
};

class MbRecordingAction final : public IPhysicsAntiGravityAction {
public:
    void AddBody(PhysicsBody& body) override { bodies.push_back(&body); }
    // Takes out every entry for the body, and does nothing for a body that is not listed.
    void RemoveBody(PhysicsBody& body) override { std::erase(bodies, &body); }
    std::vector<PhysicsBody*> bodies;
};

class MbRecordingBodies final : public IPhysicsBodyService {
public:
    // Ignored, so what the lists hold came through AddObjectBody alone.
    void AddBodyOrPhantom(PhysicsBody&, const EntityHandle&, bool) override {}
    // The cast back from void* is valid only if the caller passed a PhysicsBody pointer. The three
    // lists grow together, so one index describes one call.
    void AddObjectBody(void* object, PhysicsBody* value, const EntityHandle& entity) override {
        objects.push_back(static_cast<PhysicsBody*>(object));
        values.push_back(value);
        ids.push_back(entity.GetId());
    }
    std::vector<PhysicsBody*> objects;
    std::vector<PhysicsBody*> values;
    std::vector<uintptr_t> ids;
};

} // namespace

TEST(PhysicsSystemComponentTest, CreationMarksTheTemplatesOnceAndPreparesTheClones) {
    ToyScene scene;
    MbToy toy;
    // Set before Make so that one template already carries the mark: its 9 must survive, while the
    // left ball, which has none, receives 3.
    toy.right->SetPropertyInt(BodyKey::kMovingMark, 9);
    const Vec3 templateAt = toy.left->GetPosition();
    auto component = scene.Make(*toy.model, scene.Spawn(7, Vec3{5, 0, 0}));

    // The shared templates: the same marks for every entity, present keys kept.
    EXPECT_FLOAT_EQ(toy.plinth->GetPropertyFloat(BodyKey::kFixedMark), 100.0f);
    EXPECT_EQ(toy.left->GetPropertyInt(BodyKey::kMovingMark), 3);
    EXPECT_EQ(toy.right->GetPropertyInt(BodyKey::kMovingMark), 9);
    // Volume of a ball of radius 0.5: 4/3 * pi * 0.125 = 0.5236.
    EXPECT_NEAR(toy.left->GetPropertyFloat(PhysicsSystemComponent::kBodyKeyVolume), 0.5236f, 1e-3f);
    EXPECT_FALSE(toy.plinth->IsDeactivationAllowed());
    EXPECT_TRUE(toy.left->IsContinuous());
    EXPECT_FLOAT_EQ(toy.left->GetMaxLinearVelocity(), 100000.0f);
    EXPECT_FLOAT_EQ(toy.right->GetMass(), 0.01f);
    // Placing the clones at the entity must not move the shared template.
    ExpectVecNear(toy.left->GetPosition(), templateAt);

    // The clones: movable bodies and their joint only.
    ASSERT_EQ(component->GetBodies().size(), 2u);
    ASSERT_NE(component->GetSystem(), nullptr);
    EXPECT_EQ(component->GetSystem()->GetConstraints().size(), 1u);
    const Body& left = *component->GetBodies()[0];
    const Body& right = *component->GetBodies()[1];
    EXPECT_NE(&left, toy.left);
    EXPECT_FLOAT_EQ(left.GetMass(), 2.0f);
    // The minimum mass applies to the clone only; the template was just seen to keep 0.01.
    EXPECT_FLOAT_EQ(right.GetMass(), PhysicsSystemComponent::kMinimumMass);
    EXPECT_FALSE(left.IsDeactivationAllowed());
    // Entity at x = 5 plus the template's -0.5 gives 4.5.
    ExpectVecNear(left.GetPosition(), Vec3{4.5f, 0, 0});
    const uint32_t group = amv::physics::GroupOf(left.GetCollisionFilterInfo());
    EXPECT_NE(group, 0u);
    // The 1 is the filter info ToyModel::Add gives by default. Both clones carry the same group,
    // taken here from the left one.
    EXPECT_EQ(right.GetCollisionFilterInfo(), amv::physics::MakeFilterInfo(1, group));
    ExpectVecNear(left.GetLocalInertia(), toy.left->GetLocalInertia() * 10.0f, 1e-3f);
    EXPECT_EQ(left.GetPropertyInt(BodyKey::kOwnerGuid), 7);

    // Creation alone puts nothing into the world; AddToWorld does.
    EXPECT_FALSE(scene.world().Contains(left));
    component->AddToWorld(0);
    EXPECT_TRUE(scene.world().Contains(left));
    // Two bodies and one joint: the plinth and the joint that names it were left behind in the
    // model.
    EXPECT_EQ(scene.world().GetBodyCount(), 2);
    EXPECT_EQ(scene.world().GetConstraintCount(), 1);
    component->RemoveFromWorld();
    EXPECT_EQ(scene.world().GetBodyCount(), 0);
}

// The clones sit in the entity's frame: each body's model placement first, then the entity's
// turn and place, so a yawed entity turns the pair about itself rather than shifting it.
TEST(PhysicsSystemComponentTest, ClonesTakeTheEntitysTurnAsWellAsItsPlace) {
    ToyScene scene;
    MbToy toy;
    const EntityHandle entity = scene.Spawn(7);
    Matrix44 place;
    // A quarter turn about y at unit scale. It puts both balls at x = 5, half a unit to either
    // side of z = -2; adding the position alone would give x = 4.5 and 5.5.
    place.FromTranslationRotationScale({5, 1, -2}, {0, 1.5707964f, 0}, {1, 1, 1});
    entity.Get()->SetWorldMatrix(place, false);
    auto component = scene.Make(*toy.model, entity);
    ASSERT_EQ(component->GetBodies().size(), 2u);
    const Body* templates[] = {toy.left, toy.right};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Vec3 inModel = templates[i]->GetPosition();
        Vector3 expected;
        place.TransformPoint(expected, Vector3(inModel.x, inModel.y, inModel.z));
        ExpectVecNear(component->GetBodies()[i]->GetPosition(),
                      Vec3{expected.x, expected.y, expected.z});
        // The templates are not rotated, so a clone's rotation must equal the entity's own 3x3
        // part, which holds no scaling.
        const Matrix44 turned = MatrixFromTransform(component->GetBodies()[i]->GetTransform());
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                EXPECT_NEAR(turned.At(row, column), place.At(row, column), 1e-4f)
                    << row << "," << column;
            }
        }
    }
}

TEST(PhysicsSystemComponentTest, FoodMessagesReplaceTheWholeFilterWord) {
    ToyScene scene;
    MbToy toy;
    auto component = scene.Make(*toy.model, scene.Spawn(7));
    component->AddToWorld(0);
    KRMessage disable(MsgType::DisableFoodandAnimalCollision);
    KRMessage enable(MsgType::EnableFoodandAnimalCollision);
    KRMessage other(MsgType::ExitApp);
    // Compared as a whole word below: the group the clones were given at creation must not remain
    // beside the 6.
    scene.messages.SendToTarget(7, &disable);
    for (const auto& body : component->GetBodies()) {
        EXPECT_EQ(body->GetCollisionFilterInfo(), 6u);
    }
    scene.messages.SendToTarget(7, &enable);
    // A message of another type has to leave the filter word alone.
    scene.messages.SendToTarget(7, &other);
    // Another entity's message is not ours.
    scene.messages.SendToTarget(8, &disable);
    // Still 4: had the message for entity 8 been taken, the words would read 6 again.
    for (const auto& body : component->GetBodies()) {
        EXPECT_EQ(body->GetCollisionFilterInfo(), 4u);
    }
}

TEST(PhysicsSystemComponentTest, RestoresTheSavedMotionOnThe31stSyncAfterARequest) {
    ToyScene scene;
    MbToy toy;
    auto component = scene.Make(*toy.model, scene.Spawn(7));
    component->AddToWorld(0);
    component->SyncEntityFromPhysics(); // the first one is skipped
    EXPECT_EQ(component->hooks, 0);
    Body& body = *component->GetBodies()[0];
    // Taken before the values are overwritten, to show later that the ball did not simply get its
    // own inertia back.
    const Vec3 inverse = body.GetInverseInertia();
    const float friction = body.GetFriction();
    body.SetInverseInertia(Vec3{0.1f, 0.1f, 0.1f});
    body.SetFriction(3.0f);
    body.SetAngularDamping(0.9f);
    component->RequestRestore();
    // Thirty syncs only count down; the friction of 3 must still be there after them, and the next
    // call restores.
    for (int sync = 1; sync <= 30; ++sync) {
        component->SyncEntityFromPhysics();
    }
    EXPECT_FLOAT_EQ(body.GetFriction(), 3.0f);
    component->SyncEntityFromPhysics();
    // The last body prepared gave the saved values; every body takes them.
    const Body& last = *component->GetBodies()[1];
    // The body's own old friction serves as the expected value because both balls were created
    // with the same default.
    EXPECT_FLOAT_EQ(body.GetFriction(), friction);
    ExpectVecNear(body.GetInverseInertia(), last.GetInverseInertia(), 1e-5f);
    // The clones differ in mass, 2 against kMinimumMass, and so in inertia. This tells the last
    // body's values from the first body's own.
    EXPECT_NE(body.GetInverseInertia().x, inverse.x);
    EXPECT_FLOAT_EQ(body.GetAngularDamping(), last.GetAngularDamping());
    // Thirty syncs in the loop and one after it; the skipped first sync counts in neither number.
    EXPECT_EQ(component->hooks, 31);
    EXPECT_EQ(component->GetUpdateCount(), 31);
}

TEST(PhysicsSystemComponentTest, TryMoveIntoAWallLeavesEveryBodyWhereItWas) {
    ToyScene scene;
    PhysRef<Body> wall =
        MakeBody(Shape::MakeBox(Vec3{0.2f, 3.0f, 3.0f}), Vec3{2.5f, 0, 0}, MotionType::Fixed, 1);
    // The wall enters the world directly and belongs to no component, so it is an obstacle to the
    // move and not part of it.
    scene.world().AddBody(*wall);
    MbToy toy;
    auto component = scene.Make(*toy.model, scene.Spawn(7));
    component->AddToWorld(0);
    std::vector<Vec3> before;
    for (const auto& body : component->GetBodies()) {
        before.push_back(body->GetPosition());
    }
    // The first ball could go; the second would sink into the wall: both stay.
    EXPECT_FALSE(component->TryMoveBy(Vector3{1.4f, 0, 0}));
    for (size_t i = 0; i < before.size(); ++i) {
        ExpectVecNear(component->GetBodies()[i]->GetPosition(), before[i]);
    }
    // Along the wall's face nothing is in the way, so the refusal above did not block later moves.
    EXPECT_TRUE(component->TryMoveBy(Vector3{0, 0, 1.0f}));
    ExpectVecNear(component->GetBodies()[1]->GetPosition(), before[1] + Vec3{0, 0, 1.0f});
}

TEST(PhysicsSystemComponentTest, TwoEntitiesOfOneModelMoveApart) {
    ToyScene scene;
    MbToy toy;
    auto first = scene.Make(*toy.model, scene.Spawn(7, Vec3{0, 5, 0}));
    auto second = scene.Make(*toy.model, scene.Spawn(8, Vec3{10, 5, 0}));
    first->AddToWorld(0);
    second->AddToWorld(0);
    first->ApplyVelocityChange(Vector3{0, 0, 4.0f});
    // Ten steps make a third of a second, so 4 units per second carry the first pair about 1.33
    // along z, past the 1.0 asked for below. The second pair should only fall.
    scene.Step(10);
    EXPECT_NEAR(first->AverageLinearVelocity().z, 4.0f, 0.2f);
    EXPECT_NEAR(second->AverageLinearVelocity().z, 0.0f, 1e-4f);
    EXPECT_LT(second->AverageLinearVelocity().y, -1.0f);
    EXPECT_GT(first->GetBodies()[0]->GetPosition().z, 1.0f);
    EXPECT_NEAR(second->GetBodies()[0]->GetPosition().z, 0.0f, 1e-3f);
    // Clones of one model still get a group per entity.
    EXPECT_NE(amv::physics::GroupOf(first->GetBodies()[0]->GetCollisionFilterInfo()),
              amv::physics::GroupOf(second->GetBodies()[0]->GetCollisionFilterInfo()));
}

TEST(PhysicsSystemComponentTest, ReferenceBodyIsTheMovableBodyFarthestAlongX) {
    ToyScene scene;
    MbToy toy;
    auto component = scene.Make(*toy.model, scene.Spawn(7));
    // The second ball stands at x = 0.5, the first at -0.5.
    EXPECT_EQ(component->ReferenceBody(), component->GetBodies()[1].Get());
    EXPECT_FLOAT_EQ(component->KeyframeStrength(), 0.5f);
    component->MoveBy(Vector3{0, 2.0f, 0});
    ExpectVecNear(component->GetBodies()[0]->GetPosition(), Vec3{-0.5f, 2.0f, 0});
    // Its box is the model's round the entity's origin, wherever the bodies went.
    AABox box;
    ASSERT_TRUE(component->GetBoundingBox(box));
    // The plinth gives x, z and the bottom, -0.6 - 0.1 = -0.7; the balls give the top at 0.5. The
    // move up by 2 shows in none of them.
    EXPECT_NEAR(box.Min().x, -1.0f, 1e-5f);
    EXPECT_NEAR(box.Min().y, -0.7f, 1e-5f);
    EXPECT_NEAR(box.Max().y, 0.5f, 1e-5f);
    EXPECT_NEAR(box.Max().z, 1.0f, 1e-5f);

    // A model of fixed bodies only offers nothing to hold, yet it has bounds.
    KRIntrusivePointer<ToyModel> fixed(new ToyModel());
    fixed->Add(Shape::MakeSphere(0.5f), Vec3{}, MotionType::Fixed);
    auto still = scene.Make(*fixed, scene.Spawn(9));
    EXPECT_TRUE(still->GetBodies().empty());
    // Callers have to expect null here: without movable bodies there is no reference body.
    EXPECT_EQ(still->ReferenceBody(), nullptr);
    EXPECT_TRUE(still->GetBoundingBox(box));
}

TEST(PhysicsSystemComponentTest, RagdollJointsTakeTheirPriorityAndFrictionAndDriveThePose) {
    ToyScene scene;
    KRIntrusivePointer<ToyModel> model(new ToyModel());
    PhysRef<PhysicsSystem> rig = MakeTwoBallRig();
    // The ragdoll shares the rig with this test, which can therefore look at the templates after
    // creation.
    model->ragdoll = KRIntrusivePointer<IPhysicsRagdoll>(new ToyRagdoll(rig));

    auto component = scene.Make(*model, scene.Spawn(7, Vec3{3, 0, 0}));
    // Read from the shared rig, not from the clone: priority and friction are written to the
    // template's joints.
    const JointDesc& shared = rig->GetConstraints()[0]->GetDesc();
    EXPECT_TRUE(shared.timeOfImpact);
    EXPECT_FLOAT_EQ(shared.friction, 2.5f);
    ASSERT_NE(component->GetRagdoll(), nullptr);
    EXPECT_EQ(component->GetBoneTransforms().size(), 2u);
    EXPECT_FLOAT_EQ(component->KeyframeStrength(), 0.0f);
    EXPECT_NE(component->GetBodies()[0].Get(), rig->GetBodies()[0].Get());
    EXPECT_EQ(component->GetBodies()[0]->GetProperty(BodyKey::kBodyList),
              component->GetBodyListId());

    component->AddToWorld(0);
    // Spends the skipped first sync, so that the one after the steps really moves the entity.
    component->SyncEntityFromPhysics();
    scene.Step(3);
    component->SyncEntityFromPhysics();
    const Vec3 root = component->GetBodies()[0]->GetPosition();
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    component->GetEntity().Get()->GetPosition(x, y, z);
    // The entity follows the root body, which has fallen since it was placed.
    ExpectVecNear(Vec3{x, y, z}, root);
    EXPECT_FLOAT_EQ(component->GetBoneTransforms()[0].translation[1], root.y);
}

TEST(PhysicsSystemComponentTest, TaggedBodyGoesToTheServiceAsAClone) {
    ToyScene scene;
    MbToy toy;
    // Index 1 is the left ball, as the plinth was added first. The tag must be on the model before
    // Make creates the component.
    toy.model->tags.push_back(PhysicsModelTag{kPhysicsTagAnchor, 1, nullptr});
    MbRecordingBodies service;
    auto component = scene.Make(*toy.model, scene.Spawn(7), &service);
    ASSERT_EQ(service.objects.size(), 1u);
    // The service must be given the entity's own body, never the shared template.
    EXPECT_NE(service.objects[0], toy.left);
    EXPECT_EQ(service.values[0], nullptr);
    EXPECT_EQ(service.ids[0], 7u);
}

TEST(PhysicsSystemComponentTest, LeavingTheWorldUnregistersAndLeavesAntiGravity) {
    ToyScene scene;
    MbToy toy;
    auto component = scene.Make(*toy.model, scene.Spawn(7));
    component->AddToWorld(0);
    MbRecordingTarget target;
    MbRecordingAction action;
    component->RegisterObjects(target);
    component->AddToAntiGravity(&action);
    ASSERT_EQ(target.registered.size(), 1u);
    ASSERT_NE(target.registered[0]->GetAttachTarget(), nullptr);
    // The registered object leads back to the component's own reference body through its attach
    // target.
    EXPECT_EQ(target.registered[0]->GetAttachTarget()->ReferenceBody(), component->ReferenceBody());
    EXPECT_EQ(action.bodies.size(), 2u);

    // One call must undo both registrations. Target and action are declared after the component
    // and so are destroyed before it.
    component->RemoveFromWorld();
    EXPECT_EQ(target.unregistered.size(), 1u);
    EXPECT_TRUE(action.bodies.empty());
    // Leaving twice must not unregister twice.
    component->RemoveFromWorld();
    EXPECT_EQ(target.unregistered.size(), 1u);
}

TEST(PhysicsSystemComponentTest, TheBehaviourRuntimesRagdollIsDrivenThroughItsAdapter) {
    auto skeleton = std::make_shared<amv::anim::Skeleton>();
    // Each bone names its parent by index; -1 marks the root.
    skeleton->bones = {{"Root", -1}, {"Tail", 0}};
    skeleton->referencePose.resize(2);
    skeleton->referencePose[0].translation = amv::anim::Vec3{0, 1, 0};
    skeleton->referencePose[1].translation = amv::anim::Vec3{0, -0.5f, 0};
    amv::anim::RagdollDesc desc;
    desc.skeleton = skeleton;
    desc.bodies.resize(2);
    for (auto& body : desc.bodies) {
        body.size = {0.2f};
    }
    amv::anim::RagdollJointDesc joint;
    // Only Tail has a parent, so one joint is enough for the two bodies.
    joint.bone = 1;
    desc.joints.push_back(joint);
    PhysRef<amv::anim::Ragdoll> rig = amv::anim::Ragdoll::Create(desc);
    ASSERT_TRUE(rig);

    ToyScene scene;
    KRIntrusivePointer<ToyModel> model(new ToyModel());
    model->ragdoll = KRIntrusivePointer<IPhysicsRagdoll>(new KitRagdoll(rig));
    auto component = scene.Make(*model, scene.Spawn(7, Vec3{2, 0, 0}));
    // As with the toy ragdoll, the values land on the shared rig, here reached through the
    // adapter.
    EXPECT_TRUE(rig->GetJoint(0)->GetDesc().timeOfImpact);
    EXPECT_FLOAT_EQ(rig->GetJoint(0)->GetDesc().friction, 2.5f);
    ASSERT_EQ(component->GetBodies().size(), 2u);
    EXPECT_NE(component->GetBodies()[0].Get(), rig->GetBody(0));
    // The root's reference height of 1 on top of the entity's place at x = 2.
    ExpectVecNear(component->GetBodies()[0]->GetPosition(), Vec3{2, 1, 0});

    component->AddToWorld(0);
    EXPECT_EQ(scene.world().GetBodyCount(), 2);
    EXPECT_EQ(scene.world().GetConstraintCount(), 1);
    // The skipped sync again, spent before stepping.
    component->SyncEntityFromPhysics();
    scene.Step(2);
    component->SyncEntityFromPhysics();
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    component->GetEntity().Get()->GetPosition(x, y, z);
    ExpectVecNear(Vec3{x, y, z}, component->GetBodies()[0]->GetPosition());
    ASSERT_EQ(component->GetBoneTransforms().size(), 2u);
    // The second bone is checked, so the pose must cover more than the root.
    EXPECT_FLOAT_EQ(component->GetBoneTransforms()[1].translation[1],
                    component->GetBodies()[1]->GetPosition().y);
    component->RemoveFromWorld();
    EXPECT_EQ(scene.world().GetBodyCount(), 0);
}
