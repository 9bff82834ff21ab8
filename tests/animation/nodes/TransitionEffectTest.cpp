/*
 * Checks a blending transition effect in two ways: inside small two-state machines stepped frame
 * by frame, and on its own between two identical poses, where movement in the output can only come
 * from steering. The machine tests compare an effect with a reference, either a transition without
 * an effect or a machine that has an effect to itself, and expect the same root motion frame after
 * frame. The standalone tests activate the effect, advance it to a chosen time, generate once and
 * apply the root motion to the character to read where it ends up. The timing test drives the clip
 * generators by hand, because the effect reads and sets their local times.
 */
#include "tests/animation/nodes/SteeringTestSupport.h"

#include "animation/nodes/KRBlendingTransitionEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using Effect = KRBlendingTransitionEffect;
using amv::behavior::GeneratorOutput;

// A state machine from a walking clip to a clip that holds bone 1 up, over one transition.
struct TwoStates {
    // The states, the transition and the machine point at one another's members, so an instance
    // has to stay where it was built; a copy or move would leave those pointers on the old object.
    amv::behavior::ClipGenerator walk;
    amv::behavior::ClipGenerator hold;
    amv::behavior::State first;
    amv::behavior::State second;
    amv::behavior::Transition go;
    amv::behavior::StateMachine machine;

    // A null `effect` gives the plain transition that serves as reference. The effect is borrowed
    // and must outlive this object, so the tests declare it first.
    explicit TwoStates(amv::behavior::TransitionEffect* effect) {
        walk.Bind(SteeringClip(0.0f, 1.2f));
        // The clips differ in each quantity the tests compare: walking travels 1.2 along z without
        // turning, while this one turns 30 degrees over two seconds, stays on the spot and lifts
        // bone 1 to a height of 2.
        auto lifted = std::make_shared<amv::anim::Clip>(*SteeringClip(30.0f, 0.0f, 2.0f));
        amv::anim::BoneTrack bone;
        bone.bone = 1;
        amv::anim::ClipKey key;
        key.transform.translation = {0.0f, 2.0f, 0.0f};
        bone.keys.push_back(key);
        lifted->boneTracks.push_back(bone);
        hold.Bind(lifted);
        first.stateId = 0;
        first.generator = &walk;
        second.stateId = 1;
        second.generator = &hold;
        go.event = 3;
        go.toStateId = 1;
        go.duration = 0.3f;
        go.effect = effect;
        first.transitions.push_back(&go);
        machine.states = {&first, &second};
    }
};

// The effect between two outputs of the test character, the animal placed at `at`.
GeneratorOutput Steered(Effect& effect, SkeletonCharacter& character, float weightTime) {
    amv::behavior::Context context = ContextFor(character);
    amv::behavior::ClipGenerator from;
    amv::behavior::ClipGenerator to;
    effect.Activate(context, &from, &to);
    effect.duration = 1.0f;
    effect.Update(context, weightTime);
    GeneratorOutput out = character.Output();
    // Both inputs are the same untouched output, so blending them changes nothing and any root
    // motion in `out` comes from steering.
    effect.Generate(context, character.Output(), character.Output(), out);
    return out;
}

// Applies the root motion first, then carries a point one unit up and half a unit ahead of the
// root into the world, so the result depends on the heading as well as the position.
AnimVec3 ChestInWorld(SkeletonCharacter& character, const GeneratorOutput& out) {
    const AnimXf root = RootAfter(character, out);
    return amv::anim::TransformPoint(root, {0.0f, 1.0f, 0.5f});
}

} // namespace

TEST(BlendingTransitionEffectTest, CurvesRunFromZeroToOne) {
    const struct {
        int8_t curve;
        float half;
    } cases[] = {{Effect::BLEND_CURVE_SMOOTH, 0.5f},
                 {Effect::BLEND_CURVE_LINEAR, 0.5f},
                 {Effect::BLEND_CURVE_LINEAR_TO_SMOOTH, 0.625f},
                 {Effect::BLEND_CURVE_SMOOTH_TO_LINEAR, 0.375f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.curve));
        EXPECT_FLOAT_EQ(Effect::CurveWeight(c.curve, 0.0f), 0.0f);
        EXPECT_FLOAT_EQ(Effect::CurveWeight(c.curve, 0.5f), c.half);
        EXPECT_FLOAT_EQ(Effect::CurveWeight(c.curve, 1.0f), 1.0f);
    }
    // Smooth and linear both give 0.5 at the midpoint, so a quarter of the way is what tells them
    // apart: 3t² - 2t³ at 0.25 is 0.1875 - 0.03125 = 0.15625, where linear would give 0.25.
    EXPECT_FLOAT_EQ(Effect::CurveWeight(Effect::BLEND_CURVE_SMOOTH, 0.25f), 0.15625f);
}

