#pragma once

#include "render/ral/RALTextureDesc.h"
#include "render/ral/RALTypes.h"

#include <cstdint>

class IRALDevice;
class IRALTexture;

// A fixed-function light the light-rig code fills; Apply puts it in a device light slot
// (enabling it is separate).
class IRALLight {
public:
    virtual ~IRALLight() = default;
    virtual void Apply(uint32_t index, IRALDevice* device) = 0;
};

struct RALLight : public IRALLight {
    float intensity = 1.0f;
    RALColor color{1.0f, 1.0f, 1.0f, 1.0f};
    RALColor specular{1.0f, 1.0f, 1.0f, 1.0f};
};

struct RALDirectionalLight : public RALLight {
    float direction[3] = {};
};

struct RALPointLight : public RALLight {
    float position[3] = {};
    float attenuation[3] = {};
};

struct RALSpotLight : public RALPointLight {
    float innerCone = 0.0f; // radians
    float outerCone = 0.0f;
    float direction[3] = {};
};

// What the scene renderer asks of fog.
struct RALFogDesc {
    bool rangeFog = false;
    RALColor color;
    uint32_t density = 0; // stored as given
    float start = 0.0f;
    float end = 0.0f;
    uint32_t tableMode = 0;
};

// Turns a fog description into render states and makes them the cache's defaults, so every
// later commit restores them.
class IRALFogApplier {
public:
    virtual ~IRALFogApplier() = default;
    virtual void Apply(bool enable, const RALFogDesc& fog) = 0;
};

// A square floating-point render target with depth for shadow rendering.
class IRALShadowMap {
public:
    virtual ~IRALShadowMap() = default;
    virtual bool Begin() = 0;
    virtual void End() = 0;
    // The edge; 0 without a target.
    virtual int32_t GetSize() const = 0;
    virtual void OnDeviceLostOrReset(IRALDevice* device, bool lost) = 0;
    virtual IRALTexture* GetTexture() = 0;
    virtual const RALTextureDesc& GetDesc() const = 0;
    // Two values of the scene renderer's, both 1.0 at first.
    virtual float* GetParams() = 0;
    virtual void* GetReserved() { return nullptr; }
};

// A back-buffer-sized render target that survives device loss.
class IRALScreenBlur {
public:
    virtual ~IRALScreenBlur() = default;
    virtual bool Begin() = 0;
    virtual bool End() = 0;
    // Kept for the renderer; the RAL does not read it.
    virtual void SetAmount(float amount) = 0;
    virtual IRALTexture* GetTexture() = 0;
    virtual uint32_t GetWidth() const = 0;
    virtual uint32_t GetHeight() const = 0;
};
