/*
 * Plays an optional opening flight that blends the camera from another camera's pose to the pose
 * it had at construction. The constructor records the stage pose and reads the settings,
 * TakeOrApply captures the starting pose, and Update then moves the camera each frame. TakeOrApply
 * has to come before Update, or the blend starts from a pose that was never filled. Without a
 * running flight, TakeOrApply puts the camera at its stage pose.
 */
#include "camera/controllers/StagePreRoll.h"

#include "camera/CameraSet.h"
#include "camera/GameCamera.h"
#include "camera/controllers/CameraSettingReaders.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRGUIMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

void SendToolWellAction(KRMessageManager* messages, const char* action) {
    if (messages == nullptr) {
        return;
    }
    KRIntrusivePointer<KRGUIMessage> message(
        new KRGUIMessage(MsgType::ForceGUIAction, StringToken("ToolWellPanel")));
    KRPropertyMap::SetStringToken(*message->GetPayload(), "GUIActionToForce", StringToken(action));
    messages->Send(message.Get());
}

PreRollSequence::PreRollSequence(KRMessageManager* messages, GameCamera& camera, CameraSet* cameras,
                                 const IKRPropertyContainer* description)
    : m_messages(messages), m_camera(camera), m_cameras(cameras) {
    m_stagePose.SetFromCamera(camera);
    if (description != nullptr &&
        camera_settings::ReadToken(*description, "PreRollCamera", m_cameraName)) {
        // Only a named camera arms the flight. Without "PreRollTime" it lasts the default 1
        // second, and a time of zero or less means it never runs.
        m_active = true;
        camera_settings::ReadFloat(*description, "PreRollTime", m_time);
    }
}

void PreRollSequence::TakeOrApply() {
    if (IsRunning()) {
        if (!m_poseTaken) {
            GameCamera* from =
                m_cameras != nullptr ? m_cameras->FindByName(m_cameraName.CStr()) : nullptr;
            if (from != nullptr) {
                m_preRollPose.SetFromCamera(*from);
                m_poseTaken = true;
            } else {
                // The named camera was not found, so IsRunning turns false and the caller can
                // allow the inventory at once.
                m_active = false;
            }
        }
        return;
    }
    m_stagePose.ApplyTo(m_camera);
}

bool PreRollSequence::Update(float dt) {
    m_elapsed += dt;
    if (m_elapsed >= m_time) {
        // The stage pose is applied itself at the end, so the flight lands on it without rounding.
        m_stagePose.ApplyTo(m_camera);
        AllowInventory();
        return true;
    }
    // Halfway through, the fraction 0.5 gives 0.5 * 1.5 = 0.75, so three quarters of the way is
    // already covered.
    const float b = Weight(m_elapsed / m_time);
    CameraPose pose;
    pose.SetPosition(m_preRollPose.GetPosition() * (1.0f - b) + m_stagePose.GetPosition() * b);
    Vector3 direction = m_preRollPose.GetDirection() * (1.0f - b) + m_stagePose.GetDirection() * b;
    // A blend of two unit vectors is shorter than one unit.
    direction.NormalizeSafe();
    pose.SetDirection(direction);
    pose.SetFieldOfView(m_preRollPose.GetFieldOfView() * (1.0f - b) +
                        m_stagePose.GetFieldOfView() * b);
    pose.ApplyTo(m_camera);
    return true;
}

void PreRollSequence::AllowInventory() const {
    SendToolWellAction(m_messages, "AllowInventoryUsageAfterPreRoll");
}
