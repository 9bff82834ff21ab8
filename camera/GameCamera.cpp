/*
 * Implements the cameras a set can show and passes their work to controllers. A GameCamera can
 * take its view from a description, and its activation and updates go to the controller it owns,
 * if it has one. The kind cameras add a listener that subscribes to their message types and hands
 * what arrives to the same controller, so a message that comes before SetController is dropped.
 * FirstPersonCamera differs: it moves and turns itself, and its Update does not use a controller.
 */
#include "camera/GameCamera.h"

#include "camera/CameraDescriptions.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

#include <cmath>
#include <utility>

namespace {

RenderCameraDesc ViewOf(const GameCameraDescription& description) {
    RenderCameraDesc view;
    view.nearDistance = description.nearClip;
    view.farDistance = description.farClip;
    view.aspect = description.aspect;
    view.eye = description.position;
    view.up = description.up;
    view.right = description.GetRight();
    view.direction = description.forward;
    view.fieldOfView = description.fieldOfView;
    return view;
}

// A zero vector has no direction and comes back unchanged, which avoids dividing by zero; (3, 0,
// 4) has length 5 and becomes (0.6, 0, 0.8).
Vector3 UnitOrSame(const Vector3& v) {
    const float length = std::sqrt(v.LengthSquared());
    return length > 0.0f ? v * (1.0f / length) : v;
}

} // namespace

GameCamera::GameCamera(ICameraRenderTarget* target) : PerspectiveRenderCamera(target) {
    SetDirection(Vector3(0.0f, 0.0f, 1.0f), false);
}

GameCamera::GameCamera(ICameraRenderTarget* target, const GameCameraDescription& description)
    : PerspectiveRenderCamera(target, ViewOf(description)),
      m_name(description.gameCameraId.c_str()), m_hideIds(description.hideIds),
      m_toolPlaneDistance(description.toolPlaneDistance) {
    AABox box;
    if (description.GetShadowFocusBox(box)) {
        SetShadowFocusBox(box);
    }
}

GameCamera::~GameCamera() = default;

void GameCamera::Activate() {
    if (m_controller != nullptr) {
        m_controller->Activate();
    }
    // No time passes in this update; it gives the freshly activated controller one run before the
    // next timed one.
    Update(0.0f);
}

void GameCamera::Update(float seconds) {
    if (m_controller != nullptr) {
        m_controller->Update(seconds);
    }
}

void GameCamera::SetShadowFocusBox(const AABox& box) {
    m_focusBox.SetCentre(box.GetCentre());
    m_focusBox.SetHalfExtents(box.GetHalfExtents());
}

void GameCamera::AddHideIds(const std::vector<int32_t>& ids) {
    m_hideIds.insert(m_hideIds.end(), ids.begin(), ids.end());
}

// Takes ownership and deletes the controller held before, so pointers obtained from GetController
// must not be kept across this call. Null leaves the camera without one.
void GameCamera::SetController(std::unique_ptr<GameCameraController> controller) {
    m_controller = std::move(controller);
}

FirstPersonCamera::FirstPersonCamera(KRMessageManager* messages, ICameraRenderTarget* target)
    : GameCamera(target), m_messages(messages) {}

void FirstPersonCamera::StoreHome(const Vector3& position, const Vector3& lookAt,
                                  const Vector3& up) {
    m_homePosition = position;
    m_homeLookAt = lookAt;
    m_homeUp = up;
}

void FirstPersonCamera::Update(float /*seconds*/) {
    Apply();
    UpdateView();
}

void FirstPersonCamera::Reset() {
    LookAt(m_homePosition, m_homeLookAt, m_homeUp, false);
    UpdateView();
}

void FirstPersonCamera::MoveForward(float amount) {
    Translate(GetDirection() * amount);
}

void FirstPersonCamera::MoveBackward(float amount) {
    Translate(GetDirection() * -amount);
}

void FirstPersonCamera::MoveLeft(float amount) {
    Translate(GetRight() * -amount);
}

void FirstPersonCamera::MoveRight(float amount) {
    Translate(GetRight() * amount);
}

// Side 1 turns by minus one step and any other value by plus one step, in radians; the pitch is
// untouched.
void FirstPersonCamera::TurnStep(int32_t side) {
    const float step = kTranslationFactor / kTurnDivisor;
    Turn(side == 1 ? -step : step, 0.0f);
}

// The four Move methods end here, so their amounts are scaled by kTranslationFactor once.
void FirstPersonCamera::Translate(const Vector3& offset) {
    SetEye(GetEye() + offset * kTranslationFactor);
    SetDirection(GetDirection(), false);
}

