/*
 * Checks the angle helpers: the constants, the wrapping of angles, heading and elevation, and the
 * axis and angle that turn one vector onto another. Most tests compare with known results. The
 * last two instead feed the answered axis and angle into a Matrix44 rotation and look at where the
 * first vector lands, so they also depend on RotationAxis and RotateVector.
 */
#include "MathTestHelpers.h"

#include "core/math/Angles.h"
#include "core/math/MathCommon.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

TEST(Angles, ConstantsAreTheFloatRoundings) {
    EXPECT_EQ(kPi, static_cast<float>(M_PI));
    EXPECT_EQ(kTwoPi, static_cast<float>(2 * M_PI));
    EXPECT_EQ(kHalfPi, static_cast<float>(M_PI / 2));
    // The difference equals the tolerance here and still passes; 1, 1.5 and 0.5 are exact in
    // float, so rounding does not blur the boundary.
    EXPECT_TRUE(FloatNearlyEqual(1.0f, 1.5f, 0.5f));
    EXPECT_FALSE(FloatNearlyEqual(1.0f, 1.5001f, 0.5f));
}

TEST(Angles, WrapAngleLandsInMinusPiToPi) {
    struct Case {
        float angle;
        double expected;
    };
    // Expected values from the float turn 6.2831855, which the wrapping subtracts.
    const double turn = kTwoPi;
    // Each expected value is the input moved by whole turns: -50 + 8 x 6.2831855 is about 0.265,
    // and 100 - 16 x 6.2831855 about -0.531. The sums are done in double so that they add no float
    // error of their own.
    const Case cases[] = {
        {0.0f, 0.0},
        {kPi, kPi}, // pi itself is not above pi
        {-kPi, -kPi},
        {3 * kPi, kPi},
        {-3 * kPi, -kPi},
        {7.0f, 7.0 - turn},
        {-50.0f, -50.0 + 8 * turn},
        {81.5f, 81.5 - 13 * turn},      // last value of the turn-by-turn path
        {100.0f, 100.0 - 16 * turn},    // remainder path, then one turn down
        {-100.0f, -100.0 + 16 * turn},  // remainder path, then one turn up
        {1000.0f, 1000.0 - 159 * turn}, // remainder already inside
    };
    for (const Case& c : cases) {
        const float wrapped = WrapAngle(c.angle);
        EXPECT_NEAR(wrapped, c.expected, 1e-5) << c.angle;
        EXPECT_LE(std::fabs(wrapped), kPi + 1e-6f) << c.angle;
    }
    // Neighbouring floats are 1 apart at this size, so only the range is checked, not a particular
    // angle.
    const float huge = WrapAngle(1.0e7f);
    EXPECT_LE(std::fabs(huge), kPi);
}

TEST(Angles, HeadingAndElevation) {
    struct Case {
        Vector3 direction;
        float heading;
    };
    // Heading is measured from +Z towards +X: (-1, 0, 1) lies halfway between +Z and -X, hence
    // minus an eighth of a turn.
    const Case cases[] = {
        {{0, 0, 1}, 0.0f},          {{1, 0, 0}, kHalfPi},     {{-1, 0, 0}, -kHalfPi},
        {{-1, 0, 1}, -kHalfPi / 2}, {{2, 5, 2}, kHalfPi / 2}, // height plays no part
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(HeadingAngle(c.direction), c.heading, 1e-6) << c.direction.x;
    }
    // Straight back is both pi and -pi, so either sign is accepted.
    EXPECT_NEAR(std::fabs(HeadingAngle({0, 0, -1})), kPi, 1e-6);
    EXPECT_NEAR(AngleFromSine(0.5f), kPi / 6, 1e-6);
    EXPECT_NEAR(AngleFromSine(-1.0f), -kHalfPi, 1e-6);
}

