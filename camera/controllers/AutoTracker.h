#pragma once

#include "camera/controllers/CameraController.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"

#include <cstdint>

class DistanceZoom;
class Entity;
class GameCamera;
class IKRPropertyContainer;
class StageOrbit;
struct OrbitPose;
class StageSettingLog;

// One point an animal is followed by: the weighted mean of up to two of its bones.
class TrackingPointSet {
public:
    static constexpr int32_t kMaxAnchors = 2;

    // Reads the point's "BoneAnchors"; anchors beyond the first two are dropped and counted in
    // dropped. A point without anchors still loads: it stands for the animal's position.
    bool Load(const IKRPropertyContainer& point, int32_t& dropped);
    // Each anchor takes its bone's world position; a bone the animal lacks keeps the last one.
    // An anchor whose bone was never found stands at the animal's position.
    void UpdateAnchors(Entity& entity);
    // The weighted mean; where without anchors.
    Vector3 Position(const Vector3& where) const;
    bool IsValid() const { return m_valid; }
    int32_t GetAnchorCount() const { return m_count; }
    float GetWeight(int32_t anchor) const { return m_anchors[anchor].weight; }

private:
    struct Anchor {
        Vector3 position;
        StringToken bone;
        StringToken alternate;
        float weight = 1.0f;
        bool loaded = false;
        bool hasAlternate = false;
        bool placed = false;
    };
    Anchor m_anchors[kMaxAnchors];
    int32_t m_count = 0;
    bool m_valid = false;
};

// Turns and zooms the stage camera toward a locked-on animal and then follows one of its
// tracking points, with a dead zone in the middle of the screen, inside the orbit's limits.
class AutoTracker {
public:
    static constexpr int32_t kMaxPoints = 2;

    // None owned; zoomInTime is the controller's and read at each approach.
    AutoTracker(GameCamera& camera, const DistanceZoom& zoom, StageOrbit& orbit,
                const float& zoomInTime, const IKRPropertyContainer* description,
                StageSettingLog* log);

    // A lock-on request for target. False when refused (another player, or no live target):
    // nothing changes then. newTarget is false when the request only moved to the next point.
    bool Start(const IKRPropertyContainer& request, const EntityHandle& target, bool& newTarget);
    // One frame while tracking; true when the camera was moved.
    bool Update(float dt);
    void Stop();
    // The wide view while an object is held or the player zoomed out.
    void HoldWide(float fieldOfView, bool restart, bool byPlayer);
    void ReleaseWide();
    void ObjectReleased(bool tracking);

    // Tracking began on an animal that is gone now.
    bool HasLostTarget() const { return m_hasTarget && m_target.Get() == nullptr; }
    bool HasTarget() const { return m_hasTarget; }
    bool IsZoomedOut() const { return m_zoomedOut; }
    int32_t GetPointCount() const { return m_pointCount; }
    int32_t GetCurrentPoint() const { return m_currentPoint; }
    float GetDuration() const { return m_duration; }
    float GetTargetFieldOfView() const { return m_targetFieldOfView; }
    float GetTargetPitch() const { return m_targetPitch; }
    float GetTargetYaw() const { return m_targetYaw; }
    bool IsCatchingUp() const { return m_catchingUp; }
    // The followed point, its height filtered when the animal has two points.
    Vector3 TargetPoint();
    // Where p appears on screen, the edges at +-0.5; false when it lies behind the camera.
    bool ProjectToScreen(const Vector3& p, float& sx, float& sy);

private:
    void Restart();
    float Duration() const;
    void Plan(bool follow, float dt);
    void InitHeightFilter(Entity& entity);
    void UpdateAnchors(Entity& entity);
    // The orbit's angle changes for a screen offset.
    void Offsets(float dx, float dy, float& pitch, float& yaw) const;
    // How much further the orbit must turn than the view, for the point p to move as planned.
    float YawGain(const Vector3& p) const;
    void SetTarget(const OrbitPose& pose);
    // Where p shows from eye along direction at the field of view, as ProjectToScreen.
    bool ProjectFrom(const Vector3& eye, const Vector3& direction, float fieldOfView,
                     const Vector3& p, float& sx, float& sy) const;
    // Widens the planned view, when the planned pose leaves p outside the outer box.
    void KeepInView(const Vector3& p);

    GameCamera& m_camera;
    const DistanceZoom& m_zoom;
    StageOrbit& m_orbit;
    const float& m_zoomInTime;
    StageSettingLog* m_log;
    EntityHandle m_target;
    int32_t m_pointCount = 0;
    int32_t m_currentPoint = 0;
    TrackingPointSet m_points[kMaxPoints];
    float m_baseHeight = 0.0f;
    float m_referenceHeight = 0.0f;
    float m_othersReferenceHeight = 0.0f;
    CameraPose m_startPose;
    Vector3 m_targetEye;
    Vector3 m_targetDirection;
    float m_targetFieldOfView = 0.0f;
    float m_duration = 0.0f;
    float m_elapsed = 0.0f;
    float m_holdReleaseFactor = 2.0f;
    float m_holdTimer = 0.0f;
    float m_holdTime = 1.0f;
    float m_startPitch = 0.0f;
    float m_targetPitch = 0.0f;
    float m_startYaw = 0.0f;
    float m_targetYaw = 0.0f;
    float m_lastStep = -1.0f;
    float m_maxSpinRate = 3.0f;
    float m_innerWidth = 0.15f;
    float m_innerHeight = 0.15f;
    float m_outerWidth = 0.4f;
    float m_outerHeight = 0.4f;
    // Read for data authors; the follow plan does not use them.
    float m_frustumVertical = 0.35f;
    float m_frustumHorizontal = 0.35f;
    float m_tan = 0.0f;
    bool m_tanValid = false;
    float m_catchUpGain = 10.0f;
    float m_catchUpSpeed = 1.0f;
    float m_heldFieldOfView = 1.0f;
    bool m_zoomedOut = false;
    bool m_zoomOutByPlayer = false;
    bool m_catchingUp = false;
    bool m_slowApproach = false;
    bool m_releasePending = false;
    bool m_hasTarget = false;
};
