/*
 * Exercises the two binders that tie a physics body to a moving point given as a matrix. The
 * constraint binder pulls the body along through a keyframed anchor and a soft joint, while the
 * keyframe binder steers the body itself. A test keeps the matrix alive and edits it in place;
 * UpdateAll then reads the new point, and a world step carries out the motion. The last test
 * checks how a rigid body object serves as an attach target on its own.
 */
#include "MultiBodyExpect.h"
#include "MultiBodyTestSupport.h"

#include "physics/AttachBinder.h"
#include "physics/RigidBodyObject.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// One dynamic body as a binder's target; records the try-moves it is asked for.
class BndTarget final : public IPhysicsAttachTarget {
public:
    explicit BndTarget(PhysRef<Body> body) : body(std::move(body)) {}
    // The new transform is built from a position alone, so the body's rotation is not carried
    // over.
    void MoveBy(const Vector3& offset) override {
        body->SetTransform(TranslationOf(body->GetPosition() + ToVec3(offset)));
    }
    // The offset is logged before the move is tried, so a blocked try shows up in the list as
    // well.
    bool TryMoveBy(const Vector3& offset) override {
        tries.push_back(ToVec3(offset));
        PhysicsBody* list[] = {body.Get()};
        return TryMoveBodiesBy(body->GetWorld(), list, 1, ToVec3(offset));
    }
    PhysicsBody* ReferenceBody() override { return body.Get(); }
    float KeyframeStrength() const override { return 0.5f; }
    PhysRef<Body> body;
    std::vector<Vec3> tries;
};

// Row 3 holds the translation, which is why tests move the point sideways by writing At(3, 0).
Matrix44 BndPoint(const Vec3& at) {
    Matrix44 m;
    m.At(3, 0) = at.x;
    m.At(3, 1) = at.y;
    m.At(3, 2) = at.z;
    return m;
}

// Makes the scene's physics the global world for the length of a test. The destructor's body runs
// before the members are destroyed, so the global pointer is cleared while the scene still exists.
// The factory takes the scene's address and must therefore be declared after it.
struct BndSetting {
    BndSetting() { SetPhysicsWorld(&scene.physics); }
    ~BndSetting() { SetPhysicsWorld(nullptr); }
    PhysRef<Body> Ball(const Vec3& at) {
        PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.25f), at, MotionType::Dynamic, 1, 5);
        scene.world().AddBody(*body);
        return body;
    }
    ToyScene scene;
    AttachBinderFactory factory{&scene.physics};
};

} // namespace

TEST(AttachBinderTest, AConstraintBinderHangsTheBodyFromASoftAnchor) {
    BndSetting s;
    Matrix44 point = BndPoint(Vec3{0, 3, 0});
    BndTarget target(s.Ball(Vec3{2, 0, 0}));
    std::unique_ptr<AttachBinder> binder = s.factory.MakeConstraintBinder(&point);
    binder->Attach(target);
    ASSERT_EQ(binder->GetAttachmentCount(), 1u);
    auto& attachment = static_cast<ConstraintAttachment&>(*binder->GetAttachment(0));
    // Attaching places the body at once: it started at (2, 0, 0) and sits on the point before any
    // step has run.
    ExpectVecNear(target.body->GetCentreOfMassWorld(), Vec3{0, 3, 0});
    // A reference of the test's own keeps the anchor alive past DetachAll, so that the world can
    // still be asked about it afterwards.
    PhysRef<Body> anchorHeld(attachment.GetAnchor());
    Body& anchor = *anchorHeld;
    EXPECT_TRUE(s.scene.world().Contains(anchor));
    EXPECT_EQ(anchor.GetMotionType(), MotionType::Keyframed);
    EXPECT_EQ(anchor.GetCollisionFilterInfo(), 18u);
    EXPECT_FALSE(target.body->IsDeactivationAllowed());
    const JointDesc& joint = attachment.GetJoint()->GetDesc();
    EXPECT_EQ(joint.kind, JointKind::Ragdoll);
    EXPECT_FLOAT_EQ(joint.coneAngle, 2.5132742f);
    EXPECT_FLOAT_EQ(joint.strength, 0.15f);
    EXPECT_FLOAT_EQ(joint.friction, 5.0f);
    EXPECT_EQ(s.scene.world().GetConstraintCount(), 1);

    // The point moves sideways; the body follows on its soft joint without falling away.
    point.At(3, 0) = 0.1f;
    // UpdateAll comes first in each round so that the step moves the anchor towards the current
    // point.
    for (int i = 0; i < 60; ++i) {
        binder->UpdateAll();
        s.scene.Step();
    }
    const Vec3 hanging = target.body->GetCentreOfMassWorld();
    EXPECT_LT((hanging - Vec3{0.1f, 3, 0}).Length(), 0.6f);

    binder->DetachAll();
    EXPECT_EQ(binder->GetAttachmentCount(), 0u);
    EXPECT_TRUE(target.body->IsDeactivationAllowed());
    EXPECT_FALSE(s.scene.world().Contains(anchor));
    EXPECT_EQ(s.scene.world().GetConstraintCount(), 0);
}

