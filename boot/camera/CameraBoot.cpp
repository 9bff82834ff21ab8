/*
 * Finds the camera set of the shown backdrop, starting from the setting world, and answers null
 * when a link is absent or the manager is of another type.
 */
#include "boot/camera/CameraBoot.h"

#include "boot/world/SettingWorldFactory.h"
#include "camera/CameraSet.h"
#include "world/BackdropSet.h"
#include "world/setting/Backdrop.h"

CameraSet* CurrentBackdropCameras::GetCurrentCameraSet() {
    const BackdropSet* backdrops = m_world != nullptr ? m_world->GetCurrentBackdrops() : nullptr;
    const Backdrop* active = backdrops != nullptr ? backdrops->GetActive() : nullptr;
    return active != nullptr ? dynamic_cast<CameraSet*>(active->GetCameraManager()) : nullptr;
}
