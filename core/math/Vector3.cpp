/*
 * Holds the vector operations that need square roots, acos or a matrix. Normalize takes the fast
 * reciprocal root, while lengths and distances use std::sqrt.
 */
#include "core/math/Vector3.h"

#include "core/math/FastMath.h"
#include "core/math/Matrix44.h"

#include <algorithm>
#include <cmath>

void Vector3::Normalize() {
    *this *= FastReciprocalSqrt(LengthSquared());
}

void Vector3::NormalizeSafe() {
    if (!IsZero()) {
        Normalize();
    }
}

float Vector3::AngleBetween(const Vector3& a, const Vector3& b) {
    // Rounding lifts the dot of two unit vectors just past 1, where acos has no answer.
    return std::acos(std::clamp(Dot(a, b), -1.0f, 1.0f));
}

void Vector3::TransformCoord(const Matrix44& matrix) {
    const float* m = matrix.m;
    // Copied first because x and y are overwritten while later lines still need the old values.
    // The matrix must give a non-zero w; with a fourth column of (0, 0, 0, 1) it is 1.
    const float px = x;
    const float py = y;
    const float pz = z;
    const float w = px * m[3] + py * m[7] + pz * m[11] + m[15];
    x = (px * m[0] + py * m[4] + pz * m[8] + m[12]) / w;
    y = (px * m[1] + py * m[5] + pz * m[9] + m[13]) / w;
    z = (px * m[2] + py * m[6] + pz * m[10] + m[14]) / w;
}

float Vector3Length(const Vector3& v) {
    return std::sqrt(v.LengthSquared());
}

float Vector3DistanceSquared(const Vector3& a, const Vector3& b) {
    return (a - b).LengthSquared();
}

float Vector3Distance(const Vector3& a, const Vector3& b) {
    return std::sqrt(Vector3DistanceSquared(a, b));
}

bool PointsWithinTolerance(const Vector3& a, const Vector3& b, float epsilon) {
    // Tests a box, not a sphere: with epsilon 1, an offset of (1, 1, 1) passes although its length
    // is about 1.73.
    return std::fabs(a.x - b.x) <= epsilon && std::fabs(a.y - b.y) <= epsilon &&
           std::fabs(a.z - b.z) <= epsilon;
}
