/*
 * Tests how a rig gives characters their ragdolls and how the ragdoll controller drives those
 * bodies in a physics world, on a two-bone rig built in memory. RigResource writes the assets to
 * bytes and loads them back, RiggedCharacter sets up one character from the result, and
 * ControllerRun adds a world, a context and a pose to play frames with. A frame is PreGenerate,
 * then the test's requests, then PostGenerate, and a powered request lasts for that frame alone.
 * The SimpleCharacter tests need no rig: they place characters or bodies by hand and query around
 * a point.
 */
#include "animation/character/CharacterRig.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "core/refs/KRIntrusivePointer.h"
#include "platform/asset/AssetFile.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "platform/behavior/graph/Nodes.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "resources/database/KitAssetLoaders.h"
#include "tests/platform/behavior/BehaviorAssetBuilder.h"
#include "tests/support/ByteVectorStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using amv::anim::QsTransform;
using behavior_test::AssetBuilder;

// A rig of two bones, 1 apart along y, with a ragdoll of two spheres joined by a cone and the
// identity mappers both ways.
ResourceHandle RigResource() {
    AssetBuilder b;
    const uint32_t anim = b.Skeleton("anim", {{"Root", -1, 0, 0, 0}, {"Head", 0, 0, 1, 0}});
    const uint32_t rag = b.Skeleton("rag", {{"Root", -1, 0, 0, 0}, {"Head", 0, 0, 1, 0}});
    b.AnimationOf(anim);
    b.SphereRagdoll(rag, 2, amv::physics::MakeFilterInfo(1, 7), true);
    // One mapper for each direction, ragdoll to animation first. Bone 0 pairs with bone 0 and bone
    // 1 with bone 1, so a pose comes through unchanged and the tests can compare body positions
    // with pose values directly.
    for (const auto& [first, second] : {std::pair{rag, anim}, std::pair{anim, rag}}) {
        amv::asset::Object m = amv::asset::MakeObject(b.registry, amv::asset::kMapperKind);
        m.payload.Set("first", first);
        m.payload.Set("second", second);
        std::vector<amv::asset::Record> rows;
        for (uint32_t bone = 0; bone < 2; ++bone) {
            amv::asset::Record r = b.Row(m, "simple");
            r.Set("first", bone);
            r.Set("second", bone);
            rows.push_back(std::move(r));
        }
        m.payload.Set("simple", std::move(rows));
        b.Add(std::move(m));
    }
    // The handle is made before the load and is what the caller gets, so the container stays
    // reachable through it whether or not the load succeeds.
    auto* container = new HkxContainerResource(UnicodeStringToken(u"Model/rig.hkx"));
    ResourceHandle handle(container);
    ByteVectorStream stream(amv::asset::WriteAsset(b.registry, b.file));
    // An EXPECT, not an ASSERT, because gtest's ASSERT macros return void and this function
    // returns a handle. A failed load is reported here and the rig is still handed back.
    EXPECT_TRUE(container->Load(stream));
    return handle;
}

// One character set up from a rig at a given scale. It holds the reference to the character, while
// Controller and Ragdoll hand out access to what belongs to that character.
struct RiggedCharacter {
    amv::physics::PhysRef<SimpleCharacter> character{new SimpleCharacter()};

    RiggedCharacter(CharacterRig& rig, float scale) {
        // The setup is attached before the rig is applied: it is the object in which the tests
        // later find the skeletons and the mappers.
        character->SetSetup(new amv::behavior::CharacterSetup());
        rig.SetUpCharacter(*character, scale, false);
    }
    KRRagdollController& Controller() { return character->GetRagdollController(); }
    amv::anim::Ragdoll* Ragdoll() { return Controller().GetRagdoll(); }
};

} // namespace

