#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"

#include <memory>

class ActiveCameraHolder;
class ICameraRenderTarget;
class IKRPropertyContainer;
class ILightRigCopier;
class ISettingResources;
class PerspectiveRenderCamera;

// The environment of a setting until backdrops and game cameras exist: the setting's
// "Backdrop" map gives the light rig ("ExhibitLightRig", else the default rig) and the one
// plain camera description that "DefaultCamera" names as "Default", which becomes the active
// camera with its shadow focus box while the setting is loaded. No backdrop object, no
// environment entries, no embedded "Lights".
class BackdropEnvironment final : public ISettingEnvironment {
public:
    // Everything but the resources may be null: no camera, or no copies of rigs.
    BackdropEnvironment(ISettingResources* resources, ILightRigCopier* copier,
                        ActiveCameraHolder* cameras, ICameraRenderTarget* target);
    ~BackdropEnvironment() override;
    BackdropEnvironment(const BackdropEnvironment&) = delete;
    BackdropEnvironment& operator=(const BackdropEnvironment&) = delete;

    // An empty path clears the backdrop.
    void LoadBackdrop(const StringToken& settingId, const UnicodeStringToken& path) override;
    void SelectEnvironment(const StringToken& /*settingId*/) override {}
    void SelectLightRig(const StringToken& settingId) override;
    void Clear() override;
    StringToken GetEnvironmentEntryName() override { return StringToken(); }
    KRURefCounted* GetLightRig() override { return m_rig.Get(); }

    // The camera made from the backdrop; null without one.
    PerspectiveRenderCamera* GetCamera() const { return m_camera; }

    // Reads a plain camera description ("Position", "LookAtPosition", "NearClip", "FarClip")
    // into the camera; false when the description is of another kind or aims nowhere.
    static bool ReadCameraDesc(const IKRPropertyContainer& desc, PerspectiveRenderCamera& camera);

private:
    void MakeDefaultCamera(const IKRPropertyContainer& backdrop);
    void DropCamera();

    ISettingResources* m_resources;
    ILightRigCopier* m_copier;
    ActiveCameraHolder* m_cameras;
    ICameraRenderTarget* m_target;
    KRIntrusivePointer<IKRPropertyContainer> m_backdrop;
    KRIntrusivePointer<KRURefCounted> m_rig;
    // Owned by the holder while it is set.
    PerspectiveRenderCamera* m_camera = nullptr;
};
