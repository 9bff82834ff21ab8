/*
 * Gives the math tests tolerance comparisons for matrices and vectors, and plain rotations to
 * compare against. The comparisons return an AssertionResult, so a failed EXPECT_TRUE prints the
 * numbers involved. A difference equal to the tolerance passes, so a tolerance of 0 asks for equal
 * values.
 */
#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>

inline ::testing::AssertionResult MatrixNear(const Matrix44& actual, const Matrix44& expected,
                                             float tolerance) {
    for (int i = 0; i < 16; ++i) {
        // Written as a negated <= so that a NaN element fails; a plain > would be false for NaN
        // and let it through.
        if (!(std::fabs(actual.m[i] - expected.m[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "element (" << i / 4 << ", " << i % 4 << ") is "
                                                 << actual.m[i] << ", expected " << expected.m[i];
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult VectorNear(const Vector3& actual, const Vector3& expected,
                                             float tolerance) {
    if (std::fabs(actual.x - expected.x) <= tolerance &&
        std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << "), expected ("
           << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// The single-axis rotations of the row-vector convention, written out by hand so that the
// builders are checked against something they do not share code with.
inline Matrix44 RotX(float a) {
    const float s = std::sin(a);
    const float c = std::cos(a);
    // A row vector (0, 1, 0) picks out the second row, (0, c, s), so a quarter turn takes +Y to
    // +Z.
    return Matrix44({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}
inline Matrix44 RotY(float a) {
    const float s = std::sin(a);
    const float c = std::cos(a);
    // The minus sign sits in the first row here, so a quarter turn takes +Z to +X.
    return Matrix44({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}
inline Matrix44 RotZ(float a) {
    const float s = std::sin(a);
    const float c = std::cos(a);
    return Matrix44({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}
