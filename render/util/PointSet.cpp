/*
 * Keeps a point list with a pending transform and its inverse, which must change together. Points
 * added after Transform go through the inverse, so Bake brings them back to where they were given,
 * while older points move. The measuring methods read the stored points, so a pending transform
 * counts there after Bake.
 */
#include "render/util/PointSet.h"

#include <algorithm>
#include <iterator>

void PointSet::Reset() {
    m_points.clear();
    m_transform.SetIdentity();
    m_inverse.SetIdentity();
}

void PointSet::SetCorners(const Vector3 (&corners)[8]) {
    m_points.assign(std::begin(corners), std::end(corners));
    m_transform.SetIdentity();
    m_inverse.SetIdentity();
}

void PointSet::AddPoint(const Vector3& point) {
    Vector3 stored;
    m_inverse.TransformPoint(stored, point);
    m_points.push_back(stored);
}

void PointSet::Transform(const Matrix44& matrix) {
    m_transform.MultiplyInPlace(matrix);
    m_inverse = m_transform;
    // A matrix that can't be inverted leaves identity here, so later points are stored unchanged.
    if (!m_inverse.Invert()) {
        m_inverse.SetIdentity();
    }
}

void PointSet::Bake() {
    for (Vector3& point : m_points) {
        m_transform.TransformPoint(point, point);
    }
    m_transform.SetIdentity();
    m_inverse.SetIdentity();
}

float PointSet::MidpointAlong(const Vector3& axis) const {
    float largest = -1e10f;
    float smallest = 1e10f;
    for (const Vector3& point : m_points) {
        const float projection = Vector3::Dot(point, axis);
        largest = std::max(largest, projection);
        smallest = std::min(smallest, projection);
    }
    return (largest + smallest) * 0.5f;
}

Vector3 PointSet::Centre(const Vector3& direction) const {
    Vector3 x = Vector3::Cross(direction, Vector3(0.0f, 1.0f, 0.0f));
    if (x.LengthSquared() < 0.0001f) {
        x = Vector3(1.0f, 0.0f, 0.0f);
    }
    const Vector3 y = Vector3::Cross(x, direction);
    Vector3 centre;
    for (const Vector3& axis : {direction, x, y}) {
        const float length = axis.LengthSquared();
        if (length > 0.0f) {
            // Dividing by the squared length allows axes of any length: along (0, 0, 2), z values
            // 1 and 5 project to 2 and 10, and 6 / 4 * 2 gives 3.
            centre += axis * (MidpointAlong(axis) / length);
        }
    }
    return centre;
}
