/*
 * Declares the exhibit camera's controller and the maker that builds it. The controller owns its
 * helpers for zoom, orbit, pre-roll, moves, tracking, wheel and alternate cameras, and m_state
 * decides which of them may act. Input handlers call it through StageViewCameraInput, messages
 * arrive at OnMessage, and Update turns the resulting state into camera changes once per frame.
 * The helpers share one camera, and several also share the orbit and the zoom, so the member order
 * matters.
 */
#pragma once

#include "camera/controllers/AutoTracker.h"
#include "camera/controllers/CameraController.h"
#include "camera/controllers/StageAlternateCameras.h"
#include "camera/controllers/StageOrbit.h"
#include "camera/controllers/StagePreRoll.h"
#include "camera/controllers/StageSettingLog.h"
#include "camera/controllers/StageZoom.h"
#include "core/refs/KRIntrusivePointer.h"
#include "input/handlers/CameraInputs.h"

class KRGUIMessage;
class KRPropertyVector;

// The player's camera in an exhibit: it stays near the designed view, turns about a pivot when
// the cursor rests at a screen edge, zooms on a click or the wheel, follows a locked-on animal,
// and may open with a flight from another camera.
class StageViewCameraController final : public GameCameraController, public StageViewCameraInput {
public:
    // GetTrackingState hands these out as plain integers, so a changed value reaches callers that
    // see only the number.
    enum State : int32_t {
        kFree = 0,
        kZoomedIn = 1,
        kWheelZoom = 2,
        // Lasts a little over half a second, then Update moves on to kTracking.
        kTrackingStarts = 3,
        kTracking = 4,
        kCameraPanel = 5,
    };

    explicit StageViewCameraController(const CameraControllerInputs& inputs);
    ~StageViewCameraController() override;

    void OnMessage(KRMessage* message) override;
    void Activate() override;
    void SaveView() override;
    // Takes effect at the next Activate, not at once. SaveView or ComputeViewOfPoint should have
    // stored the wanted view by then; otherwise the designed view is restored.
    void RequestRestore() override { m_restorePending = true; }
    const CameraPose* GetStartPose() const override { return &m_startPose; }
    void SetStartPose(const CameraPose& pose) override { m_startPose.CopyFrom(&pose); }
    const CameraPose* GetEndPose() const override { return &m_endPose; }
    void SetEndPose(const CameraPose& pose) override { m_endPose.CopyFrom(&pose); }
    const Vector3& GetFocusPoint() const override { return m_focusPoint; }
    // The result points into this object and changes with the next SaveView or ComputeViewOfPoint.
    const CameraPose* ComputeViewOfPoint(const Vector3& point, const float* fieldOfView) override;
    // Narrower than !IsBusy(): a running zoom move still counts as idle here.
    bool IsIdle() const override { return m_alternates.IsIdle() && !m_preRoll.IsRunning(); }
    void Update(float seconds) override;

    // StageViewCameraInput
    void UpdateCursor(int32_t x, int32_t y, bool overArea) override;
    void ToggleZoomAt(int32_t x, int32_t y) override;
    void ToggleTrackingZoom() override;
    void StopSpin() override { m_orbit.StopSpin(); }
    bool HasAlternateCameras() const override { return m_alternates.HasCameras(); }
    void ToggleAlternateCameras() override;
    bool UsesBitmapRotationMask() const override { return m_orbit.UsesBitmapRotationMask(); }
    int32_t GetTrackingState() const override { return m_state; }

    void Zoom(float amount) override;
    // Following an animal or a waiting wheel request does not count as busy.
    bool IsBusy() const {
        return m_preRoll.IsRunning() || m_move.IsRunning() || !m_alternates.IsIdle();
    }
    // kTracking accepts input even during a move, so the player can always break off.
    bool AcceptsInput() const { return m_state == kTracking || !IsBusy(); }
    bool IsAutoTrackingAllowed() const { return m_autoTracking; }
    bool IsInAlternateCameraMode() const { return m_state == kCameraPanel; }

