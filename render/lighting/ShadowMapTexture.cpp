/*
 * Wraps the device's shadow map and textures as scene resources and makes the shadow objects the
 * renderer asks for. A shadow pass is a BeginRender and EndRender pair: the first fits and applies
 * the camera, begins the map and clears it, the second ends the map. EndRender is needed even
 * after a failed BeginRender, because the rendering flag, and possibly the map, are still set.
 */
#include "render/lighting/ShadowMapTexture.h"

#include "render/lighting/ShadowCamera.h"
#include "render/lighting/ShadowParamBlock.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALLighting.h"
#include "render/util/BoundingVolume.h"

namespace {

constexpr int32_t kTextureType = 15;

} // namespace

KRRShadowMap::KRRShadowMap(IRALShadowMap* shadowMap, IRALDevice* device)
    : IShadowMapTexture(UnicodeStringToken(u"KRRShadowMap"), kTextureType), m_shadowMap(shadowMap),
      m_device(device) {}

IRALTexture* KRRShadowMap::GetTexture() const {
    return m_shadowMap != nullptr ? m_shadowMap->GetTexture() : nullptr;
}

// A missing device counts as lost, which also guards the device calls in BeginRender.
bool KRRShadowMap::DeviceLost() const {
    return m_device == nullptr || m_device->TestCooperativeLevel() != RALStatus::Ok;
}

bool KRRShadowMap::BeginRender(RenderCamera& shadowCamera, const RenderCamera& sceneCamera,
                               const Vector3& lightDirection, const BoundingVolume* sceneBox) {
    // Set before anything can fail, so IsRendering stays true until EndRender even when this
    // returns false.
    m_rendering = true;
    auto* camera = dynamic_cast<ShadowCamera*>(&shadowCamera);
    // Only an AABox can be fitted; a null or other volume gives null here and ends the call before
    // the map is begun.
    const auto* box = dynamic_cast<const AABox*>(sceneBox);
    if (camera == nullptr || box == nullptr || m_shadowMap == nullptr ||
        !camera->Fit(sceneCamera, lightDirection, *box, m_shadowMap->GetParams())) {
        return false;
    }
    camera->ApplyFitted();
    m_shadowMap->Begin();
    // Recorded before the device check, so that EndRender still ends the map if the device turns
    // out to be lost.
    m_mapBegun = true;
    if (DeviceLost()) {
        return false;
    }
    m_device->Clear(true, true, false, RALColor{1.0f, 1.0f, 1.0f, 1.0f}, 1.0f, 0);
    m_device->CommitStates();
    return true;
}

bool KRRShadowMap::EndRender() {
    m_rendering = false;
    // A begin that could not fit the camera never took the device's target: ending the map
    // then would leave the device without its target and depth.
    if (m_shadowMap != nullptr && m_mapBegun) {
        m_shadowMap->End();
    }
    // Keeps a second EndRender from ending the map twice.
    m_mapBegun = false;
    return !DeviceLost();
}

KRRRALTextureWrapper::KRRRALTextureWrapper(IRALTexture* texture)
    : ITextureWrapper(UnicodeStringToken(u"KRRRALTextureWrapper"), kTextureType),
      m_texture(texture) {}

RenderCamera* SceneRenderFactory::CreateShadowCamera() {
    return new ShadowCamera();
}

IShadowMapTexture* SceneRenderFactory::CreateShadowMapTexture(IRALShadowMap* shadowMap) {
    return shadowMap != nullptr ? new KRRShadowMap(shadowMap, m_device) : nullptr;
}

ITextureWrapper* SceneRenderFactory::CreateTextureWrapper(IRALTexture* texture) {
    return new KRRRALTextureWrapper(texture);
}

IShadowParamBlock* SceneRenderFactory::CreateShadowParamBlock() {
    return new ShadowParamBlock(m_ids, m_scene);
}
