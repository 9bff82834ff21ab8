/*
 * Turns the movie kit's images into device textures, and refills or drops them as the kit, the
 * renderer and device resets require. The helpers in gfx_images work on plain memory: they find a
 * level inside packed pixels, stretch an image and halve it. An initialiser releases the old
 * resource first, builds and fills a new one through MakeTexture and UploadLevel, and stores it in
 * m_resource once that has worked, so a failed call leaves the texture empty. Partial updates go
 * through UpdateLevel, which asks the change handlers to rebuild a missing resource. The renderer
 * pointer is shared by all these paths and becomes null once the renderer lets the texture go.
 */
#include "ui/gfx/GFxRALTexture.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "platform/gpu/Texture.h"
#include "render/ral/IRALTexture.h"
#include "render/ral/RALDeviceLostOrResetMessage.h"
#include "render/ral/RALTextureDesc.h"
#include "render/scene/ProceduralTexture.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "ui/gfx/GFxRALRenderer.h"

#include <algorithm>
#include <cstring>

using amv::flash::Image;
using amv::flash::ImageFormat;

namespace gfx_images {

// Rgb24 shares the 32-bit device format with Argb32, so its pixels must be widened before upload;
// InitFromImage does that by sending them through Resample. On false, out is left untouched.
bool MapImageFormat(ImageFormat format, RALFormat& out) {
    switch (format) {
    case ImageFormat::Argb32:
    case ImageFormat::Rgb24:
        out = RALFormat::A8R8G8B8;
        return true;
    case ImageFormat::Alpha8:
        out = RALFormat::A8;
        return true;
    case ImageFormat::Dxt1:
        out = RALFormat::DXT1;
        return true;
    case ImageFormat::Dxt3:
        out = RALFormat::DXT3;
        return true;
    case ImageFormat::Dxt5:
        out = RALFormat::DXT5;
        return true;
    default:
        return false;
    }
}

bool IsCompressed(ImageFormat format) {
    return format == ImageFormat::Dxt1 || format == ImageFormat::Dxt3 ||
           format == ImageFormat::Dxt5;
}

// Walks the levels from the largest, adding up their sizes until it reaches the wanted one, and
// succeeds only if that level lies wholly inside the pixels. The view points into the image's own
// storage, so it is valid only while those pixels are neither freed nor replaced.
bool GetLevel(const Image& image, uint32_t level, LevelView& out) {
    const bool compressed = IsCompressed(image.format);
    const uint64_t bpp = Image::BytesPerPixel(image.format);
    // The limit of 32 keeps the shifts below within the width of a 32-bit value. A level count of
    // 0 is read as one level.
    if (image.width == 0 || image.height == 0 || level >= std::max(image.levels, 1u) ||
        (!compressed && bpp == 0) || level >= 32) {
        return false;
    }
    const uint32_t blockBytes = image.format == ImageFormat::Dxt1 ? 8 : 16;
    uint64_t offset = 0;
    for (uint32_t i = 0;; ++i) {
        const uint32_t w = std::max(image.width >> i, 1u);
        const uint32_t h = std::max(image.height >> i, 1u);
        // Compressed rows are rows of 4 by 4 blocks, rounded up. A Dxt1 level of 10 by 6 pixels
        // has 3 blocks across, so 24 bytes in a row, and 2 rows.
        const uint64_t rowBytes =
            compressed ? uint64_t{std::max((w + 3) / 4, 1u)} * blockBytes : uint64_t{w} * bpp;
        const uint64_t rows = compressed ? std::max((h + 3) / 4, 1u) : h;
        // The first level may be wider apart than its pixels; the rest lie tight.
        const uint64_t pitch = i == 0 && image.pitch != 0 ? image.pitch : rowBytes;
        if (pitch < rowBytes) {
            return false;
        }
        // The last row counts only its used bytes, so an image whose final row lacks the pitch
        // padding still passes. The step to the next level below does count the full pitch for
        // every row.
        const uint64_t size = pitch * (rows - 1) + rowBytes;
        if (i == level) {
            if (offset + size > image.pixels.size()) {
                return false;
            }
            out.bytes = image.pixels.data() + offset;
            out.width = w;
            out.height = h;
            out.pitch = static_cast<uint32_t>(pitch);
            out.rows = static_cast<uint32_t>(rows);
            out.rowBytes = static_cast<uint32_t>(rowBytes);
            return true;
        }
        offset += pitch * rows;
    }
}

// Bilinear stretch of level 0 to a tightly packed image of one level; 24-bit sources come out as
// 32-bit with opaque alpha. The view reads the source while out is being cleared and written, so
// the two must be different images.
bool Resample(const Image& source, uint32_t width, uint32_t height, Image& out) {
    LevelView view;
    if (width == 0 || height == 0 || IsCompressed(source.format) || !GetLevel(source, 0, view)) {
        return false;
    }
    const uint32_t inBpp = Image::BytesPerPixel(source.format);
    const ImageFormat outFormat =
        source.format == ImageFormat::Rgb24 ? ImageFormat::Argb32 : source.format;
    const uint32_t outBpp = Image::BytesPerPixel(outFormat);
    out = Image{};
    out.format = outFormat;
    out.width = width;
    out.height = height;
    out.pitch = width * outBpp;
    out.pixels.assign(size_t{out.pitch} * height, 0);
    auto channel = [&](uint32_t x, uint32_t y, uint32_t c) -> float {
        if (c >= inBpp) {
            return 255.0f; // opaque alpha for 24-bit sources
        }
        return view.bytes[size_t{y} * view.pitch + size_t{x} * inBpp + c];
    };
    const float sx = static_cast<float>(view.width) / static_cast<float>(width);
    const float sy = static_cast<float>(view.height) / static_cast<float>(height);
    for (uint32_t y = 0; y < height; ++y) {
        // Maps the centre of a target pixel to source coordinates and clamps it at the edges.
        // Going from 3 to 4 pixels the scale is 0.75: pixel 0 gives -0.125, clamped to 0, and
        // pixel 1 gives 0.625, a blend of source pixels 0 and 1 with weight 0.625 on the second.
        const float fy = std::clamp((static_cast<float>(y) + 0.5f) * sy - 0.5f, 0.0f,
                                    static_cast<float>(view.height - 1));
        const auto y0 = static_cast<uint32_t>(fy);
        // At the last row the second sample falls back to the same row, so the blend never reads
        // past the image.
        const uint32_t y1 = std::min(y0 + 1, view.height - 1);
        const float ty = fy - static_cast<float>(y0);
        for (uint32_t x = 0; x < width; ++x) {
            const float fx = std::clamp((static_cast<float>(x) + 0.5f) * sx - 0.5f, 0.0f,
                                        static_cast<float>(view.width - 1));
            const auto x0 = static_cast<uint32_t>(fx);
            const uint32_t x1 = std::min(x0 + 1, view.width - 1);
            const float tx = fx - static_cast<float>(x0);
            for (uint32_t c = 0; c < outBpp; ++c) {
                const float top = channel(x0, y0, c) * (1 - tx) + channel(x1, y0, c) * tx;
                const float bottom = channel(x0, y1, c) * (1 - tx) + channel(x1, y1, c) * tx;
                const float v = top * (1 - ty) + bottom * ty;
                // Adding 0.5 before the cast rounds to the nearest value, where the cast alone
                // would cut the fraction off.
                out.pixels[size_t{y} * out.pitch + size_t{x} * outBpp + c] =
                    static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
            }
        }
    }
    return true;
}

// Replaces the image by its next smaller level, each pixel being the truncated average of up to
// four. An odd last column or row is dropped: a width of 5 becomes 2 and reads columns 0 to 3. The
// result is tightly packed and counts as a single level.
void HalveInPlace(Image& image) {
    const uint32_t bpp = Image::BytesPerPixel(image.format);
    if (bpp == 0 || image.width == 0 || image.height == 0) {
        return;
    }
    const uint32_t w = image.width;
    const uint32_t h = image.height;
    const uint32_t nw = std::max(w / 2, 1u);
    const uint32_t nh = std::max(h / 2, 1u);
    // A side already 1 pixel long stays so and is not averaged, which keeps the sx + 1 and sy + 1
    // reads inside the image for shapes such as 1 by 8.
    const bool halveX = w > 1;
    const bool halveY = h > 1;
    const uint32_t pitch = image.pitch;
    std::vector<uint8_t> next(size_t{nw} * nh * bpp);
    for (uint32_t y = 0; y < nh; ++y) {
        for (uint32_t x = 0; x < nw; ++x) {
            const uint32_t sx = halveX ? x * 2 : x;
            const uint32_t sy = halveY ? y * 2 : y;
            for (uint32_t c = 0; c < bpp; ++c) {
                auto at = [&](uint32_t px, uint32_t py) {
                    return uint32_t{image.pixels[size_t{py} * pitch + size_t{px} * bpp + c]};
                };
                uint32_t sum = at(sx, sy);
                uint32_t n = 1;
                if (halveX) {
                    sum += at(sx + 1, sy);
                    ++n;
                }
                if (halveY) {
                    sum += at(sx, sy + 1);
                    ++n;
                }
                if (halveX && halveY) {
                    sum += at(sx + 1, sy + 1);
                    ++n;
                }
                next[(size_t{y} * nw + x) * bpp + c] = static_cast<uint8_t>(sum / n);
            }
        }
    }
    image.width = nw;
    image.height = nh;
    image.pitch = nw * bpp;
    image.levels = 1;
    image.pixels = std::move(next);
}

} // namespace gfx_images

