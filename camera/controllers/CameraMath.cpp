/*
 * Blends offsets and look directions by heading rather than along a straight line, so the result
 * swings round instead of cutting through the middle. For offsets, Set splits both ends into
 * length, heading and pitch, and Evaluate then rebuilds a vector from their mix at t.
 */
#include "camera/controllers/CameraMath.h"

#include "core/math/Angles.h"
#include "core/math/Matrix44.h"

#include <cmath>
#include <numbers>

namespace {

// A zero vector has no direction to normalize, so it counts as level.
float PitchOf(const Vector3& v, float length) {
    if (length <= 0.0f) {
        return 0.0f;
    }
    Vector3 unit = v;
    unit.Normalize();
    return AngleFromSine(unit.y);
}

} // namespace

void SphericalOffsetBlend::Set(const Vector3& from, const Vector3& to) {
    m_startLength = Vector3Length(from);
    m_endLength = Vector3Length(to);
    m_startHeading = HeadingAngle(from);
    m_endHeading = HeadingAngle(to);
    constexpr float kPi = std::numbers::pi_v<float>;
    // Takes the short way round: headings 3.0 and -3.0 differ by 6.0, so the end becomes about
    // 3.28 and the blend turns only 0.28.
    if (m_startHeading - m_endHeading > kPi) {
        m_endHeading += 2.0f * kPi;
    } else if (m_endHeading - m_startHeading > kPi) {
        m_startHeading += 2.0f * kPi;
    }
    m_startPitch = PitchOf(from, m_startLength);
    m_endPitch = PitchOf(to, m_endLength);
}

Vector3 SphericalOffsetBlend::Evaluate(float t) const {
    const float length = m_startLength * (1.0f - t) + m_endLength * t;
    const float heading = m_startHeading * (1.0f - t) + m_endHeading * t;
    const float pitch = m_startPitch * (1.0f - t) + m_endPitch * t;
    return {std::sin(heading) * length * std::cos(pitch), length * std::sin(pitch),
            std::cos(heading) * length * std::cos(pitch)};
}

void SphericalOffsetBlend::Clear() {
    *this = SphericalOffsetBlend();
}

Vector3 InterpolateDirection(Vector3& out, const Vector3& a, const Vector3& b, float t) {
    auto flat = [](const Vector3& v) {
        const float length = std::sqrt(v.x * v.x + v.z * v.z);
        return length > 0.0f ? Vector3(v.x / length, 0.0f, v.z / length) : Vector3();
    };
    const Vector3 flatA = flat(a);
    const Vector3 flatB = flat(b);
    // When just one input is vertical its flat part is zero, so the other's heading is used as
    // soon as t gives it weight.
    Vector3 mixed = flat(flatA * (1.0f - t) + flatB * t);
    if (Vector3::Dot(flatA, flatB) < -0.99999f) {
        // Opposite headings cancel: the blend would snap round halfway through a view of no
        // direction. Turn through the side instead.
        const float heading = HeadingAngle(flatA) + t * std::numbers::pi_v<float>;
        mixed = {std::sin(heading), 0.0f, std::cos(heading)};
    } else if (mixed.IsZero()) {
        // Both straight up or down: no heading to keep; pass level through +z.
        mixed = {0.0f, 0.0f, 1.0f};
    }
    const float y = a.y * (1.0f - t) + b.y * t;
    // Keeps unit length: a y of 0.6 leaves 0.8. Rounding can push y past 1, and fmax then keeps
    // sqrt from a negative.
    const float horizontal = std::sqrt(std::fmax(0.0f, 1.0f - y * y));
    // out may be a or b itself, as both have been read by now.
    out = {mixed.x * horizontal, y, mixed.z * horizontal};
    out.NormalizeSafe();
    return out;
}

Vector3 RotateAbout(const Vector3& v, const Vector3& axis, float angle) {
    Matrix44 rotation;
    rotation.RotationAxis(angle, axis);
    Vector3 out;
    rotation.RotateVector(v, out);
    return out;
}
