/*
 * Carries a view between poses and the live camera: SetFromCamera reads it, CopyFrom passes it
 * from pose to pose, and ApplyTo writes it back.
 */
#include "camera/controllers/CameraController.h"

#include "camera/GameCamera.h"

const Vector3& CameraController::GetFocusPoint() const {
    // Static, so the returned reference outlives the call.
    static const Vector3 kNone;
    return kNone;
}

void CameraPose::SetFromCamera(const GameCamera& camera) {
    SetPosition(camera.GetEye());
    SetDirection(camera.GetDirection());
    SetFieldOfView(camera.GetFieldOfView());
}

void CameraPose::CopyFrom(const CameraPose* other) {
    if (other == nullptr) {
        return;
    }
    SetPosition(other->GetPosition());
    SetDirection(other->GetDirection());
    m_spare = other->GetSpareVector();
    SetFieldOfView(other->GetFieldOfView());
}

void CameraPose::ApplyTo(GameCamera& camera) const {
    // Taken before SetFieldOfView, since comparing afterwards would no longer show the change.
    const bool fieldChanged = camera.GetFieldOfView() != GetFieldOfView();
    camera.SetFieldOfView(GetFieldOfView());
    camera.SetDirection(GetDirection(), false);
    camera.SetEye(GetPosition());
    camera.UpdateView();
    if (fieldChanged) {
        camera.Apply();
        camera.UpdateView();
    }
}
