/*
 * Turns an eye, three axes, clipping distances and a field of view into view and projection
 * matrices for row vectors, and back again. Plain setters change fields only: Apply turns them
 * into the stored projection and UpdateView into the stored view, and both end by rebuilding the
 * product and the frustum, so these match the last stored pair. Matrices given from outside take
 * the same path, after which the fields are recovered from them. Screen conversions work from the
 * fields and need a target with a back-buffer size.
 */
#include "render/scene/RenderCamera.h"

#include "core/math/Ray.h"
#include "render/scene/ICameraRenderTarget.h"

#include <algorithm>
#include <cmath>

namespace {

// Cameras normalise exactly: their matrices are compared and inverted downstream.
Vector3 Normalized(const Vector3& v) {
    // A zero vector comes back as zero instead of dividing by 0; LookAt and SetDirection test for
    // that zero to pick a fallback axis.
    const float length = Vector3Length(v);
    return length > 0.0f ? v * (1.0f / length) : v;
}

// The part of v across the unit direction, normalised; zero when v runs along it.
Vector3 Across(const Vector3& v, const Vector3& direction) {
    // The direction must have length 1, or the wrong share is subtracted. With v (0, 1, 1) and
    // direction (0, 0, 1) the dot product is 1 and (0, 1, 0) remains.
    return Normalized(v - direction * Vector3::Dot(v, direction));
}

} // namespace

void BuildPerspectiveOffCenterRH(Matrix44& out, float left, float right, float bottom, float top,
                                 float nearDistance, float farDistance) {
    out.SetIdentity();
    out.At(0, 0) = 2.0f * nearDistance / (right - left);
    out.At(1, 1) = 2.0f * nearDistance / (top - bottom);
    out.At(2, 0) = (left + right) / (right - left);
    out.At(2, 1) = (top + bottom) / (top - bottom);
    // Together with At(3, 2) this maps the near plane to depth 0 and the far plane to 1. Near 1
    // and far 2 make both terms -2: z = -1 gives (2 - 2) / 1 = 0, z = -2 gives (4 - 2) / 2 = 1.
    out.At(2, 2) = farDistance / (nearDistance - farDistance);
    out.At(2, 3) = -1.0f;
    out.At(3, 2) = nearDistance * farDistance / (nearDistance - farDistance);
    // SetIdentity left a 1 here; it has to go so that w is exactly the distance ahead of the eye,
    // -z.
    out.At(3, 3) = 0.0f;
}

RenderCamera::RenderCamera(ICameraRenderTarget* target) : m_target(target) {}

// The near distance is raised to the minimum only here, not in the setters. At 0 the perspective's
// width and height would be 0 and its scales would divide by them.
RenderCamera::RenderCamera(ICameraRenderTarget* target, const RenderCameraDesc& desc)
    : m_target(target), m_near(std::max(desc.nearDistance, kMinimumNear)), m_far(desc.farDistance),
      m_aspect(desc.aspect), m_eye(desc.eye), m_up(desc.up), m_right(desc.right),
      m_direction(desc.direction) {}

void RenderCamera::Apply() {
    Matrix44 projection;
    BuildProjection(projection);
    StoreProjection(projection);
}

void RenderCamera::StoreProjection(const Matrix44& projection) {
    m_projection = projection;
    if (m_target != nullptr) {
        m_target->SetProjectionTransform(m_projection);
    }
    RebuildViewProjection();
}

void RenderCamera::RebuildViewProjection() {
    // View comes first because points are row vectors standing left of the matrix. The frustum is
    // read from the product, so both steps must follow a change to either matrix.
    m_view.Multiply(m_projection, m_viewProjection);
    m_frustum.SetFromMatrix(m_viewProjection);
}

