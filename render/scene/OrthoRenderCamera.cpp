/*
 * The projection maps a box in front of the camera to depth 0 at the near distance and 1 at the
 * far distance, and the camera can also recover the box from such a matrix.
 */
#include "render/scene/OrthoRenderCamera.h"

void BuildOrthoRH(Matrix44& out, float width, float height, float nearDistance, float farDistance) {
    out.SetIdentity();
    out.At(0, 0) = 2.0f / width;
    out.At(1, 1) = 2.0f / height;
    out.At(2, 2) = 1.0f / (nearDistance - farDistance);
    out.At(3, 2) = nearDistance / (nearDistance - farDistance);
}

void OrthoRenderCamera::SetProjectionMatrix(const Matrix44& projection) {
    StoreProjection(projection);
    const float depthScale = projection.At(2, 2);
    // The matrix is already stored, but a zero scale cannot be divided by, so the old dimensions
    // stay.
    if (depthScale == 0.0f || projection.At(0, 0) == 0.0f || projection.At(1, 1) == 0.0f) {
        return;
    }
    // This inverts BuildOrthoRH: near 1 and far 101 give -0.01 in both cells, hence -0.01 / -0.01
    // = 1 and 1 + 100 = 101.
    const float nearDistance = projection.At(3, 2) / depthScale;
    SetNearDistance(nearDistance);
    SetFarDistance(nearDistance - 1.0f / depthScale);
    m_width = 2.0f / projection.At(0, 0);
    SetAspect(m_width / (2.0f / projection.At(1, 1)));
}

void OrthoRenderCamera::BuildProjection(Matrix44& out) const {
    BuildOrthoRH(out, m_width, m_width / GetAspect(), GetNearDistance(), GetFarDistance());
}

void OrthoRenderCamera::Unproject(float u, float v, Vector3& origin, Vector3& direction) const {
    direction = GetDirection();
    // The point (0.5, 0.5) is the eye itself; v grows downwards, so v = 0 lies half a height above
    // it.
    origin = GetEye() + GetUp() * ((0.5f - v) * (m_width / GetAspect())) +
             GetRight() * ((u - 0.5f) * m_width);
}
