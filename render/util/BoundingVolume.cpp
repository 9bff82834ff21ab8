/*
 * Tests boxes and spheres against points, rays and one another, and transforms, merges and draws
 * them. An axis-aligned box answers Intersects by handing itself to the other volume's
 * IntersectsAABox, while spheres and oriented boxes look at the other's kind, cast, and use a
 * point test for what remains. Sphere-against-box tests come down to the box's distance from the
 * sphere's centre. Merge joins axis-aligned boxes with boxes and spheres with spheres, and takes
 * zero-sized ones as empty, so Reset followed by Merge calls gathers a bound. RayHitOutputs passes
 * ray results through optional pointers.
 */
#include "render/util/BoundingVolume.h"

#include "core/math/Ray.h"
#include "render/system/DebugDraw.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

namespace {

// Sphere::Merge takes centres closer than this as coincident, which keeps it from dividing by a
// distance near zero.
constexpr float kCentreTolerance = 0.0055f;

float Component(const Vector3& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

} // namespace

// --- AABox

const uint32_t AABox::kEdges[24] = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5, 5, 7,
                                    7, 6, 6, 4, 1, 5, 3, 7, 2, 6, 0, 4};

AABox::AABox(const Vector3& centre, float sizeX, float sizeY, float sizeZ) : AABox() {
    m_centre = centre;
    m_half = Vector3(sizeX * 0.5f, sizeY * 0.5f, sizeZ * 0.5f);
}

AABox::AABox(const Vector3* points, uint32_t count) : AABox() {
    if (points == nullptr || count == 0) {
        return;
    }
    // Seeded from the first point rather than from zero, which would pull the origin into every
    // box.
    Vector3 lo = points[0];
    Vector3 hi = points[0];
    for (uint32_t i = 1; i < count; ++i) {
        lo = Vector3(std::min(lo.x, points[i].x), std::min(lo.y, points[i].y),
                     std::min(lo.z, points[i].z));
        hi = Vector3(std::max(hi.x, points[i].x), std::max(hi.y, points[i].y),
                     std::max(hi.z, points[i].z));
    }
    *this = FromMinMax(lo, hi);
}

// Needs minimum <= maximum on each axis; a negative half-extent would make Contains fail for every
// point. Bounds 2 and 10 give centre 6 and half-extent 4.
AABox AABox::FromMinMax(const Vector3& minimum, const Vector3& maximum) {
    AABox box;
    box.m_centre = (minimum + maximum) * 0.5f;
    box.m_half = (maximum - minimum) * 0.5f;
    return box;
}

Vector3 AABox::Min() const {
    return GetCentre() - m_half;
}

Vector3 AABox::Max() const {
    return GetCentre() + m_half;
}

bool AABox::Contains(const Vector3& point) const {
    const Vector3 d = point - m_centre;
    return std::fabs(d.x) <= m_half.x && std::fabs(d.y) <= m_half.y && std::fabs(d.z) <= m_half.z;
}

bool AABox::HasZeroExtents() const {
    return m_half.x == 0.0f && m_half.y == 0.0f && m_half.z == 0.0f;
}

void AABox::Corners(Vector3 (&out)[8]) const {
    const Vector3 lo = Min();
    const Vector3 hi = Max();
    for (uint32_t i = 0; i < 8; ++i) {
        out[i] = Vector3((i & 1) != 0 ? hi.x : lo.x, (i & 2) != 0 ? hi.y : lo.y,
                         (i & 4) != 0 ? hi.z : lo.z);
    }
}

// The 24 entries are 12 pairs of corner indices, numbered as Corners does: four edges around the
// lower z face, four around the upper one, then four joining the two along z.
void AABox::EdgeTable(uint32_t (&out)[24]) {
    std::copy(std::begin(kEdges), std::end(kEdges), out);
}

// One-way test: a box that surrounds the other has no corner inside it and gets false, though the
// two overlap.
bool AABox::AnyCornerInside(const AABox& other) const {
    Vector3 corners[8];
    Corners(corners);
    return std::any_of(std::begin(corners), std::end(corners),
                       [&other](const Vector3& c) { return other.Contains(c); });
}

bool AABox::Overlaps(const AABox& other) const {
    // Per axis, not by corners: boxes crossing like a plus sign share a volume without either
    // holding a corner of the other.
    const Vector3 d = other.m_centre - m_centre;
    const Vector3 reach = m_half + other.m_half;
    return std::fabs(d.x) <= reach.x && std::fabs(d.y) <= reach.y && std::fabs(d.z) <= reach.z;
}

