#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "render/ral/IRALLighting.h"
#include "render/ral/RALTypes.h"
#include "render/scene/IShadowMapTexture.h"
#include "render/scene/IShadowParamBlock.h"
#include "render/scene/ITextureResource.h"
#include "render/scene/RenderCamera.h"

#include <cstdint>
#include <memory>

class BoundingVolume;
class IMaterialSource;
class ISceneRenderFactory;
class ISceneRenderSystem;
class RenderModeTable;

// Draws the shadow casters depth-only into the shadow map before the scene: fits the shadow
// camera to the view, brackets the casters with the "shadowDepthMap" render mode, and brings
// the view back. Made only when the device can sample shadow maps; made again after a device
// reset until that works.
class ShadowPass : public KRUListener {
public:
    static constexpr const char* kModeName = "shadowDepthMap";
    static constexpr const char* kMaterialName = "Materials/shadows_depthmap";
    // Shadow maps need more simultaneous textures than this.
    static constexpr int32_t kMinimumShaderLevel = 3;

    ShadowPass(KRMessageManager* manager, ISceneRenderSystem* renderSystem,
               IMaterialSource* materials, ISceneRenderFactory* factory, RenderModeTable* modes);
    ~ShadowPass() override;

    // False (and nothing kept) when the device cannot, or any part cannot be made.
    virtual bool Create();
    // Saves the viewport; false when disabled or without a light rig. Otherwise fits and
    // begins the map, pushes the depth mode and answers the map's result.
    virtual bool Begin(const RenderCamera& viewCamera, const BoundingVolume* shadowRegion);
    // Undoes what Begin did, then applies the view camera again and, when asked, the saved
    // viewport. False when disabled.
    virtual bool End(RenderCamera& viewCamera, bool restoreViewport);
    virtual void SetIntensity(float intensity) { m_intensity = intensity; }
    virtual float GetIntensity() const { return m_intensity; }
    virtual bool IsEnabled() const { return m_enabled; }
    virtual RenderCamera* GetShadowCamera() const { return m_camera.get(); }

    void OnMessage(KRMessage* message) override;

    IRALShadowMap* GetDeviceShadowMap() const { return m_deviceMap.get(); }
    int32_t GetModeId() const { return m_modeId; }

private:
    void ReleaseParts();

    ISceneRenderSystem* m_renderSystem;
    IMaterialSource* m_materials;
    ISceneRenderFactory* m_factory;
    RenderModeTable* m_modes;
    std::unique_ptr<RenderCamera> m_camera;
    std::unique_ptr<IRALShadowMap> m_deviceMap;
    KRIntrusivePointer<IShadowMapTexture> m_mapTexture;
    KRIntrusivePointer<ITextureWrapper> m_secondTexture;
    std::unique_ptr<IShadowParamBlock> m_block;
    int32_t m_modeId = -1;
    RALViewport m_savedViewport{0, 0, 640, 480, 0.0f, 1.0f};
    float m_intensity = 1.0f;
    bool m_enabled = false;
    // What the last Begin did, so that End undoes no more.
    bool m_modePushed = false;
    bool m_mapBegun = false;
};
