/*
 * Drives steering generators on a test character and checks the blend they choose, when they
 * become done, and the events they send. A typical test builds a rig of clips, attaches its
 * blender to a node, sets a target and activates the node. The node samples the blend and writes
 * its choice to the blender's `blendParameter`, and frames then run until the node is done. The
 * rig, character and context are shared by reference, so they must outlive the node's use, and the
 * target must be set before the activation that is to aim at it. The pick-best tests choose among
 * separate clips instead of blending. Some cases call sampling, choosing or validation directly,
 * without playing anything.
 */
#include "tests/animation/nodes/SteeringTestSupport.h"

#include "animation/nodes/BlendSampling.h"
#include "animation/nodes/KRAlignGenerator.h"
#include "animation/nodes/KRPickBestGenerator.h"
#include "animation/nodes/KRSampleGenerators.h"
#include "animation/nodes/KRSamplePositionGenerator.h"
#include "platform/behavior/graph/BehaviorGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// An event id that differs from the 5 and 9 used below for other events. A negative id, as in the
// cases with -1, means that no event is sent.
constexpr int32_t kSteerDone = 7;
// Thirty frames make one second, which is one cycle of the turn and pounce clips, so the frame
// counts below can be read as cycles.
constexpr float kSteerFrame = 1.0f / 30.0f;
constexpr float kSteerChest = 0.5f; // the test character's chest, ahead of its origin

// Taking the events empties the character's queue, so this also discards events with other ids and
// a second call in the same frame finds nothing. Call it once a frame, and use `TakeEvents`
// directly where several ids matter.
bool Raised(SkeletonCharacter& character, int32_t id) {
    const std::vector<int32_t> events = character.TakeEvents();
    return std::find(events.begin(), events.end(), id) != events.end();
}

// A world point `distance` from the chest, `degrees` off the forward axis toward x.
NodeVec4 FromChest(float degrees, float distance) {
    // The factor is pi / 180. For 90 degrees and a distance of 10 the point is (10, 0, 0.5). The
    // result holds only for a character at the origin facing +z.
    const float radians = degrees * 0.017453292f;
    return {distance * std::sin(radians), 0.0f, kSteerChest + distance * std::cos(radians), 0.0f};
}

// A template, so that one helper serves the turn, reach and sampling nodes through the members
// they share by name. The node keeps a plain pointer to the rig's blender, so the rig must live
// longer than the node.
template <class Node>
void Attach(Node& node, BlendRig& rig) {
    node.generator = {&rig.blender};
    node.eventWhenDone = kSteerDone;
}

} // namespace

// One turn reaches about 120 degrees at most, so a target 180 degrees off needs two cycles. The
// node splits them into 90 and 90 rather than 120 and 60, which the heading after the first second
// tells apart.
TEST(TurnGeneratorTest, ATargetBehindIsReachedInTwoEqualHalves) {
    BlendRig rig = TurnRig();
    KRAlignGenerator turn;
    Attach(turn, rig);
    SkeletonCharacter character;
    turn.targetPointWS = {0.0f, 0.0f, -20.0f, 0.0f};
    amv::behavior::Context context = ContextFor(character);
    turn.Activate(context);
    ASSERT_EQ(turn.samples.size(), 16u);
    EXPECT_NEAR(turn.maxAngularDisplacement, 120.0f, 0.5f);
    EXPECT_FALSE(turn.done);
    // Straight behind, the shorter way round can be either sign, so this test compares magnitudes
    // only.
    EXPECT_NEAR(std::fabs(turn.angleToTarget), 180.0f, 0.5f);
    int32_t choices = 0;
    float heading = 0.0f;
    float doneAfter = -1.0f;
    float halfway = 0.0f;
    // The cap of 150 frames is five seconds, so a turn that never finishes fails at the assertion
    // below instead of hanging.
    for (int32_t frame = 1; frame <= 150 && doneAfter < 0.0f; ++frame) {
        const float before = turn.elapsedTime;
        RunFrame(turn, character, kSteerFrame);
        // `elapsedTime` grows within a cycle and falls back when a new one is chosen, so a drop
        // marks a choice. The choice made by `Activate` comes before the loop and is not counted.
        choices += turn.elapsedTime < before ? 1 : 0;
        heading = HeadingDegrees(character);
        if (frame == 30) {
            halfway = heading;
        }
        if (Raised(character, kSteerDone)) {
            doneAfter = static_cast<float>(frame) * kSteerFrame;
        }
    }
    // A half turn each cycle, the second a shade more for the chest ahead of the pivot.
    EXPECT_NEAR(std::fabs(halfway), 90.0f, 3.0f);
    ASSERT_GT(doneAfter, 0.0f) << "never done; heading " << heading;
    EXPECT_EQ(choices, 2);
    EXPECT_NEAR(doneAfter, 2.0f, 0.1f);
    EXPECT_NEAR(std::fabs(heading), 180.0f, 5.0f);
    // Done, it repeats its event every half second.
    int32_t repeats = 0;
    // 25 frames last 0.83 seconds, long enough for one repeat at half a second and too short for a
    // second at one second.
    for (int32_t frame = 0; frame < 25; ++frame) {
        RunFrame(turn, character, kSteerFrame);
        repeats += Raised(character, kSteerDone) ? 1 : 0;
    }
    EXPECT_EQ(repeats, 1);
}

