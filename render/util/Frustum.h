#pragma once

#include "core/math/Plane.h"

class Matrix44;

// The six clip planes of a view, each positive inside, in the order left, right, top, bottom,
// near, far. Every render camera keeps one, rebuilt from its view-projection matrix.
class Frustum {
public:
    enum PlaneIndex { kLeft = 0, kRight, kTop, kBottom, kNear, kFar, kPlaneCount };

    // Six planes of the normal (1, 0, 0) and d 0 until built from a matrix.
    Frustum() = default;
    explicit Frustum(const Matrix44& viewProjection) { SetFromMatrix(viewProjection); }

    // Extracts the planes of a view-projection matrix (perspective or orthographic, row
    // vectors) and normalises each.
    void SetFromMatrix(const Matrix44& viewProjection);

    const Plane& GetPlane(int index) const { return m_planes[index]; }
    const Plane* GetPlanes() const { return m_planes; }

private:
    Plane m_planes[kPlaneCount];
};
