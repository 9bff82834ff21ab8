/*
 * Turns pixels in memory into a picture that keeps them for its whole life, so that its texture
 * can be built on first request and again for another renderer or after the texture's data was
 * lost.
 */
#include "platform/flash/Renderer.h"

namespace amv::flash {

namespace {
class PixelImageInfo final : public ImageInfo {
public:
    PixelImageInfo(Image image, uint32_t targetWidth, uint32_t targetHeight)
        : m_image(std::move(image)), m_width(targetWidth != 0 ? targetWidth : m_image.width),
          m_height(targetHeight != 0 ? targetHeight : m_image.height) {}
    uint32_t Width() const override { return m_width; }
    uint32_t Height() const override { return m_height; }
    Texture* GetTexture(Renderer& renderer) override {
        if (m_owner != &renderer || !m_texture || !m_texture->IsDataValid()) {
            m_texture = Ref<Texture>::Adopt(renderer.CreateTexture());
            m_owner = &renderer;
            // A failure clears both fields, so the next call tries again.
            if (!m_texture || !m_texture->InitFromImage(m_image, m_width, m_height)) {
                m_texture = Ref<Texture>();
                m_owner = nullptr;
            }
        }
        return m_texture.Get();
    }

private:
    Image m_image;
    uint32_t m_width, m_height;
    Ref<Texture> m_texture;
    Renderer* m_owner = nullptr;
};
} // namespace

ImageInfo* ImageInfo::FromImage(Image image, uint32_t targetWidth, uint32_t targetHeight) {
    const uint64_t bpp = Image::BytesPerPixel(image.format);
    // The last row needs no padding: 10 x 2 Argb32 pixels at pitch 64 need 64 + 40 = 104 bytes.
    // Compressed formats have 0 bytes per pixel and give null.
    if (bpp == 0 || image.width == 0 || image.height == 0 || image.pitch < image.width * bpp ||
        image.pixels.size() <
            static_cast<uint64_t>(image.pitch) * (image.height - 1) + image.width * bpp) {
        return nullptr;
    }
    return new PixelImageInfo(std::move(image), targetWidth, targetHeight);
}

} // namespace amv::flash