namespace {

// Smallest power of two not below the value: 100 gives 128, 64 stays 64 and 0 gives 1. The bound
// stops the shift at the top bit, which would otherwise fall out to 0 and loop forever.
uint32_t NextPowerOfTwo(uint32_t value) {
    uint32_t p = 1;
    while (p < value && p < 0x80000000u) {
        p <<= 1;
    }
    return p;
}

// Number of levels down to a side of 1, counting both ends: 64 gives 7.
uint32_t LevelCountOf(uint32_t powerOfTwo) {
    uint32_t count = 1;
    while (powerOfTwo > 1) {
        powerOfTwo >>= 1;
        ++count;
    }
    return count;
}

// Zero stands for formats that cannot be written pixel by pixel, the compressed ones among them;
// callers treat it as a refusal.
uint32_t DeviceBytesPerPixel(RALFormat format) {
    switch (format) {
    case RALFormat::A8R8G8B8:
    case RALFormat::X8R8G8B8:
        return 4;
    case RALFormat::A8L8:
    case RALFormat::A4R4G4B4:
        return 2;
    case RALFormat::A8:
    case RALFormat::L8:
        return 1;
    default:
        return 0;
    }
}

// One row of pixels into a locked row: 4-byte pixels go from R G B A to the device's B G R A,
// 1-byte ones into an alpha-luminance texture as full luminance under that alpha.
void CopyRow(const uint8_t* from, uint8_t* to, uint32_t pixels, uint32_t sourceBpp,
             uint32_t targetBpp) {
    if (sourceBpp == 4) {
        for (uint32_t x = 0; x < pixels; ++x) {
            to[x * 4 + 0] = from[x * 4 + 2];
            to[x * 4 + 1] = from[x * 4 + 1];
            to[x * 4 + 2] = from[x * 4 + 0];
            to[x * 4 + 3] = from[x * 4 + 3];
        }
    } else if (sourceBpp == 1 && targetBpp == 2) {
        for (uint32_t x = 0; x < pixels; ++x) {
            to[x * 2 + 0] = 255;
            to[x * 2 + 1] = from[x];
        }
    } else {
        // Copies bytes unchanged, so source and target pixels must have the same size here.
        std::memcpy(to, from, size_t{pixels} * sourceBpp);
    }
}

// Whether the device keeps the level itself; it makes the smaller levels of textures it
// filters down on its own.
bool HasLevel(ProceduralTexture& texture, uint32_t level) {
    // A missing device texture, or one that is not of the D3D kind, yields false. InitFromImage
    // then stops after level 0 without counting it as a failure.
    const auto* device = dynamic_cast<const IRALTextureD3D*>(texture.GetTexture());
    amv::gpu::Resource* native = device != nullptr ? device->GetNative() : nullptr;
    auto* levels = dynamic_cast<amv::gpu::Texture*>(native);
    return levels != nullptr && level < levels->GetLevelCount();
}

// Copies one level of an image into a locked level of the texture.
bool UploadLevel(ProceduralTexture& texture, uint32_t level, const gfx_images::LevelView& view,
                 bool compressed, uint32_t sourceBpp) {
    // Sizes come from the description the texture was made with, which may differ from the
    // image's, so each copy below is limited to the smaller of the two.
    const RALTextureDesc& desc = texture.GetDesc();
    const uint32_t targetBpp = DeviceBytesPerPixel(desc.format);
    const uint32_t levelWidth = std::max(desc.width >> level, 1u);
    const uint32_t levelHeight = std::max(desc.height >> level, 1u);
    int32_t pitch = 0;
    auto* bytes = static_cast<uint8_t*>(texture.Lock(level, &pitch));
    if (bytes == nullptr || pitch <= 0) {
        // A lock that gave memory but no usable pitch must still be released before giving up.
        if (bytes != nullptr) {
            texture.Unlock();
        }
        return false;
    }
    if (compressed) {
        const uint32_t blockBytes = desc.format == RALFormat::DXT1 ? 8 : 16;
        // Width and height are counted in blocks here, at least one each, so the 2 by 2 and 1 by 1
        // levels still copy a whole block.
        const uint32_t rowBytes =
            std::min(view.rowBytes, std::max((levelWidth + 3) / 4, 1u) * blockBytes);
        const uint32_t rows = std::min(view.rows, std::max((levelHeight + 3) / 4, 1u));
        for (uint32_t row = 0; row < rows; ++row) {
            std::memcpy(bytes + size_t{row} * static_cast<uint32_t>(pitch),
                        view.bytes + size_t{row} * view.pitch,
                        std::min(rowBytes, static_cast<uint32_t>(pitch)));
        }
    } else {
        const uint32_t width = std::min(view.width, levelWidth);
        const uint32_t height = std::min(view.height, levelHeight);
        // Checked before any write: a widened row takes twice its source bytes, and it must fit in
        // the locked pitch or it would run into the next row.
        if (targetBpp == 0 || uint64_t{width} * targetBpp > static_cast<uint32_t>(pitch)) {
            texture.Unlock();
            return false;
        }
        for (uint32_t y = 0; y < height; ++y) {
            CopyRow(view.bytes + size_t{y} * view.pitch,
                    bytes + size_t{y} * static_cast<uint32_t>(pitch), width, sourceBpp, targetBpp);
        }
    }
    texture.Unlock();
    return true;
}

} // namespace