TEST(BlendingTransitionEffectTest, WithoutSteeringItBlendsAsATransitionWithoutOne) {
    Effect effect;
    effect.duration = 0.3f;
    // The reference transition has no curve of its own to set, and the frames match only if both
    // sides weight alike; duration is likewise the 0.3 seconds of the transition.
    effect.blendCurve = Effect::BLEND_CURVE_LINEAR;
    TwoStates plain(nullptr);
    TwoStates shaped(&effect);
    // One character each, because `RunFrame` moves the character it is given and a shared one
    // would be moved twice a frame.
    SkeletonCharacter a;
    SkeletonCharacter b;
    amv::behavior::Context ca = ContextFor(a);
    amv::behavior::Context cb = ContextFor(b);
    plain.machine.Activate(ca);
    shaped.machine.Activate(cb);
    for (int32_t frame = 0; frame < 20; ++frame) {
        SCOPED_TRACE(frame);
        // Three frames of plain walking come first, then the event. At 30 frames a second the 0.3
        // seconds take about nine frames, so the 20 frames also cover the arrival in the second
        // state.
        if (frame == 3) {
            plain.machine.HandleEvent(ca, {3, nullptr});
            shaped.machine.HandleEvent(cb, {3, nullptr});
            EXPECT_EQ(shaped.machine.GetActiveEffect(), &effect);
        }
        const GeneratorOutput x = RunFrame(plain.machine, a, 1.0f / 30.0f);
        const GeneratorOutput y = RunFrame(shaped.machine, b, 1.0f / 30.0f);
        EXPECT_EQ(plain.machine.IsInTransition(), shaped.machine.IsInTransition());
        EXPECT_FLOAT_EQ(x.Pose()[1].translation.y, y.Pose()[1].translation.y);
        EXPECT_FLOAT_EQ(x.RootMotion().translation.z, y.RootMotion().translation.z);
        EXPECT_FLOAT_EQ(x.RootMotion().rotation.y, y.RootMotion().rotation.y);
    }
    EXPECT_EQ(shaped.machine.GetCurrentState(), &shaped.second);
    EXPECT_EQ(shaped.machine.GetActiveEffect(), nullptr);
}

