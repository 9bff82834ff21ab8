/*
 * Runs the player's exhibit camera as a state machine: input calls and messages change m_state,
 * and Update then picks one branch per frame to drive the view. Alternate cameras come first, then
 * the pre-roll, a running move, tracking, and last the wheel with the edge rotation. A click zoom
 * and the way back only start a move, which Update plays. m_orbit holds the pitch and yaw that
 * belong to the camera's pose, so the jumps in Activate, Reset and ImmediateZoomOut set both.
 * EndTracking reads m_state, so it has to run before a new state is stored.
 */
#include "camera/controllers/StageViewCameraController.h"

#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "core/math/Ray.h"
#include "core/util/FrameClock.h"
#include "input/handlers/CameraHandlers.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <algorithm>
#include <cmath>

namespace {

// Leaves exactly two entries, a then b, whatever the vector held before. The vector object stays
// the same and only its contents are replaced.
void SetFloats(KRPropertyVector& vector, float a, float b) {
    while (vector.Count() > 0) {
        vector.RemoveAt(vector.Count() - 1);
    }
    vector.AppendValue(KRPropertyType::Float, KRPropertyValueRef::Make(new FloatPropertyValue(a)));
    vector.AppendValue(KRPropertyType::Float, KRPropertyValueRef::Make(new FloatPropertyValue(b)));
}

// Takes one step towards target and stops on it exactly: from 0.9 towards 1.0 with up = 0.2 the
// result is 1.0, not 1.1. UpdateIndicator's equality test relies on this to fall silent once the
// values have settled.
float Approach(float value, float target, float up, float down) {
    if (value < target) {
        return std::min(value + up, target);
    }
    return std::max(value - down, target);
}

} // namespace

// Requires inputs.camera, which the initialisers dereference; the maker checks it first. The
// camera must already show its designed view, because the base field of view, the poses, the
// height and the radius are all taken from it here.
StageViewCameraController::StageViewCameraController(const CameraControllerInputs& inputs)
    : GameCameraController(inputs), m_log(inputs.log, inputs.name),
      m_baseHalfFieldOfView(inputs.camera->GetFieldOfView() * 0.5f),
      m_zoom(inputs.camera->GetFieldOfView()),
      m_orbit(*inputs.camera, inputs.description, inputs.scene),
      m_preRoll(inputs.messages, *inputs.camera, inputs.cameras, inputs.description),
      m_move(*inputs.camera, m_orbit),
      m_tracker(*inputs.camera, m_zoom, m_orbit, m_zoomInTime, inputs.description, &m_log),
      m_wheel(*inputs.camera, inputs.description, &m_log),
      m_alternates(*inputs.camera, inputs.cameras, inputs.messages, m_orbit, m_zoom,
                   inputs.description),
      m_indicatorVector(new KRPropertyVector()) {
    GameCamera& camera = *inputs.camera;
    if (inputs.description != nullptr) {
        camera_settings::ReadBool(*inputs.description, "AutoTracking", m_autoTracking);
        KRIntrusivePointer<IKRPropertyContainer> keep;
        if (const IKRPropertyContainer* toggle =
                FindSettingsMap(inputs.description, "ZoomToggle", keep)) {
            // m_zoom is constructed before m_orbit, so the pivot it needs is first available here.
            m_zoom.ApplySettings(*toggle, m_orbit.GetPivot(), camera.GetDirection(), &m_log);
        }
    }
    // Start, end and saved poses begin as the designed view, so each getter has a usable pose
    // before anyone sets one.
    m_startPose.SetFromCamera(camera);
    m_endPose.SetFromCamera(camera);
    m_savedPose.SetFromCamera(camera);
    const Vector3 eye = camera.GetEye();
    const Vector3 pivot = m_orbit.GetPivot();
    m_cameraHeight = eye.y;
    // m_cameraHeight equals eye.y, so the middle term is zero and the radius is the horizontal
    // distance from eye to pivot.
    m_orbitRadius = Vector3Length({pivot.x - eye.x, m_cameraHeight - eye.y, pivot.z - eye.z});
    // Comes after the zoom settings, since the search asks m_zoom for fields of view.
    SearchGroundLimit();
    SetFloats(*m_indicatorVector, 0.0f, 0.0f);
    // One message is built here and sent again for every indicator change; UpdateIndicator only
    // refills the vector.
    m_indicatorMessage = KRIntrusivePointer<KRGUIMessage>(
        new KRGUIMessage(MsgType::ForceGUIAction, StringToken("ToolWellPanel")));
    KRPropertyMap* payload = m_indicatorMessage->GetPayload();
    KRPropertyMap::SetStringToken(*payload, "GUIActionToForce",
                                  StringToken("updateRotationIndicator"));
    payload->Set("GUIActionToForceParameters",
                 KRPropertyValueRef::Make(new VectorPropertyValue(m_indicatorVector.Get())));
}