TEST(CharacterRigTest, EachCharacterGetsItsOwnCopyScaledBeyondTheTolerance) {
    KRIntrusivePointer<CharacterRig> rig(new CharacterRig(RigResource()));
    ASSERT_TRUE(rig->IsRead());
    struct Case {
        float scale;
        float radius;
    };
    // The base radius is 0.2. A scale of 1.5 gives 0.3 and 1.006 gives 0.2012, but 1.005 must
    // leave 0.2 and not 0.201, so a scale that close to 1 counts as no scale at all.
    const Case cases[] = {{1.0f, 0.2f}, {1.5f, 0.3f}, {1.005f, 0.2f}, {1.006f, 0.2012f}};
    std::vector<amv::anim::Ragdoll*> seen;
    // The characters live here to the end of the test, so their ragdolls do too. A freed ragdoll's
    // address could be given to a later one, and comparing the pointers in seen would then mean
    // nothing.
    std::vector<RiggedCharacter> characters;
    characters.reserve(4);
    for (const Case& c : cases) {
        characters.emplace_back(*rig, c.scale);
        amv::anim::Ragdoll* ragdoll = characters.back().Ragdoll();
        ASSERT_NE(ragdoll, nullptr) << c.scale;
        EXPECT_NEAR(ragdoll->GetBody(0)->GetShape().GetRadius(), c.radius, 1e-6f) << c.scale;
        // The rig's own ragdoll is the template: even the unscaled character gets a copy of it.
        EXPECT_NE(ragdoll, rig->GetData().ragdolls[0].Get());
        for (amv::anim::Ragdoll* other : seen) {
            EXPECT_NE(ragdoll, other);
        }
        seen.push_back(ragdoll);
    }
    // A second set-up keeps the ragdoll and refreshes only the animation skeleton.
    RiggedCharacter& first = characters.front();
    amv::anim::Ragdoll* before = first.Ragdoll();
    rig->SetUpCharacter(*first.character, 2.0f, false);
    EXPECT_EQ(first.Ragdoll(), before);
    const amv::behavior::CharacterSetup* setup = first.character->GetSetup();
    // The mappers must point at the very skeleton objects the setup holds. These are pointer
    // comparisons, so an equal skeleton at another address would fail.
    EXPECT_EQ(setup->ragdollToAnimation->first, setup->ragdollSkeleton);
    EXPECT_EQ(setup->animationToRagdoll->first, setup->animationSkeleton);
}

namespace {

// A character with its rig, world and output pose, ready to play controller frames without a
// behavior graph.
struct ControllerRun {
    // Declared before rigged, whose initialiser dereferences it: members are initialised in the
    // order of their declaration.
    KRIntrusivePointer<CharacterRig> rig{new CharacterRig(RigResource())};
    RiggedCharacter rigged{*rig, 1.0f};
    amv::physics::World world;
    amv::behavior::Context context;
    amv::behavior::GeneratorOutput output;

    ControllerRun() {
        context.character = rigged.character.Get();
        context.world = &world;
        // Two animation bones and two ragdoll bones, matching the rig. The pose then puts the head
        // 1 above the root, as in the skeletons.
        output.Size(2, 2, 0, 0);
        output.Pose() = {QsTransform{}, QsTransform{}};
        output.Pose()[1].translation = {0, 1, 0};
    }
    // Plays one controller frame. The requests run between the two halves, where a graph would
    // generate, so PostGenerate sees them in the same frame. Without a callback the frame asks for
    // nothing. The world itself is not stepped here.
    void Frame(float dt, void (*requests)(KRRagdollController&) = nullptr) {
        rigged.Controller().PreGenerate(context, output);
        if (requests) {
            requests(rigged.Controller());
        }
        rigged.Controller().PostGenerate(dt, context, output);
    }
};

} // namespace

TEST(RagdollControllerTest, UnaskedItPlacesThenKeyframesAndHoldsNoJointBetweenHeldBodies) {
    ControllerRun run;
    amv::anim::Ragdoll& ragdoll = *run.rigged.Ragdoll();
    run.rigged.character->GetWorldFromModel().translation = {5, 0, 0};
    run.Frame(1.0f / 30.0f);
    EXPECT_EQ(ragdoll.GetWorld(), &run.world);
    // The head is at (0, 1, 0) in the model and the character at (5, 0, 0), so its body belongs at
    // (5, 1, 0).
    EXPECT_NEAR(ragdoll.GetBody(1)->GetPosition().x, 5.0f, 1e-5f);
    EXPECT_NEAR(ragdoll.GetBody(1)->GetPosition().y, 1.0f, 1e-5f);
    for (size_t i = 0; i < ragdoll.BodyCount(); ++i) {
        EXPECT_EQ(ragdoll.GetBody(i)->GetMotionType(), amv::physics::MotionType::Keyframed);
    }
    // With both of its bodies keyframed the joint has nothing to move, so it is off and the world
    // holds no constraint.
    EXPECT_FALSE(ragdoll.IsJointEnabled(0));
    EXPECT_EQ(run.world.GetConstraintCount(), 0);

    // The animation lifts the head: the keyframed body follows.
    run.output.Pose()[1].translation = {0, 1.5f, 0};
    run.Frame(1.0f / 30.0f);
    EXPECT_NEAR(ragdoll.GetBody(1)->GetPosition().y, 1.5f, 1e-5f);

    // dt = 0 drives nothing but still brings the motion types in line.
    ragdoll.GetBody(1)->SetMotionType(amv::physics::MotionType::Dynamic);
    run.output.Pose()[1].translation = {0, 3.0f, 0};
    // The pose now asks for 3.0, but with no time passing the body has to stay at the 1.5 of the
    // frame before.
    run.Frame(0.0f);
    EXPECT_NEAR(ragdoll.GetBody(1)->GetPosition().y, 1.5f, 1e-5f);
}