TEST(BlendingTransitionEffectTest, SteersTheChestOntoTheEndPointWithoutChangingHeight) {
    Effect effect;
    effect.enableInterpolatePosition = true;
    // The height of 7 is there to be ignored. The chest starts at x 1, z 0.5, so halfway to x 3, z
    // 4 it stands at x 2, z 2.25, while the root keeps its height of 0.25.
    effect.endPositionWS = {3.0f, 7.0f, 4.0f, 0.0f};
    SkeletonCharacter character;
    character.worldFromModel.translation = {1.0f, 0.25f, 0.0f};
    const struct {
        float time;
        float x;
        float z;
    } cases[] = {{1.0f, 3.0f, 4.0f}, {0.5f, 2.0f, 2.25f}, {0.0f, 1.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        const GeneratorOutput out = Steered(effect, character, c.time);
        const AnimVec3 chest = ChestInWorld(character, out);
        EXPECT_NEAR(chest.x, c.x, 1e-4f);
        EXPECT_NEAR(chest.z, c.z, 1e-4f);
        EXPECT_NEAR(RootAfter(character, out).translation.y, 0.25f, 1e-6f);
    }
}

TEST(BlendingTransitionEffectTest, AnEndThatIsNoNumberSteersNowhere) {
    Effect effect;
    effect.enableInterpolatePosition = true;
    effect.enableInterpolateDirection = true;
    const float nan = std::nanf("");
    // Only one component of each target is not a number. The valid z of 4 must not pull the
    // character either, so a target counts as a whole or not at all.
    effect.endPositionWS = {nan, 0.0f, 4.0f, 0.0f};
    effect.endDirectionWS = {1.0f, nan, 0.0f, 0.0f};
    SkeletonCharacter character;
    const AnimXf root = RootAfter(character, Steered(effect, character, 0.5f));
    EXPECT_EQ(root.translation.x, 0.0f);
    EXPECT_EQ(root.translation.z, 0.0f);
    EXPECT_NEAR(amv::anim::YawOf(root.rotation), 0.0f, 1e-6f);
}

TEST(BlendingTransitionEffectTest, TurnsTowardTheEndDirection) {
    const struct {
        const char* what;
        NodeVec4 end;
        float halfway; // heading at weight 0.5, degrees
        float atEnd;
    } cases[] = {
        {"a quarter turn", {1.0f, 0.0f, 0.0f, 0.0f}, 45.0f, 90.0f},
        {"the other way", {-1.0f, 0.0f, 0.0f, 0.0f}, -45.0f, -90.0f},
        // Straight back: the nudge picks the side, toward x, and starts the turn 2.86 degrees on.
        {"exactly backwards", {0.0f, 0.0f, -1.0f, 0.0f}, 91.43f, 180.0f},
        // Never written: no facing to turn to.
        {"no direction", {0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f},
    };
    // Headings are measured from the model's z axis, positive toward x, so an end direction along
    // x is 90 degrees and linear weighting gives 45 halfway. For the backward case the turn runs
    // from 2.86 to 180, and its middle is (2.86 + 180) / 2 = 91.43.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Effect effect;
        effect.enableInterpolateDirection = true;
        effect.blendCurve = Effect::BLEND_CURVE_LINEAR;
        effect.endDirectionWS = c.end;
        SkeletonCharacter character;
        character.worldFromModel.translation = {2.0f, 0.5f, 2.0f};
        const GeneratorOutput half = Steered(effect, character, 0.5f);
        const AnimXf middle = RootAfter(character, half);
        EXPECT_NEAR(amv::anim::YawOf(middle.rotation) * 57.29578f, c.halfway, 0.1f);
        const GeneratorOutput end = Steered(effect, character, 1.0f);
        const float heading = amv::anim::YawOf(RootAfter(character, end).rotation) * 57.29578f;
        // -180 and 180 are the same facing, so the sign is dropped there before comparing.
        EXPECT_NEAR(std::fabs(heading) == 180.0f ? 180.0f : heading, c.atEnd, 0.1f) << heading;
        EXPECT_NEAR(RootAfter(character, end).translation.y, 0.5f, 1e-6f);
    }
}

TEST(BlendingTransitionEffectTest, EndModesTimeTheRestOfTheTransition) {
    amv::behavior::ClipGenerator from;
    from.Bind(SteeringClip(0.0f, 1.0f));
    amv::behavior::ClipGenerator to;
    to.Bind(SteeringClip(0.0f, 1.0f, 2.0f));
    amv::behavior::ClipGenerator acyclic; // no clip: no cycle
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    const struct {
        int8_t mode;
        bool cyclic;
        float remaining;
    } cases[] = {{Effect::END_MODE_NONE, true, 0.4f},
                 {Effect::END_MODE_TRANSITION_UNTIL_END_OF_FROM_GENERATOR, true, 0.3f},
                 {Effect::END_MODE_CAP_DURATION_AT_END_OF_FROM_GENERATOR, true, 0.3f},
                 {Effect::END_MODE_TRANSITION_UNTIL_END_OF_FROM_GENERATOR, false, 0.0f},
                 {Effect::END_MODE_CAP_DURATION_AT_END_OF_FROM_GENERATOR, false, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.cyclic ? " cyclic" : " without a cycle"));
        Effect effect;
        effect.duration = 0.5f;
        effect.endMode = c.mode;
        // Activating and advancing again for each case puts the one-second clip at 0.6, with 0.4
        // left. Both end modes therefore start from 0.4 instead of the effect's 0.5 and have 0.3
        // left after the next 0.1; without an end mode 0.5 becomes 0.4.
        from.Activate(context);
        from.Update(context, 0.6f);
        effect.Activate(context, c.cyclic ? &from : &acyclic, &to);
        // Holds even for a from-generator without a cycle, which leaves no time at all: the effect
        // is finished only once an update has run.
        EXPECT_FALSE(effect.IsDone());
        from.Update(context, 0.1f);
        effect.Update(context, 0.1f);
        EXPECT_NEAR(effect.timeRemaining, c.remaining, 1e-5f);
        EXPECT_EQ(effect.IsDone(), c.remaining <= 0.0f);
    }
    // Started in step with the from-generator, or at the given fraction of its own cycle.
    Effect synced;
    synced.flags = Effect::FLAG_SYNC;
    from.Activate(context);
    from.Update(context, 0.25f);
    // The target is activated before the effect, which then sets its local time. The source is a
    // quarter through its cycle, and a quarter of the target's two seconds is 0.5.
    to.Activate(context);
    synced.Activate(context, &from, &to);
    EXPECT_NEAR(to.GetLocalTime(), 0.5f, 1e-5f);
    Effect fraction;
    fraction.toGeneratorStartTimeFraction = 0.4f;
    // Starts the target over, so the time set by the synced effect does not carry into this check;
    // 0.4 of two seconds is 0.8.
    to.Activate(context);
    fraction.Activate(context, &from, &to);
    EXPECT_NEAR(to.GetLocalTime(), 0.8f, 1e-5f);
    // One generator both ways: its output as it is, done once any time has passed.
    Effect self;
    // Steering is switched on with a far end point to show that it has no say when both generators
    // are the same: the 0.25 of forward motion comes out unchanged.
    self.enableInterpolatePosition = true;
    self.endPositionWS = {5.0f, 0.0f, 5.0f, 0.0f};
    self.Activate(context, &from, &from);
    GeneratorOutput source = character.Output(0.25f);
    GeneratorOutput out = character.Output();
    self.Generate(context, character.Output(), source, out);
    EXPECT_FLOAT_EQ(out.RootMotion().translation.z, 0.25f);
    EXPECT_FALSE(self.IsDone());
    self.Update(context, 0.01f);
    EXPECT_TRUE(self.IsDone());
}

