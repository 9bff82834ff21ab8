/*
 * Computes zoomed fields of view and moves the camera to them. DistanceZoom sends a view ray
 * through its ellipsoid and turns the distance to the exit point into a field of view or a focus
 * point, without touching a camera. ManualZoomControl and CameraMoveTransition do write to the
 * camera they hold: the first keeps a requested amount until Update scales the view, the second
 * blends from the pose captured in Start and carries the orbit's angles along.
 */
#include "camera/controllers/StageZoom.h"

#include "camera/GameCamera.h"
#include "camera/controllers/CameraMath.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "camera/controllers/StageOrbit.h"
#include "camera/controllers/StageSettingLog.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

float SizeOrOne(const IKRPropertyContainer& map, const char* key, StageSettingLog* log) {
    float size = 1.0f;
    camera_settings::ReadFloat(map, key, size);
    // A size of 0 would divide by zero in CameraBoundsEllipsoid::Set, and an infinite one would
    // leave the ellipsoid unbounded along its axis.
    if (std::isfinite(size) && size > 0.0f) {
        return size;
    }
    if (log != nullptr) {
        log->Report(StageSettingLog::kZoomSize,
                    "a \"ZoomToggle\" size is not a positive number; 1 is used");
    }
    return 1.0f;
}

// A field of view in degrees; one that is no view (not above 0, a half turn or more, not a
// number) keeps the default rather than turning the picture inside out.
void ReadViewAngle(const IKRPropertyContainer& map, const char* key, float& target,
                   StageSettingLog* log) {
    float angle = 0.0f;
    if (!camera_settings::ReadScaled(map, key, camera_settings::kDegrees, angle)) {
        return;
    }
    if (angle > 0.0f && angle < 3.14159f) {
        target = angle;
    } else if (log != nullptr) {
        log->Report(StageSettingLog::kZoomAngles,
                    "a zoom field of view is not between 0 and 180 degrees; the default is used");
    }
}

} // namespace

const IKRPropertyContainer* FindSettingsMap(const IKRPropertyContainer* description,
                                            const char* key,
                                            KRIntrusivePointer<IKRPropertyContainer>& keep) {
    if (description == nullptr ||
        !description->FindMapOr(keep, key, KRIntrusivePointer<IKRPropertyContainer>()) ||
        keep == nullptr) {
        return nullptr;
    }
    return keep.Get();
}

void CameraBoundsEllipsoid::Set(const Vector3& pivot, const Vector3& direction, float width,
                                float height, float length, bool groundPlane) {
    // Dropping y keeps the ellipsoid upright however the designed view is tilted; only the heading
    // turns the frame.
    Vector3 f(direction.x, 0.0f, direction.z);
    f.NormalizeSafe();
    if (f.IsZero()) {
        // A camera made looking straight down has no heading; without one the frame cannot be
        // inverted and the ellipsoid would leave the pivot for the world's origin.
        f = Vector3(0.0f, 0.0f, -1.0f);
    }
    // Rows of the local frame: x across the view, y up, z against it; origin at the pivot.
    Matrix44 frame;
    frame.SetIdentity();
    const Vector3 axes[3] = {{f.z, 0.0f, -f.x}, {0.0f, 1.0f, 0.0f}, -f};
    for (int row = 0; row < 3; ++row) {
        frame.m[row * 4 + 0] = axes[row].x;
        frame.m[row * 4 + 1] = axes[row].y;
        frame.m[row * 4 + 2] = axes[row].z;
    }
    frame.m[12] = pivot.x;
    frame.m[13] = pivot.y;
    frame.m[14] = pivot.z;
    m_toLocal = frame;
    if (!m_toLocal.Invert()) {
        m_toLocal.SetIdentity();
    }
    // The sizes are full extents, so each coefficient is 1 / (size / 2)^2: a width of 4 gives
    // 0.25, and x = 2 then yields exactly 1, the surface.
    m_kx = 4.0f / (width * width);
    m_ky = 4.0f / (height * height);
    m_kz = 4.0f / (length * length);
    m_groundPlane = groundPlane;
    m_groundHeight = 0.0f;
}

