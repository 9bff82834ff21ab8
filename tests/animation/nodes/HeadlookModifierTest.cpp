/*
 * Runs the two headlook modifiers on a five-bone skeleton and checks how they turn, stop at their
 * limits, relax and report discomfort. Look holds the character, the node and the last output; its
 * Frames method updates the angles, applies them to a fresh animation pose and stores the result
 * as the character's pose for the next step. Tests set the node's fields, call Activate and then
 * step at 30 frames a second. Most tests run for both classes through their common base.
 */
#include "animation/nodes/KRHeadlookModifiers.h"
#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/anim/Skeleton.h"
#include "tests/animation/nodes/NodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 30.0f;
// Degrees in one radian, 180 divided by pi.
constexpr float kToDegrees = 57.29578f;

// A chest, a neck of two bones and a head looking along +z.
void GiveNeck(SkeletonCharacter& character) {
    // Each entry is a name and its parent's index. Parents come before their children, and the
    // head is bone 4.
    character.skeleton.bones = {
        {"Root", -1}, {"Chest", 0}, {"Neck1", 1}, {"Neck2", 2}, {"Head", 3}};
    character.skeleton.referencePose.assign(5, AnimXf{});
    character.skeleton.referencePose[1].translation = {0.0f, 1.0f, 0.0f};
    character.skeleton.referencePose[2].translation = {0.0f, 0.2f, 0.3f};
    character.skeleton.referencePose[3].translation = {0.0f, 0.2f, 0.1f};
    character.skeleton.referencePose[4].translation = {0.0f, 0.1f, 0.1f};
    // Offsets add up along the chain: the head sits at height 1 + 0.2 + 0.2 + 0.1 = 1.5 and 0.3 +
    // 0.1 + 0.1 = 0.5 forward. A target at height 1.5 is therefore level with it and asks for no
    // tilt.
    character.pose = character.skeleton.referencePose;
}

enum class Kind { Two, One };

// The order of the fields matters: context is initialised from character, so character has to be
// declared before it.
struct Look {
    SkeletonCharacter character;
    amv::behavior::Context context = ContextFor(character);
    std::unique_ptr<HeadlookModifierBase> node;
    amv::behavior::GeneratorOutput out;

    explicit Look(Kind kind) {
        GiveNeck(character);
        if (kind == Kind::Two) {
            node = std::make_unique<KRHeadlookModifierTwo>();
        } else {
            node = std::make_unique<KRHeadlookModifier>();
        }
        // The chain runs from the lower neck bone to the head, and the look vector matches the way
        // the head faces in the reference pose.
        node->startBoneIndex = 2;
        node->endBoneIndex = 4;
        node->lookAtVectorLS = {0.0f, 0.0f, 1.0f, 0.0f};
        node->poseValid = true; // as a node that has run a frame
    }

    void Target(float x, float y, float z) { node->targetPointWS = {x, y, z, 0.0f}; }

    void Frames(int count, float dt = kStep) {
        for (int i = 0; i < count; ++i) {
            // Update comes first because Modify applies the angles it worked out.
            node->Update(context, dt);
            // The animation's own pose each frame; the character holds what was shown.
            out = character.Output();
            // Starting again from the reference pose keeps one frame's twist from being added to
            // the next.
            out.Pose() = character.skeleton.referencePose;
            node->Modify(context, out);
            character.pose = out.Pose();
        }
    }

    // Where the head looks in the last output: yaw and pitch, degrees.
    AnimVec3 Gaze() const {
        // Returns a direction, not angles: the head's forward axis turned by its rotation in model
        // space, which includes the twist of the bones below it.
        return amv::anim::Rotate(NodeModelTransform(character.skeleton, out.Pose(), 4).rotation,
                                 {0.0f, 0.0f, 1.0f});
    }
    // Zero along +z and positive towards +x, so a gaze with equal x and z gives 45.
    float Yaw() const { return std::atan2(Gaze().x, Gaze().z) * kToDegrees; }
};

const char* Name(Kind kind) {
    return kind == Kind::Two ? "KRHeadlookModifierTwo" : "KRHeadlookModifier";
}

} // namespace