StageViewCameraController::~StageViewCameraController() = default;

void StageViewCameraController::Send(int32_t type) const {
    if (GetMessages() != nullptr) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        GetMessages()->Send(message.Get());
    }
}

// Tells listeners and stops the tracker, but only in the two tracking states. It leaves m_state as
// it is, so the caller must store the next state afterwards; storing it first would skip both
// steps.
void StageViewCameraController::EndTracking() {
    if (m_state == kTrackingStarts || m_state == kTracking) {
        Send(MsgType::AutoTrackingEnded);
        m_tracker.Stop();
    }
}

// Finds how far down a click may zoom. It bisects between points at height 0 lying 0.1 and 20
// units ahead of the eye, and compares the direction asked for with the one the orbit grants.
// Sixteen halvings narrow the 19.9 units to about 0.0003. The last field of view and direction
// height become the limits ToggleZoomAt uses, and the last pitch goes to the orbit as its lowest
// zoomed-in pitch.
void StageViewCameraController::SearchGroundLimit() {
    GameCamera& camera = *GetCamera();
    const Vector3 eye = camera.GetEye();
    // The heading is flattened so that the distances are measured along the ground, whatever the
    // camera's pitch.
    Vector3 flat(camera.GetDirection().x, 0.0f, camera.GetDirection().z);
    flat.NormalizeSafe();
    Vector3 nearEnd = eye + flat * 0.1f;
    Vector3 farEnd = eye + flat * 20.0f;
    nearEnd.y = farEnd.y = 0.0f;
    float fieldOfView = camera.GetFieldOfView();
    OrbitPose pose = m_orbit.ComputePose();
    for (int i = 0; i < 16; ++i) {
        const Vector3 middle = (nearEnd + farEnd) * 0.5f;
        Vector3 direction = middle - eye;
        direction.NormalizeSafe();
        fieldOfView = m_zoom.FieldOfViewAt(eye, direction);
        pose = m_orbit.LookAlong(fieldOfView, direction);
        // The pitch limit held the view above the point: look nearer.
        if (pose.direction.y - direction.y > 0.0001f) {
            // The granted view is higher than the one asked for, so the next point tried lies
            // farther out, where an eye above the ground looks down less steeply.
            nearEnd = middle;
        } else {
            farEnd = middle;
        }
    }
    m_groundFieldOfView = fieldOfView;
    m_groundHeight = pose.direction.y;
    m_orbit.SetLowestZoomedInPitch(pose.pitch);
}

bool StageViewCameraController::IsCurrent() const {
    return GetCameraSet() != nullptr && GetCameraSet()->GetCurrentCamera() == GetCamera();
}

