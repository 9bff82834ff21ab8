/*
 * Tests spheres and boxes against the six frustum planes and gathers the points that bound the
 * visible part of a box. The tests rest on signed plane distances, where negative means outside
 * and zero still counts as inside. The point gathering starts from the eight frustum corners, and
 * the rest of the code relies on their order: corner i + 4 lies on the far plane along the same
 * side edge as near corner i. CollectShadowPoints empties the set and picks one of two ways to
 * fill it, while ClipBox and SlabPoints called directly add to what is there.
 */
#include "render/util/FrustumQueries.h"

#include "core/math/Plane.h"
#include "core/math/Ray.h"
#include "render/util/BoundingVolume.h"
#include "render/util/Frustum.h"
#include "render/util/PointSet.h"

#include <algorithm>

namespace {

// The faces of the frustum as quads of corners, each in cyclic order.
constexpr uint32_t kFaces[6][4] = {{2, 3, 7, 6}, {0, 1, 5, 4}, {1, 2, 6, 5},
                                   {0, 3, 7, 4}, {0, 1, 2, 3}, {4, 5, 6, 7}};

// False for two equal points, which give no direction to normalise; the ray is then left as it
// was.
bool SegmentRay(const Vector3& from, const Vector3& to, Ray& ray) {
    const Vector3 direction = to - from;
    if (direction.LengthSquared() == 0.0f) {
        return false;
    }
    ray.Set(from, direction);
    return true;
}

Vector3 Along(const Ray& ray, float distance) {
    return ray.origin + ray.unitDirection * distance;
}

// Each cast yields at most one hit, so the second, from the other end, is what can supply a second
// point. A miss on the first cast ends the work.
void AddSegmentBoxCrossings(const AABox& box, const Vector3& a, const Vector3& b,
                            PointSet& points) {
    Ray ray;
    float distance = 0.0f;
    if (!SegmentRay(b, a, ray) || !box.RayHit(ray, distance)) {
        return;
    }
    points.AddPoint(Along(ray, distance));
    if (SegmentRay(a, b, ray) && box.RayHit(ray, distance)) {
        points.AddPoint(Along(ray, distance));
    }
}

bool InsideAll(const Frustum& frustum, const Vector3& point) {
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        if (frustum.GetPlane(i).Distance(point) < 0.0f) {
            return false;
        }
    }
    return true;
}

// Adds the point where the segment meets height y, both ends included, and returns false without
// adding when y lies outside its span.
bool AddCrossingAtHeight(const Vector3& a, const Vector3& b, float y, PointSet& points) {
    const Vector3& high = a.y >= b.y ? a : b;
    const Vector3& low = a.y >= b.y ? b : a;
    if (y > high.y || y < low.y) {
        return false;
    }
    // A level segment would divide by zero below, so its midpoint stands for the whole of it.
    if (high.y == low.y) {
        points.AddPoint((high + low) * 0.5f);
    } else {
        // For high.y 10, low.y 2 and y 4, t is 6 / 8 = 0.75, and 10 - 8 * 0.75 gives 4 again.
        const float t = (high.y - y) / (high.y - low.y);
        points.AddPoint(high + (low - high) * t);
    }
    return true;
}

Vector3 Average(const Vector3* corners) {
    return (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
}

} // namespace

namespace FrustumQueries {

bool Corners(const Frustum& frustum, Vector3 (&out)[8]) {
    static const int kTriples[4][2] = {{Frustum::kRight, Frustum::kBottom},
                                       {Frustum::kRight, Frustum::kTop},
                                       {Frustum::kLeft, Frustum::kTop},
                                       {Frustum::kLeft, Frustum::kBottom}};
    bool all = true;
    for (int i = 0; i < 8; ++i) {
        const int depth = i < 4 ? Frustum::kNear : Frustum::kFar;
        const auto& pair = kTriples[i % 4];
        // The intersection stands before "&& all" so that short-circuiting can't skip it: after
        // one failure the remaining corners are still computed.
        all = Plane::IntersectThree(&out[i], frustum.GetPlane(pair[0]), frustum.GetPlane(pair[1]),
                                    frustum.GetPlane(depth)) &&
              all;
    }
    return all;
}

// Needs unit normals, since the radius is added to a plane distance. A false result does not prove
// the sphere is visible: near a frustum corner it can lie outside without being wholly behind one
// plane.
bool SphereOutside(const Frustum& frustum, const Vector3& centre, float radius) {
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        if (frustum.GetPlane(i).Distance(centre) + radius < 0.0f) {
            return true;
        }
    }
    return false;
}

// Not the opposite of SphereOutside: with radius 2 and distance 1 to a plane, 1 + 2 is not
// negative but 1 - 2 is, so both return false for a sphere that crosses it.
bool SphereInside(const Frustum& frustum, const Vector3& centre, float radius) {
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        if (frustum.GetPlane(i).Distance(centre) - radius < 0.0f) {
            return false;
        }
    }
    return true;
}

// Takes just the centre from the volume; the radius is the caller's.
bool VolumeOutside(const Frustum& frustum, const BoundingVolume& volume, float radius) {
    return SphereOutside(frustum, volume.GetCentre(), radius);
}

bool VolumeInside(const Frustum& frustum, const BoundingVolume& volume, float radius) {
    return SphereInside(frustum, volume.GetCentre(), radius);
}