// Each target is held for 300 frames, or 10 seconds, to let the turn settle. The target beyond the
// limit lies at atan2(30, 4.5), about 81 degrees, so it must end at 60.
TEST(HeadlookModifierTest, TurnsTowardATargetWithinItsLimits) {
    const struct {
        const char* what;
        AnimVec3 target;
        float panLimit;
        float expectedYaw; // of the head, degrees
    } cases[] = {
        {"ahead to the left", {30.0f, 1.5f, 30.0f}, 170.0f, 45.0f},
        {"ahead to the right", {-30.0f, 1.5f, 30.0f}, 170.0f, -45.0f},
        {"beyond the limit", {30.0f, 1.5f, 5.0f}, 60.0f, 60.0f},
        // Straight behind: the backward test picks the negative limit.
        {"straight behind", {0.0f, 1.5f, -10.0f}, 120.0f, -120.0f},
    };
    for (const Kind kind : {Kind::Two, Kind::One}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(Name(kind)) + ", " + c.what);
            Look look(kind);
            look.node->maxPanDegrees = c.panLimit;
            look.node->Activate(look.context);
            look.Target(c.target.x, c.target.y, c.target.z);
            look.Frames(300);
            EXPECT_NEAR(look.node->anglePan, c.expectedYaw, 3.0f);
            // The node's angle and the head's real direction are checked separately, as the angle
            // could be right while the twist on the bones is not.
            EXPECT_NEAR(look.Yaw(), c.expectedYaw, 3.0f);
            EXPECT_LE(std::fabs(look.node->anglePan), c.panLimit);
            if (std::fabs(look.node->anglePan) == c.panLimit) {
                EXPECT_EQ(look.node->degreesPerSecondPan, 0.0f); // stopped by the clamp
            }
        }
    }
}

// The two targets lie at about 117.7 and -117.7 degrees. Through the back they are 124.6 degrees
// apart and through the front 235.4, yet the head must take the front way.
TEST(HeadlookModifierTest, TurnsTheLongWayRoundRatherThanThroughItsBack) {
    for (const Kind kind : {Kind::Two, Kind::One}) {
        SCOPED_TRACE(Name(kind));
        Look look(kind);
        look.node->Activate(look.context);
        look.Target(20.0f, 1.5f, -10.0f);
        look.Frames(300);
        // The second half means something only if the head has first turned well to one side.
        ASSERT_GT(look.node->anglePan, 100.0f);
        // Now behind to the right: the short way passes through the back.
        look.Target(-20.0f, 1.5f, -10.0f);
        float highest = look.node->anglePan;
        bool crossedAhead = false;
        for (int i = 0; i < 400; ++i) {
            // One frame at a time, so that the path is seen and not just its end.
            look.Frames(1);
            highest = std::max(highest, look.node->anglePan);
            crossedAhead = crossedAhead || std::fabs(look.node->anglePan) < 5.0f;
        }
        EXPECT_TRUE(crossedAhead);
        // Leaves room for a little overshoot beyond 117.7, but not for a turn that sets off
        // towards the back.
        EXPECT_LT(highest, 135.0f);
        EXPECT_NEAR(look.node->anglePan, -117.7f, 3.0f);
    }
}

TEST(HeadlookModifierTest, RelaxesToTheAnimationWhenSwitchedOff) {
    for (const Kind kind : {Kind::Two, Kind::One}) {
        SCOPED_TRACE(Name(kind));
        Look look(kind);
        look.node->Activate(look.context);
        // Off to the side and above the head, so that both pan and tilt have something to relax
        // from.
        look.Target(5.0f, 3.0f, 1.0f);
        look.Frames(200);
        ASSERT_GT(look.node->anglePan, 30.0f);
        look.node->enableHeadlook = false;
        look.Frames(300);
        EXPECT_NEAR(look.node->anglePan, 0.0f, 1.0f);
        EXPECT_NEAR(look.node->angleTilt, 0.0f, 1.0f);
        EXPECT_NEAR(look.Yaw(), 0.0f, 1.0f);
    }
}

