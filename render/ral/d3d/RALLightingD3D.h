/*
 * Declares the Direct3D versions of the light, fog, shadow map and screen blur interfaces. A light
 * is both a renderer light, which holds the values, and an ID3DLightFiller, which copies them into
 * a device record when Apply is called. The fog applier writes to the device's state cache. The
 * shadow map and the blur own their render targets and lend them out through GetTexture.
 */
#pragma once

#include "render/ral/IRALLighting.h"
#include "render/ral/d3d/RALTextureD3D.h"

#include <memory>

class RALDeviceD3D;
class RALStateCache;

namespace amv::gpu {
struct Light;
}

// Fills the type's own fields of a device light record.
class ID3DLightFiller {
public:
    // Expects a record already cleared and coloured by FillLightColours, and writes only the
    // fields its light type needs.
    virtual void Fill(amv::gpu::Light& light) const = 0;

protected:
    // Protected and not virtual: a light cannot be deleted through this interface, only through
    // its own class or its light base.
    ~ID3DLightFiller() = default;
};

// The device light record of a light: colours times intensity (alpha too), ambient zero.
void FillLightColours(const RALLight& light, amv::gpu::Light& record);

class RALDirectionalLightD3D final : public RALDirectionalLight, public ID3DLightFiller {
public:
    explicit RALDirectionalLightD3D(const float towards[3]);
    void Apply(uint32_t index, IRALDevice* device) override;
    void Fill(amv::gpu::Light& light) const override;
};

class RALPointLightD3D final : public RALPointLight, public ID3DLightFiller {
public:
    RALPointLightD3D(const float at[3], float attenuation0, float attenuation1, float attenuation2);
    void Apply(uint32_t index, IRALDevice* device) override;
    void Fill(amv::gpu::Light& light) const override;
};

class RALSpotLightD3D final : public RALSpotLight, public ID3DLightFiller {
public:
    RALSpotLightD3D(const float at[3], const float towards[3], float attenuation0,
                    float attenuation1, float attenuation2, float inner, float outer);
    void Apply(uint32_t index, IRALDevice* device) override;
    void Fill(amv::gpu::Light& light) const override;
};

class RALFogApplierD3D final : public IRALFogApplier {
public:
    explicit RALFogApplierD3D(RALDeviceD3D* device);
    void Apply(bool enable, const RALFogDesc& fog) override;

private:
    RALDeviceD3D* m_device;
    // Fetched again on each Apply; the copy taken in the constructor may be null.
    RALStateCache* m_cache;
};

class RALShadowMapD3D final : public IRALShadowMap {
public:
    RALShadowMapD3D() = default;
    ~RALShadowMapD3D() override = default;

    // Tries 4096 and 2048, R32F before R16F; false (and size 0) when none can be had.
    bool CreateTarget(RALDeviceD3D* device);

    bool Begin() override;
    void End() override;
    // Side of the square target in texels, or 0 when there is none.
    int32_t GetSize() const override { return m_size; }
    void OnDeviceLostOrReset(IRALDevice* device, bool lost) override;
    // Still owned by the shadow map. The pointer goes bad when the device is lost or the target is
    // made again, so do not keep it.
    IRALTexture* GetTexture() override { return m_target.get(); }
    const RALTextureDesc& GetDesc() const override { return m_desc; }
    float* GetParams() override { return m_params; }

private:
    int32_t m_size = 0;
    std::unique_ptr<RALRenderTargetD3D> m_target;
    RALTextureDesc m_desc;
    float m_params[2] = {1.0f, 1.0f};
};

class RALScreenBlurD3D final : public IRALScreenBlur {
public:
    // Makes the target at once, at the back buffer's size.
    explicit RALScreenBlurD3D(RALDeviceD3D* device);

    bool Begin() override;
    bool End() override;
    void SetAmount(float amount) override { m_amount = amount; }
    IRALTexture* GetTexture() override { return m_target.GetRenderTarget(); }
    uint32_t GetWidth() const override { return m_desc.width; }
    uint32_t GetHeight() const override { return m_desc.height; }
    float GetAmount() const { return m_amount; }

private:
    RALDeviceD3D* m_device;
    float m_amount = 0.0f;
    // Must stay declared before m_target, which is constructed with its address and destroyed
    // before it.
    RALTextureDesc m_desc;
    RALSafeRenderTargetD3D m_target;
    bool m_wantsDepth = true;
};