// Brings the camera into use with tracking ended and the state free. The stage pose goes on first,
// so a pending restore can replace it with the saved one. The restore serves one activation only.
void StageViewCameraController::Activate() {
    EndTracking();
    m_state = kFree;
    m_preRoll.TakeOrApply();
    if (!m_preRoll.IsRunning()) {
        // With no flight to wait for, the inventory is allowed now; otherwise the flight's last
        // Update does it.
        m_preRoll.AllowInventory();
    }
    if (m_restorePending) {
        // Angles and pose are restored together. With only the pose set, the next rotation would
        // start from the wrong angles.
        m_orbit.SetAngles(m_savedPitch, m_savedYaw);
        m_savedPose.ApplyTo(*GetCamera());
    } else {
        m_orbit.SetAngles(0.0f, 0.0f);
    }
    m_restorePending = false;
    m_objectHeld = false;
    m_indicator[0] = m_indicator[1] = 0.0f;
    // The sent values differ on purpose from the zeros above, so that the first update does not
    // take the indicator for unchanged.
    m_indicatorSent[0] = m_indicatorSent[1] = 1.0f;
}

void StageViewCameraController::SaveView() {
    m_savedPitch = m_orbit.GetPitch();
    m_savedYaw = m_orbit.GetYaw();
    m_savedPose.SetFromCamera(*GetCamera());
}

// Works out a view of the point from the far side of the pivot, at the camera's own height and
// orbit radius. With the pivot at (0, 1, 0), height 2, radius 3 and the point (5, 0, 0), the eye
// is (-3, 2, 0) and looks along (8, -2, 0) before normalising. The orbit then turns that direction
// into a pose. The result overwrites what SaveView stored, so a later restore shows this view, and
// the returned pointer is to that same pose.
const CameraPose* StageViewCameraController::ComputeViewOfPoint(const Vector3& point,
                                                                const float* fieldOfView) {
    // Without a given field of view the designed one is used, stored as its half.
    const float phi = fieldOfView != nullptr ? *fieldOfView : m_baseHalfFieldOfView * 2.0f;
    const Vector3 pivot = m_orbit.GetPivot();
    const Vector3 centre(pivot.x, m_cameraHeight, pivot.z);
    Vector3 away(point.x - pivot.x, 0.0f, point.z - pivot.z);
    if (away.LengthSquared() > 0.0f) {
        away.Normalize();
    } else {
        // Straight above the pivot: keep the designed heading.
        away = Vector3(m_orbit.GetReferenceDirection().x, 0.0f, m_orbit.GetReferenceDirection().z);
        away.NormalizeSafe();
    }
    const Vector3 eye = centre - away * m_orbitRadius;
    Vector3 direction = point - eye;
    direction.NormalizeSafe();
    const OrbitPose pose = m_orbit.LookAlong(phi, direction);
    m_savedPitch = pose.pitch;
    m_savedYaw = pose.yaw;
    m_savedPose.SetPosition(pose.position);
    m_savedPose.SetDirection(pose.direction);
    m_savedPose.SetFieldOfView(phi);
    return &m_savedPose;
}

// Advances one frame. The order of the branches is the priority: a later source waits while an
// earlier one runs, so a wheel request made during a move is served when the move is over.
void StageViewCameraController::Update(float seconds) {
    // The clock's frame time, so that a slow frame never jumps the view.
    const float dt = GetClock() != nullptr ? std::min(GetClock()->GetDeltaTime(), 0.1f) : seconds;
    GameCamera& camera = *GetCamera();
    // The timer only runs in kTrackingStarts. For this first half second zoom clicks, the wheel
    // and stop requests are ignored.
    if (m_state == kTrackingStarts && (m_trackingTimer += dt) > 0.5f) {
        m_state = kTracking;
    }
    // The targets stay zero unless the player's own branch runs, so the indicator fades out during
    // every other kind of movement.
    float targetLeft = 0.0f;
    float targetRight = 0.0f;
    bool changed = false;
    if (!m_alternates.IsIdle()) {
        changed = m_alternates.Update(dt);
    } else if (m_preRoll.IsRunning()) {
        changed = m_preRoll.Update(dt);
    } else if (m_move.IsRunning()) {
        changed = m_move.Update(dt);
    } else if (m_state == kTrackingStarts || m_state == kTracking) {
        // The animal may be gone: tracking then ends as the player's stop would end it.
        if (m_tracker.HasLostTarget() || !m_tracker.HasTarget()) {
            StopTrackingAndZoomOut();
            // The zoom-out has just started a move; its first step is taken now, so this frame
            // does not stand still.
            changed = m_move.IsRunning() && m_move.Update(dt);
        } else {
            changed = m_tracker.Update(dt);
        }
    } else {
        if (m_wheel.IsPending()) {
            // The wheel goes before the rotation, which then turns the view it has left.
            changed = m_wheel.Update(dt);
        }
        const bool rotated = m_orbit.Rotate(dt, m_state == kZoomedIn);
        // The click zoom's field of view depends on where the camera looks, so it is worked out
        // again after each turn. With a configured wheel this is left out, and the turn keeps the
        // field of view it had.
        if (rotated && !m_wheel.IsConfigured() && m_state == kZoomedIn) {
            camera.SetFieldOfView(m_zoom.FieldOfViewAt(camera.GetEye(), camera.GetDirection()));
        }
        changed = changed || rotated;
        targetLeft = m_orbit.GetIndicatorLeft();
        targetRight = m_orbit.GetIndicatorRight();
    }
    if (changed) {
        // The branches above only set values on the camera; they are applied once here, and not at
        // all on a frame where nothing moved.
        camera.Apply();
        camera.UpdateView();
    }
    UpdateFocusPoint();
    UpdateIndicator(dt, targetLeft, targetRight);
}

