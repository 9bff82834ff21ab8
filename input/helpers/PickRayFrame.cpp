/*
 * Turns viewer-relative vectors along the camera's pick ray, and picks an entity from the hits of
 * a pointer ray. Both camera entry points get a ray through a screen point and hand its direction
 * to RotationAlong, one returning the turned vector and the other the matrix. PointerRayQuery
 * works apart from them: it needs its ray set before Select, which walks the hits in the order
 * given and stores the first acceptable one for the getters.
 */
#include "input/helpers/PickRayFrame.h"

#include "core/math/Angles.h"
#include "core/math/Matrix44.h"
#include "render/scene/RenderCamera.h"
#include "render/scene/SceneObjects.h"
#include "world/Entity.h"

#include <cmath>

namespace pick_ray_frame {

namespace {

bool NearZero(const Vector3& v) {
    return PointsWithinTolerance(v, Vector3(), kZeroTolerance);
}

bool IsFinite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

Vector3 Normalised(const Vector3& v) {
    const float length = Vector3Length(v);
    return length > 0.0f ? v * (1.0f / length) : Vector3();
}

// The rotation about the axis that carries unit a onto unit b.
void RotationOnto(const Vector3& a, const Vector3& b, Matrix44& out) {
    Vector3 axis;
    float angle = 0.0f;
    RotationBetweenVectors(a, b, axis, angle);
    out.RotationAxis(angle, axis);
}

} // namespace

// The result depends on the vector as well as the ray, so a matrix made for one vector should not
// be reused for another.
void RotationAlong(const Vector3& rayDirection, const Vector3& vector, Matrix44& out) {
    out.SetIdentity();
    if (!IsFinite(rayDirection) || !IsFinite(vector)) {
        return;
    }
    const Vector3 heading(rayDirection.x, 0.0f, rayDirection.z);
    const float slope = rayDirection.y;
    // A ray straight up or down has no heading to turn to, so the vector keeps its own.
    if (!NearZero(heading)) {
        RotationOnto(Vector3(0.0f, 0.0f, -1.0f), Normalised(heading), out);
    }
    Vector3 turned;
    out.RotateVector(vector, turned);
    turned.y = 0.0f;
    const Vector3 flat = Normalised(turned);
    // The tilt follows the vector's own heading, not the ray's. For a ray (0, -0.6, -0.8), the
    // vector (0, 0, -1) goes to (0, -0.6, -0.8), and a sideways (1, 0, 0) goes to (0.8, -0.6, 0).
    Vector3 sloped = flat * Vector3Length(heading);
    sloped.y = slope;
    // A vertical vector has no heading to tilt from, so the matrix keeps the turn alone.
    if (NearZero(flat) || NearZero(sloped)) {
        return;
    }
    Matrix44 tilt;
    RotationOnto(flat, Normalised(sloped), tilt);
    out.MultiplyInPlace(tilt);
}

Vector3 Apply(const Vector3& rayDirection, const Vector3& vector) {
    if (NearZero(vector) || !IsFinite(vector)) {
        return vector;
    }
    Matrix44 rotation;
    RotationAlong(rayDirection, vector, rotation);
    Vector3 out;
    rotation.RotateVector(vector, out);
    return out;
}

} // namespace pick_ray_frame

Vector3 PickRayFrame(ICameraProvider& cameras, float cursorX, float cursorY,
                     const Vector3& vector) {
    RenderCamera* camera = cameras.GetCurrentCamera();
    Ray ray;
    if (camera == nullptr || !camera->ScreenPointToRay(cursorX, cursorY, ray, 1.0f)) {
        return vector;
    }
    return pick_ray_frame::Apply(ray.direction, vector);
}

void CameraDirectionRotation::CameraRelativeDirectionRotation(const Vector3& direction,
                                                              int32_t screenX, int32_t screenY,
                                                              Matrix44& out) {
    out.SetIdentity();
    if (m_cameras == nullptr ||
        PointsWithinTolerance(direction, Vector3(), pick_ray_frame::kZeroTolerance)) {
        return;
    }
    RenderCamera* camera = m_cameras->GetCurrentCamera();
    Ray ray;
    if (camera != nullptr && camera->ScreenPointToRay(static_cast<float>(screenX),
                                                      static_cast<float>(screenY), ray, 1.0f)) {
        pick_ray_frame::RotationAlong(ray.direction, direction, out);
    }
}

bool PointerRayQuery::IsExcluded(const EntityHandle& entity) const {
    for (const EntityHandle& excluded : m_excluded) {
        if (excluded.GetId() == entity.GetId()) {
            return true;
        }
    }
    return false;
}

// When nothing qualifies, the previous selection stays in place, so the getters describe these
// hits only after a true result.
bool PointerRayQuery::Select(const std::vector<HitRecord>& hits) {
    for (const HitRecord& hit : hits) {
        Entity* entity = hit.entity.Get();
        // Scenery has no entity and is passed over, so it does not block an entity behind it.
        if (entity == nullptr || IsExcluded(hit.entity)) {
            continue;
        }
        bool accepted = true;
        for (IHitEntityFilter* filter : m_filters) {
            if (filter != nullptr && !filter->Accepts(*entity)) {
                accepted = false;
                break;
            }
        }
        if (!accepted) {
            continue;
        }
        m_selected = hit.entity;
        m_distance = hit.distance;
        // Worked out from the stored ray, not copied from the record, so SetRay must have been
        // given the ray that produced these hits.
        m_point = m_ray.origin + m_ray.unitDirection * hit.distance;
        m_normal = hit.normal;
        return true;
    }
    return false;
}
