/*
 * Blends a camera from the view it had when the controller was made to the view another camera has
 * at Activate. Activate arms the flight, the start message sets it running, and each Update then
 * mixes the two poses by TargetWeight until the time is up and the end message goes out.
 */
#include "camera/controllers/TransitionCameraController.h"

#include "app/flow/StoryDataReads.h"
#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"

#include <cmath>

TransitionCameraController::TransitionCameraController(const CameraControllerInputs& inputs)
    : GameCameraController(inputs) {
    KRPropertyMap* ended = nullptr;
    if (inputs.description != nullptr) {
        const IKRPropertyContainer& description = *inputs.description;
        camera_settings::ReadToken(description, "TransitionCamera", m_targetName);
        camera_settings::ReadFloat(description, "TransitionTime", m_transitionTime);
        ended = dynamic_cast<KRPropertyMap*>(
            story_data::MapAt(description, StringToken("TransitionEndedMessage")));
    }
    m_endMessage = KRIntrusivePointer<KRPropertyMapMessage>(
        new KRPropertyMapMessage(MsgType::GoToStoryState, ended));
    // Captured once, here: arming again keeps this start view, wherever the camera stands by then.
    if (inputs.camera != nullptr) {
        m_startPose.SetFromCamera(*inputs.camera);
    }
}

TransitionCameraController::~TransitionCameraController() = default;

void TransitionCameraController::OnMessage(KRMessage* message) {
    // A start message that comes before Activate, or during or after a flight, is ignored.
    if (message != nullptr && message->GetTypeId() == MsgType::StartCameraTransition &&
        m_state == kArmed) {
        m_state = kRunning;
    }
}

void TransitionCameraController::Activate() {
    // A target missing from the backdrop leaves the camera where it is: the flight stands
    // still and still ends on time.
    const GameCamera* target =
        GetCameraSet() != nullptr ? GetCameraSet()->FindByName(m_targetName.CStr()) : nullptr;
    if (target != nullptr) {
        m_targetPose.SetFromCamera(*target);
    } else {
        m_targetPose.CopyFrom(&m_startPose);
    }
    m_state = kArmed;
}

float TransitionCameraController::TargetWeight() const {
    // No time at all is an immediate move, never 0 / 0.
    const float t = m_transitionTime > 0.0f ? m_elapsed / m_transitionTime : 1.0f;
    // Squaring eases in only: half the time gives a weight of 0.25.
    return t * t;
}

void TransitionCameraController::Update(float seconds) {
    if (m_state != kRunning) {
        return;
    }
    m_elapsed += seconds;
    if (m_elapsed >= m_transitionTime) {
        // State and time are settled before the send, so a receiver that looks during it finds a
        // finished flight. The clamp holds TargetWeight at 1, where 1.2 of 1.0 seconds would give
        // 1.44.
        m_state = kFinished;
        m_elapsed = m_transitionTime;
        if (GetMessages() != nullptr) {
            GetMessages()->Send(m_endMessage.Get());
        }
        return;
    }
    const float w = TargetWeight();
    const float v = 1.0f - w;
    GameCamera& camera = *GetCamera();
    camera.SetFieldOfView(m_startPose.GetFieldOfView() * v + m_targetPose.GetFieldOfView() * w);
    // A blend of two differing unit vectors is shorter than 1, about 0.71 halfway between square
    // ones, hence the normalising.
    Vector3 forward = m_startPose.GetDirection() * v + m_targetPose.GetDirection() * w;
    // Opposite directions cancel halfway; the start's then holds for that frame.
    if (forward.LengthSquared() > 0.0f) {
        forward.Normalize();
    } else {
        forward = m_startPose.GetDirection();
    }
    camera.SetDirection(forward, false);
    camera.SetEye(m_startPose.GetPosition() * v + m_targetPose.GetPosition() * w);
    camera.UpdateView();
    camera.Apply();
    camera.UpdateView();
}

std::unique_ptr<GameCameraController>
TransitionControllerMaker::Make(const CameraControllerInputs& inputs) {
    // Update uses the camera without a null check, so no controller is made without one.
    if (inputs.camera == nullptr) {
        return nullptr;
    }
    return std::make_unique<TransitionCameraController>(inputs);
}
