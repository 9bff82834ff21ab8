/*
 * Holds spheres and boxes in local space and answers questions about them once a world matrix has
 * placed them: outside or inside a frustum, drawing, and handing their bounds to a visitor. Each
 * query places the volumes afresh and stores nothing, so a changed matrix needs no update. A
 * placed box is widened to an axis-aligned one, and the frustum tests, the drawing and the visitor
 * all work from that same box.
 */
#include "physics/scene/BoundingVolumeSet.h"

#include "core/math/Matrix44.h"
#include "core/math/Plane.h"
#include "render/system/DebugDraw.h"
#include "render/util/Frustum.h"

#include <algorithm>
#include <cmath>

namespace {

// A box placed by a matrix, as the axis-aligned box around its eight placed corners: the
// centre goes through the matrix and each half extent gathers the absolute rotated axes.
struct PlacedBox {
    Vector3 centre;
    Vector3 half;
};

// Each row of the matrix is one of the box's own axes in world space, so a world half extent sums
// that column over the rows. Half extents (3, 1, 1) turned 90 degrees about z become (1, 3, 1); at
// 45 degrees x and y are both about 2.83, larger than the box itself needs.
PlacedBox PlaceBox(const AABox& box, const Matrix44& world) {
    PlacedBox out;
    world.TransformPoint(out.centre, box.GetCentre());
    const Vector3& h = box.GetHalfExtents();
    const float in[3] = {h.x, h.y, h.z};
    float half[3] = {0.0f, 0.0f, 0.0f};
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            // Without the absolute value, axes pointing the negative way would shrink the extent.
            half[column] += std::fabs(world.At(row, column)) * in[row];
        }
    }
    out.half = Vector3(half[0], half[1], half[2]);
    return out;
}

// The largest and the smallest signed distance of the box's corners from the plane.
float FarthestCorner(const Plane& plane, const PlacedBox& box) {
    // Taking the absolute normal picks the farthest corner without visiting all eight. With normal
    // (1, 0, 0), a centre distance of -2 and a half width of 3 this gives 1 and NearestCorner
    // gives -5, so the box straddles the plane.
    return plane.Distance(box.centre) + std::fabs(plane.normal.x) * box.half.x +
           std::fabs(plane.normal.y) * box.half.y + std::fabs(plane.normal.z) * box.half.z;
}

float NearestCorner(const Plane& plane, const PlacedBox& box) {
    return plane.Distance(box.centre) - std::fabs(plane.normal.x) * box.half.x -
           std::fabs(plane.normal.y) * box.half.y - std::fabs(plane.normal.z) * box.half.z;
}

// Negative distances lie outside a plane. A sphere past a frustum corner may be behind no single
// plane, and then it is not reported as outside.
bool SphereOutsideOne(const Frustum& frustum, const Sphere& sphere) {
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        if (frustum.GetPlane(i).Distance(sphere.GetCentre()) + sphere.GetRadius() < 0.0f) {
            return true;
        }
    }
    return false;
}

bool SphereInsideAll(const Frustum& frustum, const Sphere& sphere) {
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        if (frustum.GetPlane(i).Distance(sphere.GetCentre()) - sphere.GetRadius() < 0.0f) {
            return false;
        }
    }
    return true;
}

Sphere PlaceSphere(const Sphere& sphere, const Matrix44& world) {
    Sphere placed = sphere;
    placed.Transform(world);
    return placed;
}

constexpr RALColor kBoundsColour{1.0f, 1.0f, 0.0f, 1.0f};

} // namespace

void BoundingVolumeSet::Draw(DebugDraw& draw, const Matrix44& world) const {
    for (const Sphere& sphere : m_spheres) {
        PlaceSphere(sphere, world).DebugDraw(draw, kBoundsColour);
    }
    for (const AABox& box : m_boxes) {
        const PlacedBox placed = PlaceBox(box, world);
        // DrawBox takes full sizes, so the half extents are doubled.
        draw.DrawBox(placed.centre, 2.0f * placed.half.x, 2.0f * placed.half.y,
                     2.0f * placed.half.z, kBoundsColour, true);
    }
}

