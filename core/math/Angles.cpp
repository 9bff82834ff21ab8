#include "core/math/Angles.h"

#include "core/math/MathCommon.h"
#include "core/math/Vector3.h"

#include <cmath>

namespace {

// Vectors this close per component count as the same direction.
constexpr float kSameDirectionTolerance = 0.0055f;

// An axis square to unit vector v: the up axis with its part along v taken away, or for a
// vertical v the x axis likewise. A horizontal v keeps the up axis itself.
Vector3 PerpendicularAxis(const Vector3& v) {
    Vector3 axis = Vector3(0.0f, 1.0f, 0.0f) - v * v.y;
    if (axis.LengthSquared() < 1e-6f) {
        axis = Vector3(1.0f, 0.0f, 0.0f) - v * v.x;
    }
    axis.Normalize();
    return axis;
}

} // namespace

float WrapAngle(float angle) {
    if (std::fabs(angle) < 13.0f * kTwoPi) {
        while (angle > kPi) {
            angle -= kTwoPi;
        }
        while (angle < -kPi) {
            angle += kTwoPi;
        }
        return angle;
    }
    angle = std::fmod(angle, kTwoPi);
    if (angle > kPi) {
        angle -= kTwoPi;
    } else if (angle < -kPi) {
        angle += kTwoPi;
    }
    return angle;
}

float HeadingAngle(const Vector3& direction) {
    return WrapAngle(std::atan2(direction.z, -direction.x) - kHalfPi);
}

float AngleFromSine(float value) {
    return std::asin(value);
}

void RotationBetweenVectors(const Vector3& a, const Vector3& b, Vector3& axis, float& angle) {
    const Vector3 up(0.0f, 1.0f, 0.0f);
    if (PointsWithinTolerance(a, -b, kSameDirectionTolerance)) {
        // Half a turn about any axis square to a carries a onto -a; the up axis alone would
        // leave a vertical a where it is.
        angle = kPi;
        axis = PerpendicularAxis(a);
        return;
    }
    if (PointsWithinTolerance(a, b, kSameDirectionTolerance)) {
        angle = 0.0f;
        axis = up;
        return;
    }
    const Vector3 cross = Vector3::Cross(a, b);
    if (cross.IsZero()) {
        angle = 0.0f;
        axis = up;
        return;
    }
    angle = Vector3::AngleBetween(a, b);
    axis = cross;
    axis.Normalize();
}
