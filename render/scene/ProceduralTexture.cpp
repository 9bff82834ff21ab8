/*
 * Keeps a texture made at run time usable across the loss and reset of the render device. The
 * resource object outlives the device texture inside it: m_desc holds the description, from which
 * Create can build the device texture again. Messages from the manager drive this, dropping an
 * unmanaged texture on loss and recreating it on reset, without its pixels. The factory functions
 * and the placeholder set the description first and then call Create, which depends on it.
 */
#include "render/scene/ProceduralTexture.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "render/ral/IRALDevice.h"
#include "render/ral/IRALEffect.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/ral/RALPixelView.h"

ProceduralTexture::ProceduralTexture(const UnicodeStringToken& name, KRMessageManager* manager)
    : ITextureResource(name, kTextureResourceType), KRUListener(manager) {
    m_desc.format = RALFormat::Unknown;
    // Without a manager the texture is not subscribed here and gets no loss or reset messages
    // through it.
    if (manager != nullptr) {
        manager->Subscribe(MsgType::DeviceLostOrReset, this);
    }
}

ProceduralTexture::ProceduralTexture(const UnicodeStringToken& name, KRMessageManager* manager,
                                     IRALTexture* texture, const RALTextureDesc& desc)
    : ProceduralTexture(name, manager) {
    // The texture is handed over to m_texture. The given description holds until the next
    // RefreshDesc, which replaces it with the texture's own.
    m_texture.reset(texture);
    m_desc = desc;
}

ProceduralTexture::~ProceduralTexture() = default;

// Without a device texture the last known description stays, which is what allows recreation after
// a loss.
void ProceduralTexture::RefreshDesc() {
    if (m_texture != nullptr) {
        m_desc = m_texture->GetDesc();
    }
}

IRALTexture* ProceduralTexture::MakeDeviceTexture(IRALDevice* device) {
    return device->CreateTexture();
}

bool ProceduralTexture::Create(IRALDevice* device) {
    // Must come before the reset below, as the description is read from the texture about to be
    // dropped. While a texture exists, its description therefore wins over the one in m_desc.
    RefreshDesc();
    m_texture.reset();
    // The old texture is already gone here, so a call with a null device works as a release that
    // answers false.
    if (device == nullptr) {
        return false;
    }
    m_texture.reset(MakeDeviceTexture(device));
    if (m_texture == nullptr) {
        return false;
    }
    if (!m_texture->Create(device, m_desc)) {
        // A half-made texture is not kept: after a failure m_texture is null, and Lock,
        // BeginRender and EndRender answer null or false.
        m_texture.reset();
        return false;
    }
    return true;
}

void ProceduralTexture::ReleaseDeviceTexture() {
    m_texture.reset();
}

void ProceduralTexture::OnDeviceLost() {
    RefreshDesc();
    // Managed textures stay in place through loss and reset; OnDeviceReset makes the same test, so
    // both halves must agree.
    if (!m_desc.managed) {
        m_texture.reset();
    }
}

void ProceduralTexture::OnDeviceReset(IRALDevice* device) {
    RefreshDesc();
    if (!m_desc.managed) {
        // Create is virtual, so a derived class that fills its pixels there gets them back after a
        // reset.
        Create(device);
    }
}

void ProceduralTexture::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::DeviceLostOrReset) {
        return;
    }
    auto* change = dynamic_cast<RALDeviceLostOrResetMessage*>(message);
    if (change == nullptr) {
        return;
    }
    // One message type serves both events, and the flag tells them apart. Only the reset needs the
    // device, to create on it.
    if (change->reset) {
        OnDeviceReset(change->device);
    } else {
        OnDeviceLost();
    }
}

void* ProceduralTexture::Lock(uint32_t level, int32_t* pitch) {
    // With no device texture the answer is null and pitch is left unwritten, so callers should
    // test the pointer before using either.
    return m_texture != nullptr ? m_texture->Lock(pitch, level, 0) : nullptr;
}

void ProceduralTexture::Unlock() {
    if (m_texture != nullptr) {
        m_texture->Unlock();
    }
}

// Refreshes m_desc and returns a reference to it, so a later refresh changes what the caller sees;
// copy it to keep a snapshot.
const RALTextureDesc& ProceduralTexture::GetDesc() {
    RefreshDesc();
    return m_desc;
}

