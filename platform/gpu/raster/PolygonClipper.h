#pragma once

#include "platform/gpu/raster/RasterTypes.h"

// Sutherland-Hodgman clipping of a convex polygon (or a segment) whose vertices are rows of
// floats that all vary linearly: clip-space positions with attributes, or screen positions with
// attributes already divided by w.

namespace amv::gpu {

struct ClipVertex {
    // x, y, z, w (or screen x, y, z, 1/w), then the attributes.
    float v[4 + kMaxAttributes];
};

// A plane as a dot product with (x, y, z, w) plus an offset: inside where the distance >= 0.
// Distances and cut points are worked in double: a far vertex must not swamp the plane's
// offset, or the cut lands pixels away from the plane.
struct ClipPlane {
    double x, y, z, w, offset;
    double Distance(const ClipVertex& p) const {
        return x * p.v[0] + y * p.v[1] + z * p.v[2] + w * p.v[3] + offset;
    }
};

class PolygonClipper {
public:
    // A triangle clipped by eight planes has at most 11 vertices.
    static constexpr int kMaxVertices = 12;
    static constexpr int kMaxPlanes = 8;

    // floatCount: how many leading floats of each vertex vary (4 + attributes).
    void Configure(const ClipPlane* planes, int planeCount, int floatCount);

    // True when every vertex lies inside every plane (no clipping needed).
    bool AllInside(const ClipVertex* const* vertices, int count) const;
    // Inside: every vertex inside every plane (no clipping needed); Outside: every vertex
    // outside one same plane (nothing left). One pass, each distance worked once.
    enum class Side { Inside, Outside, Straddles };
    Side Classify(const ClipVertex* const* vertices, int count) const;

    // Clips the polygon in place; returns the new vertex count (below 3: nothing left).
    int ClipPolygon(ClipVertex* vertices, int count) const;
    // Clips the segment a-b in place; false when nothing is left.
    bool ClipSegment(ClipVertex& a, ClipVertex& b) const;

private:
    // The point where inside-outside crosses the plane, always measured from the inside vertex
    // so that two primitives sharing an edge get the very same point.
    void Intersect(const ClipVertex& inside, double dIn, const ClipVertex& outside, double dOut,
                   ClipVertex& result) const;

    ClipPlane m_planes[kMaxPlanes] = {};
    int m_planeCount = 0;
    int m_floatCount = 4;
};

} // namespace amv::gpu
