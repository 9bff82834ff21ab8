/*
 * Draws a textured quad over the viewport with a blur material. Construction obtains a texture
 * wrapper, loads the material and sizes the quad; after that SetSource supplies the texture,
 * SetBlurStrength the strength, and Draw issues the quad. If loading fails, Unload drops the
 * wrapper and material, and later calls do nothing or return false.
 */
#include "render/lighting/PostBlur.h"

#include "core/strings/StringToken.h"
#include "render/ral/IRALDevice.h"
#include "render/scene/IMaterialSource.h"
#include "render/scene/IRenderMaterial.h"
#include "render/scene/ISceneRenderFactory.h"
#include "render/scene/IScreenQuad.h"
#include "render/scene/ITextureResource.h"

PostBlur::PostBlur(IRALDevice* device, IMaterialSource* materials, ISceneRenderFactory* factory,
                   std::unique_ptr<IScreenQuad> quad, float u, float v)
    : m_u(u), m_v(v), m_quad(std::move(quad)), m_device(device) {
    if (factory != nullptr) {
        m_wrapper.AssignFrom(factory->CreateTextureWrapper(nullptr));
    }
    if (!Load(materials)) {
        Unload();
    }
}

PostBlur::~PostBlur() = default;

bool PostBlur::Load(IMaterialSource* materials) {
    if (materials == nullptr) {
        return false;
    }
    m_material = materials->RequestMaterial(kMaterialName);
    // A material whose effect is missing counts as a failure, and the constructor then releases it
    // through Unload.
    if (!m_material || m_material->IsEffectMissing()) {
        return false;
    }
    // A failed lookup does not fail the load; negative results are caught by the setters and by
    // Draw.
    m_sourceSlot = m_material->FindTextureSlot(StringToken("SourceTexture"));
    m_offsetParam = m_material->FindParameter(StringToken("UVOffset"));
    m_strengthParam = m_material->FindParameter(StringToken("BlurStrength"));
    SetupQuad();
    return true;
}

void PostBlur::SetupQuad() {
    // Without a device the quad covers 640 by 480. A viewport at x 10 with width 640 gives a right
    // edge of 650.
    RALViewport viewport;
    viewport.width = 640;
    viewport.height = 480;
    if (m_device != nullptr) {
        m_device->GetViewport(&viewport);
    }
    if (m_quad) {
        const auto x = static_cast<float>(viewport.x);
        const auto y = static_cast<float>(viewport.y);
        m_quad->SetRectangle(x, y, x + static_cast<float>(viewport.width),
                             y + static_cast<float>(viewport.height), 1, 1, m_material.Get());
    }
}

bool PostBlur::SetSource(IRALTexture* texture) {
    if (!m_material || m_sourceSlot < 0 || !m_wrapper) {
        return false;
    }
    m_wrapper->SetTexture(texture);
    m_material->SetTexture(m_sourceSlot, m_wrapper.Get());
    // Makes the next Draw write the UV offset again.
    m_offsetDirty = true;
    return true;
}

void PostBlur::SetBlurStrength(float strength) {
    if (m_material && m_strengthParam >= 0) {
        m_material->SetParameterValue(m_strengthParam, &strength, sizeof(strength));
    }
}

bool PostBlur::Draw(IRALDevice* device) {
    // Refuses to draw unless all parts and parameters were found, so a partly matching material
    // draws nothing.
    if (!m_wrapper || !m_material || m_sourceSlot < 0 || m_offsetParam < 0 || m_strengthParam < 0 ||
        !m_quad) {
        return false;
    }
    if (m_offsetDirty) {
        const float offset[4] = {m_u, m_v, 0.0f, 0.0f};
        m_material->SetParameterValue(m_offsetParam, offset, sizeof(offset));
        m_offsetDirty = false;
    }
    return m_quad->Draw(device);
}

void PostBlur::Unload() {
    m_wrapper.Release();
    m_material.Release();
    // Back to -1, so the checks for negative indices hold after unloading.
    m_sourceSlot = -1;
    m_offsetParam = -1;
    m_strengthParam = -1;
}