void StageViewCameraController::UpdateFocusPoint() {
    const GameCamera& camera = *GetCamera();
    const float half = camera.GetFieldOfView() * 0.5f;
    // A short series for 1.25 / tan(half): the focus sits where the view is 2.5 units high.
    const float k = 1.25f / (half * (((half * (half * 0.4f)) + 1.0f) * half * half / 3.0f + 1.0f));
    m_focusPoint = camera.GetEye() + camera.GetDirection() * k;
}

void StageViewCameraController::UpdateIndicator(float dt, float left, float right) {
    const float targets[2] = {left, right};
    for (int i = 0; i < 2; ++i) {
        // A full rise takes 0.25 seconds and a full fall 1 second. With dt = 0.05 the value can
        // gain 0.2 or lose 0.05.
        m_indicator[i] = Approach(m_indicator[i], targets[i], dt / 0.25f, dt / 1.0f);
    }
    if (m_indicator[0] == m_indicatorSent[0] && m_indicator[1] == m_indicatorSent[1]) {
        return;
    }
    SetFloats(*m_indicatorVector, m_indicator[0], m_indicator[1]);
    // Noted even without a message manager, so the values count as sent either way.
    m_indicatorSent[0] = m_indicator[0];
    m_indicatorSent[1] = m_indicator[1];
    if (GetMessages() != nullptr) {
        GetMessages()->Send(m_indicatorMessage.Get());
    }
}

// The orbit is told whether an animal is being followed, so it can treat the cursor differently
// then.
void StageViewCameraController::UpdateCursor(int32_t x, int32_t y, bool overArea) {
    m_orbit.UpdateCursor(static_cast<float>(x), static_cast<float>(y), overArea,
                         m_state == kTrackingStarts || m_state == kTracking);
}

// Only records the request; Update carries it out. A wheel turn during established tracking ends
// the tracking and takes over the view.
void StageViewCameraController::Zoom(float amount) {
    // The camera panel keeps its own view while it is open.
    if (m_state == kTrackingStarts || m_state == kCameraPanel || !m_wheel.IsConfigured() ||
        !m_alternates.IsIdle()) {
        return;
    }
    EndTracking();
    m_state = kWheelZoom;
    m_wheel.Request(amount);
}

void StageViewCameraController::StartMove(const OrbitPose& pose, float fieldOfView,
                                          float duration) {
    m_move.Start(pose.position, pose.direction, fieldOfView, pose.pitch, pose.yaw, duration);
}