    State GetState() const { return m_state; }
    const StageOrbit& GetOrbit() const { return m_orbit; }
    const DistanceZoom& GetDistanceZoom() const { return m_zoom; }
    const AutoTracker& GetTracker() const { return m_tracker; }
    const AlternateCameraEngine& GetAlternateCameras() const { return m_alternates; }
    bool IsMoving() const { return m_move.IsRunning(); }
    float GetGroundLimitFieldOfView() const { return m_groundFieldOfView; }
    float GetGroundLimitHeight() const { return m_groundHeight; }
    // The smoothed rotation indicator (left, right).
    float GetIndicatorLeft() const { return m_indicator[0]; }
    float GetIndicatorRight() const { return m_indicator[1]; }

private:
    void Send(int32_t type) const;
    // Leaving states 3 and 4 (but for the step from 3 to 4) ends tracking.
    void EndTracking();
    void StartTracking(KRMessage* message);
    // Ends tracking and zooms out, as a stop request does.
    void StopTrackingAndZoomOut();
    void ZoomOut();
    void SearchGroundLimit();
    void StartMove(const OrbitPose& pose, float fieldOfView, float duration);
    void ZoomOutForObject();
    void ImmediateZoomOut();
    void Reset();
    void HandOffToMagicMoment(KRMessage* message);
    void UpdateIndicator(float dt, float left, float right);
    void UpdateFocusPoint();
    bool IsCurrent() const;

    // Members are initialised in the order declared here. Those handed to a later member's
    // constructor, such as m_zoom and m_orbit, have to stay above it.
    StageSettingLog m_log;
    // Half the designed field of view; zooming out goes back to twice this.
    float m_baseHalfFieldOfView;
    DistanceZoom m_zoom;
    // In seconds. The tracker is constructed with it, so it belongs above m_tracker.
    float m_zoomInTime = 0.5f;
    float m_zoomOutTime = 0.5f;
    bool m_autoTracking = false;
    StageOrbit m_orbit;
    PreRollSequence m_preRoll;
    CameraMoveTransition m_move;
    AutoTracker m_tracker;
    ManualZoomControl m_wheel;
    AlternateCameraEngine m_alternates;
    // Set by RequestRestore, and cleared by the next Activate or by Reset.
    bool m_restorePending = false;
    // The saved angles and m_savedPose describe one view and are written together.
    float m_savedYaw = 0.0f;
    float m_savedPitch = 0.0f;
    CameraPose m_savedPose;
    CameraPose m_startPose;
    CameraPose m_endPose;
    Vector3 m_focusPoint;
    float m_cameraHeight = 0.0f;
    // Horizontal distance from the designed eye to the pivot.
    float m_orbitRadius = 0.0f;
    // True from pickup to put-down; blocks ToggleTrackingZoom meanwhile.
    bool m_objectHeld = false;
    float m_indicator[2] = {0.0f, 0.0f};
    // Starts unequal to m_indicator, so the first update has something to send.
    float m_indicatorSent[2] = {1.0f, 1.0f};
    // Refilled in place before m_indicatorMessage is sent again.
    KRIntrusivePointer<KRPropertyVector> m_indicatorVector;
    KRIntrusivePointer<KRGUIMessage> m_indicatorMessage;
    float m_groundFieldOfView = 0.0f;
    // The y of a unit direction, not a height in the world; clicks pointing lower are raised to
    // it.
    float m_groundHeight = 0.0f;
    // Seconds spent in kTrackingStarts; StartTracking sets it back to zero.
    float m_trackingTimer = 0.0f;
    State m_state = kFree;
};

// Makes the controller of the stage-view cameras.
class StageViewControllerMaker final : public ICameraControllerMaker {
public:
    std::unique_ptr<GameCameraController> Make(const CameraControllerInputs& inputs) override;
};
