/*
 * Tests the steering of two locomotion modifiers, from the bare turn-rate and heading-error
 * functions up to whole nodes run on a small four-bone character. The functions are fed from
 * tables of inputs and worked results. The node tests play single frames in the order Activate,
 * Update with a time step, then Modify on an output whose root motion and pose are read back.
 * Update normally has to come before Modify, and one case leaves it out on purpose.
 */
#include "animation/nodes/KRLocomotionModifier.h"
#include "animation/nodes/NodeSupport.h"
#include "tests/animation/nodes/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(LocomotionPidTest, BothVariantsStepTheRate) {
    // In order: the proportional, derivative and integral gains, the error window in which the
    // integral gathers, the acceleration limit and the rate limit. The rows below bring these into
    // play one at a time.
    const PidGains two{4.0f, 2.0f, 0.0f, 4.0f, 360.0f, 360.0f};
    const PidGains one{2.0f, 1.0f, 0.25f, 4.0f, 360.0f, 360.0f};
    const struct {
        const char* what;
        bool variantTwo;
        PidGains gains;
        // The result is the rate plus acceleration times step. For the derivative row, 4 * 5 + 2 *
        // (5 - 10) / 0.1 = -80, so the rate goes from 4 to 4 - 8 = -4. For the integral row, 4 * 2
        // + 1 * (2 * 0.1) = 8.2, which gives 0.82.
        float error, step, rate, prevErr, cumI;
        float expected;
    } cases[] = {
        // First step after activate: no derivative; beyond the window, no integral.
        {"two, first step", true, two, 10.0f, 0.1f, 0.0f, 1000.0f, 0.0f, 4.0f},
        {"two, derivative of the drop", true, two, 5.0f, 0.1f, 4.0f, 10.0f, 0.0f, -4.0f},
        {"two, acceleration limit",
         true,
         {4, 2, 0, 4, 10, 360},
         10.0f,
         0.1f,
         0.0f,
         1000.0f,
         0.0f,
         1.0f},
        {"two, rate limit", true, {4, 2, 0, 4, 360, 2}, 10.0f, 0.1f, 0.0f, 1000.0f, 0.0f, 2.0f},
        {"two, integral inside the window",
         true,
         {4, 2, 1, 4, 360, 360},
         2.0f,
         0.1f,
         0.0f,
         1000.0f,
         0.0f,
         0.82f},
        {"two, step below the minimum", true, two, 10.0f, 0.0f, 0.0f, 1000.0f, 0.0f, 0.2f},
        {"one, first step", false, one, 10.0f, 0.1f, 0.0f, 1000.0f, 0.0f, 2.0f},
        {"one, damped by its own rate", false, one, 10.0f, 0.1f, 10.0f, 1000.0f, 0.0f, 10.0f},
        {"one, acceleration limit",
         false,
         {2, 1, 0.25f, 4, 10, 360},
         10.0f,
         0.1f,
         0.0f,
         1000.0f,
         0.0f,
         1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both functions write to these two, so each row works on copies. A previous error of 1000
        // marks that there was no earlier step; taken literally, it would give a derivative of (10
        // - 1000) / 0.1 = -9900 and swamp the first row.
        float prev = c.prevErr;
        float cumI = c.cumI;
        const float rate = c.variantTwo
                               ? PidTurnRateTwo(c.error, c.step, c.rate, prev, cumI, c.gains)
                               : PidTurnRateOne(c.error, c.step, c.rate, prev, cumI, c.gains);
        EXPECT_NEAR(rate, c.expected, 1e-4f);
        EXPECT_EQ(prev, c.error);
    }
    // An error beyond the window empties the integral.
    float prev = 1000.0f;
    float cumI = 5.0f;
    PidTurnRateTwo(10.0f, 0.1f, 0.0f, prev, cumI, two);
    EXPECT_EQ(cumI, 0.0f);
}