// Zooms towards the clicked point from the free state, and back out from the others. A running
// move blocks the click except in kTracking, where the player can break off at any time. If no ray
// can be made for the point, nothing has changed yet.
void StageViewCameraController::ToggleZoomAt(int32_t x, int32_t y) {
    if (m_state == kTrackingStarts || !m_zoom.IsEnabled() || !m_alternates.IsIdle()) {
        return;
    }
    if (m_move.IsRunning() && m_state != kTracking) {
        return;
    }
    GameCamera& camera = *GetCamera();
    Ray ray;
    if (!camera.ScreenPointToRay(static_cast<float>(x), static_cast<float>(y), ray, 1.0f)) {
        return;
    }
    if (m_state == kFree) {
        m_state = kZoomedIn;
        Send(MsgType::CameraZoomedIn);
        Vector3 direction = ray.direction;
        direction.NormalizeSafe();
        float fieldOfView = m_zoom.FieldOfViewAt(ray.origin, direction);
        // The click points below the limit found by SearchGroundLimit. Its heading is kept and its
        // height raised to g, with the horizontal part scaled to keep unit length: g = -0.6 gives
        // sqrt(1 - 0.36) = 0.8.
        if (direction.y < m_groundHeight) {
            Vector3 flat(direction.x, 0.0f, direction.z);
            flat.NormalizeSafe();
            const float g = m_groundHeight;
            direction = flat * std::sqrt(std::max(0.0f, 1.0f - g * g));
            direction.y = g;
            fieldOfView = m_groundFieldOfView;
        }
        // The orbit supplies the position and angles that fit this direction, so rotation can
        // carry on from the end of the move.
        StartMove(m_orbit.LookAlong(fieldOfView, direction), fieldOfView, m_zoomInTime);
        return;
    }
    EndTracking();
    ZoomOut();
}

// Returns to the designed field of view by a timed move. The state becomes kFree at once, before
// the move has played, so IsMoving and not the state tells when the view has arrived. Tracking has
// to be ended by the caller beforehand.
void StageViewCameraController::ZoomOut() {
    GameCamera& camera = *GetCamera();
    m_state = kFree;
    Send(MsgType::CameraZoomedOut);
    const float base = m_baseHalfFieldOfView * 2.0f;
    if (m_zoom.PreservesViewOnZoomOut()) {
        // Keeps looking where the player looked, as far as the orbit allows at the wider field of
        // view.
        StartMove(m_orbit.LookAlong(base, camera.GetDirection()), base, m_zoomOutTime);
    } else {
        // Back to the designed view.
        const OrbitPose reference =
            m_orbit.LookAlongOffset(base, -m_orbit.GetPitch(), -m_orbit.GetYaw());
        StartMove(reference, base, m_zoomOutTime);
    }
}

void StageViewCameraController::StopTrackingAndZoomOut() {
    EndTracking();
    ZoomOut();
}

// Switches the followed view between wide and close. It does nothing while an object is held,
// since the pickup has set its own wide view and the put-down is what releases it.
void StageViewCameraController::ToggleTrackingZoom() {
    if ((m_state != kTrackingStarts && m_state != kTracking) || m_objectHeld) {
        return;
    }
    if (m_tracker.IsZoomedOut()) {
        m_tracker.ReleaseWide();
    } else {
        m_tracker.HoldWide(m_baseHalfFieldOfView * 2.0f, true, true);
    }
}

// Opens or closes the camera panel. If the engine refuses to close, the state stays kCameraPanel
// and no zoom-out is announced, so the two remain in step.
void StageViewCameraController::ToggleAlternateCameras() {
    if (m_state == kCameraPanel) {
        if (m_alternates.Close()) {
            Send(MsgType::CameraZoomedOut);
            m_state = kFree;
        }
        return;
    }
    // Without alternate cameras there is no panel to open.
    if (AcceptsInput() && m_alternates.HasCameras()) {
        // Has to come before the new state is stored, or the tracker would keep running behind the
        // panel.
        EndTracking();
        m_state = kCameraPanel;
        m_alternates.Open();
    }
}

