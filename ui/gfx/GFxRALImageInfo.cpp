/*
 * Wraps a held texture resource for the movies, filling in missing sizes from the texture's
 * description and building one renderer texture on first request, which later requests share. It
 * registers as change handler on that texture and must deregister before letting go of it.
 */
#include "ui/gfx/GFxRALImageInfo.h"

#include "core/refs/KRURefCounted.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALTextureDesc.h"
#include "render/scene/ProceduralTexture.h"
#include "ui/gfx/GFxRALRenderer.h"

GFxRALImageInfo::GFxRALImageInfo(KRIntrusivePointer<KRURefCounted> resource, uint32_t width,
                                 uint32_t height)
    : m_resource(std::move(resource)), m_width(width), m_height(height) {
    if (m_width != 0 && m_height != 0) {
        return;
    }
    RALTextureDesc desc;
    if (auto* procedural = dynamic_cast<ProceduralTexture*>(m_resource.Get())) {
        desc = procedural->GetDesc();
    } else if (auto* texture = dynamic_cast<ITextureResource*>(m_resource.Get())) {
        if (const IRALTexture* device = texture->GetTexture()) {
            desc = device->GetDesc();
        }
    }
    // Each side is filled in separately, so a given width of 64 with height 0 keeps 64 and takes
    // only the height from the texture.
    if (m_width == 0) {
        m_width = desc.width;
    }
    if (m_height == 0) {
        m_height = desc.height;
    }
}

GFxRALImageInfo::~GFxRALImageInfo() {
    if (m_texture) {
        m_texture->RemoveChangeHandler(this);
    }
}

amv::flash::Texture* GFxRALImageInfo::GetTexture(amv::flash::Renderer& renderer) {
    auto* resource = dynamic_cast<ITextureResource*>(m_resource.Get());
    auto* gfx = dynamic_cast<GFxRALRenderer*>(&renderer);
    if (resource == nullptr || gfx == nullptr) {
        return nullptr;
    }
    // The cached texture belongs to one renderer; a request from another drops it and builds a new
    // one.
    if (m_texture && m_texture->GetRenderer() != gfx) {
        m_texture->RemoveChangeHandler(this);
        m_texture = amv::flash::Ref<GFxRALTexture>();
    }
    if (!m_texture) {
        m_texture = amv::flash::Ref<GFxRALTexture>::Adopt(new GFxRALTexture(gfx));
        m_texture->AdoptResource(resource, m_width, m_height);
        m_texture->AddChangeHandler(this);
    }
    return m_texture.Get();
}
