/*
 * Answers questions about the camera in view from the holder's active camera, and from the current
 * camera set for the default-camera question. Active turns a missing holder, no active camera or a
 * camera of another class into null, and the queries built on it then answer false or 0.
 */
#include "camera/CameraQueries.h"

#include "camera/CameraSet.h"
#include "camera/DebugCameraSwitcher.h"
#include "camera/GameCamera.h"
#include "render/scene/ActiveCameraHolder.h"

GameCamera* CameraQueries::Active() const {
    return m_holder != nullptr ? dynamic_cast<GameCamera*>(m_holder->GetActiveCamera()) : nullptr;
}

bool CameraQueries::IsDefaultCameraActive() {
    CameraSet* cameras = m_cameras != nullptr ? m_cameras->GetCurrentCameraSet() : nullptr;
    // FindByName gives null for an unknown default name, so without the null check a set with no
    // current camera would match it.
    return cameras != nullptr && cameras->GetCurrentCamera() != nullptr &&
           cameras->GetCurrentCamera() == cameras->FindByName(cameras->GetDefaultName());
}

// Asks the holder directly, so a camera that is not a GameCamera counts here too.
bool CameraQueries::HasActiveCamera() {
    return m_holder != nullptr && m_holder->GetActiveCamera() != nullptr;
}

bool CameraQueries::HasActiveController() {
    const GameCamera* camera = Active();
    return camera != nullptr && camera->GetController() != nullptr;
}

bool CameraQueries::IsSuitableForMagicMoment() {
    const GameCamera* camera = Active();
    return camera != nullptr && camera->GetController() != nullptr &&
           camera->GetController()->IsIdle();
}

float CameraQueries::GetToolPlaneDistance() {
    const GameCamera* camera = Active();
    return camera != nullptr ? camera->GetToolPlaneDistance() : 0.0f;
}

bool CameraQueries::GetCurrentPosition(Vector3& out) {
    const GameCamera* camera = Active();
    if (camera == nullptr) {
        return false;
    }
    out = camera->GetPosition();
    return true;
}