// Makes room when an object is picked up in the click zoom. Unlike ZoomOut, it keeps the current
// direction whatever the zoom settings say. The other states are left alone.
void StageViewCameraController::ZoomOutForObject() {
    if (m_state != kZoomedIn || !m_zoom.IsEnabled()) {
        return;
    }
    Send(MsgType::CameraZoomedOut);
    m_state = kFree;
    const float base = m_baseHalfFieldOfView * 2.0f;
    StartMove(m_orbit.LookAlong(base, GetCamera()->GetDirection()), base, m_zoomOutTime);
}

// Jumps to the designed field of view in one call, for callers that need the final pose at once.
// In kFree it returns without touching the camera.
void StageViewCameraController::ImmediateZoomOut() {
    if (m_state == kFree) {
        return;
    }
    if (m_state == kCameraPanel) {
        m_alternates.Close();
    }
    const float base = m_baseHalfFieldOfView * 2.0f;
    // Taken from the camera before anything is changed, so the jump keeps the direction now on
    // screen.
    const OrbitPose pose = m_orbit.LookAlong(base, GetCamera()->GetDirection());
    // A move left running would overwrite the new pose on the next Update.
    m_move.Stop();
    m_orbit.SetAngles(pose.pitch, pose.yaw);
    CameraPose target;
    target.SetPosition(pose.position);
    target.SetDirection(pose.direction);
    target.SetFieldOfView(base);
    target.ApplyTo(*GetCamera());
    EndTracking();
    Send(MsgType::CameraZoomedOut);
    m_state = kFree;
}

// Puts the camera back to its designed view without a move. OnMessage is the only caller and
// ignores messages during the pre-roll, so TakeOrApply applies the stage pose here, and the zero
// angles match it. A pending restore is dropped.
void StageViewCameraController::Reset() {
    if (m_state == kCameraPanel) {
        m_alternates.Close();
    }
    EndTracking();
    if (m_state != kFree) {
        Send(MsgType::CameraZoomedOut);
    }
    m_state = kFree;
    m_move.Stop();
    m_preRoll.TakeOrApply();
    m_orbit.SetAngles(0.0f, 0.0f);
    m_restorePending = false;
}

// Hands the view over to the named camera for the given animal. Everything needed from the message
// is checked before the first change, so an incomplete message leaves this camera as it was. The
// order of the rest matters, because ImmediateZoomOut changes the camera that both poses are read
// from.
void StageViewCameraController::HandOffToMagicMoment(KRMessage* message) {
    auto* mapMessage = dynamic_cast<KRPropertyMapMessage*>(message);
    if (mapMessage == nullptr || mapMessage->GetPayload() == nullptr || GetCameraSet() == nullptr) {
        return;
    }
    const KRPropertyMap& payload = *mapMessage->GetPayload();
    StringToken name;
    if (!camera_settings::ReadToken(payload, "CameraId", name)) {
        return;
    }
    auto* moment = dynamic_cast<MagicMomentCamera*>(GetCameraSet()->FindByName(name.CStr()));
    const EntityHandle* animal = payload.GetValueOrDefault<EntityHandle>("EntityHandle", nullptr);
    if (moment == nullptr || animal == nullptr) {
        return;
    }
    moment->BeginFrom(*animal, *GetCamera());
    if (moment->GetController() != nullptr) {
        CameraPose start;
        // The view as it is on screen, still zoomed, is where the other camera starts.
        start.SetFromCamera(*GetCamera());
        moment->GetController()->SetStartPose(start);
    }
    ImmediateZoomOut();
    // Saves the wide view, which also serves below as the return view and the end pose.
    SaveView();
    moment->SetReturnView(*GetCamera());
    if (moment->GetController() != nullptr) {
        CameraPose end;
        end.SetFromCamera(*GetCamera());
        moment->GetController()->SetEndPose(end);
    }
    GetCameraSet()->SetDefaultName(name.CStr());
    GetCameraSet()->SwitchToDefault(true);
    Send(MsgType::ResetCameraController);
}