TEST(RagdollControllerTest, EqualRecordsShareAnEntryAndTheFirstIsEntryOne) {
    ControllerRun run;
    run.Frame(1.0f / 30.0f);
    run.Frame(1.0f / 30.0f, [](KRRagdollController& c) {
        c.RequestRigid(true);
        const std::vector<QsTransform> pose(2);
        amv::anim::DriveControl record = amv::anim::DefaultDriveControl();
        // Sets the record apart from the default one. Both calls below pass it with the same
        // values, each giving weight to a different bone.
        record[4] = 0.5f;
        c.SetRigidTarget(pose, record, {1.0f, 0.0f});
        c.SetRigidTarget(pose, record, {0.0f, 1.0f});
    });
    EXPECT_EQ(run.rigged.Controller().ControlRecordCount(), 1u);
    // Bone 0 takes its index from the first call and bone 1 from the second. If the equal record
    // were stored twice, bone 1 would hold 2.
    EXPECT_EQ(run.rigged.Controller().LastControlIndices(), (std::vector<int32_t>{1, 1}));
    // A request without its flag is ignored.
    run.Frame(1.0f / 30.0f, [](KRRagdollController& c) {
        c.SetPoweredTarget(std::vector<QsTransform>(2), MotorRecord{}, {1.0f, 1.0f});
    });
    EXPECT_EQ(run.rigged.Controller().MotorRecordCount(), 0u);
}

TEST(RagdollControllerTest, DisabledAndEnabledItStaysIdleUntilANewRagdoll) {
    ControllerRun run;
    KRRagdollController& controller = run.rigged.Controller();
    run.Frame(1.0f / 30.0f);
    // Disabling takes the bodies out of the world at once, without waiting for a frame. Enabling
    // again does not put them back, as the counts after the next two frames show.
    controller.SetEnabled(false);
    EXPECT_FALSE(controller.IsActive());
    EXPECT_EQ(run.world.GetBodyCount(), 0);
    controller.SetEnabled(true);
    // Before the mend these frames ran on the freed saved pose and the destroyed drive.
    run.Frame(1.0f / 30.0f, [](KRRagdollController& c) { c.RequestRigid(true); });
    run.Frame(1.0f / 30.0f);
    EXPECT_EQ(run.world.GetBodyCount(), 0);
    EXPECT_FALSE(controller.HasRigidDrive());
    // Setting a ragdoll starts the controller afresh even when it is the one it already has. The
    // frame after it places both bodies in the world again.
    controller.SetRagdoll(controller.GetRagdoll());
    run.Frame(1.0f / 30.0f);
    EXPECT_TRUE(controller.IsActive());
    EXPECT_EQ(run.world.GetBodyCount(), 2);
}

TEST(SimpleCharacterTest, NearbyCharactersIncludeTheBoundary) {
    SimpleCharacter a;
    SimpleCharacter b;
    SimpleCharacter c;
    b.GetWorldFromModel().translation = {0, 0, 0};
    c.GetWorldFromModel().translation = {3, 4, 0};
    a.GetOtherCharacters() = {&b, &c};
    std::vector<amv::behavior::ICharacter*> near;
    // A radius of 0 still finds b, which stands on the same spot. The point (3, 4, 0) is exactly 5
    // away, so the second query finds c only if the limit itself counts as near.
    a.GetNearbyCharacters(0.0f, near);
    EXPECT_EQ(near, std::vector<amv::behavior::ICharacter*>{&b});
    near.clear();
    a.GetNearbyCharacters(5.0f, near);
    EXPECT_EQ(near.size(), 2u);
    EXPECT_FALSE(a.HasEventQueue());
    // The queue is created by the first call that asks for it, so HasEventQueue can be used to
    // look without making one.
    a.GetEventQueue();
    EXPECT_TRUE(a.HasEventQueue());
}