bool BoundingVolumeSet::IsOutside(const Frustum& frustum, const Matrix44& world) const {
    // An empty set is not outside, though the loops below would otherwise answer true; IsInside
    // does answer true for it.
    if (m_spheres.empty() && m_boxes.empty()) {
        return false;
    }
    for (const Sphere& sphere : m_spheres) {
        if (!SphereOutsideOne(frustum, PlaceSphere(sphere, world))) {
            return false;
        }
    }
    for (const AABox& box : m_boxes) {
        const PlacedBox placed = PlaceBox(box, world);
        // All corners must lie behind the same plane, but different volumes may be ruled out by
        // different planes.
        bool outside = false;
        for (int i = 0; i < Frustum::kPlaneCount && !outside; ++i) {
            outside = FarthestCorner(frustum.GetPlane(i), placed) < 0.0f;
        }
        if (!outside) {
            return false;
        }
    }
    return true;
}

bool BoundingVolumeSet::IsInside(const Frustum& frustum, const Matrix44& world) const {
    for (const Sphere& sphere : m_spheres) {
        if (!SphereInsideAll(frustum, PlaceSphere(sphere, world))) {
            return false;
        }
    }
    for (const AABox& box : m_boxes) {
        const PlacedBox placed = PlaceBox(box, world);
        for (int i = 0; i < Frustum::kPlaneCount; ++i) {
            if (NearestCorner(frustum.GetPlane(i), placed) < 0.0f) {
                return false;
            }
        }
    }
    return true;
}

std::unique_ptr<BoundingVolumeSet> BoundingVolumeSet::Clone() const {
    auto clone = std::make_unique<BoundingVolumeSet>();
    clone->m_spheres = m_spheres;
    clone->m_boxes = m_boxes;
    return clone;
}

// Although const, this clears the dirty flag that AddSphere and AddBox set.
Vector3 BoundingVolumeSet::GetReferencePoint() const {
    m_dirty = false;
    return m_reference;
}

// Measures in local units and ignores where the volumes sit. A box counts by its longest half
// extent, not its corner: (3, 4, 0) gives 4, though the corner is 5 away. An empty set gives 0.
float BoundingVolumeSet::GetMaxExtent() const {
    float extent = 0.0f;
    for (const Sphere& sphere : m_spheres) {
        extent = std::max(extent, sphere.GetRadius());
    }
    for (const AABox& box : m_boxes) {
        const Vector3& h = box.GetHalfExtents();
        extent = std::max({extent, h.x, h.y, h.z});
    }
    return extent;
}

bool BoundingVolumeSet::VisitTransformed(BoundsVisitor& visitor, const Matrix44& world) const {
    for (const Sphere& sphere : m_spheres) {
        const Sphere placed = PlaceSphere(sphere, world);
        visitor.VisitSphere(placed.GetCentre(), placed.GetRadius());
    }
    for (const AABox& box : m_boxes) {
        const PlacedBox placed = PlaceBox(box, world);
        visitor.Visit(placed.centre - placed.half, placed.centre + placed.half);
    }
    return true;
}

void BoundingVolumeSet::AddSphere(const Sphere& sphere) {
    m_spheres.push_back(sphere);
    m_dirty = true;
}

void BoundingVolumeSet::AddBox(const AABox& box) {
    m_boxes.push_back(box);
    m_dirty = true;
}

// The point has to be in the set's own space, since no matrix is applied. One touching volume is
// enough, and an empty set accepts nothing.
bool BoundingVolumeSet::Accepts(const Vector3& point, float radius) const {
    const Sphere probe(point, radius);
    return std::any_of(m_spheres.begin(), m_spheres.end(),
                       [&probe](const Sphere& sphere) { return probe.IntersectsSphere(sphere); }) ||
           std::any_of(m_boxes.begin(), m_boxes.end(),
                       [&probe](const AABox& box) { return probe.IntersectsAABox(box); });
}
