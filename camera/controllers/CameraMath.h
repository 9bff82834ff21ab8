#pragma once

#include "core/math/Vector3.h"

// An offset blended in length, heading and pitch, so that a camera swinging round a point keeps
// its distance instead of cutting the corner.
class SphericalOffsetBlend {
public:
    // The heading takes the shorter way round.
    void Set(const Vector3& from, const Vector3& to);
    Vector3 Evaluate(float t) const;
    void Clear();

private:
    float m_startLength = 0.0f;
    float m_endLength = 0.0f;
    float m_startHeading = 0.0f;
    float m_endHeading = 0.0f;
    float m_startPitch = 0.0f;
    float m_endPitch = 0.0f;
};

// Blends two unit directions keeping the horizontal heading and the height apart, so that a
// pan does not dip towards the ground halfway. The result is written to out and returned.
Vector3 InterpolateDirection(Vector3& out, const Vector3& a, const Vector3& b, float t);

// The row-vector rotation v x R(axis, angle).
Vector3 RotateAbout(const Vector3& v, const Vector3& axis, float angle);
