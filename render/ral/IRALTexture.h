#pragma once

#include "render/ral/RALTextureDesc.h"

#include <cstddef>
#include <cstdint>

class IRALDevice;

namespace amv::gpu {
class Resource;
class Surface;
} // namespace amv::gpu

// Lock mode of a render target's read-back (the only one a render target answers).
inline constexpr uint32_t kRALLockReadBack = 6;

// A texture, a render target or a cube texture. Failure is false or null, and the object stays
// usable.
class IRALTexture {
public:
    virtual ~IRALTexture() = default;

    virtual bool Create(IRALDevice* device, const RALTextureDesc& desc) = 0;
    // Drops the texture, then Create.
    virtual bool Recreate(IRALDevice* device, const RALTextureDesc& desc) = 0;
    // Only to DXT1 from A8R8G8B8, same size.
    virtual bool ConvertFormat(IRALDevice* device, const RALTextureDesc& desc) = 0;
    // The third argument is the mode (render targets) or the face (cube textures).
    virtual void* Lock(int32_t* pitch, uint32_t level, uint32_t modeOrFace) = 0;
    virtual void Unlock() = 0;
    // The renderer says the texture was drawn with; nothing to do.
    virtual void MarkDrawn() {}
    // Render targets drop the depth surfaces they share; nothing for other textures.
    virtual void ReleaseSharedDepth() {}
    // As a BMP file.
    virtual bool Save(const char* path) = 0;
    // The bytes of the texel at (x, y) of an image at base with the pitch; channels the format
    // lacks are null. False for formats other than A8R8G8B8, R8G8B8, A8 and L8.
    virtual bool GetTexelChannels(uint32_t x, uint32_t y, uint8_t* base, RALFormat format,
                                  int32_t pitch, uint8_t** red, uint8_t** green, uint8_t** blue,
                                  uint8_t** alpha) {
        return GetTexelChannelsAt(x, y, base, format, pitch, red, green, blue, alpha);
    }
    virtual bool GetTexelChannelsAt(uint32_t x, uint32_t y, uint8_t* base, RALFormat format,
                                    int32_t pitch, uint8_t** red, uint8_t** green, uint8_t** blue,
                                    uint8_t** alpha);
    virtual const RALTextureDesc& GetDesc() const = 0;
    // wantsDepth in: whether a depth surface is wanted; out: whether one was set.
    virtual bool BeginRenderTarget(const RALTextureDesc& /*desc*/, bool& /*wantsDepth*/) {
        return false;
    }
    virtual bool EndRenderTarget() { return false; }
    virtual bool CopyToDeviceTexture(IRALDevice* /*device*/) { return false; }
};

// Textures that live on the graphics device.
class IRALTextureD3D : public IRALTexture {
public:
    // The device texture (a 2D or cube texture), no reference added.
    virtual amv::gpu::Resource* GetNative() const = 0;
    // The level's surface with a reference for the caller; null when there is none.
    virtual amv::gpu::Surface* GetSurface(uint32_t level) = 0;
    // For the loader, which learns the description with the texture.
    virtual void SetDesc(const RALTextureDesc& desc) = 0;
};

// Texture bytes read whole from a file.
struct RALTextureData {
    const void* bytes = nullptr;
    size_t size = 0;
};

class IRALTextureLoader {
public:
    virtual ~IRALTextureLoader() = default;
    // A new texture from an image file in memory, its description filled; null when the data
    // is no image the device can load.
    virtual IRALTexture* Load(const RALTextureData& data, RALTextureDesc& desc) = 0;
};
