#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "render/lighting/ShadowMapTexture.h"
#include "render/scene/IShadowParamBlock.h"
#include "render/system/ParamBlock.h"

class IRALShadowMap;
class ShadowCamera;

// Publishes the shadow pass to the materials' effects: the world-to-map and light
// view-projection matrices, the texel size, four filter offsets of 0.75 texel and the depth and
// ramp textures.
class ShadowParamBlock final : public ParamBlock, public IShadowParamBlock {
public:
    static constexpr float kFilterTexels = 0.75f;

    ShadowParamBlock(ParamBlockIdAllocator* allocator, SceneParameters* sceneParameters);
    ~ShadowParamBlock() override;

    void Init(RenderCamera* shadowCamera, IRALShadowMap* shadowMap,
              ITextureResource* secondTexture) override;
    void Unregister() override;
    void Update(const ParamBlockContext& context) override;

private:
    SceneParameters* m_sceneParameters;
    ShadowCamera* m_camera = nullptr;
    IRALShadowMap* m_shadowMap = nullptr;
    KRIntrusivePointer<ITextureResource> m_secondTexture;
    // The map's depth texture as a texture resource; it follows the map across resets.
    KRIntrusivePointer<KRRRALTextureWrapper> m_depthTexture;
    bool m_registered = false;
};
