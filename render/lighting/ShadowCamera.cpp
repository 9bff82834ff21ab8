/*
 * Fits an orthographic light view around the visible part of a scene box. Fit fills m_points in
 * world space, has LookFromDirection place a provisional camera from their centre, then moves the
 * points into light space and measures them. FitProjection turns those measurements into the
 * stored matrices, which ApplyFitted hands to the base camera, so Fit has to come first.
 */
#include "render/lighting/ShadowCamera.h"

#include "render/util/BoundingVolume.h"
#include "render/util/FrustumQueries.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDepthTolerance = 0.0055f;
constexpr float kBasisTolerance = 0.0055f;

void SetRow(Matrix44& m, int row, const Vector3& v, float w) {
    m.At(row, 0) = v.x;
    m.At(row, 1) = v.y;
    m.At(row, 2) = v.z;
    m.At(row, 3) = w;
}

Vector3 Row(const Matrix44& m, int row) {
    return {m.At(row, 0), m.At(row, 1), m.At(row, 2)};
}

} // namespace

void ShadowCamera::LookFromDirection(const Vector3& lightDirection, Matrix44& world) const {
    Vector3 d = lightDirection;
    // A zero or non-finite direction cannot be normalized, so the light then points straight down.
    if (d.IsZero() || !std::isfinite(d.LengthSquared())) {
        d = Vector3(0.0f, -1.0f, 0.0f);
    }
    d.Normalize();
    const Vector3 centre = m_points.Centre(d);
    const Vector3 position = centre + (-d) * kBackDistance;
    Vector3 r = Vector3::Cross(d, Vector3(0.0f, 1.0f, 0.0f));
    // The cross product with Y vanishes for a vertical light, so X takes over. For d = (0, -1, 0)
    // this gives right (0, 0, 1), up (1, 0, 0) and back (0, 1, 0).
    if (Vector3Length(r) < kBasisTolerance) {
        r = Vector3::Cross(d, Vector3(1.0f, 0.0f, 0.0f));
    }
    r.Normalize();
    const Vector3 up = Vector3::Cross(r, d);
    const Vector3 right = Vector3::Cross(d, up);
    SetRow(world, 0, right, 0.0f);
    SetRow(world, 1, up, 0.0f);
    // The camera looks along its negative Z, so points ahead of it have negative z in light space.
    SetRow(world, 2, -d, 0.0f);
    SetRow(world, 3, position, 1.0f);
}

bool ShadowCamera::Fit(const RenderCamera& sceneCamera, const Vector3& lightDirection,
                       const AABox& sceneBox, const float* uvScale) {
    if (!FrustumQueries::CollectShadowPoints(sceneCamera.GetFrustum(), sceneBox, m_points)) {
        Vector3 corners[8];
        sceneBox.Corners(corners);
        m_points.SetCorners(corners);
    }
    Matrix44 world;
    LookFromDirection(lightDirection, world);
    Matrix44 view = world;
    view.Invert();
    m_points.Transform(view);
    m_points.Bake();
    AABox lightBox;
    sceneBox.Transform(view, lightBox);

    // The frustum is symmetric about the camera axis, so the farther side decides: x from -3 to 5
    // gives a width of 10.
    float largestX = 0.0f;
    float largestY = 0.0f;
    float zmax = -1e10f;
    float zmin = 1e10f;
    for (const Vector3& p : m_points.GetPoints()) {
        largestX = std::max(largestX, std::fabs(p.x));
        largestY = std::max(largestY, std::fabs(p.y));
        zmax = std::max(zmax, p.z);
        zmin = std::min(zmin, p.z);
    }
    // Points on one line or one point across the light (a flat region lit edge-on, an empty
    // region) give no width or height, and a projection of no size is infinite: they widen as
    // a flat depth range does.
    float width = 2.0f * largestX;
    float height = 2.0f * largestY;
    if (!(width > kDepthTolerance)) {
        width = 2.0f * kDepthTolerance;
    }
    if (!(height > kDepthTolerance)) {
        height = 2.0f * kDepthTolerance;
    }
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    // When the box spans the world's vertical axis, its whole depth is used, not just the visible
    // points. Light-space z from -1200 to -800 gives near 800 and far 1200.
    if (sceneBox.Contains(Vector3(0.0f, sceneBox.GetCentre().y, 0.0f))) {
        nearDistance = -lightBox.Max().z;
        farDistance = -lightBox.Min().z;
    } else {
        const Vector3& c = sceneBox.GetCentre();
        const Vector3& h = sceneBox.GetHalfExtents();
        const float dx = std::fabs(c.x) - h.x;
        const float dz = std::fabs(c.z) - h.z;
        nearDistance = -(zmax + std::max(dx, dz));
        farDistance = -(zmin - std::min(dx, dz));
    }
    // Equal near and far distances would make the projection divide by zero.
    if (std::fabs(nearDistance - farDistance) <= kDepthTolerance) {
        farDistance = nearDistance + 0.011f;
    }
    FitProjection(world, uvScale, width, height, nearDistance, farDistance);
    return true;
}

void ShadowCamera::FitProjection(const Matrix44& world, const float* uvScale, float width,
                                 float height, float nearDistance, float farDistance) {
    // Near 800 and far 1200 give a shift of 795: the camera moves 795 forward and the range
    // becomes 5 to 405. A near of 2 gives -3 and moves it back.
    const float shift = nearDistance - kNearDistance;
    farDistance -= shift;
    m_shadowWorld = world;
    const Vector3 back = Row(world, 2);
    SetRow(m_shadowWorld, 3, Row(world, 3) - back * shift, 1.0f);
    BuildOrthoRH(m_shadowProjection, width, height, kNearDistance, farDistance);
    m_shadowView = m_shadowWorld;
    m_shadowView.Invert();
    m_shadowView.Multiply(m_shadowProjection, m_shadowViewProjection);
    const float su = uvScale != nullptr ? uvScale[0] : 1.0f;
    const float sv = uvScale != nullptr ? uvScale[1] : 1.0f;
    // Maps clip x from -1..1 to 0..su, and y to sv..0 because V runs downward. With no scale, clip
    // (-1, 1) lands on UV (0, 0).
    Matrix44 toUV;
    toUV.At(0, 0) = 0.5f * su;
    toUV.At(1, 1) = -0.5f * sv;
    toUV.At(3, 0) = 0.5f * su;
    toUV.At(3, 1) = 0.5f * sv;
    m_shadowViewProjection.Multiply(toUV, m_worldToUV);
}

void ShadowCamera::ApplyFitted() {
    SetViewMatrix(m_shadowView);
    SetProjectionMatrix(m_shadowProjection);
}