TEST(LocomotionPidTest, HeadingErrorIsClampedAndBiasedTheLongWay) {
    // The sector's limit is about 2.88 radians. The expected values keep the rounded constants
    // 57.3 and 6.28, so a bias of 1 turns -165 into about 194.8, not 195.
    const float behind = 165.0f / 57.3f;
    const struct {
        AnimVec3 direction;
        // A bias of 1 wants a positive error and -1 a negative one. A full turn is added or taken
        // away only when the sign is the other one, so the last row stays near -90.
        float bias;
        float expected;
    } cases[] = {
        {{0, 0, 1}, 0.0f, 0.0f},
        {{1, 0, 0}, 0.0f, 1.5707964f * 57.3f},
        {{-1, 0, 0}, 0.0f, -1.5707964f * 57.3f},
        // Straight behind lies outside the +-165 sector: the nearer limit, A on a tie.
        {{0, 0, -1}, 0.0f, -behind * 57.3f},
        {{0, 0, -1}, 1.0f, (6.28f - behind) * 57.3f},
        {{1, 0, 0}, -1.0f, (1.5707964f - 6.28f) * 57.3f},
        {{-1, 0, 0}, -1.0f, -1.5707964f * 57.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_NEAR(HeadingErrorDegrees(c.direction, c.bias), c.expected, 0.05f);
    }
}

TEST(LocomotionModifierTest, ValidityNamesTheFirstBadIndex) {
    const struct {
        // The start is judged first, then the end, then their order. Index 0 counts as unset, so
        // {2, 0} reports the missing end and not a wrong order, and equal indices fail as well.
        int16_t start, end;
        const char* text;
    } cases[] = {
        {-1, 3, "You need to set the start bone index, e.g., to Spine 1"},
        {0, 3, "You need to set the start bone index, e.g., to Spine 1"},
        {2, 0, "You need to set the end bone index, e.g., to Neck 1"},
        {3, 2, "You need to flip the start and end bone indices"},
        {3, 3, "You need to flip the start and end bone indices"},
        {1, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KRLocomotionModifier one;
        KRLocomotionModifierTwo two;
        one.startBoneIndex = two.startBoneIndex = c.start;
        one.endBoneIndex = two.endBoneIndex = c.end;
        std::string a;
        std::string b;
        EXPECT_EQ(one.Validate(a), c.text[0] == '\0');
        EXPECT_EQ(two.Validate(b), c.text[0] == '\0');
        EXPECT_EQ(a, c.text);
        EXPECT_EQ(b, c.text);
    }
}

TEST(LocomotionModifierTest, TwoTurnsTheRootTowardsTheTargetAndTwistsTheSpine) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRLocomotionModifierTwo node;
    node.startBoneIndex = 1;
    node.endBoneIndex = 2;
    node.targetPointWS = {5.0f, 0.0f, 5.0f, 0.0f}; // ahead and to the model's +x side
    node.Activate(context);
    EXPECT_TRUE(node.IsLocomotionActive());
    node.Update(context, 1.0f / 30.0f);
    amv::behavior::GeneratorOutput out = character.Output(0.04f);
    node.Modify(context, out);

    EXPECT_GT(node.degreesFromTarget, 0.0f);
    EXPECT_GT(node.degreesPerSecond, 0.0f);
    EXPECT_NEAR(node.bankVariable, -node.degreesPerSecond / 360.0f, 1e-6f);
    EXPECT_EQ(node.angle, 0.0f);
    const AnimXf root = RootAfter(character, out);
    const AnimVec3 forward = amv::anim::Rotate(root.rotation, {0, 0, 1});
    EXPECT_GT(forward.x, 0.0f);
    // The chain turned about up, its first bone first.
    EXPECT_NE(out.Pose()[1].rotation.y, 0.0f);
    // Bone 3 lies past the end index, so its local rotation is untouched; in model space it still
    // turns with its parents.
    EXPECT_EQ(out.Pose()[3].rotation.y, 0.0f);
    // Slow-turn radius while no angular speed is set; the smallest radius at 1.2 units a
    // second from the computed maximum rate.
    EXPECT_EQ(node.currTurnRadius, 1000.0f);
    // Held in radians a second whatever the name says: 360 / 57.3 is about 6.283. The root moved
    // 0.04 in 1/30 s, or 1.2 a second, so the smallest radius is about 0.19.
    EXPECT_NEAR(node.maxDegreesPerSecondCalculated, 360.0f / 57.3f, 1e-4f);
    EXPECT_NEAR(node.minTurnRadius, 1.2f / (360.0f / 57.3f), 1e-3f);

    node.Deactivate(context);
    EXPECT_FALSE(node.IsLocomotionActive());
}

TEST(LocomotionModifierTest, TwoRadiusEdgeCases) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    // No gain, no turn: no circle either, whatever the angular speed.
    KRLocomotionModifierTwo ahead;
    // With both gains at 0 the rate stays 0, and a radius got by dividing by it would have no
    // finite value; 1000 is expected in its place.
    ahead.kP = 0.0f;
    ahead.kD = 0.0f;
    ahead.angularSpeed = 30.0f;
    ahead.targetPointWS = {0.0f, 0.0f, 10.0f, 0.0f};
    ahead.Activate(context);
    ahead.Update(context, 1.0f / 30.0f);
    amv::behavior::GeneratorOutput out = character.Output(0.04f);
    ahead.Modify(context, out);
    EXPECT_EQ(ahead.degreesPerSecond, 0.0f);
    EXPECT_EQ(ahead.currTurnRadius, 1000.0f);
    // The angular speed caps the maximum rate.
    EXPECT_NEAR(ahead.maxDegreesPerSecondCalculated, 0.0f, 1e-6f);
    // The angular speed caps the maximum rate (ten steps of error 135 reach the 30 limit).
    KRLocomotionModifierTwo capped;
    capped.angularSpeed = 30.0f;
    capped.targetPointWS = {0.0f, 0.0f, 10.0f, 0.0f};
    capped.Activate(context);
    capped.Update(context, 1.0f / 30.0f);
    amv::behavior::GeneratorOutput next = character.Output(0.04f);
    capped.Modify(context, next);
    EXPECT_NEAR(capped.maxDegreesPerSecondCalculated, 30.0f / 57.3f, 1e-6f);

    // A modify before any update measures no speed.
    KRLocomotionModifierTwo early;
    early.targetPointWS = {0.0f, 0.0f, 10.0f, 0.0f};
    early.Activate(context);
    // The root moves 0.04 but no time step has been recorded, so distance over time would divide
    // by zero. The radii must still come out finite.
    amv::behavior::GeneratorOutput still = character.Output(0.04f);
    early.Modify(context, still);
    EXPECT_EQ(early.minTurnRadius, 0.0f);
    EXPECT_TRUE(std::isfinite(early.currTurnRadius));
}

