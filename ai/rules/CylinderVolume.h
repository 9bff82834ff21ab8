#pragma once

#include "core/math/Vector3.h"

// An endless cylinder around the line through the origin along the axis: whether a point
// lies within the radius of that line. The axis is expected to have unit length.
class CylinderVolume {
public:
    CylinderVolume(const Vector3& origin, const Vector3& axis, float radius);

    // True when the point's distance from the axis line is below the radius.
    bool Contains(const Vector3& point) const;

    const Vector3& GetOrigin() const { return m_origin; }
    const Vector3& GetAxis() const { return m_axis; }
    float GetRadius() const { return m_radius; }
    // Two vectors across the axis, each the radius long (zero for a zero axis).
    const Vector3& GetFirstSide() const { return m_firstSide; }
    const Vector3& GetSecondSide() const { return m_secondSide; }

private:
    Vector3 m_origin;
    Vector3 m_axis;
    float m_radius;
    Vector3 m_firstSide;
    Vector3 m_secondSide;
};
