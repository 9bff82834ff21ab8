#pragma once

#include "messages/KRUListener.h"
#include "render/ral/IRALTexture.h"

#include <cstdint>

class RALDeviceD3D;

namespace amv::gpu {
class CubeTexture;
class Surface;
class Texture;
} // namespace amv::gpu

// A 2D texture on the device.
class RALTextureD3D : public IRALTextureD3D {
public:
    explicit RALTextureD3D(RALDeviceD3D* device) : m_device(device) {}
    // Adopts a texture the loader made (its reference moves here).
    RALTextureD3D(RALDeviceD3D* device, amv::gpu::Texture* texture, const RALTextureDesc& desc)
        : m_texture(texture), m_device(device), m_desc(desc) {}
    ~RALTextureD3D() override;
    RALTextureD3D(const RALTextureD3D&) = delete;
    RALTextureD3D& operator=(const RALTextureD3D&) = delete;

    // A second Create gives up the texture made before.
    bool Create(IRALDevice* device, const RALTextureDesc& desc) override;
    bool Recreate(IRALDevice* device, const RALTextureDesc& desc) override;
    bool ConvertFormat(IRALDevice* device, const RALTextureDesc& desc) override;
    // The whole level; the third argument is not used.
    void* Lock(int32_t* pitch, uint32_t level, uint32_t mode) override;
    void Unlock() override;
    bool Save(const char* path) override;
    const RALTextureDesc& GetDesc() const override { return m_desc; }
    amv::gpu::Resource* GetNative() const override;
    amv::gpu::Surface* GetSurface(uint32_t level) override;
    void SetDesc(const RALTextureDesc& desc) override { m_desc = desc; }

protected:
    void ReleaseTexture();

    amv::gpu::Texture* m_texture = nullptr;
    amv::gpu::Surface* m_lockedSurface = nullptr;
    RALDeviceD3D* m_device;
    RALTextureDesc m_desc;
};

// A texture drawn into. All render targets share at most two depth surfaces, D16 and D24X8,
// each at least 512 x 512 and grown to the largest target that asked for one.
class RALRenderTargetD3D final : public RALTextureD3D {
public:
    explicit RALRenderTargetD3D(RALDeviceD3D* device);
    ~RALRenderTargetD3D() override;

    bool Create(IRALDevice* device, const RALTextureDesc& desc) override;
    // Level 0 with kRALLockReadBack only: a system-memory copy of what was drawn.
    void* Lock(int32_t* pitch, uint32_t level, uint32_t mode) override;
    void Unlock() override;
    void ReleaseSharedDepth() override;
    bool BeginRenderTarget(const RALTextureDesc& desc, bool& wantsDepth) override;
    bool EndRenderTarget() override;

    // The shared depth surface of a kind (0 D16, 1 D24X8), for tests; no reference added.
    static amv::gpu::Surface* GetSharedDepth(int kind);
    static uint32_t GetLiveCount();

private:
    amv::gpu::Surface* PickDepth(const RALTextureDesc& desc, bool& wantsDepth);
    void ReleaseTargetSurfaces();

    uint32_t m_index = 0;
    amv::gpu::Surface* m_surface = nullptr;
    amv::gpu::Surface* m_readBack = nullptr;
    int m_depthKind = -1;
    amv::gpu::Surface* m_savedTarget = nullptr;
    amv::gpu::Surface* m_savedDepth = nullptr;
};

// Six square faces.
class RALCubeTextureD3D final : public IRALTextureD3D {
public:
    explicit RALCubeTextureD3D(RALDeviceD3D* device) : m_device(device) {}
    RALCubeTextureD3D(RALDeviceD3D* device, amv::gpu::CubeTexture* texture,
                      const RALTextureDesc& desc)
        : m_texture(texture), m_device(device), m_desc(desc) {}
    ~RALCubeTextureD3D() override;
    RALCubeTextureD3D(const RALCubeTextureD3D&) = delete;
    RALCubeTextureD3D& operator=(const RALCubeTextureD3D&) = delete;

    // Edge = the description's width.
    bool Create(IRALDevice* device, const RALTextureDesc& desc) override;
    bool Recreate(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override { return false; }
    bool ConvertFormat(IRALDevice* /*device*/, const RALTextureDesc& /*desc*/) override {
        return false;
    }
    // The third argument is the face, in the device's order.
    void* Lock(int32_t* pitch, uint32_t level, uint32_t face) override;
    void Unlock() override;
    bool Save(const char* path) override;
    bool GetTexelChannels(uint32_t /*x*/, uint32_t /*y*/, uint8_t* /*base*/, RALFormat /*format*/,
                          int32_t /*pitch*/, uint8_t** /*red*/, uint8_t** /*green*/,
                          uint8_t** /*blue*/, uint8_t** /*alpha*/) override {
        return false;
    }
    bool GetTexelChannelsAt(uint32_t /*x*/, uint32_t /*y*/, uint8_t* /*base*/, RALFormat /*format*/,
                            int32_t /*pitch*/, uint8_t** /*red*/, uint8_t** /*green*/,
                            uint8_t** /*blue*/, uint8_t** /*alpha*/) override {
        return false;
    }
    const RALTextureDesc& GetDesc() const override { return m_desc; }
    amv::gpu::Resource* GetNative() const override;
    amv::gpu::Surface* GetSurface(uint32_t /*level*/) override { return nullptr; }
    void SetDesc(const RALTextureDesc& desc) override { m_desc = desc; }

private:
    amv::gpu::CubeTexture* m_texture = nullptr;
    amv::gpu::Surface* m_lockedSurface = nullptr;
    RALDeviceD3D* m_device;
    RALTextureDesc m_desc;
};

// A render target that lets go of its texture when the device is lost and makes it again
// after the reset.
class RALSafeRenderTargetD3D final : public KRUListener {
public:
    // The description is not owned and must outlive this.
    explicit RALSafeRenderTargetD3D(const RALTextureDesc* desc);
    ~RALSafeRenderTargetD3D() override;

    bool CreateNow(IRALDevice* device);
    IRALTexture* GetRenderTarget() const { return m_target; }

    void OnMessage(KRMessage* message) override;

private:
    IRALTexture* m_target = nullptr;
    const RALTextureDesc* m_desc;
};

class RALTextureLoaderD3D final : public IRALTextureLoader {
public:
    explicit RALTextureLoaderD3D(RALDeviceD3D* device) : m_device(device) {}
    IRALTexture* Load(const RALTextureData& data, RALTextureDesc& desc) override;

private:
    RALDeviceD3D* m_device;
};
