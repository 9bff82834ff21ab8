#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "properties/util/ValueConverters.h"
#include "properties/xml/IPropertyLoader.h"
#include "properties/xml/TextureStreamCodec.h"
#include "render/scene/ProceduralTexture.h"

#include <cstdint>

class CDataPropertyLoaderRegistry;
class IRALDevice;
class KRMessageManager;

// The texture a texture stream becomes: a dynamic A8R8G8B8 procedural texture that the
// texture-stream writer can read back, so that a value saves as it was read.
class StreamTexture final : public ProceduralTexture, public ITexelSource {
public:
    explicit StreamTexture(KRMessageManager* manager);

    using ProceduralTexture::Lock;
    uint32_t GetWidth() const override { return m_desc.width; }
    uint32_t GetHeight() const override { return m_desc.height; }
    // Only four-channel texels can be read back.
    bool CanStream() const override { return m_desc.format == RALFormat::A8R8G8B8; }
    bool Lock() override;
    void SampleTexel(uint32_t x, uint32_t y, float rgba[4]) const override;
    void Unlock() override;

private:
    uint8_t* m_bits = nullptr;
    int32_t m_pitch = 0;
};

// Turns texture-stream blobs (property type 24: the big-endian header of the texture-stream
// codec, then R G B bytes per pixel) into textures of the render device. Registered as the
// CDATA loader of type 24 once the device exists; as the texture-stream maker it also makes
// textures of streams already read.
class ImageResourceFactory final : public BinaryValueDecoder, public ITextureStreamMaker {
public:
    // Neither is owned; the manager (may be null) tells the textures about device loss.
    ImageResourceFactory(IRALDevice* device, KRMessageManager* manager)
        : m_device(device), m_manager(manager) {}
    // A factory over the render system's device, looked up at each Create: it makes nothing
    // before the render system is there or after it is gone.
    static ImageResourceFactory* OverRenderSystem(KRMessageManager* manager);

    // The texture of the blob, or null for an empty blob, a wrong magic, a size the blob does
    // not hold (or that overflows), no pixels at all, or a texture the device refuses. A
    // texture that cannot be locked comes back without its pixels.
    KRIntrusivePointer<StreamTexture> Create(const uint8_t* data, uint32_t size);
    // The texture wrapped in a texture value, or null.
    KRPropertyValueRef* Decode(const uint8_t* bytes, uint32_t count, void* context) override;
    // A new texture (count 0) of the stream's pixels, or null as for Create.
    KRURefCounted* MakeTexture(const TextureStreamImage& image) override;

private:
    IRALDevice* GetDevice() const;
    StreamTexture* MakeStreamTexture(const TextureStreamImage& image);

    IRALDevice* m_device;
    KRMessageManager* m_manager;
    bool m_followsRenderSystem = false;
};

// Puts an image factory over the render system's device under code 24 of the CDATA loaders,
// in place of the loader that keeps a stream's pixels on the CPU; every texture stream read
// from then on becomes a texture.
void RegisterImageResourceFactory(CDataPropertyLoaderRegistry& registry, KRMessageManager* manager);
