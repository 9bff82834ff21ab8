/*
 * Checks functions on three-component vectors against values worked out by hand. TransformCoord
 * treats the vector as a row with w = 1, multiplies it by the matrix, whose fourth row is the
 * translation, and divides by the resulting w, changing the vector in place.
 */
#include "MathTestHelpers.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Vector3, LengthsAndDistancesAreExact) {
    EXPECT_FLOAT_EQ(Vector3Length({3, 4, 12}), 13.0f);
    EXPECT_FLOAT_EQ(Vector3DistanceSquared({1, 2, 3}, {4, 6, 3}), 25.0f);
    EXPECT_FLOAT_EQ(Vector3Distance({1, 2, 3}, {4, 6, 3}), 5.0f);
    // The terms are -4 + 10 + 1.5 = 7.5.
    EXPECT_FLOAT_EQ(Vector3::Dot({1, 2, 3}, {-4, 5, 0.5f}), 7.5f);
    EXPECT_EQ(Vector3::Cross({1, 0, 0}, {0, 1, 0}), Vector3(0, 0, 1));
}

TEST(Vector3, PointsWithinToleranceTestsEachAxisInclusively) {
    struct Case {
        Vector3 a;
        Vector3 b;
        float epsilon;
        bool within;
    };
    // 0.5 is exact in a float, so the first case meets the bound precisely, and 0.5001 lies just
    // outside.
    const Case cases[] = {
        {{0, 0, 0}, {0.5f, -0.5f, 0.5f}, 0.5f, true}, // the bound itself is inside
        {{0, 0, 0}, {0, 0, 0.5001f}, 0.5f, false},
        {{0, 0, 0}, {0.4f, 0.4f, -0.6f}, 0.5f, false}, // one axis is enough to fail
        {{1, 1, 1}, {1, 1, 1}, 0.0f, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointsWithinTolerance(c.a, c.b, c.epsilon), c.within) << c.b.z;
    }
}

TEST(Vector3, AngleBetweenClampsRoundedUnitVectors) {
    EXPECT_NEAR(Vector3::AngleBetween({1, 0, 0}, {0, 1, 0}), 1.5707964f, 1e-6);
    EXPECT_NEAR(Vector3::AngleBetween({1, 0, 0}, {-1, 0, 0}), 3.1415927f, 1e-6);
    // A dot of 1.0000001 would have no arc cosine without the clamp.
    const Vector3 overlong(1.0000001f, 0, 0);
    EXPECT_EQ(Vector3::AngleBetween(overlong, overlong), 0.0f);
    EXPECT_NEAR(Vector3::AngleBetween(overlong, -overlong), 3.1415927f, 1e-6);
}

TEST(Vector3, TransformCoordDividesByW) {
    // A perspective-like matrix: w = z, translation (1, 2, 3).
    Matrix44 m;
    // The fourth column builds w: with these two entries it is z * 1 + 0, which is 4 for the point
    // below.
    m.At(2, 3) = 1.0f;
    m.At(3, 3) = 0.0f;
    m.At(3, 0) = 1.0f;
    m.At(3, 1) = 2.0f;
    m.At(3, 2) = 3.0f;
    Vector3 p(2, 4, 4);
    p.TransformCoord(m);
    EXPECT_TRUE(VectorNear(p, {(2 + 1) / 4.0f, (4 + 2) / 4.0f, (4 + 3) / 4.0f}, 1e-6f));

    // With w = 1 it is the plain point transform.
    Matrix44 affine;
    affine.RotationYawPitchRoll(0.3f, -0.2f, 1.1f);
    affine.At(3, 0) = 5.0f;
    Vector3 q(1, -2, 3);
    Vector3 expected;
    // This has to come before TransformCoord, which overwrites q.
    affine.TransformPoint(expected, q);
    q.TransformCoord(affine);
    EXPECT_TRUE(VectorNear(q, expected, 1e-6f));

    // Homogeneous scale: w = 2 halves the point.
    Matrix44 half;
    half.At(3, 3) = 2.0f;
    Vector3 r(4, 6, 8);
    r.TransformCoord(half);
    EXPECT_EQ(r, Vector3(2, 3, 4));
}
