/*
 * Clips polygons and line segments against a set of planes, where a distance of zero or more
 * counts as inside. Configure must come first, as the other methods work from the planes and float
 * count it stores. AllInside and Classify only test vertices, while ClipPolygon and ClipSegment
 * cut the geometry in place, one plane after another, using Intersect for each new vertex.
 */
#include "platform/gpu/raster/PolygonClipper.h"

namespace amv::gpu {

// Planes and floats beyond the fixed limits are dropped without notice. The planes are copied, so
// the caller's array need not outlive the call.
void PolygonClipper::Configure(const ClipPlane* planes, int planeCount, int floatCount) {
    m_planeCount = planeCount < kMaxPlanes ? planeCount : kMaxPlanes;
    m_floatCount = floatCount < 4 + kMaxAttributes ? floatCount : 4 + kMaxAttributes;
    for (int i = 0; i < m_planeCount; ++i) {
        m_planes[i] = planes[i];
    }
}

bool PolygonClipper::AllInside(const ClipVertex* const* vertices, int count) const {
    for (int p = 0; p < m_planeCount; ++p) {
        for (int i = 0; i < count; ++i) {
            // Written as a negated >= so that a NaN distance counts as not inside.
            if (!(m_planes[p].Distance(*vertices[i]) >= 0.0)) {
                return false;
            }
        }
    }
    return true;
}

// Outside means that one single plane has all the vertices behind it. A shape that misses the
// volume without that is reported as Straddles, and clipping may then leave nothing of it.
PolygonClipper::Side PolygonClipper::Classify(const ClipVertex* const* vertices, int count) const {
    bool inside = true;
    for (int p = 0; p < m_planeCount; ++p) {
        int outside = 0;
        for (int i = 0; i < count; ++i) {
            const double d = m_planes[p].Distance(*vertices[i]);
            // A distance that is not a number is neither inside nor outside.
            outside += d < 0.0 ? 1 : 0;
            inside = inside && d >= 0.0;
        }
        if (outside == count) {
            return Side::Outside;
        }
    }
    return inside ? Side::Inside : Side::Straddles;
}

// Interpolates from the inside vertex: dIn 3 and dOut -1 give t = 0.75. As callers put the inside
// vertex first, an edge walked in either direction yields the same cut point. Only the first
// m_floatCount floats of result are set.
void PolygonClipper::Intersect(const ClipVertex& inside, double dIn, const ClipVertex& outside,
                               double dOut, ClipVertex& result) const {
    const double t = dIn / (dIn - dOut);
    for (int k = 0; k < m_floatCount; ++k) {
        const double from = inside.v[k];
        result.v[k] = static_cast<float>(from + t * (static_cast<double>(outside.v[k]) - from));
    }
}

// The array must have room for kMaxVertices, as cutting can add vertices and the array also serves
// as an output buffer. A returned count below 3 means that no polygon is left.
int PolygonClipper::ClipPolygon(ClipVertex* vertices, int count) const {
    ClipVertex scratch[kMaxVertices];
    ClipVertex* in = vertices;
    ClipVertex* out = scratch;
    for (int p = 0; p < m_planeCount && count >= 3; ++p) {
        const ClipPlane& plane = m_planes[p];
        int produced = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& a = in[i];
            const ClipVertex& b = in[(i + 1) % count];
            const double da = plane.Distance(a);
            const double db = plane.Distance(b);
            const bool aIn = da >= 0.0;
            const bool bIn = db >= 0.0;
            if (aIn) {
                if (produced < kMaxVertices) {
                    out[produced++] = a;
                }
            }
            // An edge that crosses the plane adds its cut point after a, if a was kept, which
            // preserves the winding order.
            if (aIn != bIn && produced < kMaxVertices) {
                if (aIn) {
                    Intersect(a, da, b, db, out[produced++]);
                } else {
                    Intersect(b, db, a, da, out[produced++]);
                }
            }
        }
        count = produced;
        ClipVertex* swap = in;
        in = out;
        out = swap;
    }
    // The buffers swap after each plane, so an odd number of passes leaves the result in scratch.
    if (in != vertices) {
        for (int i = 0; i < count; ++i) {
            vertices[i] = in[i];
        }
    }
    return count;
}

// Returns false once both ends are behind one plane; a and b may already have been shortened by
// earlier planes by then.
bool PolygonClipper::ClipSegment(ClipVertex& a, ClipVertex& b) const {
    for (int p = 0; p < m_planeCount; ++p) {
        const ClipPlane& plane = m_planes[p];
        const double da = plane.Distance(a);
        const double db = plane.Distance(b);
        const bool aIn = da >= 0.0;
        const bool bIn = db >= 0.0;
        if (!aIn && !bIn) {
            return false;
        }
        if (aIn && !bIn) {
            ClipVertex cut;
            Intersect(a, da, b, db, cut);
            b = cut;
        } else if (!aIn && bIn) {
            ClipVertex cut;
            Intersect(b, db, a, da, cut);
            a = cut;
        }
    }
    return true;
}

} // namespace amv::gpu
