#pragma once

#include "render/ral/RALTypes.h"

#include <cstdint>

class IRALDevice;
class IRALShadowMap;
class LightRig;
class Matrix44;
class ParamBlockSet;
struct Vector3;

// What the scene frame driver and the shadow pass need of the render system.
class ISceneRenderSystem {
public:
    virtual ~ISceneRenderSystem() = default;

    virtual IRALDevice* GetDevice() const = 0;
    // The device's shadow map, the caller's; null when the device makes none.
    virtual IRALShadowMap* CreateShadowMap() = 0;
    // False while the device is lost or cannot begin a scene.
    virtual bool BeginFrame() = 0;
    virtual bool EndFrame(bool present) = 0;
    virtual void Clear(bool target, bool depth, bool stencil, const RALColor& color, float z,
                       int32_t stencilValue) = 0;
    virtual void SetWorldTransform(const Matrix44& world) = 0;
    virtual void GetViewport(RALViewport* viewport) = 0;
    virtual void SetViewport(const RALViewport& viewport) = 0;
    virtual bool FlushDebugDraw() = 0;
    virtual bool FlushDevText() = 0;
    virtual void CommitStates() = 0;
    virtual const ParamBlockSet& GetSceneBlocks() const = 0;
    virtual const ParamBlockSet& GetObjectBlocks() const = 0;
    // The capability record's second integer (the most textures drawn at once).
    virtual int32_t GetShaderLevel() const = 0;
    virtual bool IsDeviceLost() const = 0;

    virtual void PushLightRig(LightRig* rig) = 0;
    virtual void PopLightRig() = 0;
    // The direction of the active rig's first light; false without an active rig.
    virtual bool GetShadowDirection(Vector3& direction) const = 0;
};
