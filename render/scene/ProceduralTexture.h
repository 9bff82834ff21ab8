#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "render/ral/RALTextureDesc.h"
#include "render/scene/ITextureResource.h"

#include <cstdint>
#include <memory>

class IRALDevice;
class IRALTexture;

// Resource type of textures.
inline constexpr int32_t kTextureResourceType = 15;

// The texture resource of files, generated textures and the placeholder: owns one device
// texture and keeps its description, so that a texture outside the managed pool can be made
// again (without its contents) after the device was reset.
class ProceduralTexture : public ITextureResource, public KRUListener {
public:
    // Empty (no device texture, format 22), as the loader's factory makes it. The manager, when
    // given, delivers "DeviceLostOrReset".
    ProceduralTexture(const UnicodeStringToken& name, KRMessageManager* manager);
    // Around a texture the loader made, with its filled description; takes the texture.
    ProceduralTexture(const UnicodeStringToken& name, KRMessageManager* manager,
                      IRALTexture* texture, const RALTextureDesc& desc);
    ~ProceduralTexture() override;

    IRALTexture* GetTexture() const override { return m_texture.get(); }
    // A new device texture from the description (refreshed from the old one first).
    virtual bool Create(IRALDevice* device);
    // Drops the device texture (the resource stays).
    virtual void ReleaseDeviceTexture();
    virtual void OnDeviceLost();
    virtual void OnDeviceReset(IRALDevice* device);
    void OnMessage(KRMessage* message) override;

    void* Lock(uint32_t level, int32_t* pitch);
    void Unlock();
    const RALTextureDesc& GetDesc();
    // For the factory functions, which set the description before Create.
    void SetDesc(const RALTextureDesc& desc) { m_desc = desc; }

protected:
    virtual IRALTexture* MakeDeviceTexture(IRALDevice* device);
    void RefreshDesc();

    std::unique_ptr<IRALTexture> m_texture;
    RALTextureDesc m_desc;
};

// A render target: the same resource, made through the device's render-target operation, that
// can draw into itself.
class RenderTargetTexture final : public ProceduralTexture {
public:
    RenderTargetTexture(KRMessageManager* manager, int32_t extra);
    bool BeginRender(bool& wantsDepth);
    bool EndRender();
    int32_t GetExtra() const { return m_extra; }

protected:
    IRALTexture* MakeDeviceTexture(IRALDevice* device) override;

private:
    int32_t m_extra;
};

// A texture made in code: named "_proceduraltexture_", managed unless dynamic, created at
// once; null when the device refuses it.
KRIntrusivePointer<ProceduralTexture> CreateProceduralTexture(IRALDevice* device,
                                                              KRMessageManager* manager,
                                                              uint32_t width, uint32_t height,
                                                              uint32_t levels, RALFormat format,
                                                              bool dynamic, bool cube);
// A render target named "__KRRRenderTarget__" (no levels, dynamic); null on failure.
KRIntrusivePointer<RenderTargetTexture> CreateRenderTargetTexture(IRALDevice* device,
                                                                  KRMessageManager* manager,
                                                                  uint32_t width, uint32_t height,
                                                                  RALFormat format, int32_t extra);

// The "Missing Texture" placeholder: 8 x 8, filled with (255, 128, 192, 255).
class PlaceholderTextureRef {
public:
    PlaceholderTextureRef(IRALDevice* device, KRMessageManager* manager);
    ProceduralTexture* GetTexture() const { return m_texture.Get(); }

private:
    KRIntrusivePointer<ProceduralTexture> m_texture;
};