// --- the device-reset listener

GFxRALTexture::ResetListener::ResetListener(KRMessageManager* manager, GFxRALTexture& owner)
    : KRUListener(manager), m_owner(owner) {
    // Without a manager the texture simply gets no reset messages. The subscription made here is
    // undone in the destructor, since the manager is handed a bare pointer to this listener.
    if (manager != nullptr) {
        manager->Subscribe(MsgType::DeviceLostOrReset, this);
    }
}

GFxRALTexture::ResetListener::~ResetListener() {
    if (KRMessageManager* manager = GetManager()) {
        manager->Unsubscribe(MsgType::DeviceLostOrReset, this);
    }
}

void GFxRALTexture::ResetListener::OnMessage(KRMessage* message) {
    const auto* lost = dynamic_cast<const RALDeviceLostOrResetMessage*>(message);
    // The same message reports both losing and regaining the device. Only the reset matters here,
    // because content can be written again only once the device is back.
    if (lost != nullptr && lost->reset) {
        m_owner.OnDeviceReset();
    }
}

// --- the texture

GFxRALTexture::GFxRALTexture(GFxRALRenderer* renderer)
    : m_renderer(renderer),
      m_listener(renderer != nullptr ? renderer->GetMessages() : nullptr, *this) {
    if (m_renderer != nullptr) {
        m_renderer->LinkTexture(this);
    }
}

