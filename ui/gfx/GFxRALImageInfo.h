#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "platform/flash/Renderer.h"
#include "ui/gfx/GFxRALTexture.h"

#include <cstdint>

class KRURefCounted;

// A texture the game already has, handed to the movies as a picture: the renderer's texture
// around it is made on first use, without an upload.
class GFxRALImageInfo final : public amv::flash::ImageInfo, private IGFxTextureHandler {
public:
    // Sizes of 0 are the texture's own.
    GFxRALImageInfo(KRIntrusivePointer<KRURefCounted> resource, uint32_t width, uint32_t height);

    uint32_t Width() const override { return m_width; }
    uint32_t Height() const override { return m_height; }
    // Null unless the renderer is the game's and a texture resource is held.
    amv::flash::Texture* GetTexture(amv::flash::Renderer& renderer) override;
    // Always 1.
    static int32_t Query() { return 1; }

    KRURefCounted* GetResource() const { return m_resource.Get(); }

private:
    ~GFxRALImageInfo() override;
    void OnTextureChange(GFxRALRenderer* /*renderer*/, Event /*event*/) override {}
    bool RecreateTexture(GFxRALRenderer* /*renderer*/) override { return false; }

    KRIntrusivePointer<KRURefCounted> m_resource;
    amv::flash::Ref<GFxRALTexture> m_texture;
    uint32_t m_width;
    uint32_t m_height;
};