TEST(AttachBinderTest, TheAnchorStopsAtAWallAndTheStretchedTargetTriesToFollow) {
    BndSetting s;
    PhysRef<Body> wall =
        MakeBody(Shape::MakeBox(Vec3{0.1f, 3, 3}), Vec3{2, 0, 0}, MotionType::Fixed, 1);
    s.scene.world().AddBody(*wall);
    Matrix44 point = BndPoint(Vec3{0, 0, 0});
    BndTarget target(s.Ball(Vec3{0, 0, 0}));
    std::unique_ptr<AttachBinder> binder = s.factory.MakeConstraintBinder(&point);
    binder->Attach(target);
    auto& attachment = static_cast<ConstraintAttachment&>(*binder->GetAttachment(0));
    point.At(3, 0) = 5.0f;
    binder->UpdateAll();
    s.scene.Step();
    // The wall is centred at x = 2 with a half width of 0.1, so its near face lies at 1.9. The
    // point asks for 5, but the anchor gets no further than that face.
    EXPECT_NEAR(attachment.GetAnchor()->GetPosition().x, 1.9f, 0.01f);
    ASSERT_EQ(target.tries.size(), 1u);
    // The offset tried is the gap from body to anchor: 1.9 - 0 = 1.9.
    EXPECT_NEAR(target.tries[0].x, 1.9f, 0.01f);
    // Behind the wall the body may not go: it stays on this side.
    EXPECT_LT(target.body->GetPosition().x, 1.9f);

    // Within reach of the anchor nothing is tried.
    point.At(3, 0) = target.body->GetCentreOfMassWorld().x + 0.1f;
    BndTarget near(s.Ball(Vec3{0, 5, 0}));
    binder->Attach(near);
    point.At(3, 0) += 0.05f;
    binder->GetAttachment(1)->Update();
    EXPECT_TRUE(near.tries.empty());
}

TEST(AttachBinderTest, NothingMovableNothingHeld) {
    BndSetting s;
    KRIntrusivePointer<ToyModel> model(new ToyModel());
    model->Add(Shape::MakeSphere(0.5f), Vec3{}, MotionType::Fixed);
    auto component = s.scene.Make(*model, s.scene.Spawn(7));
    Matrix44 point = BndPoint(Vec3{0, 1, 0});
    std::unique_ptr<AttachBinder> binders[] = {s.factory.MakeConstraintBinder(&point),
                                               s.factory.MakeKeyframeBinder(&point)};
    // Both binders take the same component in turn, so it has to be unregistered before the next
    // round. Its one body is fixed, and the body count of 0 shows that no anchor was made for it.
    for (auto& binder : binders) {
        component->RegisterObjects(*binder);
        binder->UpdateAll();
        EXPECT_EQ(s.scene.world().GetBodyCount(), 0);
        component->UnregisterAll();
        EXPECT_EQ(binder->GetAttachmentCount(), 0u);
    }
}

TEST(AttachBinderTest, AKeyframeBinderCarriesTheBodyOutOfGravitysReach) {
    BndSetting s;
    Matrix44 point = BndPoint(Vec3{0, 2, 0});
    BndTarget target(s.Ball(Vec3{1, 0, 0}));
    // The body starts turned 45 degrees about y, since sin 22.5° = 0.3827. The point's matrix has
    // no rotation, so w = 1 after attaching shows that the orientation is taken over along with
    // the position.
    target.body->SetTransform(
        Transform{Quat{0, 0.38268343f, 0, 0.92387953f}, target.body->GetPosition()});
    std::unique_ptr<AttachBinder> binder = s.factory.MakeKeyframeBinder(&point);
    binder->Attach(target);
    auto& attachment = static_cast<KeyframeAttachment&>(*binder->GetAttachment(0));
    ExpectVecNear(target.body->GetPosition(), Vec3{0, 2, 0});
    EXPECT_FLOAT_EQ(target.body->GetTransform().rotation.w, 1.0f);
    EXPECT_EQ(attachment.GetAction()->GetStepAction().GetBodyCount(), 1u);

    // A step too short to steer by moves nothing.
    point.At(3, 0) = 1.0f;
    // The point is already one unit away, so zero velocity means the short step was skipped, not
    // that there was nothing left to do.
    s.scene.physics.step = 0.005f;
    binder->UpdateAll();
    ExpectVecNear(target.body->GetLinearVelocity(), Vec3{});

    s.scene.physics.step = kToyStep;
    for (int i = 0; i < 5; ++i) {
        binder->UpdateAll();
        s.scene.Step();
    }
    ExpectVecNear(target.body->GetPosition(), Vec3{1, 2, 0}, 0.02f);

    binder->DetachAll();
    // Detaching also takes away the steering velocity; otherwise the body would drift on from
    // where it was let go.
    ExpectVecNear(target.body->GetLinearVelocity(), Vec3{});
    EXPECT_FALSE(target.body->IsActive());
}

TEST(AttachBinderTest, ARigidBodyObjectTriesToMoveItsOneBody) {
    BndSetting s;
    PhysRef<Body> wall =
        MakeBody(Shape::MakeBox(Vec3{0.1f, 3, 3}), Vec3{1, 0, 0}, MotionType::Fixed, 1);
    s.scene.world().AddBody(*wall);
    const EntityHandle owner = s.scene.Spawn(7);
    PhysRef<Body> body = MakeBody(Shape::MakeSphere(0.25f), Vec3{}, MotionType::Dynamic, 1, 7);
    RigidBodyObject object(owner, body.Get(), &s.scene.physics);
    object.AddToWorld(Matrix44());
    IPhysicsAttachTarget* target = object.GetAttachTarget();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->ReferenceBody(), body.Get());
    EXPECT_FLOAT_EQ(target->KeyframeStrength(), 0.0f);
    // The wall's near face is at x = 0.9. A ball of radius 0.25 moved to 0.8 would reach 1.05, so
    // the try fails and the body stays exactly where it was, with no partial move. The same
    // distance the other way is free.
    EXPECT_FALSE(target->TryMoveBy(Vector3{0.8f, 0, 0}));
    ExpectVecNear(body->GetPosition(), Vec3{});
    EXPECT_TRUE(target->TryMoveBy(Vector3{-0.8f, 0, 0}));
    ExpectVecNear(body->GetPosition(), Vec3{-0.8f, 0, 0});
}
