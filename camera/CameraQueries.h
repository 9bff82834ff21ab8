#pragma once

#include "properties/rules/RuleWorldServices.h"
#include "world/controllers/SettingControllerServices.h"

class ActiveCameraHolder;
class GameCamera;
class ICurrentCameraSet;

// What rules and controllers ask about the camera the game looks through: the holder's active
// camera and the shown backdrop's camera set. Neither is owned; either may be null.
class CameraQueries final : public IRuleCameraQueries, public ISettingCameraService {
public:
    CameraQueries(ActiveCameraHolder* holder, ICurrentCameraSet* cameras)
        : m_holder(holder), m_cameras(cameras) {}

    // The shown set's current camera is the one its default name names.
    bool IsDefaultCameraActive() override;
    bool HasActiveCamera() override;
    bool HasActiveController() override;
    // The active camera's controller is idle.
    bool IsSuitableForMagicMoment() override;
    // 0 without an active camera of the game's.
    float GetToolPlaneDistance() override;

    // Only while a backdrop's camera is active.
    bool GetCurrentPosition(Vector3& out) override;
    bool IsCurrentCameraReady() override { return IsSuitableForMagicMoment(); }

private:
    // The holder's active camera when it is a set's camera; null otherwise.
    GameCamera* Active() const;

    ActiveCameraHolder* m_holder;
    ICurrentCameraSet* m_cameras;
};