// All eight corners must be behind the same plane. Corners behind different planes prove nothing,
// as the box may still span the view.
bool BoxOutside(const Frustum& frustum, const AABox& box) {
    Vector3 corners[8];
    box.Corners(corners);
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        const Plane& plane = frustum.GetPlane(i);
        if (std::all_of(std::begin(corners), std::end(corners),
                        [&plane](const Vector3& c) { return plane.Distance(c) < 0.0f; })) {
            return true;
        }
    }
    return false;
}

// Testing corners is enough because the frustum is convex: whatever lies between inside points is
// inside too.
bool BoxInside(const Frustum& frustum, const AABox& box) {
    Vector3 corners[8];
    box.Corners(corners);
    return std::all_of(std::begin(corners), std::end(corners),
                       [&frustum](const Vector3& c) { return InsideAll(frustum, c); });
}

bool CollectShadowPoints(const Frustum& frustum, const AABox& box, PointSet& points) {
    points.Reset();
    // The height tested is the box's own centre, so x and z alone decide whether the box spans the
    // origin column.
    if (box.Contains(Vector3(0.0f, box.GetCentre().y, 0.0f))) {
        ClipBox(frustum, box, points);
    } else {
        SlabPoints(frustum, box, points);
    }
    return points.GetCount() > 0;
}

void ClipBox(const Frustum& frustum, const AABox& box, PointSet& points) {
    Vector3 corners[8];
    if (!Corners(frustum, corners)) {
        return;
    }
    for (const Vector3& corner : corners) {
        if (box.Contains(corner)) {
            points.AddPoint(corner);
        }
    }
    for (uint32_t i = 0; i < 4; ++i) {
        AddSegmentBoxCrossings(box, corners[i], corners[i + 4], points);
    }
    // The modulo closes the ring of near edges: 0-1, 1-2, 2-3, 3-0. The next loop does the same
    // for the far face.
    for (uint32_t i = 0; i < 4; ++i) {
        AddSegmentBoxCrossings(box, corners[i], corners[(i + 1) % 4], points);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        AddSegmentBoxCrossings(box, corners[4 + i], corners[4 + (i + 1) % 4], points);
    }
    Vector3 boxCorners[8];
    box.Corners(boxCorners);
    for (const Vector3& corner : boxCorners) {
        if (InsideAll(frustum, corner)) {
            points.AddPoint(corner);
        }
    }
    // kEdges holds corner indices in pairs, so edge 3 reads entries 6 and 7; the indices must
    // match the order box.Corners writes.
    for (uint32_t e = 0; e < 12; ++e) {
        Ray edge;
        if (!SegmentRay(boxCorners[AABox::kEdges[2 * e]], boxCorners[AABox::kEdges[2 * e + 1]],
                        edge)) {
            continue;
        }
        for (const auto& face : kFaces) {
            float distance = 0.0f;
            if (edge.IntersectQuad(corners[face[0]], corners[face[1]], corners[face[2]],
                                   corners[face[3]], &distance)) {
                points.AddPoint(Along(edge, distance));
            }
        }
    }
}

void SlabPoints(const Frustum& frustum, const AABox& box, PointSet& points) {
    Vector3 c[8];
    if (!Corners(frustum, c)) {
        return;
    }
    const float top = box.Max().y;
    const float bottom = box.Min().y;
    const float sx = 2.0f * box.GetHalfExtents().x;
    const float sz = 2.0f * box.GetHalfExtents().z;

    // The view never reaches deeper than the box is wide.
    const float depthLimit = std::max(sx, sz);
    const float depth = Vector3Distance(Average(c), Average(c + 4));
    if (depth > depthLimit && depth > 0.0f) {
        // Pulls the far corners in along their side edges: for depth 200 and limit 50, t is 0.25
        // and each keeps a quarter of its distance from the near corner.
        const float t = depthLimit / depth;
        for (int i = 0; i < 4; ++i) {
            c[i + 4] = c[i] * (1.0f - t) + c[i + 4] * t;
        }
    }
    // A near plane above the box comes down towards it.
    if (c[0].y > top) {
        // The share of edge 0-4 that lies above the top: near at 30, top at 10 and far at -10 give
        // 20 / 40 = 0.5. If the far end isn't below the top, 0.99 keeps the near face just short
        // of the far one.
        const float f1 = c[4].y >= top ? 0.99f : (c[0].y - top) / (c[0].y - c[4].y);
        const float edge = Vector3Distance(c[0], c[4]);
        // Limits the move to the box's narrower width, again at most 0.99 of the edge.
        const float f2 = edge > 0.0f ? std::min(0.99f, std::min(sx, sz) / edge) : 0.99f;
        const float f = std::min(f1, f2);
        for (int i = 0; i < 4; ++i) {
            c[i] = c[i] + (c[i + 4] - c[i]) * f;
        }
    }
    for (int i = 0; i < 4; ++i) {
        points.AddPoint(c[i]);
    }
    if (bottom > c[4].y) {
        AddCrossingAtHeight(c[4], c[0], bottom, points);
        AddCrossingAtHeight(c[7], c[3], bottom, points);
        const bool right = AddCrossingAtHeight(c[5], c[1], bottom, points);
        const bool left = AddCrossingAtHeight(c[6], c[2], bottom, points);
        // When an upper side edge doesn't reach the bottom height, the far face's upper corners go
        // in, along with the cuts down its two sides.
        if (!right || !left) {
            points.AddPoint(c[5]);
            points.AddPoint(c[6]);
            AddCrossingAtHeight(c[4], c[5], bottom, points);
            AddCrossingAtHeight(c[7], c[6], bottom, points);
        }
    } else {
        for (int i = 4; i < 8; ++i) {
            points.AddPoint(c[i]);
        }
    }
}

} // namespace FrustumQueries
