#include "animation/character/BehaviorCharacter.h"
#include "animation/character/KRRagdollController.h"
#include "animation/character/SimpleCharacter.h"
#include "animation/nodes/KRRagdollNodes.h"
#include "animation/nodes/NodeSupport.h"
#include "core/refs/EntityHandle.h"
#include "platform/behavior/anim/Ragdoll.h"
#include "platform/behavior/anim/Skeleton.h"
#include "platform/physics/Body.h"
#include "platform/physics/Shape.h"
#include "platform/physics/World.h"
#include "tests/animation/SampleDataAssets.h"
#include "tests/animation/nodes/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using amv::behavior::GeneratorOutput;
using amv::behavior::Track;

// Records what the ragdoll nodes hand the controller.
class RecordingRagdoll final : public amv::behavior::IRagdollInterface,
                               public IRagdollNodeControls {
public:
    bool HasRagdoll() const override { return ragdoll; }
    void RequestPowered(bool requested) override { powered = requested; }
    void RequestRigid(bool requested) override { rigid = requested; }
    void setPoweredControls(const std::vector<AnimXf>&, const std::array<float, 8>& record,
                            const std::vector<float>& weights) override {
        // The poses are ignored; only the motor record and the weights are kept. The call count
        // tells a controller that was never called from one that was handed empty weights.
        motor = record;
        poweredWeights = weights;
        ++poweredCalls;
    }
    void setRigidBodyControls(const std::vector<AnimXf>&, const amv::anim::DriveControl&,
                              const std::vector<float>& weights) override {
        rigidWeights = weights;
        ++rigidCalls;
    }
    void setAllMotionTypes(int32_t motionType) override { all = motionType; }
    void setMotionTypes(const std::vector<int32_t>& motionTypes) override { types = motionTypes; }
    const std::vector<AnimXf>& getRagdollPoseLocal(const std::vector<AnimXf>& animated) override {
        merged = animated;
        // Bone 0 keeps the animation's place, so a test has to look at a later bone to see whether
        // the ragdoll's pose was taken.
        for (size_t i = 1; i < merged.size(); ++i) {
            merged[i].translation.y += 10.0f; // the ragdoll's own, far from the animation's
        }
        return merged;
    }
    void computeWorldFromModel(AnimXf& out) const override {
        out = AnimXf{};
        out.translation = {1.0f, 2.0f, 3.0f};
    }
    AnimVec3 RootBodyPosition() const override { return root; }

    bool ragdoll = true;
    bool powered = false;
    bool rigid = false;
    int poweredCalls = 0;
    int rigidCalls = 0;
    std::array<float, 8> motor{};
    std::vector<float> poweredWeights;
    std::vector<float> rigidWeights;
    // Stays -1 unless the node sets one motion type for the whole body, just as types stays empty
    // unless it sets them body by body.
    int32_t all = -1;
    std::vector<int32_t> types;
    std::vector<AnimXf> merged;
    AnimVec3 root;
};

// A character of four animation bones whose ragdoll has four bones too.
class RagdollCharacter final : public amv::behavior::ICharacter {
public:
    RagdollCharacter() {
        skeleton.bones = {{"Root", -1}, {"Pelvis", 0}, {"Chest", 1}, {"Head", 2}};
        skeleton.referencePose.assign(4, AnimXf{});
        // The setup points at this object's own skeleton, so a character must not be copied or
        // moved. Animation and ragdoll share that skeleton, so bone numbers are the same in both.
        setup->animationSkeleton = &skeleton;
        setup->ragdollSkeleton = &skeleton;
        pose = skeleton.referencePose;
    }
    amv::behavior::CharacterSetup* GetSetup() override { return setup.Get(); }
    AnimXf& GetWorldFromModel() override { return worldFromModel; }
    std::vector<AnimXf>& GetPose() override { return pose; }
    amv::behavior::EventQueue& GetEventQueue() override { return queue; }
    amv::behavior::IRagdollInterface* GetRagdollInterface() override {
        return withRagdoll ? &recorder : nullptr;
    }
    void GetRigidBodiesNearPoint(const AnimVec3&, float, amv::physics::World&,
                                 std::vector<amv::physics::Body*>&, bool, bool) override {}
    void GetNearbyCharacters(float, std::vector<amv::behavior::ICharacter*>&) override {}

    GeneratorOutput Output() {
        GeneratorOutput out;
        out.Size(4, 4, 0, 0);
        out.Pose() = pose;
        out.SetValid(Track::Pose);
        // The half unit along z lets a test tell a root left as it came from one moved to the
        // character or to the ragdoll.
        out.RootMotion().translation = {0.0f, 0.0f, 0.5f};
        out.SetValid(Track::RootMotion);
        return out;
    }

