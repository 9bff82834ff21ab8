#pragma once

#include "core/math/Vector3.h"

class Matrix44;

// A segment from origin to origin + direction: the direction's length is the ray's reach.
// unitDirection is derived; after changing direction, call UpdateUnitDirection. A new ray is
// all zero.
struct Ray {
    Vector3 origin;
    Vector3 direction;
    Vector3 unitDirection;

    // Stores both and derives the unit direction (fast reciprocal square root, so the
    // direction must not be zero).
    void Set(const Vector3& rayOrigin, const Vector3& rayDirection);
    void UpdateUnitDirection();

    // Exact length of the direction.
    float Length() const;

    // The point of the segment closest to the point: the origin, the end, or between. A
    // zero-length ray answers its origin.
    void ClosestPoint(const Vector3& point, Vector3& out) const;
    float DistanceSquaredToPoint(const Vector3& point) const;
    float DistanceToPoint(const Vector3& point) const;

    // Hit of the segment with the triangle (either face). distance (along the unit
    // direction) and barycentric (weights of a, b and c in x, y and z) may be null; both are
    // written only on a hit.
    bool IntersectTriangle(const Vector3& a, const Vector3& b, const Vector3& c, float* distance,
                           Vector3* barycentric) const;
    // The triangle (p1, p2, p4), or failing that (p2, p4, p3). The distance is that of the
    // first triangle hit in this order, not of the nearer one.
    bool IntersectQuad(const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector3& p4,
                       float* distance) const;

    // This ray in the space the matrix maps to this one's: origin and direction times the
    // inverse. A singular matrix cannot be inverted; it is then used as it stands and the
    // answer is false. out may be this ray.
    bool TransformToLocal(const Matrix44& matrix, Ray& out) const;
};