// Sums the squared overshoot per axis. With centre 0 and half-extents 1, the point (4, 5, 0)
// overshoots by 3, 4 and nothing, giving 25, so Distance returns 5.
float AABox::SquaredDistance(const Vector3& point) const {
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float excess =
            std::fabs(Component(point, axis) - Component(m_centre, axis)) - Component(m_half, axis);
        // A negative excess means the point lies within the box on this axis; squaring it would
        // add distance that isn't there.
        if (excess > 0.0f) {
            sum += excess * excess;
        }
    }
    return sum;
}

float AABox::Distance(const Vector3& point) const {
    return std::sqrt(SquaredDistance(point));
}

// Each face lists its corners in order around the rim, using the numbering of Corners. The
// distance is written only on a hit, so the caller's value survives a miss.
bool AABox::RayHit(const Ray& ray, float& distance) const {
    static const uint32_t kFaces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                          {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    Vector3 corners[8];
    Corners(corners);
    bool hit = false;
    float best = FLT_MAX;
    for (const auto& face : kFaces) {
        float along = 0.0f;
        if (ray.IntersectQuad(corners[face[0]], corners[face[1]], corners[face[2]],
                              corners[face[3]], &along) &&
            along < best) {
            best = along;
            hit = true;
        }
    }
    if (hit) {
        distance = best;
    }
    return hit;
}

// Boxes the eight moved corners again, so the result stays axis-aligned but can grow with
// rotation: half-extents of 1 turned 45 degrees about z become about 1.41 on x and y, and turning
// that result back gives 2, not 1. Transform from the original box rather than repeatedly from the
// last result.
void AABox::Transform(const Matrix44& matrix, AABox& out) const {
    Vector3 corners[8];
    Corners(corners);
    for (Vector3& corner : corners) {
        matrix.TransformPoint(corner, corner);
    }
    out = AABox(corners, 8);
}

void AABox::Transform(const Matrix44& matrix) {
    AABox out;
    Transform(matrix, out);
    *this = out;
}

bool AABox::IntersectsSphere(const Sphere& sphere) const {
    return sphere.IntersectsAABox(*this);
}

bool AABox::Intersects(const BoundingVolume& other) const {
    return other.IntersectsAABox(*this);
}

void AABox::DebugDraw(::DebugDraw& drawer, const RALColor& colour) const {
    drawer.DrawBox(GetCentre(), 2.0f * m_half.x, 2.0f * m_half.y, 2.0f * m_half.z, colour, true);
}

void AABox::Merge(const BoundingVolume& other) {
    if (other.GetKind() != kAABox) {
        return;
    }
    const auto& box = static_cast<const AABox&>(other);
    // Only a box with all three half-extents zero counts as empty, wherever its centre is; a flat
    // box still merges.
    if (box.HasZeroExtents()) {
        return;
    }
    if (HasZeroExtents()) {
        *this = box;
        return;
    }
    const Vector3 a = Min();
    const Vector3 b = Max();
    const Vector3 c = box.Min();
    const Vector3 d = box.Max();
    *this = FromMinMax(Vector3(std::min(a.x, c.x), std::min(a.y, c.y), std::min(a.z, c.z)),
                       Vector3(std::max(b.x, d.x), std::max(b.y, d.y), std::max(b.z, d.z)));
}

void AABox::Reset() {
    m_centre = Vector3();
    m_half = Vector3();
}

// --- Sphere

Sphere::Sphere(const Vector3& centre, float radius) : Sphere() {
    m_centre = centre;
    m_radius = radius;
}

bool Sphere::IntersectsSphere(const Sphere& other) const {
    return Vector3Distance(m_centre, other.m_centre) <= m_radius + other.m_radius;
}

bool Sphere::IntersectsAABox(const AABox& box) const {
    return box.Distance(m_centre) <= m_radius;
}

bool Sphere::Intersects(const BoundingVolume& other) const {
    if (other.GetKind() == kSphere) {
        return IntersectsSphere(static_cast<const Sphere&>(other));
    }
    if (other.GetKind() == kAABox) {
        return IntersectsAABox(static_cast<const AABox&>(other));
    }
    // No exact test for this kind, so its distance to the centre is compared with the radius.
    return other.DistanceToPoint(m_centre) <= m_radius;
}

float Sphere::DistanceToPoint(const Vector3& point) const {
    return Vector3Distance(point, m_centre) - m_radius;
}

void Sphere::DebugDraw(::DebugDraw& drawer, const RALColor& colour) const {
    drawer.DrawSphere(m_centre, m_radius, colour, 15, true);
}

void Sphere::Transform(const Matrix44& matrix) {
    matrix.TransformPoint(m_centre, m_centre);
    float longest = 0.0f;
    // Rows 0 to 2 are the transformed axes, and the longest sets the scale, so the sphere still
    // covers its contents under uneven scaling: scales 1, 3 and 2 turn radius 2 into 6.
    for (int row = 0; row < 3; ++row) {
        const Vector3 axis(matrix.At(row, 0), matrix.At(row, 1), matrix.At(row, 2));
        longest = std::max(longest, Vector3Length(axis));
    }
    m_radius *= longest;
}

void Sphere::Merge(const BoundingVolume& other) {
    if (other.GetKind() != kSphere) {
        return;
    }
    const auto& sphere = static_cast<const Sphere&>(other);
    // Written as a negation so that a NaN radius is also treated as empty.
    if (!(sphere.m_radius > 0.0f)) {
        return;
    }
    if (!(m_radius > 0.0f)) {
        *this = sphere;
        return;
    }
    const float d = Vector3Distance(m_centre, sphere.m_centre);
    if (d < kCentreTolerance) {
        m_radius = std::max(m_radius, sphere.m_radius);
        return;
    }
    // Containment either way must be settled first; the formula below would otherwise give a
    // radius smaller than the larger sphere's.
    if (d + sphere.m_radius <= m_radius) {
        return;
    }
    if (d + m_radius <= sphere.m_radius) {
        *this = sphere;
        return;
    }
    // The new diameter spans both far sides. Radius 1 at x = 0 and radius 2 at x = 5 give (1 + 5 +
    // 2) / 2 = 4, and the centre moves by 4 - 1 to x = 3, covering -1 to 7.
    const float radius = (m_radius + d + sphere.m_radius) * 0.5f;
    const Vector3 towards = (sphere.m_centre - m_centre) * (1.0f / d);
    m_centre = m_centre + towards * (radius - m_radius);
    m_radius = radius;
}

void Sphere::Reset() {
    m_centre = Vector3();
    m_radius = 0.0f;
}

// --- OrientedBox

OrientedBox::OrientedBox(const Matrix44& world, const Vector3& halfExtents)
    : BoundingVolume(kOrientedBox), m_world(world), m_inverse(world), m_half(halfExtents) {
    // Inverted once here for the distance tests, so the world matrix must be invertible. Its row 3
    // holds the translation, which becomes the centre.
    m_inverse.Invert();
    m_centre = Vector3(world.At(3, 0), world.At(3, 1), world.At(3, 2));
}

float OrientedBox::DistanceToPoint(const Vector3& point) const {
    Vector3 local;
    m_inverse.TransformPoint(local, point);
    // Clamped at zero per axis, since negative parts would give inside points a positive length.
    // Half-extents (1, 2, 3) and local point (4, 6, 1) leave (3, 4, 0), a distance of 5.
    const Vector3 excess(std::max(0.0f, std::fabs(local.x) - m_half.x),
                         std::max(0.0f, std::fabs(local.y) - m_half.y),
                         std::max(0.0f, std::fabs(local.z) - m_half.z));
    return Vector3Length(excess);
}

bool OrientedBox::IntersectsSphere(const Sphere& sphere) const {
    return DistanceToPoint(sphere.GetCentre()) <= sphere.GetRadius();
}

bool OrientedBox::IntersectsAABox(const AABox& box) const {
    // Only centres can be compared without a full separating-axis test.
    return box.Contains(m_centre) || DistanceToPoint(box.GetCentre()) <= 0.0f;
}

bool OrientedBox::Intersects(const BoundingVolume& other) const {
    if (other.GetKind() == kSphere) {
        return IntersectsSphere(static_cast<const Sphere&>(other));
    }
    if (other.GetKind() == kAABox) {
        return IntersectsAABox(static_cast<const AABox&>(other));
    }
    // The distance is never below zero, so this holds only when the other's centre is in or on the
    // box.
    return DistanceToPoint(other.GetCentre()) <= 0.0f;
}

// --- RayHitOutputs

RayHitOutputs::RayHitOutputs() : bestDistance(&ownDistance), ownDistance(FLT_MAX) {}

bool RayHitOutputs::WantsDetails() const {
    return point != nullptr || normal != nullptr || uv0 != nullptr || uv1 != nullptr;
}

// Copies values through the pointers and leaves the pointers alone. The distance is overwritten
// without comparison, so callers decide beforehand which hit is nearer. A detail is copied only if
// both sides have a place for it; otherwise the old value stays.
void RayHitOutputs::CopyFrom(const RayHitOutputs& other) {
    *bestDistance = *other.bestDistance;
    if (point != nullptr && other.point != nullptr) {
        *point = *other.point;
    }
    if (normal != nullptr && other.normal != nullptr) {
        *normal = *other.normal;
    }
    if (uv0 != nullptr && other.uv0 != nullptr) {
        uv0[0] = other.uv0[0];
        uv0[1] = other.uv0[1];
    }
    if (uv1 != nullptr && other.uv1 != nullptr) {
        uv1[0] = other.uv1[0];
        uv1[1] = other.uv1[1];
    }
}
