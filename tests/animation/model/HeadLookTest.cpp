#include "animation/model/HeadLookController.h"
#include "platform/behavior/anim/Pose.h"
#include "properties/KRPropertyMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

namespace {

// An animal whose head sits one unit above its root, turned by `headTurn` in the model.
class LookingAnimal final : public IHeadLookOwner {
public:
    explicit LookingAnimal(const amv::anim::Quat& headTurn = {}) {
        auto skeleton = std::make_shared<amv::anim::Skeleton>();
        skeleton->bones = {{"Root", -1}, {"Head", 0}};
        skeleton->referencePose.resize(2);
        skeleton->referencePose[1].translation = {0.0f, 1.0f, 0.0f};
        skeleton->referencePose[1].rotation = headTurn;
        pose = std::make_unique<amv::anim::Pose>(skeleton);
    }
    amv::anim::Pose* GetCurrentPose() override { return pose.get(); }
    bool GetBehaviorVariable(const char* name, float& out) override {
        auto found = variables.find(name);
        if (found == variables.end()) {
            return false;
        }
        out = found->second;
        return true;
    }

    std::unique_ptr<amv::anim::Pose> pose;
    std::map<std::string, float> variables;
};

class FixedRate final : public HeadLookRateSource {
public:
    explicit FixedRate(float value) : m_value(value) {}
    float GetValue() const override { return m_value; }

private:
    float m_value;
};

HeadLookSettings AlongZ() {
    HeadLookSettings settings;
    settings.forwardAxis = {0.0f, 0.0f, 1.0f};
    return settings;
}

class HeadLookTest : public ::testing::Test {
protected:
    HeadLookTest() : animal(new LookingAnimal()), head(animal.Get(), "Head", AlongZ()) {}

    KRIntrusivePointer<LookingAnimal> animal;
    HeadLookController head;
    const Matrix44 world;
    const NullHeadLookRateSource noRate;
};

} // namespace

TEST_F(HeadLookTest, AheadWithinTheDeadZoneGivesNoAngles) {
    EXPECT_EQ(head.GetBoneIndex(), 1);
    float angles[2] = {5.0f, 5.0f};
    head.Update(world, Vector3(0.2f, 1.0f, 10.0f), angles, 2.0f, false, &noRate);
    EXPECT_EQ(angles[0], 0.0f);
    EXPECT_EQ(angles[1], 0.0f);
    EXPECT_EQ(head.GetLastLookAngle(), 0.0f);

    // Just past two degrees the head moves, and the angle is kept.
    head.Update(world, Vector3(0.4f, 1.0f, 10.0f), angles, 2.0f, false, &noRate);
    EXPECT_GT(angles[0], 0.1f);
    EXPECT_NEAR(head.GetLastLookAngle(), std::atan(0.04f), 1e-4f);
}

TEST_F(HeadLookTest, TheEntityAndTheBoneFramesPlaceTheTarget) {
    // The entity stands away from the origin, turned and tipped: a target to its side is still
    // a quarter turn of yaw and no pitch.
    Matrix44 placed;
    placed.RotationYawPitchRoll(1.5707964f, 0.5f, 0.0f);
    placed.At(3, 0) = 100.0f;
    placed.At(3, 2) = 50.0f;
    Vector3 side;
    placed.TransformPoint(side, Vector3(10.0f, 1.0f, 0.0f));
    float angles[2] = {0.0f, 0.0f};
    head.Update(placed, side, angles, 2.0f, false, &noRate);
    EXPECT_NEAR(angles[0], 90.0f, 0.5f);
    EXPECT_NEAR(angles[1], 0.0f, 0.5f);

    // A head turned a quarter about y in the model looks along +x: a target along +z is a
    // quarter turn the other way.
    KRIntrusivePointer<LookingAnimal> turned(
        new LookingAnimal({0.0f, 0.70710678f, 0.0f, 0.70710678f}));
    HeadLookController look(turned.Get(), "Head", AlongZ());
    float turnedAngles[2] = {0.0f, 0.0f};
    look.Update(world, Vector3(0.0f, 1.0f, 10.0f), turnedAngles, 2.0f, false, &noRate);
    EXPECT_NEAR(turnedAngles[0], -90.0f, 0.5f);
    EXPECT_NEAR(turnedAngles[1], 0.0f, 0.5f);
}

