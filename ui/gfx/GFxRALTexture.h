#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "platform/flash/Renderer.h"
#include "render/ral/RALTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class GFxRALRenderer;
class ITextureResource;
class ProceduralTexture;

// Told when a texture's data changes, and asked to make it again when it has none.
class IGFxTextureHandler {
public:
    enum Event : int32_t { kNewData = 0, kDataLost = 1, kRendererReleased = 2 };
    virtual void OnTextureChange(GFxRALRenderer* renderer, Event event) = 0;
    // True when the texture has data again.
    virtual bool RecreateTexture(GFxRALRenderer* renderer) = 0;

protected:
    ~IGFxTextureHandler() = default;
};

// A movie texture held as a texture resource of the game: made from the kit's images, from
// glyph pages it updates, or from a texture the game already has. Follows device resets and
// outlives its renderer safely: once the renderer is gone every operation that needs it fails.
class GFxRALTexture final : public amv::flash::Texture {
public:
    // The name the textures it makes carry.
    static constexpr const char16_t* kResourceName = u"KRGFx";
    // Longest texture name taken from the kit, in characters.
    static constexpr size_t kMaxNameLength = 256;

    explicit GFxRALTexture(GFxRALRenderer* renderer);

    // --- the kit's texture
    bool InitDynamic(uint32_t width, uint32_t height, amv::flash::ImageFormat format) override;
    bool InitFromImage(const amv::flash::Image& image, uint32_t targetWidth,
                       uint32_t targetHeight) override;
    bool Update(const UpdateRect* rects, uint32_t count, const amv::flash::Image& image) override {
        return UpdateLevel(0, rects, count, image);
    }
    bool IsDataValid() const override { return m_resource != nullptr; }
    uint32_t Width() const override { return m_width; }
    uint32_t Height() const override { return m_height; }
    amv::flash::ImageFormat Format() const override { return m_format; }

    // A texture that the game fills; target sizes of 0 take the given ones.
    bool CreateDynamic(uint32_t width, uint32_t height, amv::flash::ImageFormat format,
                       uint32_t levels, uint32_t targetWidth, uint32_t targetHeight);
    // The game's texture of that name ('\' read as '/'); sizes of 0 come from the texture.
    // A null name releases the data.
    bool InitFromTextureName(const char16_t* name, uint32_t width, uint32_t height);
    // From rows of 8-bit alpha, width bytes each.
    bool InitFromAlphaData(uint32_t width, uint32_t height, const uint8_t* data);
    // Around a texture resource the caller has; no upload.
    void AdoptResource(ITextureResource* resource, uint32_t width, uint32_t height);
    // Copies the source rectangles of the image into the level, each clipped to both.
    bool UpdateLevel(uint32_t level, const UpdateRect* rects, uint32_t count,
                     const amv::flash::Image& image);

    GFxRALRenderer* GetRenderer() const { return m_renderer; }
    ITextureResource* GetResource() const { return m_resource.Get(); }
    // The device format of the data; Unknown without data.
    RALFormat GetRALFormat() const;
    void* GetUserData() const { return m_userData; }
    void SetUserData(void* data) { m_userData = data; }
    void AddChangeHandler(IGFxTextureHandler* handler);
    void RemoveChangeHandler(IGFxTextureHandler* handler);
    void Notify(IGFxTextureHandler::Event event);
    // Asks the handlers in order; true at the first that made the data again.
    bool Recreate();

    // The renderer goes: the data is dropped, the handlers told, the renderer forgotten.
    void ReleaseByRenderer();
    // "DeviceLostOrReset" after a reset.
    void OnDeviceReset();

private:
    class ResetListener final : public KRUListener {
    public:
        ResetListener(KRMessageManager* manager, GFxRALTexture& owner);
        ~ResetListener() override;
        void OnMessage(KRMessage* message) override;

    private:
        GFxRALTexture& m_owner;
    };

    ~GFxRALTexture() override;
    void ReleaseData();
    // A new "KRGFx" texture on the renderer's device; null when the device refuses it.
    KRIntrusivePointer<ProceduralTexture>
    MakeTexture(uint32_t width, uint32_t height, uint32_t levels, RALFormat format, bool dynamic);

    GFxRALRenderer* m_renderer;
    ResetListener m_listener;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    amv::flash::ImageFormat m_format = amv::flash::ImageFormat::None;
    KRIntrusivePointer<ITextureResource> m_resource;
    void* m_userData = nullptr;
    std::vector<IGFxTextureHandler*> m_handlers;
};

namespace gfx_images {

// The device format of a kit image format; false for formats the textures do not take.
bool MapImageFormat(amv::flash::ImageFormat format, RALFormat& out);
bool IsCompressed(amv::flash::ImageFormat format);
// Where one level of an image lies; false when the image is too short for it or its sizes
// and pitch do not fit together.
struct LevelView {
    const uint8_t* bytes = nullptr;
    uint32_t width = 0, height = 0, pitch = 0;
    uint32_t rows = 0;     // rows of pixels or of 4 x 4 blocks
    uint32_t rowBytes = 0; // bytes of one such row
};
bool GetLevel(const amv::flash::Image& image, uint32_t level, LevelView& out);
// The kit's bilinear resize into a new image of that size and format (32-bit for 24-bit
// sources); false for formats it cannot read.
bool Resample(const amv::flash::Image& source, uint32_t width, uint32_t height,
              amv::flash::Image& out);
// Halves both sides (never below 1) in place: each pixel the rounded-down mean of the 2 x 2
// block, or of the two neighbours when only one side halves.
void HalveInPlace(amv::flash::Image& image);

} // namespace gfx_images
