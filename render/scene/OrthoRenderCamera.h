#pragma once

#include "render/scene/RenderCamera.h"

// A render camera with a right-handed orthographic projection: a view volume of the given
// width, width / aspect high, between the near and far distances.
class OrthoRenderCamera : public RenderCamera {
public:
    explicit OrthoRenderCamera(ICameraRenderTarget* target = nullptr) : RenderCamera(target) {}

    // Keeps the matrix and recovers width, aspect, near and far from it.
    void SetProjectionMatrix(const Matrix44& projection) override;
    void BuildProjection(Matrix44& out) const override;
    // Straight along the view direction from the point of the view volume under (u, v).
    void Unproject(float u, float v, Vector3& origin, Vector3& direction) const override;

    float GetWidth() const { return m_width; }
    void SetWidth(float width) { m_width = width; }

private:
    float m_width = 1.0f;
};

// The right-handed orthographic projection of the rendering kit.
void BuildOrthoRH(Matrix44& out, float width, float height, float nearDistance, float farDistance);
