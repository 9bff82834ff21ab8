#include "platform/behavior/graph/Attachments.h"
#include "platform/behavior/graph/Character.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace phys = amv::physics;
using amv::behavior::AttachmentHandle;
using amv::behavior::AttachmentManager;
using amv::behavior::AttachmentSetup;
using amv::behavior::AttachmentType;

constexpr float kAttachStep = 1.0f / 30.0f;
// A quarter turn about y: the holder's x axis points along -z.
const phys::Quat kQuarterTurn{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};

phys::PhysRef<phys::Body> AttachBall(phys::World& world, const phys::Vec3& at,
                                     phys::MotionType motion) {
    phys::BodyDesc desc;
    desc.shape = phys::Shape::MakeSphere(0.2f);
    desc.motion = motion;
    desc.transform = phys::TranslationOf(at);
    phys::PhysRef<phys::Body> body = phys::Body::Create(desc);
    world.AddBody(*body);
    return body;
}

// A holder at (0, 2, 0), turned a quarter about y, whose attachment point lies one unit along
// its own x: (0, 2, -1) in the world.
AttachmentHandle Holder(phys::World& world) {
    AttachmentHandle holder;
    holder.body = AttachBall(world, phys::Vec3{0, 2, 0}, phys::MotionType::Keyframed);
    holder.body->SetTransform(phys::Transform{kQuarterTurn, phys::Vec3{0, 2, 0}});
    holder.localFrame.translation = {1.0f, 0.0f, 0.0f};
    return holder;
}

void ExpectAt(const phys::Vec3& actual, const phys::Vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

// Each attachee's own point (half a unit above its centre) is carried onto the holder's, turned
// as the holder is: a moving body by its velocities, a keyframed one by its keyframe.
TEST(BehaviorAttachmentsTest, AttacheesAreCarriedOntoTheirHoldersPoints) {
    for (const phys::MotionType motion : {phys::MotionType::Dynamic, phys::MotionType::Keyframed}) {
        SCOPED_TRACE(static_cast<int>(motion));
        phys::World world;
        AttachmentManager manager;
        const AttachmentHandle holder = Holder(world);
        AttachmentHandle held;
        held.body = AttachBall(world, phys::Vec3{5, 0, 0}, motion);
        held.localFrame.translation = {0.0f, 0.5f, 0.0f};
        const auto* attachment = manager.Attach(AttachmentSetup{}, holder, held);
        ASSERT_NE(attachment, nullptr);
        // The kit turns a moving body by a first-order step, so a quarter turn takes a few.
        for (int i = 0; i < 4; ++i) {
            manager.Update(kAttachStep);
            ASSERT_TRUE(world.Step(kAttachStep));
        }
        // Gravity acts within each step: about g dt^2 of drop for the moving body.
        ExpectAt(held.body->GetPosition(), phys::Vec3{0, 1.5f, -1}, 0.03f);
        const phys::Quat turned = held.body->GetTransform().rotation;
        EXPECT_NEAR(std::fabs(turned.x * kQuarterTurn.x + turned.y * kQuarterTurn.y +
                              turned.z * kQuarterTurn.z + turned.w * kQuarterTurn.w),
                    1.0f, 1e-3f);
        EXPECT_TRUE(manager.Detach(attachment));
    }
}

TEST(BehaviorAttachmentsTest, ACharacterIsPlacedAtItsHoldersPointKeepingItsScale) {
    phys::World world;
    AttachmentManager manager;
    amv::behavior::PlainCharacter character;
    character.worldFromModel.scale = {2.0f, 2.0f, 2.0f};
    AttachmentHandle held;
    held.character = &character;
    ASSERT_NE(
        manager.Attach(AttachmentSetup{AttachmentType::SetWorldFromModel}, Holder(world), held),
        nullptr);
    manager.Update(kAttachStep);
    const amv::anim::QsTransform& placed = character.worldFromModel;
    EXPECT_NEAR(placed.translation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(placed.translation.y, 2.0f, 1e-5f);
    EXPECT_NEAR(placed.translation.z, -1.0f, 1e-5f);
    EXPECT_NEAR(placed.rotation.y, kQuarterTurn.y, 1e-5f);
    EXPECT_FLOAT_EQ(placed.scale.x, 2.0f);
}

// What cannot be attached is refused; letting a body go ends every attachment it is in.
TEST(BehaviorAttachmentsTest, RefusalsAndLettingGo) {
    phys::World world;
    AttachmentManager manager;
    const AttachmentHandle holder = Holder(world);
    AttachmentHandle ball;
    ball.body = AttachBall(world, phys::Vec3{3, 0, 0}, phys::MotionType::Dynamic);
    amv::behavior::PlainCharacter character;
    AttachmentHandle figure;
    figure.character = &character;

    EXPECT_EQ(manager.Attach(AttachmentSetup{}, AttachmentHandle{}, ball), nullptr)
        << "nothing holds it";
    EXPECT_EQ(manager.Attach(AttachmentSetup{}, holder, figure), nullptr) << "no body to keyframe";
    EXPECT_EQ(manager.Attach(AttachmentSetup{AttachmentType::SetWorldFromModel}, holder, ball),
              nullptr)
        << "no character to place";
    EXPECT_EQ(manager.GetCount(), 0u);

    const auto* first = manager.Attach(AttachmentSetup{}, holder, ball);
    ASSERT_NE(manager.Attach(AttachmentSetup{AttachmentType::SetWorldFromModel}, holder, figure),
              nullptr);
    EXPECT_EQ(manager.GetCount(), 2u);
    manager.Update(0.0f);
    ExpectAt(ball.body->GetLinearVelocity(), phys::Vec3{}, 0.0f);

    EXPECT_EQ(manager.DetachBody(ball.body.Get()), 1u);
    EXPECT_FALSE(manager.Detach(first)) << "already gone";
    EXPECT_EQ(manager.DetachBody(holder.body.Get()), 1u);
    EXPECT_EQ(manager.GetCount(), 0u);
}