// A graph may give one effect to the transitions of several machines. Two machines in transition
// at once each run it at their own pace: the second runs a copy of its settings, which goes
// with its transition.
TEST(BlendingTransitionEffectTest, MachinesSharingAnEffectEachRunItAtTheirOwnPace) {
    Effect shared;
    shared.duration = 1.0f;
    shared.blendCurve = Effect::BLEND_CURVE_LINEAR;
    shared.enableInterpolateDirection = true;
    shared.endDirectionWS = {1.0f, 0.0f, 0.0f, 0.0f};
    // Same settings as the shared effect but used by one machine only, so its output is the
    // reference for the other two.
    Effect own;
    own.duration = 1.0f;
    own.blendCurve = Effect::BLEND_CURVE_LINEAR;
    own.enableInterpolateDirection = true;
    own.endDirectionWS = {1.0f, 0.0f, 0.0f, 0.0f};
    TwoStates alone(&own);
    TwoStates first(&shared);
    TwoStates second(&shared);
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    TwoStates* machines[] = {&alone, &first, &second};
    // The second round shows that the shared effect is free again after deactivation: the first
    // machine to transition gets the original once more, and the second again gets a copy.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The order matters: `first` handles its event before `second`, so it takes the shared
        // effect itself and `second` finds it in use.
        for (TwoStates* m : machines) {
            m->machine.Activate(context);
            m->machine.HandleEvent(context, {3, nullptr});
        }
        EXPECT_EQ(first.machine.GetActiveEffect(), &shared);
        const auto* copy = dynamic_cast<const Effect*>(second.machine.GetActiveEffect());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, &shared);
        EXPECT_TRUE(copy->isClone);
        EXPECT_FLOAT_EQ(copy->duration, 1.0f);
        EXPECT_EQ(copy->blendCurve, Effect::BLEND_CURVE_LINEAR);
        EXPECT_TRUE(copy->enableInterpolateDirection);
        EXPECT_FLOAT_EQ(copy->cachedEndDirectionWS.x, 1.0f);
        // Forty frames are about 1.33 seconds, longer than the one-second effect, so the
        // comparison also covers the frame in which the transition ends. The copy goes with its
        // transition, so `copy` is not touched from here on.
        for (int frame = 0; frame < 40; ++frame) {
            GeneratorOutput outs[3];
            for (int i = 0; i < 3; ++i) {
                machines[i]->machine.Update(context, 1.0f / 30.0f);
                // Each machine starts from a fresh output and the character is never moved, so all
                // three steer from the same place and heading in each frame.
                outs[i] = character.Output();
                machines[i]->machine.Generate(context, outs[i]);
            }
            for (int i = 1; i < 3; ++i) {
                EXPECT_EQ(machines[i]->machine.IsInTransition(), alone.machine.IsInTransition())
                    << i << " frame " << frame;
                EXPECT_NEAR(outs[i].RootMotion().rotation.y, outs[0].RootMotion().rotation.y, 1e-5f)
                    << i << " frame " << frame;
            }
        }
        EXPECT_FALSE(first.machine.IsInTransition());
        for (TwoStates* m : machines) {
            m->machine.Deactivate(context);
        }
    }
}