TEST(LocomotionModifierTest, TwoIsFrozenWhileDocking) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    KRLocomotionModifierTwo node;
    node.DynamicDockingReservedEvent1 = 4;
    node.targetPointWS = {5.0f, 0.0f, 0.0f, 0.0f};
    node.Activate(context);
    node.HandleEvent(context, {3, nullptr});
    EXPECT_FALSE(node.dynamicDockingOn);
    node.HandleEvent(context, {4, nullptr});
    ASSERT_TRUE(node.dynamicDockingOn);
    // Left-over turning is put in by hand, so that the zeros below prove a reset and not just the
    // starting values. The target stays off to the side, so a node that still steered would turn
    // the root.
    node.degreesPerSecond = 50.0f;
    node.bankVariable = 0.5f;
    for (int frame = 0; frame < 3; ++frame) {
        node.Update(context, 1.0f / 30.0f);
        amv::behavior::GeneratorOutput out = character.Output(0.04f);
        node.Modify(context, out);
        EXPECT_EQ(node.degreesPerSecond, 0.0f);
        EXPECT_EQ(node.bankVariable, 0.0f);
        EXPECT_EQ(node.prevErr, 0.0f);
        const AnimXf root = RootAfter(character, out);
        EXPECT_NEAR(root.rotation.y, 0.0f, 1e-6f);
    }
    // An unset reserved event never matches.
    KRLocomotionModifierTwo unset;
    unset.HandleEvent(context, {-1, nullptr});
    EXPECT_FALSE(unset.dynamicDockingOn);
}

TEST(LocomotionModifierTest, OneSteersFromTheRibcageWithItsBias) {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    // Behind and a little to the model's -x side: a negative error, unless the bias says +.
    for (float bias : {0.0f, 1.0f, 0.5f}) {
        SCOPED_TRACE(bias);
        KRLocomotionModifier node;
        node.axisOfRotation.x = bias;
        // From the chest at z 0.5 this lies along (-1, -5.5), about 170 degrees round to the -x
        // side.
        node.targetPointWS = {-1.0f, 0.0f, -5.0f, 0.0f};
        node.Activate(context);
        EXPECT_EQ(node.prevErr, 1000.0f);
        EXPECT_TRUE(node.IsLocomotionActive());
        node.Update(context, 1.0f / 30.0f);
        // Only the exact values 1 and -1 count as a bias.
        EXPECT_EQ(node.degreesFromTarget > 0.0f, bias == 1.0f);
        EXPECT_EQ(node.degreesPerSecond > 0.0f, bias == 1.0f);
        // Update turns the rate into this step's angle in radians, and Modify sets it back to 0,
        // so one update's angle is not used twice.
        EXPECT_NEAR(node.angle, node.degreesPerSecond * 0.017453292f / 30.0f, 1e-6f);
        amv::behavior::GeneratorOutput out = character.Output();
        node.Modify(context, out);
        EXPECT_EQ(node.angle, 0.0f);
        node.Deactivate(context);
        EXPECT_FALSE(node.IsLocomotionActive());
        EXPECT_EQ(node.MinTurnRadius(), 0.5f);
    }
    // A target at the ribcage (the chest is 0.5 ahead of the origin) leaves the rate alone.
    KRLocomotionModifier near;
    near.Activate(context);
    near.degreesPerSecond = 7.0f;
    // Only 0.01 from the chest on the ground plane; the height of 3 against the chest's 1 does not
    // count. The rate of 7 is set after Activate, so nothing that activation writes can replace
    // it.
    near.targetPointWS = {0.0f, 3.0f, 0.51f, 0.0f};
    near.Update(context, 1.0f / 30.0f);
    EXPECT_EQ(near.degreesPerSecond, 7.0f);
}