TEST(Angles, RotationBetweenVectorsHandlesOppositeAndEqualDirections) {
    struct Case {
        Vector3 a;
        Vector3 b;
        float angle;
        Vector3 axis;
    };
    // Nearly parallel pairs snap: the third is really about 0.005 short of pi but must answer pi,
    // and the fourth must answer 0. Where the angle is neither, the axis is the unit cross product
    // a x b, as in (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
    const Case cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, kPi, {0, 1, 0}},
        {{0, 1, 0}, {0, -1, 0}, kPi, {1, 0, 0}}, // not the axis of the vectors themselves
        {{1, 0, 0}, {-0.99999f, 0.005f, 0}, kPi, {0, 1, 0}},
        {{0, 0, 1}, {0, 0.005f, 0.99999f}, 0.0f, {0, 1, 0}},
        {{1, 0, 0}, {2, 0, 0}, 0.0f, {0, 1, 0}}, // parallel, far apart: exact zero cross
        {{1, 0, 0}, {0, 0, 1}, kHalfPi, {0, -1, 0}},
        {{0, 0, 1}, {0, 0.6f, 0.8f}, std::acos(0.8f), {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starting values that match no case, so an output left unwritten fails the checks.
        Vector3 axis(9, 9, 9);
        float angle = 9;
        RotationBetweenVectors(c.a, c.b, axis, angle);
        EXPECT_NEAR(angle, c.angle, 1e-6) << c.b.x << " " << c.b.y << " " << c.b.z;
        EXPECT_TRUE(VectorNear(axis, c.axis, 1e-3f)) << c.b.x << " " << c.b.y << " " << c.b.z;
    }
}

// Opposite directions, vertical, nearly vertical, slanted and level: half a turn about the
// answered axis carries the first onto the second.
TEST(Angles, RotationBetweenOppositeVectorsTurnsTheFirstOntoTheSecond) {
    auto unit = [](Vector3 v) { return v * (1 / Vector3Length(v)); };
    const Vector3 pairs[][2] = {
        {{0, -1, 0}, {0, 1, 0}},
        {{0, 1, 0}, {0, -1, 0}},
        {{0, -1, 0}, unit({0.004f, 1, 0.003f})}, // a ground normal a hair off straight up
        {unit({0.0005f, -1, 0}), {0, 1, 0}},
        {unit({0.6f, 0.8f, 0}), unit({-0.6f, -0.8f, 0})},
        {unit({1, -2, 3}), unit({-1, 2, -3})},
        {{0, 0, 1}, {0, 0, -1}},
    };
    for (const auto& [a, b] : pairs) {
        SCOPED_TRACE(std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(a.z));
        Vector3 axis;
        float angle = 0;
        RotationBetweenVectors(a, b, axis, angle);
        EXPECT_NEAR(angle, kPi, 1e-6);
        EXPECT_NEAR(Vector3Length(axis), 1.0f, 1e-3f);
        // Half a turn carries a onto -a only about an axis at right angles to it; about a itself
        // it would leave a where it was.
        EXPECT_NEAR(Vector3::Dot(axis, a), 0.0f, 1e-3f);
        Matrix44 rotation;
        rotation.RotationAxis(angle, axis);
        Vector3 turned;
        rotation.RotateVector(a, turned);
        // The tolerance leaves room for the snap to half a turn: a lands on -a, which for the
        // third pair is about 0.005 away from b.
        EXPECT_TRUE(VectorNear(turned, b, 0.01f)) << turned.x << " " << turned.y << " " << turned.z;
    }
}

TEST(Angles, RotationBetweenVectorsTurnsTheFirstOntoTheSecond) {
    Vector3 a(1, 2, 3);
    Vector3 b(-2, 0.5f, 1);
    // A rotation keeps length, so a can land on b only if both are equally long.
    a = a * (1 / Vector3Length(a));
    b = b * (1 / Vector3Length(b));
    Vector3 axis;
    float angle = 0;
    RotationBetweenVectors(a, b, axis, angle);
    Matrix44 rotation;
    rotation.RotationAxis(angle, axis);
    Vector3 turned;
    rotation.RotateVector(a, turned);
    EXPECT_TRUE(VectorNear(turned, b, 2e-3f));
}
