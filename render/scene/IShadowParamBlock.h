#pragma once

class IRALShadowMap;
class ITextureResource;
class RenderCamera;

// The scene block that publishes the shadow matrices, texel size, filter offsets and
// textures of the shadow pass.
class IShadowParamBlock {
public:
    virtual ~IShadowParamBlock() = default;

    // Names its parameters and textures and registers with the scene parameters. The camera
    // (the one the factory made), the device map and the second texture (null when the map
    // has none) stay the shadow pass's and are read whenever a material binds the block.
    virtual void Init(RenderCamera* shadowCamera, IRALShadowMap* shadowMap,
                      ITextureResource* secondTexture) = 0;
    virtual void Unregister() = 0;
};
