#pragma once

#include "core/math/Vector3.h"

struct Ray;

// The points p with normal . p + d = 0. A new plane has the normal (1, 0, 0) and d 0.
struct Plane {
    Vector3 normal{1.0f, 0.0f, 0.0f};
    float d = 0.0f;

    // Signed distance normal . point + d (a true distance when the normal is unit length).
    float Distance(const Vector3& point) const;

    // Normal and d divided (fast reciprocal) by the normal's exact length, or by
    // minimumLength when that is larger, so that a tiny normal is not blown up.
    void Set(float nx, float ny, float nz, float planeD, float minimumLength);
    // The normal normalised (fast); d = -(point . the given normal), so the given normal
    // should already be unit length.
    void FromPointNormal(const Vector3& point, const Vector3& givenNormal);
    // Copies the other plane with its normal normalised (fast) and d as it is.
    void AssignNormalized(const Plane& other);

    // Where the ray's segment meets the plane: 0 when the origin lies on it (within 0.0055),
    // the ray's length when the end does, else the distance along the unit direction when
    // the two ends are on opposite sides. False when the segment stays on one side.
    bool IntersectRay(const Ray& ray, float& distance) const;
    // The point common to three planes; false when their normals are (nearly) dependent.
    // point may be null.
    static bool IntersectThree(Vector3* point, const Plane& p1, const Plane& p2, const Plane& p3);
};