GFxRALTexture::~GFxRALTexture() {
    // The pointer is already null if ReleaseByRenderer ran first, so the texture is not unlinked a
    // second time.
    if (m_renderer != nullptr) {
        m_renderer->UnlinkTexture(this);
    }
}

// Gives the format the device texture really has, which can differ from m_format: an Alpha8 image
// may be held as A8L8. Unknown means there is no device texture.
RALFormat GFxRALTexture::GetRALFormat() const {
    const IRALTexture* texture = m_resource != nullptr ? m_resource->GetTexture() : nullptr;
    return texture != nullptr ? texture->GetDesc().format : RALFormat::Unknown;
}

// Does not tell the handlers; callers that want them to know send their own event. m_format keeps
// its last value.
void GFxRALTexture::ReleaseData() {
    m_resource.Reset();
    m_width = 0;
    m_height = 0;
}

// Makes an empty texture, or returns null when there is no renderer or device or when creation
// fails. The dynamic flag also decides what a reset does: OnDeviceReset looks at the managed flag
// set here to see whether the content has to be supplied again.
KRIntrusivePointer<ProceduralTexture> GFxRALTexture::MakeTexture(uint32_t width, uint32_t height,
                                                                 uint32_t levels, RALFormat format,
                                                                 bool dynamic) {
    if (m_renderer == nullptr || m_renderer->GetDevice() == nullptr) {
        return {};
    }
    RALTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.levels = levels;
    desc.format = format;
    desc.name = UnicodeStringToken(kResourceName);
    desc.dynamic = dynamic;
    desc.managed = !dynamic; // image textures keep their data over a reset
    KRIntrusivePointer<ProceduralTexture> texture(
        new ProceduralTexture(UnicodeStringToken(kResourceName), m_renderer->GetMessages()));
    texture->SetDesc(desc);
    if (!texture->Create(m_renderer->GetDevice())) {
        return {};
    }
    return texture;
}

