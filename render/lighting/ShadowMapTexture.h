#pragma once

#include "render/scene/ISceneRenderFactory.h"
#include "render/scene/IShadowMapTexture.h"

class IRALDevice;
class IRALShadowMap;
class ParamBlockIdAllocator;
class SceneParameters;

// The shadow map as a texture resource ("KRRShadowMap"): fits the shadow camera, then draws
// into the device shadow map, cleared to white and the far depth.
class KRRShadowMap final : public IShadowMapTexture {
public:
    // The device map stays the caller's.
    KRRShadowMap(IRALShadowMap* shadowMap, IRALDevice* device);

    IRALTexture* GetTexture() const override;
    bool BeginRender(RenderCamera& shadowCamera, const RenderCamera& sceneCamera,
                     const Vector3& lightDirection, const BoundingVolume* sceneBox) override;
    bool EndRender() override;
    bool IsRendering() const override { return m_rendering; }

private:
    bool DeviceLost() const;

    IRALShadowMap* m_shadowMap;
    IRALDevice* m_device;
    bool m_rendering = false;
    // Whether the device map was begun since the last end.
    bool m_mapBegun = false;
};

// Any device texture as a texture resource ("KRRRALTextureWrapper"); not owned.
class KRRRALTextureWrapper final : public ITextureWrapper {
public:
    explicit KRRRALTextureWrapper(IRALTexture* texture);
    IRALTexture* GetTexture() const override { return m_texture; }
    void SetTexture(IRALTexture* texture) override { m_texture = texture; }

private:
    IRALTexture* m_texture;
};

// The shadow and texture parts the scene renderer asks for.
class SceneRenderFactory final : public ISceneRenderFactory {
public:
    // The block ids and scene parameters are those of the render system.
    SceneRenderFactory(IRALDevice* device, ParamBlockIdAllocator* ids, SceneParameters* scene)
        : m_device(device), m_ids(ids), m_scene(scene) {}
    RenderCamera* CreateShadowCamera() override;
    IShadowMapTexture* CreateShadowMapTexture(IRALShadowMap* shadowMap) override;
    ITextureWrapper* CreateTextureWrapper(IRALTexture* texture) override;
    IShadowParamBlock* CreateShadowParamBlock() override;

private:
    IRALDevice* m_device;
    ParamBlockIdAllocator* m_ids;
    SceneParameters* m_scene;
};
