#include "core/math/Ray.h"

#include "core/math/FastMath.h"
#include "core/math/Matrix44.h"

#include <cmath>

namespace {

// Below this cosine between the triangle's normal and the ray they count as parallel.
constexpr float kParallelCosine = 0.0001f;

// Below this share of the normal's size, the triangle seen along (0, 1, -1) is nearly a line
// and the two-coordinate weights lose their precision.
constexpr float kFlatProjection = 0.001f;

} // namespace

void Ray::Set(const Vector3& rayOrigin, const Vector3& rayDirection) {
    origin = rayOrigin;
    direction = rayDirection;
    UpdateUnitDirection();
}

void Ray::UpdateUnitDirection() {
    unitDirection = direction * FastReciprocalSqrt(direction.LengthSquared());
}

float Ray::Length() const {
    return Vector3Length(direction);
}

void Ray::ClosestPoint(const Vector3& point, Vector3& out) const {
    const float s = Vector3::Dot(point - origin, direction) / direction.LengthSquared();
    // A zero-length ray gives 0 / 0; the negated test sends that to the origin.
    if (!(s >= 0.0f)) {
        out = origin;
    } else if (s > 1.0f) {
        out = origin + direction;
    } else {
        out = origin + s * direction;
    }
}

float Ray::DistanceSquaredToPoint(const Vector3& point) const {
    Vector3 closest;
    ClosestPoint(point, closest);
    return Vector3DistanceSquared(point, closest);
}

float Ray::DistanceToPoint(const Vector3& point) const {
    return std::sqrt(DistanceSquaredToPoint(point));
}

bool Ray::IntersectTriangle(const Vector3& a, const Vector3& b, const Vector3& c, float* distance,
                            Vector3* barycentric) const {
    const Vector3 u = b - a;
    const Vector3 v = c - a;
    const Vector3 n = Vector3::Cross(u, v);
    if (n.IsZero()) {
        return false;
    }
    const float g = Vector3::Dot(n, unitDirection);
    // The normal is not unit length, so the test is against its size: a bare 0.0001 would
    // call every ray parallel to a triangle of a centimetre.
    if (std::fabs(g) < kParallelCosine * Vector3Length(n)) {
        return false;
    }
    const float h = -Vector3::Dot(n, origin - a);
    if ((h < 0.0f && g > 0.0f) || (h > 0.0f && g < 0.0f)) {
        return false;
    }
    const float t = h / g;
    if (direction.LengthSquared() < t * t) {
        return false;
    }
    const Vector3 p = origin + t * unitDirection;
    const Vector3 w = p - a;
    const float uv = Vector3::Dot(u, v);
    const float uu = Vector3::Dot(u, u);
    const float vv = Vector3::Dot(v, v);
    const float uw = Vector3::Dot(u, w);
    const float vw = Vector3::Dot(v, w);
    const float D = uv * uv - uu * vv;
    const float s = (uv * vw - vv * uw) / D;
    // Negated tests so that a NaN (a triangle too small for floats) is a miss.
    if (!(s >= 0.0f && s <= 1.0f)) {
        return false;
    }
    const float r = (uv * uw - uu * vw) / D;
    if (!(r >= 0.0f && s + r <= 1.0f)) {
        return false;
    }
    if (distance != nullptr) {
        *distance = t;
    }
    if (barycentric != nullptr) {
        // Weights from the corners and the hit point projected to (x, y + z).
        const float X = b.x - c.x;
        const float W = a.x - c.x;
        const float Y = (a.y - c.y) + (a.z - c.z);
        const float F = (b.y - c.y) + (b.z - c.z);
        const float E = (c.y - p.y) + (c.z - p.z);
        const float G = c.x - p.x;
        const float denominator = F * W - Y * X;
        // That projection flattens triangles whose normal has equal y and z (walls facing x
        // among them); their weights come from the in-plane coordinates instead.
        const float size = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
        if (std::fabs(denominator) > kFlatProjection * size) {
            barycentric->x = (X * E - F * G) / denominator;
            barycentric->y = (W * E - Y * G) / (Y * X - F * W);
        } else {
            barycentric->x = 1.0f - s - r;
            barycentric->y = s;
        }
        barycentric->z = 1.0f - barycentric->x - barycentric->y;
    }
    return true;
}

bool Ray::IntersectQuad(const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector3& p4,
                        float* distance) const {
    return IntersectTriangle(p1, p2, p4, distance, nullptr) ||
           IntersectTriangle(p2, p4, p3, distance, nullptr);
}

bool Ray::TransformToLocal(const Matrix44& matrix, Ray& out) const {
    Matrix44 inverse;
    inverse.Copy(matrix);
    const bool inverted = inverse.Invert();
    Vector3 localOrigin;
    Vector3 localDirection;
    inverse.TransformPoint(localOrigin, origin);
    inverse.RotateVector(direction, localDirection);
    out.origin = localOrigin;
    out.direction = localDirection;
    out.UpdateUnitDirection();
    return inverted;
}