// Makes a texture without content, to be filled through UpdateLevel. The size is used as given,
// with no rounding to a power of two, and the handlers are not told.
bool GFxRALTexture::CreateDynamic(uint32_t width, uint32_t height, ImageFormat format,
                                  uint32_t levels, uint32_t targetWidth, uint32_t targetHeight) {
    ReleaseData();
    RALFormat ralFormat = RALFormat::Unknown;
    if (!gfx_images::MapImageFormat(format, ralFormat) || width == 0 || height == 0 ||
        m_renderer == nullptr || width > m_renderer->MaxTextureSize() ||
        height > m_renderer->MaxTextureSize()) {
        return false;
    }
    KRIntrusivePointer<ProceduralTexture> texture =
        MakeTexture(width, height, std::max(levels, 1u), ralFormat, true);
    if (texture == nullptr) {
        return false;
    }
    m_resource = KRIntrusivePointer<ITextureResource>(texture.Get());
    m_format = format;
    // The target size is only what the texture reports as its own size; the device texture keeps
    // the real width and height. Zero means the two are the same.
    m_width = targetWidth != 0 ? targetWidth : width;
    m_height = targetHeight != 0 ? targetHeight : height;
    return true;
}

bool GFxRALTexture::InitDynamic(uint32_t width, uint32_t height, ImageFormat format) {
    return CreateDynamic(width, height, format, 1, 0, 0);
}