// Starts following the animal in the request, from any state, and restarts the half-second start
// phase. When the tracker declines, the state stays as it was.
void StageViewCameraController::StartTracking(KRMessage* message) {
    const auto* request = dynamic_cast<KRPropertyMapMessage*>(message);
    if (!m_autoTracking || request == nullptr || request->GetPayload() == nullptr) {
        return;
    }
    // A handle at once: the animal may be removed while it is followed.
    const EntityHandle target = TrackedEntityOf(message);
    bool newTarget = false;
    if (!m_tracker.Start(*request->GetPayload(), target, newTarget)) {
        return;
    }
    // A repeated request for the same animal is not announced again; it only restarts the start
    // phase.
    if (newTarget && GetMessages() != nullptr) {
        KRIntrusivePointer<KRPropertyMap> payload(new KRPropertyMap());
        payload->Set("Entity", KRPropertyValueRef::Clone(request->GetPayload()->Get("Entity")));
        KRIntrusivePointer<KRMessage> started(
            new KRPropertyMapMessage(MsgType::AutoTrackingStarted, payload.Get()));
        GetMessages()->Send(started.Get());
    }
    m_state = kTrackingStarts;
    m_trackingTimer = 0.0f;
}

// Messages count only while this camera is the current one, and not during the pre-roll or a panel
// transition; they are dropped, not kept for later.
void StageViewCameraController::OnMessage(KRMessage* message) {
    if (message == nullptr || !IsCurrent() || m_preRoll.IsRunning() ||
        m_alternates.IsInTransition()) {
        return;
    }
    const int32_t type = message->GetTypeId();
    // Read before the branches run, so the tracker hears the state as it was when the message
    // came.
    const bool tracking = m_state == kTrackingStarts || m_state == kTracking;
    if (type == MsgType::StartAutoTracking) {
        StartTracking(message);
    } else if (type == MsgType::StopAutoTracking) {
        if (m_state == kTracking) {
            StopTrackingAndZoomOut();
        }
    } else if (type == MsgType::CursorPositionUpdate) {
        if (m_alternates.HasCameras()) {
            const auto* map = dynamic_cast<KRPropertyMapMessage*>(message);
            float x = 0.5f;
            float y = 0.5f;
            if (map != nullptr && map->GetPayload() != nullptr) {
                camera_settings::ReadFloat(*map->GetPayload(), "AltCamPosX", x);
                camera_settings::ReadFloat(*map->GetPayload(), "AltCamPosY", y);
            }
            // NaN or infinite coordinates are dropped; missing ones have stayed at the middle,
            // 0.5.
            if (std::isfinite(x) && std::isfinite(y)) {
                m_alternates.Hover(x, y);
            }
        }
    } else if (type == MsgType::CameraButtonPressed) {
        if (m_alternates.HasCameras()) {
            // A move still running is abandoned, so it does not go on once the chosen camera is
            // done.
            m_move.Stop();
            if (const auto* index = dynamic_cast<IntMessage*>(message)) {
                m_alternates.Press(index->GetValue());
            }
        }
    } else if (type == MsgType::SwitchToMagicMomentCamera) {
        HandOffToMagicMoment(message);
    } else if (type == MsgType::CursorIsOverRotationMask) {
        if (const auto* over = dynamic_cast<BoolMessage*>(message);
            over != nullptr && m_orbit.UsesBitmapRotationMask()) {
            m_orbit.SetCursorOverArea(over->GetValue());
        }
    } else if (type == MsgType::ObjectPickedUp) {
        ZoomOutForObject();
        // The tracker hears of pickups outside tracking too; the second argument tells it which
        // case holds.
        m_tracker.HoldWide(m_baseHalfFieldOfView * 2.0f, tracking, false);
        m_objectHeld = true;
    } else if (type == MsgType::ObjectPutDown) {
        m_tracker.ObjectReleased(tracking);
        m_objectHeld = false;
    } else if (type == MsgType::ResetStageViewCamera) {
        Reset();
    }
}

std::unique_ptr<GameCameraController>
StageViewControllerMaker::Make(const CameraControllerInputs& inputs) {
    // The controller's constructor dereferences the camera, so a missing one has to be caught
    // here.
    if (inputs.camera == nullptr) {
        return nullptr;
    }
    return std::make_unique<StageViewCameraController>(inputs);
}
