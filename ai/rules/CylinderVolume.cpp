/*
 * Builds two side vectors across an axis from cross products, and tests points by comparing
 * squared lengths, which needs no square root.
 */
#include "ai/rules/CylinderVolume.h"

CylinderVolume::CylinderVolume(const Vector3& origin, const Vector3& axis, float radius)
    : m_origin(origin), m_axis(axis), m_radius(radius) {
    m_firstSide = Vector3::Cross(axis, Vector3(0.0f, 1.0f, 0.0f));
    // An axis along Y gives a zero product here, so X takes over.
    if (m_firstSide.LengthSquared() == 0.0f) {
        m_firstSide = Vector3::Cross(axis, Vector3(1.0f, 0.0f, 0.0f));
    }
    // A zero axis leaves both sides zero rather than dividing by nothing.
    m_firstSide.NormalizeSafe();
    m_firstSide *= radius;
    m_secondSide = Vector3::Cross(axis, m_firstSide);
    m_secondSide.NormalizeSafe();
    m_secondSide *= radius;
}

bool CylinderVolume::Contains(const Vector3& point) const {
    const Vector3 offset = point - m_origin;
    const float along = Vector3::Dot(offset, m_axis);
    // Pythagoras on a unit axis: offset (3, 4, 0) along X leaves 25 - 9 = 16, inside radius 5 but
    // not 4.
    return m_radius * m_radius > offset.LengthSquared() - along * along;
}
