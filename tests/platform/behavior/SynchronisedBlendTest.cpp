#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/graph/Character.h"
#include "platform/behavior/graph/Nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

constexpr float kDegrees = 57.29578f;

// A clip whose root turns `yaw` degrees over its duration while moving `forward` along its
// own facing as it stood at the start.
std::shared_ptr<amv::anim::Clip> TurningClip(float duration, float yaw, float forward) {
    auto clip = std::make_shared<amv::anim::Clip>();
    clip->duration = duration;
    amv::anim::BoneTrack root;
    for (int i = 0; i <= 2; ++i) {
        const float share = static_cast<float>(i) / 2.0f;
        amv::anim::ClipKey key;
        key.time = duration * share;
        key.transform.translation = {0.0f, 1.0f, forward * share};
        key.transform.rotation = amv::anim::YawRotation(yaw * share / kDegrees);
        root.keys.push_back(key);
    }
    clip->boneTracks.push_back(root);
    return clip;
}

} // namespace

TEST(RootYawTest, AClipsTurnGoesOutAsRootMotionAndLeavesThePose) {
    const auto clip = TurningClip(1.0f, 90.0f, 0.0f);
    EXPECT_NEAR(clip->RootYaw(0.5f) * kDegrees, 45.0f, 1e-3f);
    EXPECT_NEAR(amv::anim::YawOf(clip->RootMotion(0.0f, 1.0f, 0).rotation) * kDegrees, 90.0f,
                1e-3f);
    // Round the end: the rest of the lap, then half of the next: 45 + 45.
    EXPECT_NEAR(amv::anim::YawOf(clip->RootMotion(0.5f, 0.5f, 1).rotation) * kDegrees, 90.0f,
                1e-3f);
    // Two laps and a half: 225 degrees, -135 about up.
    EXPECT_NEAR(amv::anim::YawOf(clip->RootMotion(0.0f, 0.5f, 2).rotation) * kDegrees, -135.0f,
                1e-3f);
    // Extracted, the pose keeps the start's heading and height.
    amv::anim::QsTransform bone;
    clip->SampleBones(0.5f, &bone, 1, true);
    EXPECT_NEAR(amv::anim::YawOf(bone.rotation), 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(bone.translation.y, 1.0f);
    clip->SampleBones(0.5f, &bone, 1, false);
    EXPECT_NEAR(amv::anim::YawOf(bone.rotation) * kDegrees, 45.0f, 1e-3f);
    // Travel is measured in the frame the root stood in at the start of the span: a clip that
    // walks 1 along z while a turning track says where it went.
    const auto walk = TurningClip(1.0f, 90.0f, 1.0f);
    const amv::anim::QsTransform second = walk->RootMotion(0.5f, 1.0f, 0);
    EXPECT_NEAR(second.translation.z, 0.5f * std::cos(45.0f / kDegrees), 1e-4f);
    EXPECT_NEAR(second.translation.x, -0.5f * std::sin(45.0f / kDegrees), 1e-4f);
}

TEST(SynchronisedBlendTest, ChildrenKeepOnePhaseAndTheCycleIsTheirWeightedMean) {
    amv::behavior::ClipGenerator quick;
    amv::behavior::ClipGenerator slow;
    quick.Bind(TurningClip(1.0f, 0.0f, 1.0f));
    slow.Bind(TurningClip(2.0f, 0.0f, 1.0f));
    amv::behavior::BlenderChild a;
    amv::behavior::BlenderChild b;
    a.generator = &quick;
    a.weight = 0.0f;
    b.generator = &slow;
    b.weight = 1.0f;
    amv::behavior::Blender blender;
    blender.children = {&a, &b};
    blender.blendParameter = 0.25f;
    amv::behavior::PlainCharacter character;
    amv::behavior::Context context;
    context.character = &character;
    float period = 0.0f;
    float local = 0.0f;

    // Unsynchronised: each child on its own clock, the heavier one's cycle answered.
    blender.Activate(context);
    blender.Update(context, 0.5f);
    EXPECT_FLOAT_EQ(quick.GetLocalTime(), 0.5f);
    EXPECT_FLOAT_EQ(slow.GetLocalTime(), 0.5f);
    ASSERT_TRUE(blender.GetCycle(period, local));
    EXPECT_FLOAT_EQ(period, 1.0f);

    blender.flags = amv::behavior::Blender::FLAG_SYNC;
    blender.Activate(context);
    ASSERT_TRUE(blender.GetCycle(period, local));
    EXPECT_FLOAT_EQ(period, 1.25f);
    EXPECT_FLOAT_EQ(local, 0.0f);
    blender.Update(context, 0.5f);
    EXPECT_FLOAT_EQ(blender.GetPhase(), 0.4f);
    EXPECT_FLOAT_EQ(quick.GetLocalTime(), 0.4f);
    EXPECT_FLOAT_EQ(slow.GetLocalTime(), 0.8f);
    ASSERT_TRUE(blender.GetCycle(period, local));
    EXPECT_FLOAT_EQ(local, 0.5f);
    // Past the end of the cycle both wrap together.
    blender.Update(context, 1.0f);
    EXPECT_NEAR(blender.GetPhase(), 0.2f, 1e-5f);
    EXPECT_NEAR(quick.GetLocalTime(), 0.2f, 1e-5f);
    EXPECT_NEAR(slow.GetLocalTime(), 0.4f, 1e-5f);
    // A start fraction moves both.
    blender.StartAtFraction(0.75f);
    EXPECT_FLOAT_EQ(quick.GetLocalTime(), 0.75f);
    EXPECT_FLOAT_EQ(slow.GetLocalTime(), 1.5f);
    // One full cycle covers each child's whole travel, blended.
    blender.Activate(context);
    blender.Update(context, 1.25f);
    amv::behavior::GeneratorOutput out;
    out.Size(1, 0, 0, 0);
    blender.Generate(context, out);
    EXPECT_NEAR(out.RootMotion().translation.z, 1.0f, 1e-4f);
}

namespace {

// Ends its transition after a set number of updates and blends halfway meanwhile.
class CountingEffect final : public amv::behavior::TransitionEffect {
public:
    int32_t updates = 0;
    int32_t activations = 0;
    float targetTimeAtActivation = -1.0f;
    amv::behavior::ClipGenerator* watched = nullptr;

    bool Runs() const override { return true; }
    void Activate(amv::behavior::Context&, amv::behavior::Generator*,
                  amv::behavior::Generator*) override {
        ++activations;
        updates = 0;
        targetTimeAtActivation = watched ? watched->GetLocalTime() : -1.0f;
        if (watched) {
            watched->StartAtFraction(0.5f);
        }
    }
    void Update(amv::behavior::Context&, float) override { ++updates; }
    void Generate(amv::behavior::Context&, const amv::behavior::GeneratorOutput& from,
                  const amv::behavior::GeneratorOutput& to,
                  amv::behavior::GeneratorOutput& out) override {
        out.Blend(from, to, 0.5f);
    }
    bool IsDone() const override { return updates >= 3; }
};

} // namespace

TEST(SynchronisedBlendTest, AStateMachinesTransitionRunsItsEffectToItsEnd) {
    amv::behavior::ClipGenerator from;
    amv::behavior::ClipGenerator to;
    from.Bind(TurningClip(1.0f, 0.0f, 1.0f));
    to.Bind(TurningClip(2.0f, 0.0f, 0.0f));
    CountingEffect effect;
    effect.watched = &to;
    amv::behavior::Transition go;
    go.event = 1;
    go.toStateId = 1;
    go.duration = 10.0f; // the effect, not the duration, ends it
    go.effect = &effect;
    amv::behavior::State first;
    first.stateId = 0;
    first.generator = &from;
    first.transitions = {&go};
    amv::behavior::State second;
    second.stateId = 1;
    second.generator = &to;
    amv::behavior::StateMachine machine;
    machine.states = {&first, &second};
    amv::behavior::PlainCharacter character;
    amv::behavior::Context context;
    context.character = &character;
    machine.Activate(context);
    machine.Update(context, 0.3f);
    machine.HandleEvent(context, {1, nullptr});
    EXPECT_EQ(effect.activations, 1);
    EXPECT_FLOAT_EQ(effect.targetTimeAtActivation, 0.0f); // the target was active already
    EXPECT_FLOAT_EQ(to.GetLocalTime(), 1.0f);             // and the effect may start it on
    amv::behavior::GeneratorOutput out;
    out.Size(1, 0, 0, 0);
    for (int32_t frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(machine.IsInTransition()) << frame;
        machine.Generate(context, out);
        machine.Update(context, 0.1f);
    }
    // Done: the frame it ends in is still generated through it, then the machine moves on.
    EXPECT_TRUE(machine.IsInTransition());
    machine.Generate(context, out);
    EXPECT_FALSE(machine.IsInTransition());
    EXPECT_EQ(machine.GetCurrentState(), &second);
}
