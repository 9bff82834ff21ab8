/*
 * Sets up planes and intersects them with ray segments or with two other planes. The tests rest on
 * the signed distance from Distance, and the fixed tolerance means a distance only for unit
 * normals, so planes should be normalised before they are queried.
 */
#include "core/math/Plane.h"

#include "core/math/FastMath.h"
#include "core/math/Ray.h"

#include <algorithm>
#include <cmath>

namespace {

// Points this close to a plane lie on it; three normals whose determinant is this small
// have no single common point.
constexpr float kOnPlaneTolerance = 0.0055f;

} // namespace

float Plane::Distance(const Vector3& point) const {
    return Vector3::Dot(normal, point) + d;
}

void Plane::Set(float nx, float ny, float nz, float planeD, float minimumLength) {
    const Vector3 n(nx, ny, nz);
    const float scale = FastReciprocal(std::max(Vector3Length(n), minimumLength));
    normal = n * scale;
    d = planeD * scale;
}

void Plane::FromPointNormal(const Vector3& point, const Vector3& givenNormal) {
    d = -Vector3::Dot(point, givenNormal);
    normal = givenNormal * FastReciprocalSqrt(givenNormal.LengthSquared());
}

void Plane::AssignNormalized(const Plane& other) {
    normal = other.normal;
    normal.Normalize();
    d = other.d;
}

bool Plane::IntersectRay(const Ray& ray, float& distance) const {
    const float h = Distance(ray.origin);
    if (std::fabs(h) <= kOnPlaneTolerance) {
        distance = 0.0f;
        return true;
    }
    const float e = Distance(ray.origin + ray.direction);
    if (std::fabs(e) <= kOnPlaneTolerance) {
        distance = ray.Length();
        return true;
    }
    // Opposite signs mean the segment crosses. For the plane y = 2, an origin at y = 5 and a
    // direction of (0, -4, 0), h is 3 and e is -1, so the distance is |3 / -1| = 3.
    if (h * e < 0.0f) {
        distance = std::fabs(h / Vector3::Dot(normal, ray.unitDirection));
        return true;
    }
    return false;
}

bool Plane::IntersectThree(Vector3* point, const Plane& p1, const Plane& p2, const Plane& p3) {
    const Vector3 n23 = Vector3::Cross(p2.normal, p3.normal);
    const float det = Vector3::Dot(p1.normal, n23);
    if (std::fabs(det) < kOnPlaneTolerance) {
        return false;
    }
    if (point != nullptr) {
        // Cramer's rule in vector form. The planes x = 1, y = 2 and z = 3 have d of -1, -2 and -3
        // and a determinant of 1, which gives (1, 2, 3).
        const Vector3 n31 = Vector3::Cross(p3.normal, p1.normal);
        const Vector3 n12 = Vector3::Cross(p1.normal, p2.normal);
        *point = (-p1.d * n23 - p2.d * n31 - p3.d * n12) * FastReciprocal(det);
    }
    return true;
}