void RenderCamera::BuildLookAtView(Matrix44& out) const {
    // The view is right-handed, so its z axis points away from what the camera sees. Direction (0,
    // 1, 0) with up (0, 0, 1) gives z (0, -1, 0), x (1, 0, 0) and y (0, 0, 1).
    const Vector3 zAxis = Normalized(-m_direction);
    const Vector3 xAxis = Normalized(Vector3::Cross(m_up, zAxis));
    const Vector3 yAxis = Vector3::Cross(zAxis, xAxis);
    out.SetIdentity();
    out.At(0, 0) = xAxis.x;
    out.At(1, 0) = xAxis.y;
    out.At(2, 0) = xAxis.z;
    out.At(0, 1) = yAxis.x;
    out.At(1, 1) = yAxis.y;
    out.At(2, 1) = yAxis.z;
    out.At(0, 2) = zAxis.x;
    out.At(1, 2) = zAxis.y;
    out.At(2, 2) = zAxis.z;
    // The last row moves the eye to the origin, measured along the camera's own axes rather than
    // the world's.
    out.At(3, 0) = -Vector3::Dot(xAxis, m_eye);
    out.At(3, 1) = -Vector3::Dot(yAxis, m_eye);
    out.At(3, 2) = -Vector3::Dot(zAxis, m_eye);
}

void RenderCamera::UpdateView() {
    BuildLookAtView(m_view);
    if (m_target != nullptr) {
        m_target->SetViewTransform(m_view, m_eye);
    }
    RebuildViewProjection();
}

void RenderCamera::LookAt(const Vector3& eye, const Vector3& target, const Vector3& up,
                          bool update) {
    m_eye = eye;
    // A target on the eye gives no direction: the camera keeps looking where it looked.
    const Vector3 towards = Normalized(target - eye);
    if (!towards.IsZero()) {
        m_direction = towards;
    }
    // An up along the view (looking straight down with the world's up) leaves no up at all,
    // and the view would flatten the world to a line: the camera's own up, then its right
    // turned a quarter, stand in.
    Vector3 across = Across(up, m_direction);
    if (across.IsZero()) {
        across = Across(m_up, m_direction);
    }
    if (across.IsZero()) {
        across = Across(Vector3::Cross(m_right, m_direction), m_direction);
    }
    // Up is settled before right, which is computed from it; both are then perpendicular to the
    // direction.
    m_up = across;
    m_right = Vector3::Cross(m_direction, m_up);
    // Without an update the new axes wait in the fields, and the stored view and frustum stay as
    // they were until UpdateView runs.
    if (update) {
        UpdateView();
    }
}

void RenderCamera::SetDirection(const Vector3& direction, bool update) {
    if (direction.IsZero()) {
        // A zero direction keeps the axes, but the view is still rebuilt on request so that an eye
        // set beforehand takes effect.
        if (update) {
            UpdateView();
        }
        return;
    }
    m_direction = direction;
    // Direction (0, 0, -1) gives right (1, 0, 0), and from that up (0, 1, 0).
    Vector3 right = Normalized(Vector3::Cross(direction, Vector3(0.0f, 1.0f, 0.0f)));
    // Straight up or down there is no right across the world's up: the camera keeps the
    // right it had, so that the view neither flattens nor spins.
    if (right.IsZero()) {
        right = Across(m_right, Normalized(direction));
    }
    // Reached when the old right also ran along the new vertical direction; the world's x axis is
    // perpendicular to that, so it leaves a usable right.
    if (right.IsZero()) {
        right = Across(Vector3(1.0f, 0.0f, 0.0f), Normalized(direction));
    }
    m_right = right;
    m_up = Normalized(Vector3::Cross(m_right, direction));
    if (update) {
        UpdateView();
    }
}

void RenderCamera::SetViewMatrix(const Matrix44& view) {
    // The view's columns hold the camera's axes; its z axis points backwards.
    m_right = Vector3(view.At(0, 0), view.At(1, 0), view.At(2, 0));
    m_up = Vector3(view.At(0, 1), view.At(1, 1), view.At(2, 1));
    m_direction = Vector3(-view.At(0, 2), -view.At(1, 2), -view.At(2, 2));
    // The inverse of a view matrix places the camera in the world, so its last row is the eye.
    Matrix44 inverse(view);
    if (inverse.Invert()) {
        m_eye = Vector3(inverse.At(3, 0), inverse.At(3, 1), inverse.At(3, 2));
    } else {
        // A singular rotation: take it as orthonormal, whose inverse is its transpose.
        const Vector3 t(view.At(3, 0), view.At(3, 1), view.At(3, 2));
        m_eye = Vector3(-Vector3::Dot(t, Vector3(view.At(0, 0), view.At(0, 1), view.At(0, 2))),
                        -Vector3::Dot(t, Vector3(view.At(1, 0), view.At(1, 1), view.At(1, 2))),
                        -Vector3::Dot(t, Vector3(view.At(2, 0), view.At(2, 1), view.At(2, 2))));
    }
    m_view = view;
    if (m_target != nullptr) {
        m_target->SetViewTransform(m_view, m_eye);
    }
    RebuildViewProjection();
}