// The limits are tested on each frame, so an overshoot that later settles back would still fail.
// KRHeadlookModifierTwo keeps its tilt between -45 and minus the minimum; the other class may tilt
// both ways.
TEST(HeadlookModifierTest, TiltStaysInTheClassRange) {
    const struct {
        const char* what;
        Kind kind;
        float minTilt;
        float low, high;
    } cases[] = {
        {"two, down only", Kind::Two, 0.0f, -45.0f, 0.0f},
        {"two, a band", Kind::Two, 10.0f, -45.0f, -10.0f},
        {"one, both ways", Kind::One, 0.0f, -45.0f, 45.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> reached;
        for (const float height : {20.0f, -20.0f}) {
            Look look(c.kind);
            if (auto* two = dynamic_cast<KRHeadlookModifierTwo*>(look.node.get())) {
                two->minTiltDegrees = c.minTilt;
            }
            look.node->Activate(look.context);
            // Heights of 20 and -20 at this distance ask for more than 60 degrees, so both pull
            // past the 45 degree limit.
            look.Target(0.0f, height, 10.0f);
            float low = 0.0f;
            float high = 0.0f;
            for (int i = 0; i < 300; ++i) {
                look.Frames(1);
                low = std::min(low, look.node->angleTilt);
                high = std::max(high, look.node->angleTilt);
                ASSERT_GE(look.node->angleTilt, c.low);
                ASSERT_LE(look.node->angleTilt, c.high);
            }
            reached.push_back(look.node->angleTilt);
            if (auto* two = dynamic_cast<KRHeadlookModifierTwo*>(look.node.get())) {
                // Weight 1 at the deepest tilt, 0 at the shallowest.
                const float weight = (two->angleTilt + c.minTilt) / (c.minTilt - 45.0f);
                EXPECT_FLOAT_EQ(two->outputTiltWeight, weight);
                EXPECT_FLOAT_EQ(two->outputPanWeight, (two->anglePan + 170.0f) / 340.0f);
            }
        }
        // The two heights pull opposite ways.
        EXPECT_NE(reached[0], reached[1]);
    }
}

// A low kD is overwritten in the node's own fields, with different gains for each class, and the
// speed limits change along with it. One frame is enough for that to show.
TEST(HeadlookModifierTest, ForcedGainsShowInTheMembers) {
    const struct {
        Kind kind;
        float kD;
        float expectP, expectD;
    } cases[] = {
        {Kind::One, 0.15f, 32.0f, 8.0f},
        {Kind::Two, 0.5f, 2.0f, 1.6f},
        {Kind::Two, 16.0f, 32.0f, 16.0f}, // not forced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Name(c.kind)) + " kD " + std::to_string(c.kD));
        Look look(c.kind);
        look.node->kD = c.kD;
        look.node->Activate(look.context);
        look.Frames(1);
        EXPECT_EQ(look.node->kP, c.expectP);
        EXPECT_EQ(look.node->kD, c.expectD);
        // Tells the rows of this table apart; it does not pin down where the node draws the line.
        const bool forced = c.kD < 1.0f;
        EXPECT_EQ(look.node->maxDegreesPerSecond, forced ? 360.0f : 180.0f);
        EXPECT_EQ(look.node->maxDeltaDegreesPerSecond, forced ? 720.0f : 90.0f);
    }
}

TEST(HeadlookModifierTest, DiscomfortRaisesItsEventOnlyWhenAllowed) {
    const struct {
        const char* what;
        float pan;
        int32_t event;
        bool shift;
        float lowTime, comfortable, panLimit;
        float firstEventAfter; // seconds; 0 for none
    } cases[] = {
        // The ramp's rate at 130: 25 + 40 / 80 * 75 = 62.5 a second, after the half second.
        {"on the ramp", 130.0f, 7, true, 4.0f, 90.0f, 170.0f, 0.5f + 100.0f / 62.5f},
        {"past the limit", 175.0f, 7, true, 4.0f, 90.0f, 170.0f, 1.5f},
        {"no event", 130.0f, -1, true, 4.0f, 90.0f, 170.0f, 0.0f},
        {"shift switched off", 130.0f, 7, false, 4.0f, 90.0f, 170.0f, 0.0f},
        {"comfortable", 60.0f, 7, true, 4.0f, 90.0f, 170.0f, 0.0f},
        {"no time to grow uncomfortable", 130.0f, 7, true, 0.0f, 90.0f, 170.0f, 0.5f},
        {"no ramp: the high rate", 170.0f, 7, true, 4.0f, 170.0f, 170.0f, 1.5f},
    };
    for (const Kind kind : {Kind::Two, Kind::One}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(Name(kind)) + ", " + c.what);
            Look look(kind);
            look.node->Activate(look.context);
            // The pan is planted by hand and only Update is called below. The expected times count
            // on it staying at this angle.
            look.node->anglePan = c.pan;
            look.node->eventWhenUncomfortable = c.event;
            look.node->enableShiftOnDiscomfort = c.shift;
            look.node->timeBeforeShiftLowDiscomfort = c.lowTime;
            look.node->maxPanComfortableDegrees = c.comfortable;
            look.node->maxPanDegrees = c.panLimit;
            float firstEvent = 0.0f;
            int events = 0;
            // Five seconds, well past the latest expected event. Counting from 1 makes i * kStep
            // the time at the end of the step.
            for (int i = 1; i <= 150; ++i) {
                look.node->Update(look.context, kStep);
                if (!look.character.TakeEvents().empty()) {
                    firstEvent = firstEvent == 0.0f ? i * kStep : firstEvent;
                    ++events;
                    // Raising the event starts the build-up over, so both counters must be back at
                    // zero in the same update.
                    EXPECT_EQ(look.node->discomfort, 0.0f);
                    EXPECT_EQ(look.node->elapsedTimeSinceShift, 0.0f);
                }
                ASSERT_TRUE(std::isfinite(look.node->discomfort));
            }
            // An event can come only at the end of a step, hence a tolerance of one and a half
            // steps. When none is expected both sides are zero.
            EXPECT_NEAR(firstEvent, c.firstEventAfter, 1.5f * kStep);
            if (c.firstEventAfter == 0.0f && c.pan > c.comfortable) {
                // Without an event there is no reset, so the value runs on past the threshold.
                EXPECT_GT(look.node->discomfort, 100.0f); // past 100 and still rising
            }
            if (c.pan < c.comfortable) {
                EXPECT_EQ(look.node->discomfort, 0.0f);
            }
            EXPECT_EQ(look.node->discomfortThreshold, 100.0f);
            (void)events;
        }
    }
}