TEST(TurnGeneratorTest, ChoosesTheTurnBetweenTheBracketingSamples) {
    BlendRig rig = TurnRig();
    const struct {
        float degrees;
        float weight;
    } cases[] = {{60.0f, 0.25f}, {50.0f, 0.288f}, {-50.0f, 0.712f}, {0.0f, 0.5f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        KRAlignGenerator turn;
        Attach(turn, rig);
        // Without any tolerance, the target straight ahead is also put through the choice, which
        // must give the middle of the blend.
        turn.acceptableErr = 0.0f;
        turn.equalizeTurns = false;
        turn.numSamples = 17;
        SkeletonCharacter character;
        turn.targetPointWS = FromChest(c.degrees, 10.0f);
        amv::behavior::Context context = ContextFor(character);
        turn.Activate(context);
        EXPECT_NEAR(turn.currBlendWeight, c.weight, 0.02f); // within a third of a sample
        EXPECT_FLOAT_EQ(rig.blender.blendParameter, turn.currBlendWeight);
        EXPECT_NEAR(turn.currBlendDuration, 1.0f, 1e-4f);
    }
}

// Being done at activation still leaves the blend at a defined place, its middle. The distance
// limit is 0.4 times the chest's 0.5, that is 0.2, so a target 0.15 away counts as reached
// although it lies 90 degrees to the side.
TEST(TurnGeneratorTest, IsDoneAtActivationWhenFacingCloseOrWithoutSamples) {
    BlendRig rig = TurnRig();
    const struct {
        const char* what;
        NodeVec4 target;
        int32_t samples;
        int32_t event;
    } cases[] = {
        {"facing it", FromChest(3.0f, 10.0f), 16, kSteerDone},
        {"closer than 0.4 of the chest's reach", FromChest(90.0f, 0.15f), 16, kSteerDone},
        {"no samples", FromChest(90.0f, 10.0f), 0, kSteerDone},
        {"one sample", FromChest(90.0f, 10.0f), 1, kSteerDone},
        {"no event to send", FromChest(3.0f, 10.0f), 16, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KRAlignGenerator turn;
        Attach(turn, rig);
        turn.eventWhenDone = c.event;
        turn.numSamples = c.samples;
        turn.targetPointWS = c.target;
        SkeletonCharacter character;
        amv::behavior::Context context = ContextFor(character);
        turn.Activate(context);
        EXPECT_TRUE(turn.done);
        EXPECT_FLOAT_EQ(rig.blender.blendParameter, 0.5f);
        // The event comes with the first frame, not from `Activate`, so a frame has to run before
        // the queue is read.
        RunFrame(turn, character, kSteerFrame);
        const std::vector<int32_t> events = character.TakeEvents();
        // Comparing the whole list also proves that the event is sent just once and that nothing
        // else is sent. With -1 the node is done in silence.
        EXPECT_EQ(events, c.event < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{kSteerDone});
        EXPECT_TRUE(turn.done);
    }
}

TEST(SteeringSampleTest, SampleCountsAreBounded) {
    BlendRig rig = TurnRig();
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    // A single sample cannot bracket a target, so asking for one gives none, the same as asking
    // for zero. Large requests stop at 256.
    const struct {
        int32_t asked;
        size_t taken;
    } cases[] = {{0, 0u}, {1, 0u}, {2, 2u}, {300, 256u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        KRAlignGenerator turn;
        KRSampleGenerator2 steer;
        KRSamplePositionGenerator reach;
        Attach(turn, rig);
        Attach(steer, rig);
        Attach(reach, rig);
        turn.numSamples = steer.numSamples = reach.numSamples = c.asked;
        turn.TakeSamples(context);
        steer.TakeSamples(context);
        reach.TakeSamples(context);
        EXPECT_EQ(turn.samples.size(), c.taken);
        EXPECT_EQ(steer.samples.size(), c.taken);
        EXPECT_EQ(reach.samples.size(), c.taken);
    }
    // Fewer than two: the reach is done at once, at the blend's start.
    KRSamplePositionGenerator reach;
    Attach(reach, rig);
    reach.numSamples = 1;
    reach.targetPointWS = {0.0f, 0.0f, 5.0f, 0.0f};
    // A value away from both the start and the middle, so the 0 expected below can only have been
    // written by `Activate`.
    rig.blender.blendParameter = 0.7f;
    reach.Activate(context);
    EXPECT_TRUE(reach.done);
    EXPECT_FLOAT_EQ(rig.blender.blendParameter, 0.0f);
    RunFrame(reach, character, kSteerFrame);
    EXPECT_TRUE(Raised(character, kSteerDone));
}

TEST(SteeringSampleTest, TheOlderFormSamplesAfreshWhenItsGraphActivatesAndOnlyTheNewerEchoes) {
    BlendRig rig = TurnRig();
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRSampleGenerator older;
    KRSampleGenerator2 newer;
    // Both pointers are cast to the common base because a braced list in a range-for needs
    // elements of one type.
    for (SteeringSampleGenerator* node : {static_cast<SteeringSampleGenerator*>(&older),
                                          static_cast<SteeringSampleGenerator*>(&newer)}) {
        Attach(*node, rig);
        node->TakeSamples(context);
        ASSERT_EQ(node->samples.size(), 16u);
        // The count changes after the first sampling, so the size of `samples` tells whether the
        // graph's activation sampled again: 5 if it did, 16 if it did not.
        node->numSamples = 5;
        amv::behavior::BehaviorGraph graph;
        graph.SetRoot(node);
        graph.Activate(context);
        graph.Deactivate(context);
        graph.SetRoot(nullptr);
    }
    EXPECT_EQ(older.samples.size(), 5u) << "sampled again as its graph started";
    EXPECT_EQ(newer.samples.size(), 16u) << "kept its samples";

    for (SteeringSampleGenerator* node : {static_cast<SteeringSampleGenerator*>(&older),
                                          static_cast<SteeringSampleGenerator*>(&newer)}) {
        // These fields are set to values that differ from their reset values, so a reset shows in
        // each one checked. After a reset, `prevError` is 1000, which stands for no previous
        // error, and `slowDownBlendTime` is -1, which means that no easing is under way.
        node->done = node->eventSent = true;
        node->prevError = 3.0f;
        node->slowDownBlendTime = 0.4f;
        node->elapsedTime = node->timeSinceEventSent = 0.3f;
        node->StartEcho(0.2f);
    }
    EXPECT_TRUE(older.done && older.eventSent) << "the older form ignores an echo";
    EXPECT_EQ(older.prevError, 3.0f);
    EXPECT_FALSE(newer.done || newer.eventSent);
    EXPECT_EQ(newer.prevError, 1000.0f);
    EXPECT_EQ(newer.slowDownBlendTime, -1.0f);
    EXPECT_EQ(newer.elapsedTime, 0.0f);
    EXPECT_EQ(newer.timeSinceEventSent, 0.0f);
}

TEST(SteeringSampleTest, NeighboursFacingTheSameWayInterpolateWithoutDividingByZero) {
    // Two samples a rounding apart on either side of the direction: their span is 0 in floats.
    const std::vector<AnimVec3> samples = {{1e-5f, 0.0f, 1.0f}, {-1e-5f, 0.0f, 1.0f}};
    const std::vector<float> durations = {1.0f, 2.0f};
    // Both outputs start at -1, which no correct answer gives, so an output left unwritten would
    // be caught.
    float weight = -1.0f;
    float duration = -1.0f;
    // The answer falls back to the first sample, with weight 0 and its duration of 1 rather than a
    // mix such as 1.5. A 0 / 0 here would give NaN, which fails both equality checks.
    BracketFacing(samples, durations, {0.0f, 0.0f, 1.0f}, weight, duration);
    EXPECT_EQ(weight, 0.0f);
    EXPECT_EQ(duration, 1.0f);
}

// From 10 to 4 the error shrinks by 6 with only 4 left, so another step like it would overshoot,
// and the node counts as done. The rule is signed: -10 to -4 closes as much but is expected to go
// on. From 179 to -179 the plain difference is 358, yet the facing moved only 2 degrees across the
// back, so that must not count as closing.
TEST(SteeringSampleTest, AnErrorClosingFasterThanWhatRemainsIsDone) {
    BlendRig rig = TurnRig(45.0f);
    const struct {
        float before;
        float now;
        bool done;
    } cases[] = {{10.0f, 4.0f, true},
                 {-10.0f, -4.0f, false},
                 {4.0f, 10.0f, false},
                 {179.0f, -179.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " to " + std::to_string(c.now));
        KRSampleGenerator2 steer;
        Attach(steer, rig);
        // Smaller than the errors in the table, so a case can be done only through the rate of
        // closing and not because its error is acceptable.
        steer.acceptableErr = 1.0f;
        SkeletonCharacter character;
        amv::behavior::Context context = ContextFor(character);
        steer.prevError = c.before;
        // A positive error lies toward -x.
        steer.targetPointWS = FromChest(-c.now, 10.0f);
        AnimVec3 direction;
        float error = 0.0f;
        EXPECT_EQ(steer.HeadingError(context, direction, error), c.done);
        EXPECT_NEAR(error, c.now, 0.05f);
        // `HeadingError` also stores the new error as the previous one for its next call, so
        // calling it twice for one frame would compare an error with itself.
        EXPECT_FLOAT_EQ(steer.prevError, error);
    }
}

// The rig spans about 45 degrees to each side, so 30 degrees asks for 0.5 - 30 / 90 = 1/6. The
// newer form moves there from 0.5 by at most 0.01 a choice and stands at 0.49 after the first. The
// older form jumps straight to 1/6 on activation and is limited only afterwards. Targets 90
// degrees off have no sample beyond them and take the nearer end of the blend.
TEST(SteeringSampleTest, ChoicesMoveTheBlendBySmallStepsAndUnbracketedTargetsGoToAnEnd) {
    BlendRig rig = TurnRig(45.0f);
    const struct {
        const char* what;
        bool older;
        float degrees;
        float weight;
    } cases[] = {
        {"smoothed from the middle", false, 30.0f, 0.49f},
        {"the older form's first choice unsmoothed", true, 30.0f, 1.0f / 6.0f},
        {"beyond the first sample's side", true, 90.0f, 0.0f},
        {"beyond the last sample", true, -90.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KRSampleGenerator2 eased;
        KRSampleGenerator older;
        SteeringSampleGenerator& steer = c.older ? static_cast<SteeringSampleGenerator&>(older)
                                                 : static_cast<SteeringSampleGenerator&>(eased);
        Attach(steer, rig);
        // Thirteen samples lie 1/12 apart, so 1/6 falls on the third sample.
        steer.numSamples = 13;
        steer.targetPointWS = FromChest(c.degrees, 20.0f);
        SkeletonCharacter character;
        amv::behavior::Context context = ContextFor(character);
        steer.Activate(context);
        EXPECT_FALSE(steer.done);
        EXPECT_NEAR(steer.currBlendWeight, c.weight, 0.005f);
        EXPECT_FLOAT_EQ(rig.blender.blendParameter, steer.currBlendWeight);
        // Within the cycle it chooses again every update, 0.01 at most each time.
        const float before = steer.currBlendWeight;
        steer.Update(context, kSteerFrame);
        EXPECT_LE(std::fabs(steer.currBlendWeight - before), 0.01f + 1e-6f);
    }
}

TEST(SteeringSampleTest, DoneItEasesBackToTheMiddleAndResumesWhenTheTargetMovesOff) {
    BlendRig rig = TurnRig(45.0f);
    KRSampleGenerator2 steer;
    Attach(steer, rig);
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    steer.targetPointWS = FromChest(30.0f, 20.0f);
    steer.Activate(context);
    // At 0.01 an update, twenty updates can bring the weight from 0.49 down to 0.29 at the lowest.
    // A result under 0.4 shows that the steps keep adding up in one direction.
    for (int32_t frame = 0; frame < 20; ++frame) {
        steer.Update(context, kSteerFrame);
    }
    const float steered = steer.currBlendWeight;
    EXPECT_LT(steered, 0.4f);
    // The target comes round ahead: done, its event at once, then the blend eases back.
    steer.targetPointWS = FromChest(0.5f, 20.0f);
    // Empties the queue, so the event looked for below must come from the two updates that follow.
    character.TakeEvents();
    steer.Update(context, kSteerFrame);
    steer.Update(context, kSteerFrame);
    EXPECT_TRUE(steer.done);
    EXPECT_TRUE(Raised(character, kSteerDone));
    float eased = 0.0f;
    float previous = steer.currBlendWeight;
    // Runs until the node marks its easing as finished by setting `slowDownBlendTime` to -1, and
    // gives up soon after 0.7 seconds, which is 21 updates. The weight starts below the middle, so
    // easing back may only raise it.
    for (; eased < 0.7f + 1e-4f && steer.slowDownBlendTime != -1.0f; eased += kSteerFrame) {
        steer.Update(context, kSteerFrame);
        EXPECT_GE(steer.currBlendWeight, previous - 1e-6f);
        previous = steer.currBlendWeight;
    }
    // An exact comparison: the easing ends on the middle itself and does not merely come close to
    // it.
    EXPECT_EQ(steer.currBlendWeight, 0.5f);
    EXPECT_EQ(steer.slowDownBlendTime, -1.0f);
    EXPECT_LE(eased, 0.7f + kSteerFrame);
    EXPECT_FLOAT_EQ(rig.blender.blendParameter, 0.5f);
    // Off it goes: more than half a second after the last event the check fails, and steering
    // starts over without a previous error.
    steer.targetPointWS = FromChest(40.0f, 20.0f);
    bool resumed = false;
    // One second leaves room for the half second that must pass after the last event before the
    // heading is checked again.
    for (int32_t frame = 0; frame < 30 && !resumed; ++frame) {
        steer.Update(context, kSteerFrame);
        resumed = !steer.done;
    }
    ASSERT_TRUE(resumed);
    EXPECT_EQ(steer.prevError, 1000.0f);
    // Cleared along with `done`, so the node can announce its next arrival.
    EXPECT_FALSE(steer.eventSent);
    // With no event to send it still becomes done and stops steering.
    KRSampleGenerator silent;
    Attach(silent, rig);
    silent.eventWhenDone = -1;
    silent.targetPointWS = FromChest(0.0f, 20.0f);
    character.TakeEvents();
    silent.Activate(context);
    silent.Update(context, kSteerFrame);
    EXPECT_TRUE(silent.done);
    EXPECT_TRUE(character.TakeEvents().empty());
}

namespace {

// Pounces of 0.6 and 2.0 ahead, one cycle of one second.
BlendRig PounceRig() {
    return BlendRig({SteeringClip(0.0f, 0.6f), SteeringClip(0.0f, 2.0f)});
}

} // namespace

// A target at the length of sample 5 is expected at 4.5 / 15 = 0.3, midway between the weights of
// samples 4 and 5 and not at 5 / 15. A target 0.3 away is nearer than the shortest pounce of 0.6,
// so it takes weight 0, but it is still outside the tolerance of 0.1 and so not done.
TEST(ReachGeneratorTest, PicksTheParameterWhoseCycleEndsAtTheTargetsDistance) {
    BlendRig rig = PounceRig();
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRSamplePositionGenerator reach;
    Attach(reach, rig);
    reach.acceptableErr = 0.1f;
    // Sampled before any activation, because the cases below take their target distances from the
    // samples.
    reach.TakeSamples(context);
    ASSERT_EQ(reach.samples.size(), 16u);
    EXPECT_NEAR(reach.samples.front().z, 0.6f, 1e-4f);
    EXPECT_NEAR(reach.samples.back().z, 2.0f, 1e-4f);
    EXPECT_NEAR(reach.LastSampleZ(), 2.0f, 1e-4f);
    const float fifth = reach.samples[5].z;
    const struct {
        const char* what;
        NodeVec4 target;
        float weight;
    } cases[] = {
        // Exactly a sample's length: between its two neighbours.
        {"at a sample's distance", {0.0f, 0.0f, kSteerChest + fifth, 0.0f}, 4.5f / 15.0f},
        {"height ignored", {0.0f, 40.0f, kSteerChest + fifth, 0.0f}, 4.5f / 15.0f},
        {"within the shortest", {0.0f, 0.0f, kSteerChest + 0.3f, 0.0f}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reach.targetPointWS = c.target;
        reach.Activate(context);
        EXPECT_FALSE(reach.done);
        EXPECT_NEAR(reach.currBlendWeight, c.weight, 1e-4f);
        EXPECT_FLOAT_EQ(rig.blender.blendParameter, reach.currBlendWeight);
        EXPECT_FALSE(reach.outOfRange);
    }
    // Behind the chest (though ahead of the origin): reached at once.
    reach.targetPointWS = {0.0f, 0.0f, kSteerChest - 0.2f, 0.0f};
    // This case comes after the others because a node that is done stays done when activated again
    // and would not aim at a later target.
    reach.Activate(context);
    EXPECT_TRUE(reach.done);
    EXPECT_EQ(reach.currBlendWeight, 0.0f);
    RunFrame(reach, character, kSteerFrame);
    EXPECT_TRUE(Raised(character, kSteerDone));
}

// The behaviour component sizes the samples once the graph already plays: the blend the animal
// plays goes on as if nothing happened, and only the samples grow.
TEST(ReachGeneratorTest, SizingItsSamplesWhilePlayingLeavesTheLiveBlendAlone) {
    amv::behavior::GeneratorOutput outs[2];
    float parameters[2] = {};
    for (int sized = 0; sized < 2; ++sized) {
        BlendRig rig = PounceRig();
        SkeletonCharacter character;
        amv::behavior::Context context = ContextFor(character);
        KRSamplePositionGenerator reach;
        Attach(reach, rig);
        reach.targetPointWS = {0.0f, 0.0f, kSteerChest + 1.0f, 0.0f};
        reach.acceptableErr = 0.1f;
        reach.Activate(context);
        for (int frame = 0; frame < 5; ++frame) {
            reach.Update(context, kSteerFrame);
        }
        if (sized != 0) {
            // Scaling by 1.5 takes the longest pounce from 2.0 to 3.0 and the shortest from 0.6 to
            // 0.9, in the samples only.
            reach.PrepareSamples(context, 1.5f);
            EXPECT_NEAR(reach.LastSampleZ(), 3.0f, 1e-4f);
            EXPECT_NEAR(reach.samples.front().z, 0.9f, 1e-4f);
        }
        reach.Update(context, kSteerFrame);
        outs[sized] = character.Output();
        reach.Generate(context, outs[sized]);
        parameters[sized] = rig.blender.blendParameter;
        if (sized != 0) {
            // Not playing, it samples afresh at the scale it is given.
            reach.Deactivate(context);
            // The scale applies to the clips' own lengths and not to the earlier result: 2.0 * 2.0
            // = 4.0, where building on the 3.0 from before would give 6.0.
            reach.PrepareSamples(context, 2.0f);
            EXPECT_NEAR(reach.LastSampleZ(), 4.0f, 1e-4f);
        }
    }
    EXPECT_FLOAT_EQ(parameters[1], parameters[0]);
    EXPECT_NEAR(outs[1].RootMotion().translation.z, outs[0].RootMotion().translation.z, 1e-5f);
}

TEST(ReachGeneratorTest, OutOfRangePlaysTheSecondChildAndSaysSoOnce) {
    BlendRig rig = PounceRig();
    amv::behavior::ClipGenerator fallback;
    fallback.Bind(SteeringClip(0.0f, 1.0f));
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRSamplePositionGenerator reach;
    Attach(reach, rig);
    reach.generator.push_back(&fallback);
    // The reach node accepts this event only together with a second child to play, so the two are
    // set before `Validate`.
    reach.eventIfOutOfRange = 9;
    reach.acceptableErr = 0.1f;
    std::string error;
    EXPECT_TRUE(reach.Validate(error)) << error;
    // 0.01 beyond the longest pounce of 2.0 is out of range, while the 0.0005 used further down is
    // not, so the epsilon lies between the two.
    reach.targetPointWS = {0.0f, 0.0f, kSteerChest + 2.0f + 0.01f, 0.0f};
    reach.Activate(context);
    EXPECT_TRUE(reach.outOfRange);
    EXPECT_FLOAT_EQ(reach.currBlendWeight, 1.0f);
    int32_t outOfRange = 0;
    // 45 frames last a second and a half, longer than one cycle, so an event sent again at each
    // new choice would be counted more than once.
    for (int32_t frame = 0; frame < 45; ++frame) {
        RunFrame(reach, character, kSteerFrame);
        for (const int32_t id : character.TakeEvents()) {
            outOfRange += id == 9 ? 1 : 0;
        }
    }
    EXPECT_EQ(outOfRange, 1);
    EXPECT_GT(fallback.GetLocalTime(), 0.0f); // the second child is the one that runs
    // Within the epsilon of the longest sample it is in range.
    reach.targetPointWS = {0.0f, 0.0f, kSteerChest + 2.0f + 0.0005f, 0.0f};
    reach.Activate(context);
    EXPECT_FALSE(reach.outOfRange);
}

TEST(ReachGeneratorTest, ArrivedItStaysDoneAcrossActivationsUntilAnEchoStartsIt) {
    BlendRig rig = PounceRig();
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRSamplePositionGenerator reach;
    Attach(reach, rig);
    reach.acceptableErr = 0.1f;
    reach.targetPointWS = {0.0f, 0.0f, kSteerChest - 0.2f, 0.0f};
    // One state whose transition on event 5 leads back to itself, so that event re-enters the
    // generator that is already playing. That is what makes the machine echo it.
    amv::behavior::State only;
    only.stateId = 1;
    only.generator = &reach;
    amv::behavior::Transition again;
    again.event = 5;
    again.toStateId = 1;
    only.transitions = {&again};
    amv::behavior::StateMachine machine;
    machine.startStateId = 1;
    machine.states = {&only};
    machine.Activate(context);
    ASSERT_TRUE(reach.done);

    // A target now a pounce away: activating again keeps it done, and it says so at once.
    reach.targetPointWS = {0.0f, 0.0f, kSteerChest + 1.2f, 0.0f};
    machine.Deactivate(context);
    machine.Activate(context);
    EXPECT_TRUE(reach.done);
    RunFrame(machine, character, kSteerFrame);
    EXPECT_TRUE(Raised(character, kSteerDone));

    // The state's transition to itself echoes it: done no more, and the next choice aims.
    machine.HandleEvent(context, {5, nullptr});
    EXPECT_FALSE(reach.done);
    EXPECT_EQ(reach.doneTimer, 0.0f);
    EXPECT_EQ(reach.elapsedTime, 0.0f);
    reach.Activate(context);
    EXPECT_FALSE(reach.done);
    EXPECT_GT(reach.currBlendWeight, 0.0f);
}

TEST(ReachGeneratorTest, SamplesOfEqualLengthInterpolateWithoutDividingByZero) {
    BlendRig rig({SteeringClip(0.0f, 1.0f), SteeringClip(0.0f, 1.0f)});
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRSamplePositionGenerator reach;
    Attach(reach, rig);
    // With just two samples of equal length they are the only bracket there is, and the target
    // lies at their common distance, so the span to divide by is 0.
    reach.numSamples = 2;
    reach.acceptableErr = 0.1f;
    reach.targetPointWS = {0.0f, 0.0f, kSteerChest + 1.0f, 0.0f};
    reach.Activate(context);
    EXPECT_EQ(reach.currBlendWeight, 0.0f);
    EXPECT_TRUE(std::isfinite(reach.currBlendDuration));
}

// Each row gives the texts expected from the turn and reach nodes, and an empty text means the
// children are accepted. The sampling node shares the turn's column. The two differ in three rows:
// only the reach node takes a second child, needs one when it has an out-of-range event, and
// insists that the blend's children are clips.
TEST(SteeringValidityTest, RefusesChildrenItCannotSampleWithTheNodesText) {
    BlendRig rig = PounceRig();
    BlendRig unsynced = PounceRig();
    // Assigning the flags replaces the rig's own, so this blend is parametric but not synced, and
    // the one below is synced but not parametric. Each then fails for one reason.
    unsynced.blender.flags = amv::behavior::Blender::FLAG_PARAMETRIC_BLEND;
    BlendRig plain = PounceRig();
    plain.blender.flags = amv::behavior::Blender::FLAG_SYNC;
    amv::behavior::ClipGenerator clip;
    BlendRig nested({SteeringClip(0.0f, 1.0f)});
    amv::behavior::BlenderChild inner;
    inner.generator = &rig.blender;
    nested.blender.children.push_back(&inner);
    using Children = std::vector<amv::behavior::Generator*>;
    const struct {
        Children children;
        int32_t outOfRangeEvent;
        const char* turn;
        const char* reach;
    } cases[] = {
        {{},
         -1,
         "You must have at least one child generator.",
         "You must have at least one child generator."},
        {{nullptr},
         -1,
         "At least one of the child generators is null.",
         "At least one of the child generators is null."},
        {{&rig.blender, &clip}, -1, "Only 1 child generator allowed", ""},
        {{&rig.blender}, 3, "", "you must specify a out of range clip or blend"},
        {{&clip}, -1, "Child must be a blender", "Child must be a blend node"},
        {{&unsynced.blender}, -1, "Children must be synched", "Children must be synched"},
        {{&plain.blender}, -1, "Must be a parametric blend", "Must be a parametric blend"},
        {{&nested.blender}, -1, "", "All Children of the Blend Node must be Clips"},
    };
    for (const auto& c : cases) {
        KRAlignGenerator turn;
        KRSampleGenerator2 steer;
        KRSamplePositionGenerator reach;
        turn.generator = steer.generator = reach.generator = c.children;
        reach.eventIfOutOfRange = c.outOfRangeEvent;
        std::string turnError;
        std::string steerError;
        std::string reachError;
        EXPECT_EQ(turn.Validate(turnError), std::string(c.turn).empty()) << c.turn;
        EXPECT_EQ(turnError, c.turn);
        EXPECT_EQ(steer.Validate(steerError), std::string(c.turn).empty()) << c.turn;
        EXPECT_EQ(steerError, c.turn);
        EXPECT_EQ(reach.Validate(reachError), std::string(c.reach).empty()) << c.reach;
        EXPECT_EQ(reachError, c.reach);
    }
    KRPickBestGenerator pick;
    std::string error;
    EXPECT_FALSE(pick.Validate(error));
    EXPECT_EQ(error, "You must have at least one child generator.");
    // The wrong child is the second one, so checking only the first would not refuse this list.
    pick.generators = {&clip, &rig.blender};
    EXPECT_FALSE(pick.Validate(error));
    EXPECT_EQ(error, "Child must be a clip generator");
    // With its children in order, the node still needs an event. Its default id is refused, so it
    // has to be set before the node can be used.
    pick.generators = {&clip};
    EXPECT_FALSE(pick.Validate(error));
    EXPECT_EQ(error, "You must choose a valid event to send when done");
    pick.eventWhenDone = kSteerDone;
    EXPECT_TRUE(pick.Validate(error));
}

namespace {

// Owns the clip generators that `pick` refers to by plain pointer. Holding them through
// `unique_ptr` keeps their addresses steady as the vector grows, and declaring `clips` before
// `pick` makes them outlive it on destruction.
struct PickRig {
    std::vector<std::unique_ptr<amv::behavior::ClipGenerator>> clips;
    KRPickBestGenerator pick;

    explicit PickRig(const std::vector<std::shared_ptr<amv::anim::Clip>>& made) {
        for (const auto& clip : made) {
            clips.push_back(std::make_unique<amv::behavior::ClipGenerator>());
            clips.back()->Bind(clip);
            pick.generators.push_back(clips.back().get());
        }
        pick.eventWhenDone = kSteerDone;
    }
};

} // namespace

TEST(PickBestGeneratorTest, ScoresFallToTheirFloorAndMeetingLimitsScoreOne) {
    EXPECT_EQ(KRPickBestGenerator::Score(0.5f, 1.0f, 100.0f), 1.0f);
    // The score falls in a straight line from 1 at the acceptable value to 0 at the maximum: 1 -
    // (50.5 - 1) / (100 - 1) = 0.5.
    EXPECT_NEAR(KRPickBestGenerator::Score(50.5f, 1.0f, 100.0f), 0.5f, 1e-6f);
    // The line would give about 0.000001 here and a negative value at 200. Both are raised to the
    // floor of 0.001, so a poor clip never scores 0.
    EXPECT_EQ(KRPickBestGenerator::Score(99.9999f, 1.0f, 100.0f), 0.001f);
    EXPECT_EQ(KRPickBestGenerator::Score(200.0f, 1.0f, 100.0f), 0.001f);
    // The acceptable value and the maximum equal: no division by their difference.
    EXPECT_EQ(KRPickBestGenerator::Score(5.0f, 5.0f, 5.0f), 1.0f);
    EXPECT_EQ(KRPickBestGenerator::Score(5.5f, 5.0f, 5.0f), 0.001f);
}

// The first two clips both end on the target, and the third ends 2 beyond it. The earlier of the
// equal pair is chosen, and once it has played the character is within 0.25 of the target, so the
// next choice finds nothing to improve.
TEST(PickBestGeneratorTest, TiesKeepTheEarlierClipAndStayingPutEndsTheChoosing) {
    PickRig rig({SteeringClip(0.0f, 1.0f), SteeringClip(0.0f, 1.0f), SteeringClip(0.0f, 3.0f)});
    rig.pick.targetPosition = {0.0f, 0.0f, 1.0f, 0.0f};
    rig.pick.acceptableErrDist = 0.25f;
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    rig.pick.Activate(context);
    EXPECT_EQ(rig.pick.selectedGeneratorIndex, 0);
    EXPECT_FALSE(rig.pick.done);
    EXPECT_FLOAT_EQ(rig.pick.duration, 1.0f);
    // The reported child follows at the next update.
    rig.pick.currentGeneratorIndex = 2;
    float played = 0.0f;
    bool raised = false;
    for (int32_t frame = 0; frame < 60 && !raised; ++frame) {
        RunFrame(rig.pick, character, kSteerFrame);
        raised = Raised(character, kSteerDone);
        played += kSteerFrame;
        if (frame == 0) {
            EXPECT_EQ(rig.pick.currentGeneratorIndex, 0);
        }
    }
    ASSERT_TRUE(raised);
    EXPECT_NEAR(played, 1.0f + 2.0f * kSteerFrame, kSteerFrame);
    EXPECT_NEAR(character.worldFromModel.translation.z, 1.0f, 0.1f);
    EXPECT_TRUE(rig.pick.done);
    // Two more seconds without an event: unlike the turn node, this one does not repeat it while
    // it stays done.
    for (int32_t frame = 0; frame < 60; ++frame) {
        RunFrame(rig.pick, character, kSteerFrame);
        EXPECT_FALSE(Raised(character, kSteerDone)); // once an activation
    }
}

// Both clips end within the tolerance of 0.5, yet activation does not report done. The event comes
// only after at least 30 frames, one full second of the chosen clip.
TEST(PickBestGeneratorTest, AlreadyThereItStillPlaysOneClipThenIsDone) {
    PickRig rig({SteeringClip(0.0f, 0.3f), SteeringClip(0.0f, -0.3f)});
    rig.pick.acceptableErrDist = 0.5f;
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    rig.pick.Activate(context);
    EXPECT_FALSE(rig.pick.done);
    bool raised = false;
    int32_t frames = 0;
    for (; frames < 60 && !raised; ++frames) {
        RunFrame(rig.pick, character, kSteerFrame);
        raised = Raised(character, kSteerDone);
    }
    EXPECT_TRUE(raised);
    EXPECT_GE(frames, 30);
}

// Clip 1 ends at z = 2, about 1 from the target, but passes 0.1 beside it at z = 1, so its path
// and not its end makes it the better choice. `Choose` returns whether the node is done, and here
// that stays false even with the character on the target.
TEST(PickBestGeneratorTest, PathScoringFollowsTheNearestPathAndIsNeverDone) {
    PickRig rig({SteeringClip(0.0f, 0.0f, 1.0f, 2.0f), SteeringClip(0.0f, 2.0f)});
    rig.pick.acceptableErrDist = 0.0f;
    rig.pick.targetPosition = {0.1f, 0.0f, 1.0f, 0.0f};
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    EXPECT_FALSE(rig.pick.Choose(context));
    EXPECT_EQ(rig.pick.selectedGeneratorIndex, 1);
    character.worldFromModel.translation = {0.1f, 0.0f, 1.0f}; // even standing on it
    EXPECT_FALSE(rig.pick.Choose(context));
}

// The limit on the length is 1.001. At 1.0011 the vector is a point, seen from the chest at (0, 0,
// 0.5) as (1.0011, -0.5), which is about 116.5 degrees from +z. The 120 degree turn misses it by
// 3.5 and the 90 degree turn by 26.5. At 1.0009 it is still a direction, 90 degrees off, which the
// first clip meets exactly.
TEST(PickBestGeneratorTest, ADirectionLongerThan1Point001IsAPointToFace) {
    PickRig rig({SteeringClip(90.0f, 0.0f), SteeringClip(120.0f, 0.0f)});
    // Position scoring is switched off so that facing alone decides, as neither clip moves the
    // character forward.
    rig.pick.scorePosition = false;
    rig.pick.scoreDirection = true;
    rig.pick.acceptableErrDegrees = 1.0f;
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    const struct {
        float length;
        int32_t chosen;
    } cases[] = {{1.0f, 0}, {1.0009f, 0}, {1.0011f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Along x: as a direction the quarter turn faces it; as a point seen from the chest
        // half a unit ahead, the larger turn does.
        rig.pick.targetDirection = {c.length, 0.0f, 0.0f, 0.0f};
        rig.pick.Choose(context);
        EXPECT_EQ(rig.pick.selectedGeneratorIndex, c.chosen);
        EXPECT_EQ(rig.pick.targetDirection.x, c.length); // the member is given back
    }
}