bool GFxRALTexture::InitFromImage(const Image& image, uint32_t targetWidth, uint32_t targetHeight) {
    ReleaseData();
    // An image without pixels is a valid request for an empty texture: it succeeds with no
    // resource and a size of 0.
    if (image.pixels.empty() || image.width == 0 || image.height == 0) {
        Notify(IGFxTextureHandler::kNewData);
        return true;
    }
    RALFormat ralFormat = RALFormat::Unknown;
    if (!gfx_images::MapImageFormat(image.format, ralFormat) || m_renderer == nullptr) {
        return false;
    }
    const bool compressed = gfx_images::IsCompressed(image.format);
    const uint32_t sourceLevels = std::max(image.levels, 1u);
    // Every level the copy reads must lie inside the pixels before anything is made.
    gfx_images::LevelView view;
    for (uint32_t level = 0; level < sourceLevels; ++level) {
        if (!gfx_images::GetLevel(image, level, view)) {
            return false;
        }
    }
    // Device sizes are rounded up to powers of two, and the limit is tested on the rounded size:
    // 1025 needs a device that takes 2048.
    const uint32_t width2 = NextPowerOfTwo(image.width);
    const uint32_t height2 = NextPowerOfTwo(image.height);
    if (width2 > m_renderer->MaxTextureSize() || height2 > m_renderer->MaxTextureSize()) {
        return false;
    }
    // Compressed images and those that bring their own levels keep their count; for the rest this
    // is the full chain for the longer side.
    uint32_t levels = compressed || sourceLevels > 1
                          ? sourceLevels
                          : std::max(LevelCountOf(width2), LevelCountOf(height2));
    Image temporary;
    // Rgb24 goes through Resample even when its size already fits, because that is where it gains
    // its fourth byte.
    const bool resample = !compressed && (width2 != image.width || height2 != image.height ||
                                          image.format == ImageFormat::Rgb24);
    if (resample) {
        if (!gfx_images::Resample(image, width2, height2, temporary)) {
            return false;
        }
        // Only level 0 was stretched, so the image's own smaller levels no longer match and are
        // left out.
        if (sourceLevels > 1) {
            levels = 1;
        }
    }
    const uint32_t bpp = compressed ? 1 : Image::BytesPerPixel(image.format);
    // The smallest level is dropped from any chain longer than one. An Alpha8 image of 64 by 32
    // without levels of its own counts 7 above and gets 6, ending at 2 by 1. A single-level 32-bit
    // image gets just one level. Compressed images count as bpp 1 and so take the first branch.
    levels = sourceLevels > 1 || bpp == 1 ? std::max(levels - 1, 1u) : 1u;

    KRIntrusivePointer<ProceduralTexture> texture =
        MakeTexture(width2, height2, levels, ralFormat, false);
    // If the device refuses A8, the alpha goes into a two-byte format instead; CopyRow then writes
    // full luminance beside each alpha value.
    if (texture == nullptr && ralFormat == RALFormat::A8) {
        texture = MakeTexture(width2, height2, levels, RALFormat::A8L8, false);
    }
    if (texture == nullptr) {
        return false;
    }
    const Image& source = resample ? temporary : image;
    const uint32_t sourceBpp = compressed ? 0 : Image::BytesPerPixel(source.format);
    bool ok = true;
    // These images carry their levels with them, so each is copied from its place in the pixels
    // and nothing is halved.
    if (compressed || sourceLevels > 1) {
        for (uint32_t level = 0; ok && level < levels; ++level) {
            if (level > 0 && !HasLevel(*texture, level)) {
                break;
            }
            ok = gfx_images::GetLevel(source, level, view) &&
                 UploadLevel(*texture, level, view, compressed, sourceBpp);
        }
    } else {
        // Halving works on a copy so that the kit's image stays as it was.
        Image working;
        if (!resample && levels > 1) {
            working = image;
        }
        Image& current = resample ? temporary : working;
        // With one level and no stretching, the kit's image is read directly and the copy is
        // avoided.
        const Image& first = resample || levels > 1 ? current : image;
        for (uint32_t level = 0; ok && level < levels; ++level) {
            const Image& pixels = level == 0 ? first : current;
            if (level > 0 && !HasLevel(*texture, level)) {
                break; // the device makes the smaller levels of this texture itself
            }
            ok = gfx_images::GetLevel(pixels, 0, view) &&
                 UploadLevel(*texture, level, view, false, sourceBpp);
            // Halves only if another level follows, after the present one is uploaded, because
            // halving replaces the pixels that view points to.
            if (ok && level + 1 < levels) {
                gfx_images::HalveInPlace(current);
            }
        }
    }
    if (!ok) {
        return false;
    }
    // Stored only now that every upload has worked; on an earlier return the new texture is
    // dropped with its local pointer.
    m_resource = KRIntrusivePointer<ITextureResource>(texture.Get());
    m_format = image.format;
    // Reports the image's own size, not the rounded one: a 100 by 60 image is held as 128 by 64
    // but still measures 100 by 60.
    m_width = targetWidth != 0 ? targetWidth : image.width;
    m_height = targetHeight != 0 ? targetHeight : image.height;
    Notify(IGFxTextureHandler::kNewData);
    return true;
}

