#pragma once

#include "camera/controllers/CameraController.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"

class GameCamera;
class IKRPropertyContainer;
class StageOrbit;
class StageSettingLog;
template <class T>
class KRIntrusivePointer;

// The map under key in the description, kept alive by keep; null when there is none.
const IKRPropertyContainer* FindSettingsMap(const IKRPropertyContainer* description,
                                            const char* key,
                                            KRIntrusivePointer<IKRPropertyContainer>& keep);

// The exhibit's extent: an ellipsoid around the orbit's pivot, "Length" along the designed
// view, "Width" across it, "Height" up, optionally cut by the ground at the pivot's height.
class CameraBoundsEllipsoid {
public:
    CameraBoundsEllipsoid() { m_toLocal.Identity(); }
    void Set(const Vector3& pivot, const Vector3& direction, float width, float height,
             float length, bool groundPlane);
    // The parameter, in units of |second - start|, where the ray leaves the ellipsoid or meets
    // the ground; false when the start lies outside or below.
    bool Hit(const Vector3& start, const Vector3& second, float& t) const;

private:
    Matrix44 m_toLocal;
    float m_kx = 1.0f;
    float m_ky = 1.0f;
    float m_kz = 1.0f;
    bool m_groundPlane = false;
    float m_groundHeight = 0.0f;
};

// The click-zoom field of view: the further the clicked point lies inside the exhibit, the
// narrower the view.
class DistanceZoom {
public:
    explicit DistanceZoom(float fieldOfView) : m_zoomAtMin(fieldOfView) {}
    // Bad sizes and distances keep their defaults and are reported to log (may be null).
    void ApplySettings(const IKRPropertyContainer& map, const Vector3& pivot,
                       const Vector3& direction, StageSettingLog* log);
    float FieldOfViewAt(const Vector3& eye, const Vector3& direction) const;
    Vector3 FocusTarget(const Vector3& eye, const Vector3& direction) const;
    bool IsEnabled() const { return m_enabled; }
    bool PreservesViewOnZoomOut() const { return m_preserveView; }
    float GetPivotHeight() const { return m_pivotHeight; }
    float GetZoomAtMin() const { return m_zoomAtMin; }
    float GetZoomAtMax() const { return m_zoomAtMax; }

private:
    bool m_enabled = false;
    bool m_preserveView = true;
    CameraBoundsEllipsoid m_bounds;
    float m_pivotHeight = 0.0f;
    float m_minDistance = 1.0f;
    float m_maxDistance = 10.0f;
    float m_zoomAtMin;
    float m_zoomAtMax = 0.0872665f;
    float m_logFactor = 1.0f / 2.3025851f;
};

// The wheel: narrows or widens the view by a power law of the wheel amount.
class ManualZoomControl {
public:
    // Configured when the description holds a "ManualZoom" map; rates that are not positive
    // keep their defaults and are reported to log (may be null).
    ManualZoomControl(GameCamera& camera, const IKRPropertyContainer* description,
                      StageSettingLog* log);
    bool IsConfigured() const { return m_configured; }
    bool IsPending() const { return m_pending; }
    void Request(float amount);
    bool Update(float dt);

private:
    GameCamera& m_camera;
    bool m_configured = false;
    bool m_pending = false;
    float m_narrowest = 0.0872665f;
    float m_widest;
    float m_amount = 0.0f;
    float m_zoomInRate = 2.0f;
    float m_zoomOutRate = 4.0f;
};

// A timed move to a pose that also moves the orbit's angles, eased in and out.
class CameraMoveTransition {
public:
    CameraMoveTransition(GameCamera& camera, StageOrbit& orbit)
        : m_camera(camera), m_orbit(orbit) {}
    void Start(const Vector3& eye, const Vector3& direction, float fieldOfView, float pitch,
               float yaw, float duration);
    void Stop() { m_running = false; }
    bool IsRunning() const { return m_running && m_duration > m_elapsed; }
    bool Update(float dt);

private:
    GameCamera& m_camera;
    StageOrbit& m_orbit;
    bool m_running = false;
    CameraPose m_start;
    Vector3 m_targetEye;
    Vector3 m_targetDirection;
    float m_targetFieldOfView = 0.0f;
    float m_duration = 1.0f;
    float m_elapsed = 0.0f;
    float m_startPitch = 0.0f;
    float m_startYaw = 0.0f;
    float m_targetPitch = 0.0f;
    float m_targetYaw = 0.0f;
};