    amv::anim::Skeleton skeleton;
    amv::physics::PhysRef<amv::behavior::CharacterSetup> setup{new amv::behavior::CharacterSetup()};
    AnimXf worldFromModel;
    std::vector<AnimXf> pose;
    amv::behavior::EventQueue queue;
    RecordingRagdoll recorder;
    bool withRagdoll = true;
};

constexpr int32_t D = kRagdollMotionDynamic;
constexpr int32_t K = kRagdollMotionKeyframed;

} // namespace

TEST(RagdollModifierTest, HandsTheControllerWeightsAndMotionTypes) {
    // Flags: P the powered controller on, R the rigid-body one, D the whole character dynamic.
    const struct {
        const char* flags;
        std::vector<float> poweredWeights, rigidWeights;
        // What the controller must be handed: one weight for each of the four ragdoll bones, with
        // missing ones filled up by 0 and extra ones cut, so {0, 2} becomes {0, 2, 0, 0}. Empty
        // means that the controller is not called. When no weights are given at all, the bones get
        // 1.
        std::vector<float> handedPowered, handedRigid;
        std::vector<int32_t> types;
        int32_t all;
    } cases[] = {
        // Neither controller: every body dynamic.
        {"", {}, {}, {}, {}, {D, D, D, D}, -1},
        // Rigid without weights: all driven, all keyframed.
        {"R", {}, {}, {}, {1, 1, 1, 1}, {K, K, K, K}, -1},
        // Powered without weights: all driven, none dynamic by weight.
        {"PR", {}, {}, {1, 1, 1, 1}, {1, 1, 1, 1}, {K, K, K, K}, -1},
        {"P", {0, 2}, {}, {0, 2, 0, 0}, {}, {D, D, D, D}, -1},
        // Positive weights turn bodies dynamic; weights beyond the ragdoll count for nothing.
        {"PR", {0, 0.5f}, {0, 0, 1, 0, 1}, {0, 0.5f, 0, 0}, {0, 0, 1, 0}, {K, D, D, K}, -1},
        // A disabled controller's weights count for nothing.
        {"R", {1, 1, 1, 1}, {}, {}, {1, 1, 1, 1}, {K, K, K, K}, -1},
        {"PD", {}, {}, {1, 1, 1, 1}, {}, {}, D},
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        const auto& c = cases[row];
        SCOPED_TRACE(row);
        const std::string flags = c.flags;
        const bool powered = flags.find('P') != std::string::npos;
        const bool rigid = flags.find('R') != std::string::npos;
        RagdollCharacter character;
        amv::behavior::Context context;
        context.character = &character;
        KRRagdollModifier node;
        node.enablePoweredController = powered;
        node.enableRigidBodyController = rigid;
        node.setCharacterToDynamic = flags.find('D') != std::string::npos;
        node.poweredBoneWeights = c.poweredWeights;
        node.rigidBodyBoneWeights = c.rigidWeights;
        // Only the first five values reach the motor; the three sevens must arrive as 0.
        node.poweredControlData = {150.0f, 0.5f, 0.9f, 3.0f, 2.0f, 7.0f, 7.0f, 7.0f};
        GeneratorOutput out = character.Output();
        node.Modify(context, out);
        const RecordingRagdoll& r = character.recorder;
        EXPECT_EQ(r.powered, powered);
        EXPECT_EQ(r.rigid, rigid);
        EXPECT_EQ(r.poweredCalls, powered ? 1 : 0);
        EXPECT_EQ(r.rigidCalls, rigid ? 1 : 0);
        EXPECT_EQ(r.poweredWeights, c.handedPowered);
        EXPECT_EQ(r.rigidWeights, c.handedRigid);
        // Without the rigid-body controller the bodies are all dynamic. With it, a body is
        // keyframed unless an enabled controller was given a positive weight for it: 0.5 powered
        // on bone 1 and 1 rigid on bone 2 yield K, D, D, K. The default weights of 1 do not count
        // here, which is why "PR" without weights stays keyframed.
        EXPECT_EQ(r.types, c.types);
        EXPECT_EQ(r.all, c.all);
        if (powered) {
            // The extra parentheses keep the macro from splitting the braced list at its commas.
            EXPECT_EQ(r.motor, (std::array<float, 8>{150.0f, 0.5f, 0.9f, 3.0f, 2.0f, 0, 0, 0}));
        }
    }
}

