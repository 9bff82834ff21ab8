#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"

#include <cstdint>
#include <vector>

// Points that a light camera must see, moved into light space and measured along axes. Added
// points are stored through the inverse of the pending transform, which Bake applies to all.
class PointSet {
public:
    PointSet() { m_points.reserve(36); }

    void Reset();
    // Exactly the eight corners given; transform back to identity.
    void SetCorners(const Vector3 (&corners)[8]);
    void AddPoint(const Vector3& point);
    // M = M x matrix.
    void Transform(const Matrix44& matrix);
    void Bake();

    const Vector3& GetPoint(uint32_t index) const { return m_points[index]; }
    uint32_t GetCount() const { return static_cast<uint32_t>(m_points.size()); }
    const std::vector<Vector3>& GetPoints() const { return m_points; }
    const Matrix44& GetTransform() const { return m_transform; }

    // (largest + smallest projection on the axis) / 2; 0 for no points.
    float MidpointAlong(const Vector3& axis) const;
    // Centre of the points' box aligned to d, d x up (or x when d is nearly vertical) and the
    // third axis, in world space.
    Vector3 Centre(const Vector3& direction) const;

private:
    std::vector<Vector3> m_points;
    Matrix44 m_transform;
    Matrix44 m_inverse;
};