// Wraps tightly packed alpha bytes, width times height of them, as an Alpha8 image. Null data
// leaves the pixels empty, so InitFromImage makes an empty texture and returns true.
bool GFxRALTexture::InitFromAlphaData(uint32_t width, uint32_t height, const uint8_t* data) {
    Image image;
    image.format = ImageFormat::Alpha8;
    image.width = width;
    image.height = height;
    image.pitch = width;
    if (data != nullptr) {
        image.pixels.assign(data, data + size_t{width} * height);
    }
    return InitFromImage(image, 0, 0);
}

// Takes the texture from the resource database instead of making one. A null name empties the
// texture and counts as success; a name that yields no texture resource returns false with the old
// data already released.
bool GFxRALTexture::InitFromTextureName(const char16_t* name, uint32_t width, uint32_t height) {
    ReleaseData();
    if (name == nullptr) {
        return true;
    }
    if (m_renderer == nullptr || m_renderer->GetResources() == nullptr) {
        return false;
    }
    std::u16string path;
    // Backslashes become slashes so that both spellings look up the same path, and a name longer
    // than kMaxNameLength is cut there.
    for (const char16_t* c = name; *c != 0 && path.size() < kMaxNameLength; ++c) {
        path.push_back(*c == u'\\' ? u'/' : *c);
    }
    ResourceHandle handle;
    m_renderer->GetResources()->Lookup(handle, UnicodeStringToken(path.c_str()), true,
                                       kTextureResourceType, nullptr);
    auto* resource = dynamic_cast<ITextureResource*>(handle.AsResource());
    if (resource == nullptr) {
        return false;
    }
    AdoptResource(resource, width, height);
    return true;
}

void GFxRALTexture::AdoptResource(ITextureResource* resource, uint32_t width, uint32_t height) {
    ReleaseData();
    m_resource = KRIntrusivePointer<ITextureResource>(resource);
    if (resource == nullptr) {
        return;
    }
    RALTextureDesc desc;
    // A procedural texture is asked for its own description first, which does not need a device
    // texture to exist; other resources give theirs through the device texture.
    if (auto* procedural = dynamic_cast<ProceduralTexture*>(resource)) {
        desc = procedural->GetDesc();
    } else if (const IRALTexture* texture = resource->GetTexture()) {
        desc = texture->GetDesc();
    }
    m_width = width != 0 ? width : desc.width;
    m_height = height != 0 ? height : desc.height;
    // Only these two kit formats are reported for adopted resources, so a compressed one also
    // shows as Argb32.
    m_format = desc.format == RALFormat::A8 ? ImageFormat::Alpha8 : ImageFormat::Argb32;
}

