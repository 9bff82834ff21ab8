#pragma once

class IRALShadowMap;
class IRALTexture;
class IShadowMapTexture;
class IShadowParamBlock;
class ITextureWrapper;
class RenderCamera;

// Makes the parts of the scene renderer that come with textures and shadows. Counted objects
// come back without a reference (the first holder adds it); the others belong to the caller.
// Null means the part is not available.
class ISceneRenderFactory {
public:
    virtual ~ISceneRenderFactory() = default;

    virtual RenderCamera* CreateShadowCamera() = 0;
    // Around the device shadow map, which stays the caller's.
    virtual IShadowMapTexture* CreateShadowMapTexture(IRALShadowMap* shadowMap) = 0;
    // texture may be null and set later.
    virtual ITextureWrapper* CreateTextureWrapper(IRALTexture* texture) = 0;
    virtual IShadowParamBlock* CreateShadowParamBlock() = 0;
};

// Until textures and shadows are connected: nothing is made, so shadows stay off and the
// post blur stays inert.
class NullSceneRenderFactory final : public ISceneRenderFactory {
public:
    RenderCamera* CreateShadowCamera() override { return nullptr; }
    IShadowMapTexture* CreateShadowMapTexture(IRALShadowMap*) override { return nullptr; }
    ITextureWrapper* CreateTextureWrapper(IRALTexture*) override { return nullptr; }
    IShadowParamBlock* CreateShadowParamBlock() override { return nullptr; }
};
