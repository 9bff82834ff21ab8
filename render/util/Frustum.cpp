#include "render/util/Frustum.h"

#include "core/math/Matrix44.h"

#include <cmath>

namespace {

// Below this, normals are not blown up when normalised.
constexpr float kMinimumNormalLength = 0.0001f;

struct Column {
    float v[4];
};

Column ColumnOf(const Matrix44& m, int c) {
    return {{m.At(0, c), m.At(1, c), m.At(2, c), m.At(3, c)}};
}

int LargestAxis(const Column& c) {
    int axis = 0;
    for (int i = 1; i < 3; ++i) {
        if (std::fabs(c.v[i]) > std::fabs(c.v[axis])) {
            axis = i;
        }
    }
    return axis;
}

void SetPlane(Plane& plane, float a, float b, float c, float d) {
    plane.Set(a, b, c, d, kMinimumNormalLength);
}

} // namespace

void Frustum::SetFromMatrix(const Matrix44& viewProjection) {
    const Column c0 = ColumnOf(viewProjection, 0);
    const Column c1 = ColumnOf(viewProjection, 1);
    const Column c2 = ColumnOf(viewProjection, 2);
    const Column c3 = ColumnOf(viewProjection, 3);

    SetPlane(m_planes[kLeft], c3.v[0] + c0.v[0], c3.v[1] + c0.v[1], c3.v[2] + c0.v[2],
             c3.v[3] + c0.v[3]);
    SetPlane(m_planes[kRight], c3.v[0] - c0.v[0], c3.v[1] - c0.v[1], c3.v[2] - c0.v[2],
             c3.v[3] - c0.v[3]);
    SetPlane(m_planes[kTop], c3.v[0] - c1.v[0], c3.v[1] - c1.v[1], c3.v[2] - c1.v[2],
             c3.v[3] - c1.v[3]);
    SetPlane(m_planes[kBottom], c3.v[0] + c1.v[0], c3.v[1] + c1.v[1], c3.v[2] + c1.v[2],
             c3.v[3] + c1.v[3]);

    // Near and far straight from c2 and c3 - c2 lose most of their digits in a perspective
    // matrix, where c2 is nearly a multiple of c3; scaled by that ratio they stay exact.
    const float c3Squared = c3.v[0] * c3.v[0] + c3.v[1] * c3.v[1] + c3.v[2] * c3.v[2];
    if (c3Squared < 0.0001f) {
        // Orthographic: c3 has no direction part, so the ratio is 0 wherever c2 is largest.
        const int axis = LargestAxis(c2);
        const float ratio = c2.v[axis] != 0.0f ? c3.v[axis] / c2.v[axis] : 0.0f;
        SetPlane(m_planes[kNear], c2.v[0], c2.v[1], c2.v[2], c2.v[3]);
        SetPlane(m_planes[kFar], -c2.v[0], -c2.v[1], -c2.v[2],
                 (c3.v[3] - c2.v[3]) / (1.0f - ratio));
        return;
    }
    const int axis = LargestAxis(c3);
    const float ratio = c2.v[axis] / c3.v[axis];
    if (ratio == 0.0f || ratio == 1.0f || !std::isfinite(ratio)) {
        // No depth range to scale by: take the planes as they stand.
        SetPlane(m_planes[kNear], c2.v[0], c2.v[1], c2.v[2], c2.v[3]);
        SetPlane(m_planes[kFar], c3.v[0] - c2.v[0], c3.v[1] - c2.v[1], c3.v[2] - c2.v[2],
                 c3.v[3] - c2.v[3]);
        return;
    }
    SetPlane(m_planes[kNear], c3.v[0], c3.v[1], c3.v[2], c2.v[3] / ratio);
    SetPlane(m_planes[kFar], -c3.v[0], -c3.v[1], -c3.v[2], (c3.v[3] - c2.v[3]) / (ratio - 1.0f));
}
