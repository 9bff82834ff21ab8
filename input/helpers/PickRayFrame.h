#pragma once

#include "core/math/Ray.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "render/particles/ParticleServices.h"

#include <cstdint>
#include <vector>

class Entity;
class ICameraProvider;
class Matrix44;

// One hit of the pointer's ray, nearest first in a scan; copied by value.
struct HitRecord {
    // Empty when the hit is scenery.
    EntityHandle entity;
    // Along the ray; -1 in a cleared record.
    float distance = -1.0f;
    Vector3 point;
    Vector3 normal;
    int32_t surfaceType = 0;
    int32_t soundSurfaceType = 0;
    // The hit shape's bounds in the world, the lower corner and the height: a scan gives them
    // to its nearest hit alone, what the cursor touches.
    Vector3 shapeLower;
    float shapeHeight = 0.0f;

    void Clear() { *this = HitRecord(); }
};

namespace pick_ray_frame {

// Below this a vector or its parts count as zero.
inline constexpr float kZeroTolerance = 0.0055f;

// The rotation that carries a vector given relative to the viewer (x right, y up, -z
// forward) onto the ray's direction: first about the vertical towards the ray's heading, then
// up or down to its slope. A zero or non-finite direction gives the identity.
void RotationAlong(const Vector3& rayDirection, const Vector3& vector, Matrix44& out);
// The vector turned along the direction; a vector within the tolerance of zero is unchanged.
Vector3 Apply(const Vector3& rayDirection, const Vector3& vector);

} // namespace pick_ray_frame

// The vector turned to head along the current camera's pick ray through the cursor (back-buffer
// pixels); unchanged without a camera or a ray.
Vector3 PickRayFrame(ICameraProvider& cameras, float cursorX, float cursorY, const Vector3& vector);

// A direction given relative to the current camera carried into the world along the camera's
// ray through a screen point: turned to the ray's heading and tilted to its slope. Effects
// triggered in a direction aim with it.
class CameraDirectionRotation final : public ICameraRelativeRotation {
public:
    // The cameras are not owned; without them, or without a ray, nothing turns.
    explicit CameraDirectionRotation(ICameraProvider* cameras) : m_cameras(cameras) {}
    void CameraRelativeDirectionRotation(const Vector3& direction, int32_t screenX, int32_t screenY,
                                         Matrix44& out) override;

private:
    ICameraProvider* m_cameras;
};

// Decides whether a hit's entity may be selected.
class IHitEntityFilter {
public:
    virtual ~IHitEntityFilter() = default;
    virtual bool Accepts(Entity& entity) = 0;
};

// Picks the pointer ray's first hit whose entity resolves, is not excluded and passes every
// filter.
class PointerRayQuery {
public:
    void SetRay(const Ray& ray, float length) {
        m_ray = ray;
        m_length = length;
    }
    const Ray& GetRay() const { return m_ray; }
    float GetLength() const { return m_length; }

    void Exclude(const EntityHandle& entity) { m_excluded.push_back(entity); }
    void ClearExclusions() { m_excluded.clear(); }
    // Filters are not owned.
    void AddFilter(IHitEntityFilter* filter) { m_filters.push_back(filter); }

    // The hit point lies along the ray's unit direction at the record's distance.
    bool Select(const std::vector<HitRecord>& hits);

    const EntityHandle& GetSelected() const { return m_selected; }
    float GetDistance() const { return m_distance; }
    const Vector3& GetHitPoint() const { return m_point; }
    const Vector3& GetHitNormal() const { return m_normal; }

private:
    bool IsExcluded(const EntityHandle& entity) const;

    Ray m_ray;
    float m_length = 0.0f;
    std::vector<EntityHandle> m_excluded;
    std::vector<IHitEntityFilter*> m_filters;
    EntityHandle m_selected;
    float m_distance = -1.0f;
    Vector3 m_point;
    Vector3 m_normal;
};