bool CameraBoundsEllipsoid::Hit(const Vector3& start, const Vector3& second, float& t) const {
    Vector3 p;
    m_toLocal.TransformPoint(p, start);
    if (m_groundPlane && p.y <= m_groundHeight) {
        return false;
    }
    // The ellipsoid's equation at the start: -1 at the pivot, 0 on the surface, positive outside.
    // It is also the constant term of the quadratic below.
    const float e = m_kx * p.x * p.x + m_ky * p.y * p.y + m_kz * p.z * p.z - 1.0f;
    if (e > 0.0f) {
        return false;
    }
    Vector3 v;
    // v is not normalised, so t is a true distance only when second lies one unit from start.
    m_toLocal.RotateVector(second - start, v);
    const float a = m_kx * v.x * v.x + m_ky * v.y * v.y + m_kz * v.z * v.z;
    const float b = 2.0f * (m_kx * p.x * v.x + m_ky * p.y * v.y + m_kz * p.z * v.z);
    const float disc = b * b - 4.0f * a * e;
    if (disc < 0.0f || a <= 0.0f) {
        return false;
    }
    // The larger root is the exit. For a sphere of width 2 with the start at its centre and a unit
    // step, a = 1, b = 0 and e = -1, so disc = 4 and t = 1.
    t = (std::sqrt(disc) - b) / (2.0f * a);
    // Only a descending ray can meet the ground, as the start is above it by now. From p.y = 2
    // with v.y = -0.5 that happens at t = 4, and the nearer end wins.
    if (m_groundPlane && v.y < 0.0f) {
        t = std::min(t, -(p.y - m_groundHeight) / v.y);
    }
    return true;
}

void DistanceZoom::ApplySettings(const IKRPropertyContainer& map, const Vector3& pivot,
                                 const Vector3& direction, StageSettingLog* log) {
    float minDistance = 1.0f;
    float maxDistance = 10.0f;
    camera_settings::ReadFloat(map, "MinimumDistanceForZoom", minDistance);
    camera_settings::ReadFloat(map, "MaximumDistanceForZoom", maxDistance);
    // A range that is empty or starts at the eye keeps the default one.
    if (std::isfinite(minDistance) && std::isfinite(maxDistance) && minDistance > 0.0f &&
        maxDistance > minDistance) {
        m_minDistance = minDistance;
        m_maxDistance = maxDistance;
    } else if (log != nullptr) {
        log->Report(StageSettingLog::kZoomDistances,
                    "the \"ZoomToggle\" distances are no range beyond 0; 1 to 10 is used");
    }
    // Scales ln(t / min) to 0..1 in FieldOfViewAt, so it has to follow each change of the
    // distances. The check above keeps out equal ones, whose log of 1 would be a zero divisor.
    m_logFactor = 1.0f / std::log(m_maxDistance / m_minDistance);
    ReadViewAngle(map, "ZoomAtMinimumDistance", m_zoomAtMin, log);
    ReadViewAngle(map, "ZoomAtMaximumDistance", m_zoomAtMax, log);
    bool ground = false;
    camera_settings::ReadBool(map, "UseGroundPlane", ground);
    m_bounds.Set(pivot, direction, SizeOrOne(map, "Width", log), SizeOrOne(map, "Height", log),
                 SizeOrOne(map, "Length", log), ground);
    camera_settings::ReadBool(map, "PreserveViewOnZoomOut", m_preserveView);
    m_pivotHeight = pivot.y;
    m_enabled = true;
}

float DistanceZoom::FieldOfViewAt(const Vector3& eye, const Vector3& direction) const {
    float t = 0.0f;
    if (!m_enabled || !m_bounds.Hit(eye, eye + direction, t) || t <= m_minDistance) {
        return m_zoomAtMin;
    }
    if (t >= m_maxDistance) {
        return m_zoomAtMax;
    }
    // g is the place between the distances on a log scale; a and b shrink as 1 / t, which keeps
    // the width in view roughly constant. With distances 1 and 10, angles 1.0 and 0.2 and t =
    // 3.162: g = 0.5, a = 0.316, b = 0.632, result 0.474. At either end the result is that end's
    // angle, so it meets the early returns without a jump.
    const float g = std::log(t / m_minDistance) * m_logFactor;
    const float a = m_zoomAtMin * m_minDistance / t;
    const float b = m_zoomAtMax * m_maxDistance / t;
    return a * (1.0f - g) + b * g;
}

Vector3 DistanceZoom::FocusTarget(const Vector3& eye, const Vector3& direction) const {
    float t = 15.0f;
    if (m_enabled && !m_bounds.Hit(eye, eye + direction, t)) {
        t = 15.0f;
    }
    return eye + direction * t;
}