bool RenderCamera::GetBackBufferSize(float& width, float& height) const {
    if (m_target == nullptr) {
        return false;
    }
    uint32_t w = 0;
    uint32_t h = 0;
    m_target->GetBackBufferSize(w, h);
    // A zero size counts as no size, because ScreenPointToRay divides by both values.
    if (w == 0 || h == 0) {
        return false;
    }
    width = static_cast<float>(w);
    height = static_cast<float>(h);
    return true;
}

bool RenderCamera::ScreenPointToRay(float x, float y, Ray& out, float length) const {
    float width = 0.0f;
    float height = 0.0f;
    if (!GetBackBufferSize(width, height)) {
        return false;
    }
    Vector3 origin;
    Vector3 direction;
    // The centre of an 800 x 600 buffer, (400, 300), becomes u = v = 0.5, which without crops
    // unprojects to the camera's direction itself.
    Unproject(x / width, y / height, origin, direction);
    const float reach = length == 0.0f ? m_far : length;
    out.Set(origin, Normalized(direction) * reach);
    return true;
}

bool RenderCamera::ProjectToScreen(const Vector3& point, float& x, float& y) const {
    float width = 0.0f;
    float height = 0.0f;
    if (!GetBackBufferSize(width, height)) {
        return false;
    }
    Matrix44 view;
    // Both matrices are built afresh from the fields, so changes not yet applied through Apply or
    // UpdateView already count here.
    BuildLookAtView(view);
    Matrix44 projection;
    BuildProjection(projection);
    const Matrix44 viewProjection = view * projection;
    const float cx = point.x * viewProjection.At(0, 0) + point.y * viewProjection.At(1, 0) +
                     point.z * viewProjection.At(2, 0) + viewProjection.At(3, 0);
    const float cy = point.x * viewProjection.At(0, 1) + point.y * viewProjection.At(1, 1) +
                     point.z * viewProjection.At(2, 1) + viewProjection.At(3, 1);
    const float cw = point.x * viewProjection.At(0, 3) + point.y * viewProjection.At(1, 3) +
                     point.z * viewProjection.At(2, 3) + viewProjection.At(3, 3);
    // Only a w of exactly 0 is refused; a point behind the eye has a negative w and still yields
    // coordinates.
    if (cw == 0.0f) {
        return false;
    }
    // Maps -1..1 to the buffer, with y turned over because pixels count downwards. At 800 x 600,
    // 0.5 on both axes gives x = 1.5 * 400 = 600 and y = 0.5 * 300 = 150.
    x = (cx / cw + 1.0f) * width * 0.5f;
    y = (1.0f - cy / cw) * height * 0.5f;
    return true;
}

PerspectiveRenderCamera::PerspectiveRenderCamera(ICameraRenderTarget* target)
    : RenderCamera(target) {}

PerspectiveRenderCamera::PerspectiveRenderCamera(ICameraRenderTarget* target,
                                                 const RenderCameraDesc& desc)
    : RenderCamera(target, desc), m_fieldOfView(desc.fieldOfView), m_topCrop(desc.topCrop),
      m_bottomCrop(desc.bottomCrop) {}

