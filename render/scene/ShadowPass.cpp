/*
 * Owns the camera, shadow map, textures and parameter block of a shadow pass and brackets the
 * drawing into the map. Create builds everything or nothing, and m_enabled tells whether the set
 * is usable. Begin starts the map and pushes the shadow render mode; End undoes just what Begin
 * recorded as started and returns to the viewer's camera. Device messages switch the pass off on
 * loss and bring it back on reset.
 */
#include "render/scene/ShadowPass.h"

#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ISceneRenderFactory.h"
#include "render/scene/ISceneRenderSystem.h"
#include "render/scene/RenderModeTable.h"

ShadowPass::ShadowPass(KRMessageManager* manager, ISceneRenderSystem* renderSystem,
                       IMaterialSource* materials, ISceneRenderFactory* factory,
                       RenderModeTable* modes)
    : KRUListener(manager), m_renderSystem(renderSystem), m_materials(materials),
      m_factory(factory), m_modes(modes) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::DeviceLostOrReset, this);
    }
}

ShadowPass::~ShadowPass() {
    ReleaseParts();
}

// The parameter block goes first because Init gave it raw pointers to the camera, the map and the
// second texture. The map texture, made from the device map, is likewise released before it.
void ShadowPass::ReleaseParts() {
    if (m_block) {
        m_block->Unregister();
        m_block.reset();
    }
    m_secondTexture.Release();
    m_mapTexture.Release();
    m_deviceMap.reset();
    m_camera.reset();
    m_enabled = false;
}

bool ShadowPass::Create() {
    ReleaseParts();
    if (m_renderSystem == nullptr || m_factory == nullptr || m_modes == nullptr ||
        m_materials == nullptr || m_renderSystem->GetShaderLevel() <= kMinimumShaderLevel) {
        return false;
    }
    m_camera.reset(m_factory->CreateShadowCamera());
    m_deviceMap.reset(m_renderSystem->CreateShadowMap());
    if (!m_camera || !m_deviceMap) {
        ReleaseParts();
        return false;
    }
    m_mapTexture.AssignFrom(m_factory->CreateShadowMapTexture(m_deviceMap.get()));
    // The second texture is optional; without one, Init below receives a null pointer for it.
    if (void* second = m_deviceMap->GetReserved(); second != nullptr) {
        m_secondTexture.AssignFrom(
            m_factory->CreateTextureWrapper(static_cast<IRALTexture*>(second)));
    }
    m_block.reset(m_factory->CreateShadowParamBlock());
    if (!m_mapTexture || !m_block) {
        ReleaseParts();
        return false;
    }
    m_block->Init(m_camera.get(), m_deviceMap.get(), m_secondTexture.Get());
    m_modeId = m_modes->RegisterMode(kModeName);
    KRIntrusivePointer<IRenderMaterial> material = m_materials->RequestMaterial(kMaterialName);
    if (!material) {
        ReleaseParts();
        return false;
    }
    m_modes->SetModeMaterial(m_modeId, material.Get());
    // Set as the last step, so Begin never runs on a partly built set.
    m_enabled = true;
    return true;
}

bool ShadowPass::Begin(const RenderCamera& viewCamera, const BoundingVolume* shadowRegion) {
    m_modePushed = false;
    m_mapBegun = false;
    if (m_renderSystem != nullptr) {
        // Saved ahead of the early return, because End restores the viewport of an enabled pass
        // even when no shadow direction was found.
        m_renderSystem->GetViewport(&m_savedViewport);
    }
    Vector3 direction;
    if (!m_enabled || m_renderSystem == nullptr || !m_renderSystem->GetShadowDirection(direction)) {
        return false;
    }
    const bool begun = m_mapTexture->BeginRender(*m_camera, viewCamera, direction, shadowRegion);
    // Recorded whatever BeginRender returned, as is the pushed mode, so End must follow a false
    // Begin as well.
    m_mapBegun = true;
    m_modes->PushMode(m_modeId);
    m_modePushed = true;
    return begun;
}

bool ShadowPass::End(RenderCamera& viewCamera, bool restoreViewport) {
    if (!m_enabled) {
        return false;
    }
    // After a Begin that stopped early there is no mode to pop and no map to end: ending
    // the map then would leave the device without its target and depth.
    if (m_modePushed) {
        m_modes->PopMode();
        m_modePushed = false;
    }
    // Stays true when no map was begun, so a frame without a shadow direction still ends
    // successfully.
    bool result = true;
    if (m_mapBegun) {
        result = m_mapTexture->EndRender();
        m_mapBegun = false;
    }
    viewCamera.Apply();
    viewCamera.UpdateView();
    // Done after the camera calls, so the saved viewport is the one left in force.
    if (restoreViewport && m_renderSystem != nullptr) {
        m_renderSystem->SetViewport(m_savedViewport);
    }
    return result;
}

void ShadowPass::OnMessage(KRMessage* message) {
    auto* notice = dynamic_cast<RALDeviceLostOrResetMessage*>(message);
    if (notice == nullptr) {
        return;
    }
    // Every failure in Create releases all parts, so a map that exists means the rest exists too
    // and a reset can simply re-enable the pass. The map is told the opposite flag: true for a
    // loss, false for a reset.
    if (m_deviceMap) {
        IRALDevice* device = m_renderSystem != nullptr ? m_renderSystem->GetDevice() : nullptr;
        m_deviceMap->OnDeviceLostOrReset(device, !notice->reset);
        m_enabled = notice->reset;
    } else if (notice->reset) {
        Create();
    }
}
