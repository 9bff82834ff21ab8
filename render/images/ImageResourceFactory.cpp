/*
 * Turns encoded image streams into dynamic textures that can also be read back texel by texel.
 * Create decodes the bytes into an image, and MakeStreamTexture creates the texture and copies the
 * pixels in; Decode wraps the result as a property value, while MakeTexture starts from an image
 * already decoded. For reading back, SampleTexel depends on the pointer and pitch that Lock
 * stored, so it belongs between Lock and Unlock.
 */
#include "render/images/ImageResourceFactory.h"

#include "properties/PropertyValueMakers.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/CDataPropertyLoaderRegistry.h"
#include "render/ral/RALPixelView.h"
#include "render/system/RenderSystem.h"

#include <new>

StreamTexture::StreamTexture(KRMessageManager* manager)
    : ProceduralTexture(UnicodeStringToken(u"_proceduraltexture_"), manager) {}

bool StreamTexture::Lock() {
    // Tested before locking, so this refusal leaves nothing to unlock.
    if (!CanStream()) {
        return false;
    }
    m_bits = static_cast<uint8_t*>(ProceduralTexture::Lock(0, &m_pitch));
    return m_bits != nullptr;
}

void StreamTexture::SampleTexel(uint32_t x, uint32_t y, float rgba[4]) const {
    RALColor colour;
    // A texel that cannot be sampled reads as the default colour, so the output is always filled.
    if (!SampleTexelColor(GetTexture(), m_bits, m_pitch, m_desc.format, x, y, &colour)) {
        colour = RALColor{};
    }
    rgba[0] = colour.r;
    rgba[1] = colour.g;
    rgba[2] = colour.b;
    rgba[3] = colour.a;
}

// Ends either lock, the texel source's or the procedural texture's own.
void StreamTexture::Unlock() {
    ProceduralTexture::Unlock();
    // The pointer is meaningless once the lock has ended.
    m_bits = nullptr;
}

ImageResourceFactory* ImageResourceFactory::OverRenderSystem(KRMessageManager* manager) {
    // The null device is not used: the flag makes GetDevice ask the render system instead.
    auto* factory = new (std::nothrow) ImageResourceFactory(nullptr, manager);
    if (factory != nullptr) {
        factory->m_followsRenderSystem = true;
    }
    return factory;
}

IRALDevice* ImageResourceFactory::GetDevice() const {
    if (!m_followsRenderSystem) {
        return m_device;
    }
    // Asked for on each call, so the factory can be registered before the render system exists.
    RenderSystem* renderSystem = RenderSystem::GetInstance();
    return renderSystem != nullptr ? renderSystem->GetDevice() : nullptr;
}

StreamTexture* ImageResourceFactory::MakeStreamTexture(const TextureStreamImage& image) {
    if (image.GetWidth() == 0 || image.GetHeight() == 0) {
        return nullptr;
    }
    auto* texture = new (std::nothrow) StreamTexture(m_manager);
    if (texture == nullptr) {
        return nullptr;
    }
    RALTextureDesc desc;
    desc.width = image.GetWidth();
    desc.height = image.GetHeight();
    desc.levels = 1;
    desc.format = RALFormat::A8R8G8B8;
    desc.dynamic = true;
    desc.name = texture->GetName();
    texture->SetDesc(desc);
    if (!texture->Create(GetDevice())) {
        // No reference has been handed out yet, so the texture is deleted directly.
        delete texture;
        return nullptr;
    }
    int32_t pitch = 0;
    // This is the base class lock with a local pitch; m_bits stays null, and SampleTexel still
    // needs a Lock of its own.
    if (auto* bits = static_cast<uint8_t*>(texture->Lock(0, &pitch))) {
        // The stream's R G B become the texture's B G R with an opaque alpha.
        ExpandRGBImage(texture->GetDesc(), bits, image.GetPixels().data(), pitch);
        texture->Unlock();
    }
    return texture;
}

KRIntrusivePointer<StreamTexture> ImageResourceFactory::Create(const uint8_t* data, uint32_t size) {
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    KRIntrusivePointer<TextureStreamImage> image(TextureStreamCodec::Read(data, size));
    if (!image) {
        return nullptr;
    }
    return KRIntrusivePointer<StreamTexture>(MakeStreamTexture(*image));
}

KRURefCounted* ImageResourceFactory::MakeTexture(const TextureStreamImage& image) {
    // The raw pointer carries no reference; the caller has to take one.
    return MakeStreamTexture(image);
}

KRPropertyValueRef* ImageResourceFactory::Decode(const uint8_t* bytes, uint32_t count,
                                                 void* /*context*/) {
    // The local reference keeps the texture alive while the value is built around it.
    KRIntrusivePointer<StreamTexture> texture = Create(bytes, count);
    return texture ? MakeTextureRefValue(texture.Get()) : nullptr;
}

void RegisterImageResourceFactory(CDataPropertyLoaderRegistry& registry,
                                  KRMessageManager* manager) {
    registry.Register(KRPropertyType::eTextureStream,
                      ImageResourceFactory::OverRenderSystem(manager));
}