void PerspectiveRenderCamera::BuildProjection(Matrix44& out) const {
    const float nearDistance = GetNearDistance();
    // The full height at the near plane before cropping. Near 1 and 90 degrees give 2; a top crop
    // of 0.25 then puts top at 0.5 and bottom at -1, and the aspect applies to the remaining
    // height of 1.5.
    const float h = 2.0f * nearDistance * std::tan(m_fieldOfView * 0.5f);
    const float top = (0.5f - m_topCrop) * h;
    const float bottom = (m_bottomCrop - 0.5f) * h;
    const float halfWidth = (top - bottom) * 0.5f * GetAspect();
    BuildPerspectiveOffCenterRH(out, -halfWidth, halfWidth, bottom, top, nearDistance,
                                GetFarDistance());
}

void PerspectiveRenderCamera::SetProjectionMatrix(const Matrix44& projection) {
    StoreProjection(projection);
    // Inverts BuildPerspectiveOffCenterRH; values a degenerate matrix cannot give are kept.
    const float depthScale = projection.At(2, 2);
    const float depthOffset = projection.At(3, 2);
    // These values would make a division below fail; -1 is the depth scale of an infinitely far
    // plane. The matrix itself is already stored.
    if (depthScale == 0.0f || depthScale == -1.0f || projection.At(0, 0) == 0.0f ||
        projection.At(1, 1) == 0.0f) {
        return;
    }
    // Near 1 and far 2 were stored as -2 and -2: the quotient gives near 1, and -2 * 1 / (1 - 2)
    // gives far 2.
    const float nearDistance = depthOffset / depthScale;
    const float farDistance = depthScale * nearDistance / (1.0f + depthScale);
    const float height = 2.0f * nearDistance / projection.At(1, 1);
    // This is top plus bottom, twice the actual middle, which is why the next two lines halve.
    const float centre = projection.At(2, 1) * height;
    const float top = (centre + height) * 0.5f;
    const float bottom = (centre - height) * 0.5f;
    // The horizontal offset in At(2, 0) is not read, since BuildProjection can only produce a
    // horizontally centred view.
    const float halfWidth = nearDistance / projection.At(0, 0);
    SetNearDistance(nearDistance);
    SetFarDistance(farDistance);
    SetAspect(2.0f * halfWidth / height);

    // The field of view spans the larger extent uncropped; the other side takes the crop.
    const float upper = top / nearDistance;
    const float lower = -bottom / nearDistance;
    // Top 0.5 and bottom -1 at near 1 give an extent of 1, so 90 degrees, a full height of 2 and a
    // top crop of 0.5 - 0.25 = 0.25. A view cropped on both sides comes back as a narrower field
    // of view with at most one crop.
    const float extent = std::max(upper, lower);
    m_fieldOfView = 2.0f * std::atan(extent);
    const float fullHeight = 2.0f * nearDistance * extent;
    if (fullHeight == 0.0f) {
        m_topCrop = 0.0f;
        m_bottomCrop = 0.0f;
    } else if (upper >= lower) {
        m_topCrop = 0.0f;
        m_bottomCrop = 0.5f + bottom / fullHeight;
    } else {
        m_bottomCrop = 0.0f;
        m_topCrop = 0.5f - top / fullHeight;
    }
}

void PerspectiveRenderCamera::Unproject(float u, float v, Vector3& origin,
                                        Vector3& direction) const {
    origin = GetEye();
    const float t = std::tan(m_fieldOfView * 0.5f);
    // The fraction of the height left after cropping; v runs over that part only. With a top crop
    // of 0.25, v = 0 gives half the tangent, the same top edge BuildProjection uses.
    const float r = 1.0f - m_topCrop - m_bottomCrop;
    const float a = t * (1.0f - 2.0f * (r * v + m_topCrop));
    const float b = t * GetAspect() * (2.0f * ((m_topCrop + m_bottomCrop) * 0.5f + r * u) - 1.0f);
    direction = GetDirection() + GetUp() * a + GetRight() * b;
}

float PerspectiveRenderCamera::ScaleFieldOfView(float fieldOfView, float factor) const {
    // Scales the image extent, not the angle: 90 degrees with factor 0.5 becomes 2 atan(0.5),
    // about 53 degrees.
    return 2.0f * std::atan(std::tan(fieldOfView * 0.5f) * factor);
}