ManualZoomControl::ManualZoomControl(GameCamera& camera, const IKRPropertyContainer* description,
                                     StageSettingLog* log)
    : m_camera(camera), m_widest(camera.GetFieldOfView()) {
    // Has to live as long as map is read, since FindSettingsMap hands back a bare pointer.
    KRIntrusivePointer<IKRPropertyContainer> keep;
    const IKRPropertyContainer* map = FindSettingsMap(description, "ManualZoom", keep);
    if (map == nullptr) {
        return;
    }
    m_configured = true;
    ReadViewAngle(*map, "ZoomAtMaximumDistance", m_narrowest, log);
    bool bad = false;
    for (const auto& [key, target] : {std::pair<const char*, float*>{"ZoomInRate", &m_zoomInRate},
                                      {"ZoomOutRate", &m_zoomOutRate}}) {
        float rate = 0.0f;
        if (camera_settings::ReadFloat(*map, key, rate)) {
            if (rate > 0.0f && std::isfinite(rate)) {
                *target = rate;
            } else {
                bad = true;
            }
        }
    }
    if (bad && log != nullptr) {
        log->Report(StageSettingLog::kWheelRates,
                    "a \"ManualZoom\" rate is not positive; 2 and 4 are used");
    }
}

void ManualZoomControl::Request(float amount) {
    if (m_configured && std::isfinite(amount)) {
        m_pending = true;
        m_amount = amount;
    }
}

bool ManualZoomControl::Update(float dt) {
    m_pending = false;
    if (dt <= 0.0f || m_amount == 0.0f) {
        return false;
    }
    // A positive amount narrows, a negative one widens. Over half a second at the default rates, 1
    // scales the view by 2^-0.5 = 0.71 and -1 by 4^0.5 = 2.
    const float base = m_amount < 0.0f ? m_zoomOutRate : m_zoomInRate;
    const float current = m_camera.GetFieldOfView();
    // The upper bound is the view the camera had at construction. std::clamp needs its lower bound
    // no higher than that, which the inner min ensures for a camera that began narrower than
    // m_narrowest.
    const float next = std::clamp(current * std::pow(base, -dt * m_amount),
                                  std::min(m_narrowest, m_widest), m_widest);
    if (next == current) {
        return false;
    }
    m_camera.SetFieldOfView(next);
    m_camera.Apply();
    // Without this the same request would go on scaling the view in later updates.
    m_amount = 0.0f;
    return true;
}

void CameraMoveTransition::Start(const Vector3& eye, const Vector3& direction, float fieldOfView,
                                 float pitch, float yaw, float duration) {
    m_elapsed = 0.0f;
    m_duration = duration;
    m_start.SetFromCamera(m_camera);
    m_targetEye = eye;
    m_targetDirection = direction;
    m_targetFieldOfView = fieldOfView;
    m_startPitch = m_orbit.GetPitch();
    m_startYaw = m_orbit.GetYaw();
    m_targetPitch = pitch;
    m_targetYaw = yaw;
    m_running = true;
}

bool CameraMoveTransition::Update(float dt) {
    m_elapsed += dt;
    // A duration of 0 ends here, before the division below. m_running stays set; IsRunning turns
    // false because the elapsed time has reached the duration.
    if (m_elapsed >= m_duration) {
        CameraPose target;
        target.SetPosition(m_targetEye);
        target.SetDirection(m_targetDirection);
        target.SetFieldOfView(m_targetFieldOfView);
        target.ApplyTo(m_camera);
        m_orbit.SetAngles(m_targetPitch, m_targetYaw);
        return true;
    }
    const float t = m_elapsed / m_duration;
    // Smoothstep, slow at both ends: t = 0.25 gives s = 0.156, t = 0.5 gives 0.5.
    const float s = (3.0f - 2.0f * t) * t * t;
    CameraPose pose;
    pose.SetPosition(m_start.GetPosition() * (1.0f - s) + m_targetEye * s);
    Vector3 direction;
    pose.SetDirection(
        InterpolateDirection(direction, m_start.GetDirection(), m_targetDirection, s));
    pose.SetFieldOfView(m_start.GetFieldOfView() * (1.0f - s) + m_targetFieldOfView * s);
    pose.ApplyTo(m_camera);
    // Angles are blended as plain numbers, without wrapping: yaw 3.0 to -3.0 sweeps 6.0 through 0,
    // so the caller's choice of target decides the way round.
    m_orbit.SetAngles(m_startPitch * (1.0f - s) + m_targetPitch * s,
                      m_startYaw * (1.0f - s) + m_targetYaw * s);
    return true;
}
