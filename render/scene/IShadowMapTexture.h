#pragma once

#include "render/scene/ITextureResource.h"

class BoundingVolume;
class RenderCamera;
struct Vector3;

// The shadow map as a texture resource ("KRRShadowMap"): it fits the shadow camera to the
// view and brackets the drawing of the shadow casters into the device shadow map.
class IShadowMapTexture : public ITextureResource {
public:
    using ITextureResource::ITextureResource;

    // Fits the shadow camera, applies it, begins drawing into the map and clears it. False
    // when the fit fails or the device is lost.
    virtual bool BeginRender(RenderCamera& shadowCamera, const RenderCamera& sceneCamera,
                             const Vector3& lightDirection, const BoundingVolume* sceneBox) = 0;
    // False when the device is lost.
    virtual bool EndRender() = 0;
    virtual bool IsRendering() const = 0;
};