// Each row: target, rate, the angles it gives from rest.
TEST_F(HeadLookTest, TurnsByTheRateAndTheSplitOfYawAndPitch) {
    const struct {
        const char* what;
        Vector3 target;
        float rate;
        float yaw;
        float pitch;
        float tolerance;
    } rows[] = {
        {"to the side in one turn", {10.0f, 1.0f, 0.0f}, 2.0f, 90.0f, 0.0f, 0.5f},
        // The pitch goes from the level heading to one with the target's height over a unit
        // run: 35.3 degrees for a target 45 degrees up.
        {"up, pitch negative", {0.0f, 11.0f, 10.0f}, 1.0f, 0.0f, -35.26f, 0.5f},
        // The angle is below half the rate: the rotation damped to a fifth.
        {"damped to a fifth", {10.0f, 1.0f, 0.0f}, 4.0f, 12.6f, 0.0f, 0.5f},
        // Turns are clamped to the rate.
        {"clamped by the rate", {10.0f, 1.0f, 0.0f}, 1.0f, 57.3f, 0.0f, 0.5f},
    };
    for (const auto& row : rows) {
        HeadLookController fresh(animal.Get(), "Head", AlongZ());
        float angles[2] = {0.0f, 0.0f};
        fresh.Update(world, row.target, angles, row.rate, false, &noRate);
        EXPECT_NEAR(angles[0], row.yaw, row.tolerance) << row.what;
        EXPECT_NEAR(angles[1], row.pitch, row.tolerance) << row.what;
    }
}

TEST_F(HeadLookTest, BehindTheLimitTheNearerLimitHolds) {
    float angles[2] = {0.0f, 0.0f};
    head.Update(world, Vector3(-0.3f, 1.0f, -10.0f), angles, 4.0f, false, &noRate);
    EXPECT_NEAR(angles[0], -175.0f, 1.0f);
    head.ClampToLimits(angles);
    EXPECT_GE(angles[0], -175.0f);
    float mirrored[2] = {0.0f, 0.0f};
    HeadLookController other(animal.Get(), "Head", AlongZ());
    other.Update(world, Vector3(0.3f, 1.0f, -10.0f), mirrored, 4.0f, false, &noRate);
    EXPECT_NEAR(mirrored[0], 175.0f, 1.0f);
}

// With the AI's axes the head looks along +x and the sector is centred on +z. A target behind,
// across the back from where the head points, is not reached over the back: the sector axis
// turned toward the bound by the damped rotation at gain 0.5 (only 5 degrees so far round) is
// looked at instead, and the head turns round the front.
TEST_F(HeadLookTest, ABoundAcrossTheBackGivesWayToTheSectorAxisTurnedTowardIt) {
    HeadLookController across(animal.Get(), "Head", HeadLookSettings());
    float angles[2] = {0.0f, 0.0f};
    across.Update(world, Vector3(-0.3f, 1.0f, -10.0f), angles, 2.0f, false, &noRate);
    EXPECT_NEAR(angles[0], -95.0f, 0.5f);

    // On the head's side of the back the bound itself is looked at, 85 degrees round.
    HeadLookController sameSide(animal.Get(), "Head", HeadLookSettings());
    float bound[2] = {0.0f, 0.0f};
    sameSide.Update(world, Vector3(0.3f, 1.0f, -10.0f), bound, 2.0f, false, &noRate);
    EXPECT_NEAR(bound[0], 85.0f, 0.5f);
}

// A target straight behind the head (inside the sector) gives no axis to turn about: the head
// turns about the up axis, by the rate.
TEST_F(HeadLookTest, ATargetStraightBehindTheHeadStillTurnsIt) {
    HeadLookController behind(animal.Get(), "Head", HeadLookSettings());
    float angles[2] = {0.0f, 0.0f};
    behind.Update(world, Vector3(-10.0f, 1.0f, 0.0f), angles, 2.0f, false, &noRate);
    EXPECT_NEAR(std::fabs(angles[0]), 2.0f * 57.3f, 0.5f);
    EXPECT_NEAR(angles[1], 0.0f, 0.5f);
}