// Rotates the heading about the y axis by yaw radians, adds pitchDelta to y as a plain number, not
// an angle, and normalises. From (0, 0, 1) a yaw of a quarter turn gives (-1, 0, 0); a pitchDelta
// of 1 alone gives (0, 1, 1), normalised to about (0, 0.707, 0.707).
void FirstPersonCamera::Turn(float yaw, float pitchDelta) {
    const Vector3 old = GetDirection();
    const float c = std::cos(yaw);
    const float s = std::sin(yaw);
    Vector3 turned =
        UnitOrSame(Vector3(old.x * c - old.z * s, old.y + pitchDelta, old.x * s + old.z * c));
    // Straight up or down has no heading: the old one is kept.
    if (turned.y == 1.0f || turned.y == -1.0f) {
        turned = UnitOrSame(Vector3(old.x, turned.y, old.z));
    }
    SetDirection(turned, false);
}

// Subscribes the listener member, not the camera itself, to each type the derived class lists; a
// type left out of that list does not reach the controller this way. Without a message manager
// nothing is subscribed and the camera keeps its described view.
KindCamera::KindCamera(ICameraRenderTarget* target, const GameCameraDescription& description,
                       KRMessageManager* messages, std::initializer_list<int32_t> messageTypes)
    : GameCamera(target, description), m_listener(*this, messages) {
    if (messages == nullptr) {
        return;
    }
    for (int32_t type : messageTypes) {
        messages->Subscribe(type, &m_listener);
    }
}

void KindCamera::Listener::OnMessage(KRMessage* message) {
    // Messages may come before the manager gave the camera its controller.
    if (GameCameraController* controller = m_camera.GetController()) {
        controller->OnMessage(message);
    }
}

StageViewCamera::StageViewCamera(ICameraRenderTarget* target,
                                 const GameCameraDescription& description,
                                 KRMessageManager* messages)
    : KindCamera(target, description, messages,
                 {MsgType::SwitchToMagicMomentCamera, MsgType::StartAutoTracking,
                  MsgType::StopAutoTracking, MsgType::CameraButtonPressed,
                  MsgType::CursorPositionUpdate, MsgType::CursorIsOverRotationMask,
                  MsgType::ObjectPickedUp, MsgType::ObjectPutDown, MsgType::ResetStageViewCamera}) {
}

// Prefers the controller's focus point to the eye. A focus of (0, 0, 0) counts as none and gives
// the eye; one non-zero coordinate, as in (0, 0, 2), is enough for the focus to be used.
Vector3 StageViewCamera::GetPosition() const {
    const GameCameraController* controller = GetController();
    if (controller != nullptr) {
        const Vector3& focus = controller->GetFocusPoint();
        if (focus.x != 0.0f || focus.y != 0.0f || focus.z != 0.0f) {
            return focus;
        }
    }
    return GetEye();
}

TransitionViewCamera::TransitionViewCamera(ICameraRenderTarget* target,
                                           const GameCameraDescription& description,
                                           KRMessageManager* messages)
    : KindCamera(target, description, messages, {MsgType::StartCameraTransition}) {}

AnimalEditorCamera::AnimalEditorCamera(ICameraRenderTarget* target,
                                       const GameCameraDescription& description,
                                       KRMessageManager* messages)
    : KindCamera(target, description, messages,
                 {MsgType::SwitchCameraView, MsgType::AdjustCameraScaleFactor,
                  MsgType::SwitchToSnapshotThumbnailMode, MsgType::SwitchToSnapshotButtonMode,
                  MsgType::SwitchToSnapshotFullBodyMode, MsgType::SwitchToColorPickerCamera,
                  MsgType::RevertFromSnapshotMode, MsgType::ActivateExhibitHubScreen,
                  MsgType::ActivateAnimalInfoScreen, MsgType::ActivateAnimalImportScreen,
                  MsgType::ActivateAnimalEditor}) {}

MagicMomentCamera::MagicMomentCamera(ICameraRenderTarget* target,
                                     const GameCameraDescription& description,
                                     KRMessageManager* messages)
    : KindCamera(target, description, messages,
                 {MsgType::SwitchToStageViewCamera, MsgType::CameraRequest}) {}

MagicMomentCamera::~MagicMomentCamera() = default;

// Hands the controller the pose of returnCamera as its start and notes the animal and that
// camera's name. Without a controller only the animal and the name are kept, and the result is
// still true.
bool MagicMomentCamera::BeginFrom(const EntityHandle& animal, const GameCamera& returnCamera) {
    if (GameCameraController* controller = GetController()) {
        CameraPose pose;
        pose.SetFromCamera(returnCamera);
        controller->SetStartPose(pose);
    }
    m_animal = animal;
    m_returnName = returnCamera.GetName();
    return true;
}

// Counterpart of BeginFrom: this camera's pose becomes the controller's end pose. The name noted
// there stays as it is, and without a controller the call does nothing.
void MagicMomentCamera::SetReturnView(const GameCamera& camera) {
    if (GameCameraController* controller = GetController()) {
        CameraPose pose;
        pose.SetFromCamera(camera);
        controller->SetEndPose(pose);
    }
}