// --- Render targets

RenderTargetTexture::RenderTargetTexture(KRMessageManager* manager, int32_t extra)
    : ProceduralTexture(UnicodeStringToken(u"__KRRRenderTarget__"), manager), m_extra(extra) {}

// Replaces only the kind of object asked of the device; ProceduralTexture::Create still gives it
// the description and handles failure.
IRALTexture* RenderTargetTexture::MakeDeviceTexture(IRALDevice* device) {
    return device->CreateRenderTarget();
}

bool RenderTargetTexture::BeginRender(bool& wantsDepth) {
    // Without a device texture the call is skipped and wantsDepth keeps the caller's value.
    return m_texture != nullptr && m_texture->BeginRenderTarget(m_desc, wantsDepth);
}

bool RenderTargetTexture::EndRender() {
    return m_texture != nullptr && m_texture->EndRenderTarget();
}

// --- Factory functions

KRIntrusivePointer<ProceduralTexture> CreateProceduralTexture(IRALDevice* device,
                                                              KRMessageManager* manager,
                                                              uint32_t width, uint32_t height,
                                                              uint32_t levels, RALFormat format,
                                                              bool dynamic, bool cube) {
    const UnicodeStringToken name(u"_proceduraltexture_");
    RALTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.levels = levels;
    desc.format = format;
    desc.name = name;
    desc.dynamic = dynamic;
    // A dynamic texture is unmanaged and comes back empty after a device reset, so its user has to
    // fill it again; a static one is left alone by the loss and reset handlers.
    desc.managed = !dynamic;
    desc.cubeMap = cube;
    KRIntrusivePointer<ProceduralTexture> texture(new ProceduralTexture(name, manager));
    texture->SetDesc(desc);
    if (!texture->Create(device)) {
        // The intrusive pointer drops the resource on return, so callers get either a texture with
        // device storage or null.
        return nullptr;
    }
    return texture;
}

KRIntrusivePointer<RenderTargetTexture> CreateRenderTargetTexture(IRALDevice* device,
                                                                  KRMessageManager* manager,
                                                                  uint32_t width, uint32_t height,
                                                                  RALFormat format, int32_t extra) {
    KRIntrusivePointer<RenderTargetTexture> texture(new RenderTargetTexture(manager, extra));
    RALTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.levels = 0;
    desc.format = format;
    // Taken from the resource, so that the device texture carries the same name as its owner.
    desc.name = texture->GetName();
    desc.dynamic = true;
    texture->SetDesc(desc);
    if (!texture->Create(device)) {
        return nullptr;
    }
    return texture;
}

// --- The placeholder

namespace {

// The placeholder is dynamic, so a device reset makes it anew without its pixels: it paints
// itself again, as nobody else owns it to do so.
class PlaceholderTexture final : public ProceduralTexture {
public:
    using ProceduralTexture::ProceduralTexture;

    bool Create(IRALDevice* device) override {
        if (!ProceduralTexture::Create(device)) {
            return false;
        }
        int32_t pitch = 0;
        auto* pixels = static_cast<uint8_t*>(Lock(0, &pitch));
        // A failed lock leaves the texture unpainted but still counts as success, since the device
        // texture itself exists.
        if (pixels != nullptr) {
            const RALColor colour{1.0f, 128.0f / 255.0f, 192.0f / 255.0f, 1.0f};
            FillImage(colour, GetDesc(), pixels, pitch);
            Unlock();
        }
        return true;
    }
};

} // namespace

PlaceholderTextureRef::PlaceholderTextureRef(IRALDevice* device, KRMessageManager* manager) {
    const UnicodeStringToken name(u"Missing Texture");
    RALTextureDesc desc;
    desc.width = 8;
    desc.height = 8;
    desc.levels = 1;
    desc.format = RALFormat::A8R8G8B8;
    desc.name = name;
    desc.dynamic = true;
    m_texture = KRIntrusivePointer<ProceduralTexture>(new PlaceholderTexture(name, manager));
    m_texture->SetDesc(desc);
    // The result is not passed on: after a failure m_texture still points to the resource, only
    // with no device texture inside.
    m_texture->Create(device);
}
