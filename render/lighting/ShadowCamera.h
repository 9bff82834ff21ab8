#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "render/scene/OrthoRenderCamera.h"
#include "render/util/PointSet.h"

class AABox;

// The light's orthographic camera for the shadow map, fitted each frame around what the view
// can see of the scene. Its matrices are row-major and multiply row vectors.
class ShadowCamera : public OrthoRenderCamera {
public:
    static constexpr float kBackDistance = 1000.0f;
    static constexpr float kNearDistance = 5.0f;

    ShadowCamera() = default;

    // Fits view and projection to the points of the scene box the scene camera sees (the
    // whole box when it sees none), looking along the light direction. uvScale is the device
    // shadow map's pair. Always true.
    bool Fit(const RenderCamera& sceneCamera, const Vector3& lightDirection, const AABox& sceneBox,
             const float* uvScale);
    // The light camera's placement: rows right, up, back and a position 1000 units back from
    // the centre of the points along the direction.
    void LookFromDirection(const Vector3& direction, Matrix44& world) const;
    // Near is clamped to 5 by moving the camera forward (or back); then projection, view,
    // view-projection and world-to-UV follow.
    void FitProjection(const Matrix44& world, const float* uvScale, float width, float height,
                       float nearDistance, float farDistance);
    // Makes the fitted view and projection the render system's.
    void ApplyFitted();

    const Matrix44& GetWorldToShadowMapUV() const { return m_worldToUV; }
    const Matrix44& GetShadowView() const { return m_shadowView; }
    const Matrix44& GetShadowWorld() const { return m_shadowWorld; }
    const Matrix44& GetShadowProjection() const { return m_shadowProjection; }
    const Matrix44& GetShadowViewProjection() const { return m_shadowViewProjection; }
    PointSet& GetPoints() { return m_points; }

private:
    Matrix44 m_worldToUV;
    Matrix44 m_shadowView;
    Matrix44 m_shadowWorld;
    Matrix44 m_shadowProjection;
    Matrix44 m_shadowViewProjection;
    PointSet m_points;
};
