/*
 * Feeds the shadow camera's matrices, the filter offsets and two textures to materials through the
 * scene parameters. Init stores the sources, declares the names and registers the block; Update
 * then reads the sources afresh on each call. The order of the names in Init fixes the indices
 * Update writes to, so the two must change together.
 */
#include "render/lighting/ShadowParamBlock.h"

#include "render/lighting/ShadowCamera.h"
#include "render/ral/IRALEffect.h"
#include "render/ral/IRALLighting.h"
#include "render/scene/IRenderMaterial.h"

ShadowParamBlock::ShadowParamBlock(ParamBlockIdAllocator* allocator,
                                   SceneParameters* sceneParameters)
    : ParamBlock(allocator), m_sceneParameters(sceneParameters),
      m_depthTexture(new KRRRALTextureWrapper(nullptr)) {}

ShadowParamBlock::~ShadowParamBlock() {
    // The scene parameters hold a pointer to this block, so it must be removed before it goes
    // away.
    Unregister();
}

void ShadowParamBlock::Init(RenderCamera* shadowCamera, IRALShadowMap* shadowMap,
                            ITextureResource* secondTexture) {
    // A camera of another type becomes null, and Update then leaves both matrices unwritten.
    m_camera = dynamic_cast<ShadowCamera*>(shadowCamera);
    m_shadowMap = shadowMap;
    m_secondTexture = KRIntrusivePointer<ITextureResource>(secondTexture);
    // Names are added once; a later Init only replaces the camera, map and second texture.
    if (GetParamNames().empty()) {
        for (const char* name :
             {"WorldToShadowMapUV", "WorldToShadowCamProj", "ShadowDepthMapTexelSize",
              "PCFTransform0", "PCFTransform1", "PCFTransform2", "PCFTransform3"}) {
            AddParamName(name);
        }
        AddTextureName(MakeParamName("ShadowDepthMap"));
        AddTextureName(MakeParamName("ShadowRampMap"));
    }
    if (!m_registered && m_sceneParameters != nullptr) {
        // A refused block stays unregistered, so the next Init tries again.
        m_registered = m_sceneParameters->AddBlock(this);
    }
}

void ShadowParamBlock::Unregister() {
    if (m_registered && m_sceneParameters != nullptr) {
        m_sceneParameters->RemoveBlock(this);
    }
    m_registered = false;
}

void ShadowParamBlock::Update(const ParamBlockContext& context) {
    if (m_camera != nullptr) {
        WriteParam(context, 0, m_camera->GetWorldToShadowMapUV().m, sizeof(Matrix44::m));
        WriteParam(context, 1, m_camera->GetShadowViewProjection().m, sizeof(Matrix44::m));
    }
    // The size is read at every bind, so the offsets follow a map made again at another size.
    const auto size = m_shadowMap != nullptr ? static_cast<uint32_t>(m_shadowMap->GetSize()) : 0u;
    // A size of 1024 gives a texel of about 0.000977 and offsets of about 0.000732. Without a map
    // both are 0, which also avoids dividing by zero.
    const float texel = size != 0 ? 1.0f / static_cast<float>(size) : 0.0f;
    WriteParam(context, 2, &texel, sizeof(texel));
    const float o = kFilterTexels * texel;
    const float offsets[4][2] = {{o, -o}, {-o, o}, {o, o}, {-o, -o}};
    for (size_t i = 0; i < 4; ++i) {
        Matrix44 shift;
        // Row 3 holds the translation for row vectors, so each matrix shifts the UV diagonally by
        // 0.75 texel on both axes.
        shift.At(3, 0) = offsets[i][0];
        shift.At(3, 1) = offsets[i][1];
        shift.At(3, 2) = 0.0f;
        WriteParam(context, 3 + i, shift.m, sizeof(shift.m));
    }
    auto* material = dynamic_cast<IRenderMaterial*>(context.material);
    // The parameters above are already written; without a material or texture list only the
    // textures are skipped.
    if (material == nullptr || context.textures == nullptr) {
        return;
    }
    // Fetched again each time, since the map may have a different texture after a reset.
    m_depthTexture->SetTexture(m_shadowMap != nullptr ? m_shadowMap->GetTexture() : nullptr);
    // Same order as the AddTextureName calls: depth first, ramp second.
    ITextureResource* textures[2] = {m_depthTexture.Get(), m_secondTexture.Get()};
    for (size_t i = 0; i < 2 && i < context.textureCount; ++i) {
        if (context.textures[i].bound) {
            material->SetTexture(static_cast<int32_t>(context.textures[i].parameterIndex),
                                 textures[i]);
        }
    }
}
