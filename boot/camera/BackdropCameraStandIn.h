#pragma once

#include "world/setting/BackdropLoader.h"

class ActiveCameraHolder;
class ICameraRenderTarget;
class PerspectiveRenderCamera;

// The cameras of backdrops until the camera subsystem exists: of a backdrop's "Cameras", the
// one plain camera description that "DefaultCamera" names as "Default" becomes the active
// camera, with its shadow focus box, while its backdrop is active. The cameras push nothing
// (their reach is 0). Neither step fails.
class DefaultBackdropCameras final : public IBackdropCameraContext {
public:
    // Neither is owned; both outlive every backdrop. Without a holder no camera is made.
    void SetCameras(ActiveCameraHolder* cameras, ICameraRenderTarget* target) {
        m_cameras = cameras;
        m_target = target;
    }

    // Gives the backdrop its camera manager.
    bool LoadCameras(Backdrop& backdrop, const IKRPropertyContainer& description,
                     KRURefCounted* extra, int32_t value) override;
    bool ChooseDefaultCamera(Backdrop& backdrop, const IKRPropertyContainer& description) override;

    // Reads a plain camera description ("Position", "LookAtPosition", "NearClip", "FarClip")
    // into the camera; false when the description is of another kind or aims nowhere.
    static bool ReadCameraDesc(const IKRPropertyContainer& desc, PerspectiveRenderCamera& camera);

private:
    ActiveCameraHolder* m_cameras = nullptr;
    ICameraRenderTarget* m_target = nullptr;
};
