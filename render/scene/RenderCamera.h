#pragma once

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "render/util/Frustum.h"

#include <cstdint>

class ICameraRenderTarget;
struct Ray;

// What a camera description gives a render camera, in the order it is read. Near distances
// below 0.1 are raised to 0.1.
struct RenderCameraDesc {
    float nearDistance = 0.1f;
    float farDistance = 1000.0f;
    float aspect = 1.0f;
    Vector3 eye{0.0f, 0.0f, 0.0f};
    Vector3 up{0.0f, 0.0f, 1.0f};
    Vector3 right{1.0f, 0.0f, 0.0f};
    Vector3 direction{0.0f, 1.0f, 0.0f};
    // Perspective cameras only: vertical field of view (radians) and the fractions of the
    // view height cut away at the top and at the bottom.
    float fieldOfView = 0.78539816f;
    float topCrop = 0.0f;
    float bottomCrop = 0.0f;
};

// The eye, orientation, clipping distances and projection of one view. It builds the view
// and projection matrices, hands them to the render system, keeps the view-projection matrix
// and the frustum, and turns screen points into world rays. Without a render target the
// matrices are only kept here.
class RenderCamera {
public:
    static constexpr float kMinimumNear = 0.1f;

    explicit RenderCamera(ICameraRenderTarget* target = nullptr);
    RenderCamera(ICameraRenderTarget* target, const RenderCameraDesc& desc);
    virtual ~RenderCamera() = default;
    RenderCamera(const RenderCamera&) = default;
    RenderCamera& operator=(const RenderCamera&) = default;

    // Builds the projection, hands it to the render system and rebuilds the view-projection
    // matrix and the frustum.
    virtual void Apply();
    // Stores the matrix as the projection (as Apply does) and recovers the camera values that
    // build it again.
    virtual void SetProjectionMatrix(const Matrix44& projection) = 0;
    virtual void BuildProjection(Matrix44& out) const = 0;
    // u and v in 0..1 across the back buffer (v downwards); the direction is not normalised.
    virtual void Unproject(float u, float v, Vector3& origin, Vector3& direction) const = 0;
    virtual Vector3 GetPosition() const { return m_eye; }
    // Called when the camera becomes the one the game looks through, and once a frame while
    // it is (with the frame's seconds); the game's cameras give them meaning.
    virtual void Activate() {}
    virtual void Update(float /*seconds*/) {}

    // Right-handed look-at from the eye along the direction; handed to the render system.
    void UpdateView();
    void LookAt(const Vector3& eye, const Vector3& target, const Vector3& up, bool update);
    // Right and up follow from the direction and the world's y axis.
    void SetDirection(const Vector3& direction, bool update);
    // Axes and eye are read back from the matrix, which becomes the view.
    void SetViewMatrix(const Matrix44& view);

    // The segment from the eye through the pixel, of the given length (the far distance
    // when 0). False without a back-buffer size to measure the pixel in.
    bool ScreenPointToRay(float x, float y, Ray& out, float length) const;
    // The point in back-buffer pixels; false when it projects to w = 0 or there is no
    // back-buffer size.
    bool ProjectToScreen(const Vector3& point, float& x, float& y) const;

    void SetRenderTarget(ICameraRenderTarget* target) { m_target = target; }
    ICameraRenderTarget* GetRenderTarget() const { return m_target; }

    float GetNearDistance() const { return m_near; }
    float GetFarDistance() const { return m_far; }
    float GetAspect() const { return m_aspect; }
    void SetNearDistance(float value) { m_near = value; }
    void SetFarDistance(float value) { m_far = value; }
    void SetAspect(float value) { m_aspect = value; }
    void SetEye(const Vector3& eye) { m_eye = eye; }
    const Vector3& GetEye() const { return m_eye; }
    const Vector3& GetUp() const { return m_up; }
    const Vector3& GetRight() const { return m_right; }
    const Vector3& GetDirection() const { return m_direction; }
    const Matrix44& GetProjectionMatrix() const { return m_projection; }
    const Matrix44& GetViewMatrix() const { return m_view; }
    const Matrix44& GetViewProjectionMatrix() const { return m_viewProjection; }
    const Frustum& GetFrustum() const { return m_frustum; }

protected:
    // Keeps the matrix as the projection, hands it to the render system and rebuilds the
    // view-projection matrix and the frustum.
    void StoreProjection(const Matrix44& projection);
    void BuildLookAtView(Matrix44& out) const;
    bool GetBackBufferSize(float& width, float& height) const;

private:
    void RebuildViewProjection();

    ICameraRenderTarget* m_target = nullptr;
    float m_near = 0.1f;
    float m_far = 1000.0f;
    float m_aspect = 1.0f;
    Matrix44 m_projection;
    Vector3 m_eye{0.0f, 0.0f, 0.0f};
    Vector3 m_up{0.0f, 0.0f, 1.0f};
    Vector3 m_right{1.0f, 0.0f, 0.0f};
    Vector3 m_direction{0.0f, 1.0f, 0.0f};
    Matrix44 m_view;
    Matrix44 m_viewProjection;
    Frustum m_frustum;
};

// The camera the game's views use: a right-handed off-centre perspective whose image may be
// cropped at the top and the bottom.
class PerspectiveRenderCamera : public RenderCamera {
public:
    explicit PerspectiveRenderCamera(ICameraRenderTarget* target = nullptr);
    PerspectiveRenderCamera(ICameraRenderTarget* target, const RenderCameraDesc& desc);

    void SetProjectionMatrix(const Matrix44& projection) override;
    void BuildProjection(Matrix44& out) const override;
    void Unproject(float u, float v, Vector3& origin, Vector3& direction) const override;
    // 2 atan(tan(fieldOfView / 2) x factor).
    virtual float ScaleFieldOfView(float fieldOfView, float factor) const;

    float GetFieldOfView() const { return m_fieldOfView; }
    float GetTopCrop() const { return m_topCrop; }
    float GetBottomCrop() const { return m_bottomCrop; }
    void SetFieldOfView(float value) { m_fieldOfView = value; }
    void SetCrop(float top, float bottom) {
        m_topCrop = top;
        m_bottomCrop = bottom;
    }

private:
    float m_fieldOfView = 0.78539816f;
    float m_topCrop = 0.0f;
    float m_bottomCrop = 0.0f;
};

// The right-handed off-centre perspective projection of the rendering kit.
void BuildPerspectiveOffCenterRH(Matrix44& out, float left, float right, float bottom, float top,
                                 float nearDistance, float farDistance);