TEST(SimpleCharacterTest, BodiesNearAPointByTheirCharacters) {
    amv::physics::World world;
    SimpleCharacter self;
    SimpleCharacter other;
    const auto ball = [&](float x, SimpleCharacter* owner) {
        amv::physics::BodyDesc desc;
        desc.shape = amv::physics::Shape::MakeSphere(0.5f);
        desc.motion = amv::physics::MotionType::Fixed;
        desc.transform.position = {x, 0, 0};
        amv::physics::PhysRef<amv::physics::Body> body = amv::physics::Body::Create(desc);
        if (owner) {
            // The owner's address is stored on the body as a number, and the query tells a
            // character's bodies by it. A body made without an owner never gets the property.
            body->SetProperty(kBodyCharacterProperty, reinterpret_cast<uintptr_t>(owner));
        }
        world.AddBody(*body);
        return body;
    };
    const auto own = ball(1.0f, &self);
    const auto theirs = ball(-1.0f, &other);
    const auto plain = ball(0.0f, nullptr);
    const auto far = ball(10.0f, nullptr);
    struct Case {
        bool excludeOwn;
        bool requireCharacter;
        std::vector<amv::physics::Body*> expected;
    };
    const Case cases[] = {{false, false, {own.Get(), theirs.Get(), plain.Get()}},
                          {true, false, {theirs.Get(), plain.Get()}},
                          {true, true, {theirs.Get()}},
                          {false, true, {own.Get(), theirs.Get()}}};
    for (const Case& c : cases) {
        std::vector<amv::physics::Body*> found;
        // The balls at x = 1 and x = -1 have their centres about 1.044 from the point, beyond the
        // radius of 1. Their surfaces, 0.5 nearer, are within it, so a body is found by its shape
        // and not by its centre.
        self.GetRigidBodiesNearPoint({0, 0.3f, 0}, 1.0f, world, found, c.excludeOwn,
                                     c.requireCharacter);
        // The order in which the query reports bodies is not part of the rule, so both lists are
        // sorted by address before they are compared.
        std::sort(found.begin(), found.end());
        std::vector<amv::physics::Body*> expected = c.expected;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.excludeOwn << c.requireCharacter;
    }
    // Out of the world, a body is not found.
    world.RemoveBody(*plain);
    std::vector<amv::physics::Body*> found;
    self.GetRigidBodiesNearPoint({0, 0.3f, 0}, 1.0f, world, found, false, false);
    EXPECT_EQ(found.size(), 2u);
}

TEST(RagdollControllerTest, PoweredBonesGetTheirMotorsAndGoDynamic) {
    ControllerRun run;
    amv::anim::Ragdoll& ragdoll = *run.rigged.Ragdoll();
    run.Frame(1.0f / 30.0f);
    run.Frame(1.0f / 30.0f, [](KRRagdollController& c) {
        c.RequestPowered(true);
        std::vector<QsTransform> pose(2);
        pose[1].translation = {0, 1, 0};
        // The last argument weights the bones: 0 leaves the root unpowered, 0.5 powers the head at
        // half strength. The record's force of 100 thus becomes a motor limit of 50, while its 0.8
        // reaches tau unscaled.
        c.SetPoweredTarget(pose, MotorRecord{100, 0.8f, 1, 2, 1, 0, 0, 0}, {0.0f, 0.5f});
    });
    EXPECT_EQ(ragdoll.GetBody(1)->GetMotionType(), amv::physics::MotionType::Dynamic);
    EXPECT_EQ(ragdoll.GetBody(0)->GetMotionType(), amv::physics::MotionType::Keyframed);
    EXPECT_TRUE(ragdoll.IsJointEnabled(0)); // one of its bodies moves now
    ASSERT_TRUE(ragdoll.GetMotor(0).on);
    EXPECT_FLOAT_EQ(ragdoll.GetMotor(0).maxForce, 50.0f);
    EXPECT_FLOAT_EQ(ragdoll.GetMotor(0).tau, 0.8f);
    // Next frame nobody asks: the motor goes off and the body is keyframed again.
    run.Frame(1.0f / 30.0f);
    EXPECT_FALSE(ragdoll.GetMotor(0).on);
    EXPECT_EQ(ragdoll.GetBody(1)->GetMotionType(), amv::physics::MotionType::Keyframed);
    // Placed, the root transform is the root body's position alone.
    QsTransform root;
    // A half turn about z, put in so that the check can tell whether the call overwrites the old
    // rotation with the identity or leaves it standing.
    root.rotation = {0, 0, 1, 0};
    run.rigged.Controller().GetRagdollRootTransform(root);
    EXPECT_FLOAT_EQ(root.rotation.w, 1.0f);
    EXPECT_NEAR(root.translation.y, ragdoll.GetBody(0)->GetPosition().y, 1e-6f);
    // The saved pose keeps the ragdoll's bones; bones it does not reach take the animation's.
    std::vector<QsTransform> pose(2);
    pose[1].translation = {0, 9, 0};
    // The mappers reach bone 1, so its saved value must win over the 9 passed in.
    EXPECT_NE(run.rigged.Controller().MergeUnmappedBones(pose)[1].translation.y, 9.0f);
}