TEST(RagdollModifierTest, NothingWithoutARagdoll) {
    // There are two ways to have no ragdoll: the character gives no interface at all, or it gives
    // one whose HasRagdoll says no. The nodes have to check both.
    for (const bool controller : {false, true}) {
        RagdollCharacter character;
        character.withRagdoll = controller;
        character.recorder.ragdoll = false;
        amv::behavior::Context context;
        context.character = &character;
        KRRagdollModifier node;
        node.enablePoweredController = true;
        GeneratorOutput out = character.Output();
        node.Modify(context, out);
        EXPECT_EQ(character.recorder.poweredCalls, 0);
        EXPECT_TRUE(character.recorder.types.empty());
        KRRagdollSpeedTrigger trigger;
        trigger.eventWhenUnderMinThreshold = 5;
        trigger.Activate(context);
        // Three seconds pass without an event. The average stays at its starting value of 5, so a
        // missing ragdoll is not mistaken for one at rest.
        for (int frame = 0; frame < 90; ++frame) {
            trigger.Update(context, 1.0f / 30.0f);
            trigger.Modify(context, out);
        }
        EXPECT_TRUE(character.queue.Size() == 0);
        EXPECT_EQ(trigger.avgSpeed, 5.0f);
    }
}

TEST(ExtractRagdollPoseModifierTest, TakesThePoseAndTheRootAsAsked) {
    using X = KRExtractRagdollPoseModifier;
    const struct {
        const char* what;
        // With the pose track off the node leaves the root alone too, although that row asks for
        // the ragdoll's root. The other rows take the pose and differ only in the root: kept at
        // 0.5, set to the ragdoll's (1, 2, 3), or brought back to the character at the origin.
        bool poseOn;
        int8_t mode;
        float poseY;
        AnimVec3 root;
    } cases[] = {
        {"pose track off", false, X::WORLD_FROM_MODEL_MODE_COMPUTE, 0.0f, {0, 0, 0.5f}},
        {"root as it came", true, X::WORLD_FROM_MODEL_MODE_USE_INOUT, 10.0f, {0, 0, 0.5f}},
        {"root from the ragdoll", true, X::WORLD_FROM_MODEL_MODE_COMPUTE, 10.0f, {1, 2, 3}},
        {"root where the character is", true, X::WORLD_FROM_MODEL_MODE_USE_INPUT, 10.0f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RagdollCharacter character;
        amv::behavior::Context context;
        context.character = &character;
        X node;
        node.computeWorldFromModelMode = c.mode;
        GeneratorOutput out = character.Output();
        // Has to follow Output, which marks the pose as valid.
        out.SetValid(Track::Pose, c.poseOn);
        node.Modify(context, out);
        EXPECT_EQ(out.Pose()[2].translation.y, c.poseY);
        EXPECT_EQ(out.IsValid(Track::Pose), c.poseOn);
        EXPECT_NEAR(out.RootMotion().translation.x, c.root.x, 1e-6f);
        EXPECT_NEAR(out.RootMotion().translation.y, c.root.y, 1e-6f);
        EXPECT_NEAR(out.RootMotion().translation.z, c.root.z, 1e-6f);
    }
}

TEST(RagdollSpeedTriggerTest, QuietBeforeMinTimeThenOnceASecond) {
    constexpr float kStep = 1.0f / 30.0f;
    for (const float speed : {0.0f, 3.0f}) {
        SCOPED_TRACE(speed);
        RagdollCharacter character;
        amv::behavior::Context context;
        context.character = &character;
        KRRagdollSpeedTrigger node;
        node.eventWhenUnderMinThreshold = 5;
        node.minTime = 1.0f;
        // Far from the origin: the first frame only takes the place, it measures nothing.
        character.recorder.root = {100.0f, 0.0f, 0.0f};
        node.Activate(context);
        GeneratorOutput out = character.Output();
        std::vector<int> frames;
        for (int frame = 1; frame <= 120; ++frame) {
            node.Update(context, kStep);
            if (character.queue.Size() > 0) {
                frames.push_back(frame);
                // Emptied after each sighting, so one event is not counted again in later frames.
                character.queue.Clear();
            }
            character.recorder.root.z += speed * kStep;
            node.Modify(context, out);
            if (frame == 2) {
                // By now one speed has been blended into the starting average of 5: 3.75 at rest,
                // 4.5 at speed 3. Had the first frame measured the jump of 100 from the origin, it
                // would have seen 3000 units a second.
                EXPECT_NEAR(node.avgSpeed, 0.75f * 5.0f + 0.25f * speed, 1e-4f);
            }
        }
        if (speed > 0.0f) {
            EXPECT_TRUE(frames.empty());
            continue;
        }
        // Past a second of rest, then every second after.
        ASSERT_EQ(frames.size(), 4u) << ::testing::PrintToString(frames);
        // Times are compared with a slack of a frame or two, because summed steps of 1/30 need not
        // reach a whole second on the exact frame.
        EXPECT_NEAR(frames[0] * kStep, 1.0f, 1.5f * kStep);
        EXPECT_NEAR((frames[1] - frames[0]) * kStep, 1.0f, 2.0f * kStep);
        EXPECT_NEAR((frames[2] - frames[1]) * kStep, 1.0f, 2.0f * kStep);
    }
}

TEST(RagdollNodesTest, TheSampleAnimalsRagdollFallsDynamicAndComesToRest) {
    SampleDataAssets assets;
    const ResourceHandle project =
        assets.Request(u"Actors/SampleAnimal/Behavior/SampleAnimal.hkx", kContainerResourceType);
    ASSERT_TRUE(project);
    KRIntrusivePointer<BehaviorCharacter> animal(new BehaviorCharacter(project));
    animal->Load(assets, u"Actors\\SampleAnimal\\", u"SampleAnimal_",
                 StringToken("SampleAnimalGraph"), EntityHandle());
    SimpleCharacter& simple = *animal->GetCharacter();
    KRRagdollController& controller = simple.GetRagdollController();
    amv::anim::Ragdoll* ragdoll = controller.GetRagdoll();
    ASSERT_NE(ragdoll, nullptr);

    amv::physics::World world;
    amv::physics::BodyDesc floor;
    floor.shape = amv::physics::Shape::MakeBox({20.0f, 1.0f, 20.0f});
    floor.motion = amv::physics::MotionType::Fixed;
    floor.transform.position = {0.0f, -1.0f, 0.0f};
    amv::physics::PhysRef<amv::physics::Body> ground = amv::physics::Body::Create(floor);
    world.AddBody(*ground);

    amv::behavior::Context context;
    context.character = &simple;
    context.world = &world;
    const amv::behavior::CharacterSetup& setup = *simple.GetSetup();
    GeneratorOutput out;
    out.Size(setup.animationSkeleton->bones.size(), setup.ragdollSkeleton->bones.size(), 0, 0);
    KRRagdollModifier drive;
    drive.enablePoweredController = true;
    // With this controller off the modifier makes the bodies dynamic, which the check in frame 1
    // relies on.
    drive.enableRigidBodyController = false;
    drive.poweredControlData[0] = 20.0f; // weak: the body sags onto the floor
    KRExtractRagdollPoseModifier extract;
    KRRagdollSpeedTrigger rest;
    rest.eventWhenUnderMinThreshold = 9;
    rest.Activate(context);
    constexpr float kStep = 1.0f / 30.0f;
    int restedAt = -1;
    // Ends at the first event or after five seconds. If no event comes, restedAt stays -1 and the
    // check after the loop fails on that as well.
    for (int frame = 0; frame < 150 && restedAt < 0; ++frame) {
        rest.Update(context, kStep);
        if (simple.GetEventQueue().Size() > 0) {
            restedAt = frame;
        }
        out.Invalidate();
        // The last frame left the ragdoll's pose in the output, so the animation's is put back
        // before the nodes run. It must also be marked valid, or the extracting node would do
        // nothing.
        out.Pose() = setup.animationSkeleton->referencePose;
        out.SetValid(Track::Pose);
        controller.PreGenerate(context, out);
        // The driving node comes before the extracting one, which replaces the output's pose with
        // the ragdoll's own; the other way round, the ragdoll would no longer be offered the
        // animation's pose.
        drive.Modify(context, out);
        extract.Modify(context, out);
        rest.Modify(context, out);
        controller.PostGenerate(kStep, context, out);
        world.Step(kStep);
        if (frame == 1) {
            // Every body dynamic, every joint's motor on at the node's strength.
            for (size_t b = 0; b < ragdoll->BodyCount(); ++b) {
                EXPECT_EQ(ragdoll->GetBody(b)->GetMotionType(), amv::physics::MotionType::Dynamic);
            }
            for (size_t j = 0; j < ragdoll->JointCount(); ++j) {
                EXPECT_TRUE(ragdoll->GetMotor(j).on);
                // The first value of the node's control data arrives as the force limit of the
                // joints' motors.
                EXPECT_EQ(ragdoll->GetMotor(j).maxForce, 20.0f);
            }
        }
    }
    EXPECT_GT(restedAt, 15); // not before the half second
    // The pose shown is the ragdoll's: the pelvis has come down toward the floor.
    EXPECT_LT(out.Pose()[1].translation.y, setup.animationSkeleton->referencePose[1].translation.y);
}