// Copies rectangles from level 0 of the image into the given level of the texture. Only
// uncompressed images and procedural textures are accepted, and the pixel sizes must match, except
// for alpha going into a two-byte texture.
bool GFxRALTexture::UpdateLevel(uint32_t level, const UpdateRect* rects, uint32_t count,
                                const Image& image) {
    // A handler may supply the resource again during this call. If it says it did but left none,
    // the cast below gives null and the update fails.
    if (m_resource == nullptr && !Recreate()) {
        return false;
    }
    auto* texture = dynamic_cast<ProceduralTexture*>(m_resource.Get());
    gfx_images::LevelView view;
    if (texture == nullptr || (count > 0 && rects == nullptr) ||
        gfx_images::IsCompressed(image.format) || !gfx_images::GetLevel(image, 0, view)) {
        return false;
    }
    const RALTextureDesc& desc = texture->GetDesc();
    const uint32_t sourceBpp = Image::BytesPerPixel(image.format);
    const uint32_t targetBpp = DeviceBytesPerPixel(desc.format);
    const bool widen = sourceBpp == 1 && targetBpp == 2;
    if (level >= std::max(desc.levels, 1u) || targetBpp == 0 ||
        (sourceBpp != targetBpp && !widen)) {
        return false;
    }
    const auto levelWidth = static_cast<int64_t>(std::max(desc.width >> level, 1u));
    const auto levelHeight = static_cast<int64_t>(std::max(desc.height >> level, 1u));
    int32_t pitch = 0;
    auto* bytes = static_cast<uint8_t*>(texture->Lock(level, &pitch));
    if (bytes == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const UpdateRect& r = rects[i];
        // Clipped to the image and to the level, the destination moving with the source.
        int64_t left = std::max<int64_t>(r.left, 0);
        int64_t top = std::max<int64_t>(r.top, 0);
        // Signed 64-bit values keep negative corners exact. With left at -4 and destX at 10, left
        // becomes 0 and destX 14; with left at 5 and destX at -3, left becomes 8 and destX 0.
        int64_t destX = int64_t{r.destX} + (left - r.left);
        int64_t destY = int64_t{r.destY} + (top - r.top);
        if (destX < 0) {
            left -= destX;
            destX = 0;
        }
        if (destY < 0) {
            top -= destY;
            destY = 0;
        }
        const int64_t right =
            std::min<int64_t>({int64_t{r.right}, int64_t{view.width}, left + (levelWidth - destX)});
        const int64_t bottom = std::min<int64_t>(
            {int64_t{r.bottom}, int64_t{view.height}, top + (levelHeight - destY)});
        // A rectangle that lies fully outside is skipped, not treated as an error. This also keeps
        // the unsigned pixel count below from being taken from a negative width.
        if (right <= left || bottom <= top) {
            continue;
        }
        for (int64_t y = top; y < bottom; ++y) {
            const uint8_t* from = view.bytes + y * view.pitch + left * sourceBpp;
            uint8_t* to = bytes + (destY + (y - top)) * pitch + destX * targetBpp;
            CopyRow(from, to, static_cast<uint32_t>(right - left), sourceBpp, targetBpp);
        }
    }
    texture->Unlock();
    Notify(IGFxTextureHandler::kNewData);
    return true;
}

// Handlers are kept as bare pointers and are not owned, so each must be removed before it is
// destroyed. One added twice is told twice and needs two removals.
void GFxRALTexture::AddChangeHandler(IGFxTextureHandler* handler) {
    if (handler != nullptr) {
        m_handlers.push_back(handler);
    }
}

void GFxRALTexture::RemoveChangeHandler(IGFxTextureHandler* handler) {
    const auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
    if (it != m_handlers.end()) {
        m_handlers.erase(it);
    }
}

void GFxRALTexture::Notify(IGFxTextureHandler::Event event) {
    // A handler may remove itself while it is told.
    const std::vector<IGFxTextureHandler*> handlers = m_handlers;
    // The loop runs over the copy, so a handler removed by another during the pass is still called
    // and must stay alive until the pass ends.
    for (IGFxTextureHandler* handler : handlers) {
        handler->OnTextureChange(m_renderer, event);
    }
}

// Asks the handlers in the order they were added and stops at the first that says it rebuilt the
// texture. It works on a copy because rebuilding may change the list.
bool GFxRALTexture::Recreate() {
    const std::vector<IGFxTextureHandler*> handlers = m_handlers;
    for (IGFxTextureHandler* handler : handlers) {
        if (handler->RecreateTexture(m_renderer)) {
            return true;
        }
    }
    return false;
}

void GFxRALTexture::ReleaseByRenderer() {
    ReleaseData();
    // Sent while m_renderer is still set, since Notify passes that pointer on to the handlers.
    Notify(IGFxTextureHandler::kRendererReleased);
    if (m_renderer != nullptr) {
        m_renderer->UnlinkTexture(this);
    }
    // The kit may still hold the texture: it must not reach the renderer again.
    m_renderer = nullptr;
}

void GFxRALTexture::OnDeviceReset() {
    if (m_resource == nullptr) {
        return;
    }
    RALTextureDesc desc;
    if (auto* procedural = dynamic_cast<ProceduralTexture*>(m_resource.Get())) {
        desc = procedural->GetDesc();
    } else if (const IRALTexture* texture = m_resource->GetTexture()) {
        desc = texture->GetDesc();
    }
    // Managed textures get their content back without help. For the others the resource stays in
    // place, and the handlers are told that what was drawn into it is gone.
    if (!desc.managed) {
        Notify(IGFxTextureHandler::kDataLost);
    }
}
