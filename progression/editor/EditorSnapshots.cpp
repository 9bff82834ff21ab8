/*
 * Draws the editor's view into an offscreen colour target and hands the result out as a texture
 * object or as pixels copied to system memory. RenderTarget does the drawing for both Render and
 * Capture, and Capture passes its texture on to ReadBackPicture. Snapshot puts one Render between
 * a message that sets the framing and one that reverts it, while the thumbnail set keeps one
 * picture per index. A failed step yields null, so callers must test what they get.
 */
#include "progression/editor/EditorSnapshots.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/AnimalScaleRanges.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALTypes.h"
#include "render/scene/ProceduralTexture.h"

#include <cstring>
#include <new>

namespace {

// A picture read back from a render target: A8R8G8B8 rows copied out while it was locked.
class ReadBackImage final : public ISnapshotImage {
public:
    ReadBackImage(uint32_t width, uint32_t height) : m_width(width), m_height(height) {
        m_pixels.resize(static_cast<size_t>(width) * height);
    }
    uint32_t GetWidth() const override { return m_width; }
    uint32_t GetHeight() const override { return m_height; }
    // The caller keeps x below the width and y below the height, as nothing is checked here. A
    // stored 0xFF336699 gives red 0x33, green 0x66 and blue 0x99; the top byte is dropped.
    void GetPixel(uint32_t x, uint32_t y, uint8_t& red, uint8_t& green,
                  uint8_t& blue) const override {
        const uint32_t value = m_pixels[static_cast<size_t>(y) * m_width + x];
        red = static_cast<uint8_t>(value >> 16);
        green = static_cast<uint8_t>(value >> 8);
        blue = static_cast<uint8_t>(value);
    }
    uint32_t* Row(uint32_t y) { return &m_pixels[static_cast<size_t>(y) * m_width]; }

private:
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint32_t> m_pixels;
};

} // namespace

KRIntrusivePointer<RenderTargetTexture> SnapshotRenderer::RenderTarget(uint32_t width,
                                                                       uint32_t height) {
    if (m_device == nullptr || m_view == nullptr || width == 0 || height == 0) {
        return nullptr;
    }
    KRIntrusivePointer<RenderTargetTexture> target =
        CreateRenderTargetTexture(m_device, m_messages, width, height, RALFormat::A8R8G8B8, 0);
    if (target == nullptr) {
        return nullptr;
    }
    bool depth = true;
    if (!target->BeginRender(depth)) {
        return nullptr;
    }
    // The result is held until EndRender has run, so a failed draw still closes the pass that
    // BeginRender opened.
    const bool drawn = m_view->DrawView(width, height);
    target->EndRender();
    return drawn ? target : nullptr;
}

KRIntrusivePointer<KRURefCounted> SnapshotRenderer::Render(uint32_t width, uint32_t height) {
    return KRIntrusivePointer<KRURefCounted>(RenderTarget(width, height).Get());
}

KRIntrusivePointer<ISnapshotImage> ReadBackPicture(IRALTexture* texture, uint32_t width,
                                                   uint32_t height) {
    if (texture == nullptr || width == 0 || height == 0) {
        return nullptr;
    }
    int32_t pitch = 0;
    auto* bits = static_cast<const uint8_t*>(texture->Lock(&pitch, 0, kRALLockReadBack));
    if (bits == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<ReadBackImage> image;
    // The pitch is the byte distance between rows and may exceed the pixel data: 100 pixels need
    // 400 bytes, so a pitch of 512 passes and the padding is skipped row by row. A smaller or
    // negative pitch leaves the image null.
    if (pitch >= static_cast<int32_t>(width * 4)) {
        image = KRIntrusivePointer<ReadBackImage>(new (std::nothrow) ReadBackImage(width, height));
        for (uint32_t y = 0; image != nullptr && y < height; ++y) {
            std::memcpy(image->Row(y), bits + static_cast<size_t>(y) * static_cast<size_t>(pitch),
                        static_cast<size_t>(width) * 4);
        }
    }
    texture->Unlock();
    return KRIntrusivePointer<ISnapshotImage>(image.Get());
}

KRIntrusivePointer<ISnapshotImage> SnapshotRenderer::Capture(uint32_t width, uint32_t height) {
    // Held in a local so that the texture outlives the read back.
    KRIntrusivePointer<RenderTargetTexture> target = RenderTarget(width, height);
    return ReadBackPicture(target != nullptr ? target->GetTexture() : nullptr, width, height);
}

KRIntrusivePointer<KRURefCounted> EditorSnapshotMode::Snapshot(const IKRPropertyContainer& animal,
                                                               uint32_t n) {
    // Preset so that the message carries defined numbers even if a lookup writes nothing.
    float minimum = 1.0f;
    float maximum = 1.0f;
    GetAnimalScaleRange(animal, minimum, maximum);
    float scale = 1.0f;
    KRPropertyMap::GetFloat(animal, StringToken("EntityScale"), scale);
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRPropertyMap> sizes(new KRPropertyMap());
        KRPropertyMap::SetFloat(*sizes, StringToken("MinimumSize"), minimum);
        KRPropertyMap::SetFloat(*sizes, StringToken("MaximumSize"), maximum);
        KRPropertyMap::SetFloat(*sizes, StringToken("CurrentSize"), scale);
        KRPropertyMapMessage framing(MsgType::SwitchToSnapshotThumbnailMode, sizes.Get());
        m_messages->Send(&framing);
    }
    // Zero gives 128 pixels a side; every other n gives 256.
    const uint32_t size = 128u << (n == 0 ? 0 : 1);
    KRIntrusivePointer<KRURefCounted> picture =
        m_renderer != nullptr ? m_renderer->Render(size, size) : nullptr;
    // Sent even when the render returned null, so that a failed picture does not leave the
    // snapshot framing on.
    if (m_messages != nullptr) {
        KRMessage revert(MsgType::RevertFromSnapshotMode);
        m_messages->Send(&revert);
    }
    return picture;
}

// An index past the end is ignored before anything is drawn. A failed render stores null over the
// earlier picture.
void EditorThumbnailSet::RenderThumbnail(uint32_t index) {
    if (index >= m_thumbnails.size()) {
        return;
    }
    KRIntrusivePointer<KRURefCounted> picture =
        m_renderer != nullptr ? m_renderer->Render(kSize, kSize) : nullptr;
    // Assigning the same picture keeps it; another one releases the old.
    m_thumbnails[index] = picture;
}

// Null means an index out of range, a slot not yet rendered or a render that failed.
KRIntrusivePointer<KRURefCounted> EditorThumbnailSet::GetAt(uint32_t index) const {
    return index < m_thumbnails.size() ? m_thumbnails[index] : nullptr;
}

void EditorThumbnailSet::Reset(uint32_t count) {
    // Clearing first makes every slot null; resize alone would keep old pictures in the slots that
    // remain.
    m_thumbnails.clear();
    m_thumbnails.resize(count);
}