TEST(HeadlookModifierTest, DegenerateInputLeavesThePoseAlone) {
    const struct {
        const char* what;
        float dt;
        NodeVec4 look;
        int16_t head;
        bool poseValid;
        bool twisted;
    } cases[] = {
        {"a zero time step divides by 0.005", 0.0f, {0, 0, 1, 0}, 4, true, true},
        {"a zero look vector", kStep, {0, 0, 0, 0}, 4, true, false},
        {"a head outside the skeleton", kStep, {0, 0, 1, 0}, 40, true, false},
        {"the root as the head", kStep, {0, 0, 1, 0}, 0, true, false},
        {"a loaded node's first frame", kStep, {0, 0, 1, 0}, 4, false, false},
    };
    for (const Kind kind : {Kind::Two, Kind::One}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(Name(kind)) + ", " + c.what);
            Look look(kind);
            look.node->lookAtVectorLS = c.look;
            look.node->headBoneIndex = c.head;
            look.node->poseValid = c.poseValid;
            look.node->Activate(look.context);
            look.Target(5.0f, 1.5f, 1.0f);
            // A pan is already there, so a modifier that does apply its twist shows it within the
            // single frame, even with a zero time step.
            look.node->anglePan = 20.0f;
            look.Frames(1, c.dt);
            // A node that starts without a valid pose leaves the first frame untouched but must be
            // ready for the next.
            EXPECT_TRUE(look.node->poseValid);
            bool moved = false;
            for (size_t b = 0; b < look.out.Pose().size(); ++b) {
                const AnimQuat& q = look.out.Pose()[b].rotation;
                // Has to come before the comparison below, because NaN differs from 1 and would
                // pass for a twist.
                ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                            std::isfinite(q.w));
                // The reference rotations are identities with w = 1, so another w means that the
                // bone was turned.
                moved = moved || q.w != 1.0f;
            }
            EXPECT_EQ(moved, c.twisted);
            EXPECT_TRUE(std::isfinite(look.node->degreesPerSecondPan));
            if (c.dt == 0.0f) {
                EXPECT_EQ(look.node->anglePan, 20.0f); // no time, no turn
            }
        }
    }
}

// With a pan limit of 0, and a tilt minimum equal to its maximum of 10, both ranges have no width.
// Dividing by them would give NaN or infinity, so the weights must be plain zero.
TEST(HeadlookModifierTest, WeightsOfANarrowRangeAreZero) {
    Look look(Kind::Two);
    look.node->maxPanDegrees = 0.0f;
    look.node->maxTiltDegrees = 10.0f;
    static_cast<KRHeadlookModifierTwo&>(*look.node).minTiltDegrees = 10.0f;
    look.node->Activate(look.context);
    look.Target(5.0f, 1.5f, 1.0f);
    look.Frames(5);
    const auto& node = static_cast<KRHeadlookModifierTwo&>(*look.node);
    EXPECT_EQ(node.outputPanWeight, 0.0f);
    EXPECT_EQ(node.outputTiltWeight, 0.0f);
    EXPECT_EQ(node.anglePan, 0.0f);
}

// Bones are checked in the order start, end, head, and the first one unset decides the message.
// Start and head count as unset at 0, the end bone at -1.
TEST(HeadlookModifierTest, ValidityNamesTheFirstUnsetBone) {
    const struct {
        int16_t start, end, head;
        const char* error;
    } cases[] = {
        {0, 0, 0, "You need to set the start bone index, e.g., to Neck 1"},
        {2, -1, 0, "You need to set the end bone index, e.g., to Head"},
        {2, 4, 0, "You need to set the head bone index, e.g., to Head"},
        {2, 4, 4, ""},
    };
    for (const auto& c : cases) {
        KRHeadlookModifier node;
        node.startBoneIndex = c.start;
        node.endBoneIndex = c.end;
        node.headBoneIndex = c.head;
        std::string error;
        // The result must be true exactly when the expected message is empty, and a valid node
        // must leave the text empty.
        EXPECT_EQ(node.Validate(error), c.error[0] == '\0');
        EXPECT_EQ(error, c.error);
    }
}