// Each row: the incoming angles, the smoothing threshold, and the yaw that a quarter turn to the
// side gives from a previous output of 0.
TEST_F(HeadLookTest, NearALimitEveryMoveIsSmoothedAwayFromOneOnlySmallMoves) {
    const struct {
        const char* what;
        float incoming[2];
        float threshold;
        float yaw;
    } rows[] = {
        {"away, large", {0.0f, 0.0f}, 3.0f, 90.0f},
        {"away, small", {0.0f, 0.0f}, 100.0f, 54.0f},
        {"more than a degree short of the limit", {173.9f, 0.0f}, 3.0f, 90.0f},
        {"near, large", {-174.5f, 0.0f}, 3.0f, 54.0f},
        {"near, small", {174.5f, 0.0f}, 100.0f, 27.0f},
        {"near the pitch limit, small", {0.0f, 59.5f}, 100.0f, 27.0f},
    };
    for (const auto& row : rows) {
        HeadLookSettings settings = AlongZ();
        settings.smoothingThreshold = row.threshold;
        HeadLookController fresh(animal.Get(), "Head", settings);
        float angles[2] = {row.incoming[0], row.incoming[1]};
        fresh.Update(world, Vector3(10.0f, 1.0f, 0.0f), angles, 2.0f, false, &noRate);
        EXPECT_NEAR(angles[0], row.yaw, 0.5f) << row.what;
    }
}

TEST_F(HeadLookTest, NearALimitMovesAreSmoothedAndTheTurnStepNeedsTurnAngle) {
    // Coming from within a degree of the yaw limit: blended with the factor 0.6 from the last
    // output (0).
    float angles[2] = {174.5f, 0.0f};
    head.Update(world, Vector3(10.0f, 1.0f, 0.0f), angles, 2.0f, false, &noRate);
    EXPECT_NEAR(angles[0], 54.0f, 0.5f);

    // With "TurnAngle" the turn step narrows the clamp to |r - 2s| = 1 radian.
    const FixedRate rate(57.3f);
    HeadLookController without(animal.Get(), "Head", AlongZ());
    float free[2] = {0.0f, 0.0f};
    without.Update(world, Vector3(10.0f, 1.0f, 0.0f), free, 2.0f, false, &rate);
    EXPECT_NEAR(free[0], 90.0f, 0.5f);
    animal->variables["TurnAngle"] = 0.5f;
    HeadLookController with(animal.Get(), "Head", AlongZ());
    float stepped[2] = {0.0f, 0.0f};
    with.Update(world, Vector3(10.0f, 1.0f, 0.0f), stepped, 2.0f, false, &rate);
    EXPECT_NEAR(stepped[0], 57.3f, 0.5f);
}

TEST_F(HeadLookTest, ReturnsToRestWithoutOvershooting) {
    float angles[2] = {10.0f, -10.0f};
    const float expected[] = {7.0f, 4.0f, 1.0f, 0.5f};
    for (float value : expected) {
        head.Update(world, Vector3(), angles, 3.0f / 57.3f, true, &noRate);
        EXPECT_NEAR(angles[0], value, 1e-4f);
        EXPECT_NEAR(angles[1], -value, 1e-4f);
    }
    EXPECT_EQ(StepTowardRest(0.0f, 3.0f), 0.0f);
}

TEST_F(HeadLookTest, AnEmptyBoneNameIsNoBoneAndAnswersNoAngles) {
    HeadLookController nameless(animal.Get(), "", AlongZ());
    EXPECT_EQ(nameless.GetBoneIndex(), -1);
    float angles[2] = {3.0f, 4.0f};
    nameless.Update(world, Vector3(10.0f, 1.0f, 0.0f), angles, 2.0f, false, &noRate);
    EXPECT_EQ(angles[0], 0.0f);
    EXPECT_EQ(angles[1], 0.0f);
    EXPECT_STREQ(nameless.GetTypeName(), "KRHavokHeadLookTwist");
    const BoneTwistController twist(animal.Get(), {0, 0, 1}, {0, 1, 0});
    EXPECT_STREQ(twist.GetTypeName(), "KRHavokTwist");
    DirectionTwistController direction(animal.Get(), {0, 0, 1}, {0, 1, 0});
    EXPECT_STREQ(direction.GetTypeName(), "KRHavokDirectionTwist");
    KRPropertyMap* parameters = direction.GetParameters();
    EXPECT_EQ(parameters->GetRefCount(), 1);
    parameters->Release();
}
