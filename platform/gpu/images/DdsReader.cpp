/*
 * Recognises DDS data and reads it into an Image, or only describes it when no image is given.
 * ReadDds checks the header, lets ResolveLayout turn the pixel format fields into a PixelLayout,
 * and adds up with SourceLevelSize how many bytes the header promises. Storage is allocated only
 * once those bytes are known to be present, and ConvertLevel then copies or widens one level at a
 * time. The layout keeps the size of a pixel in the file apart from the format it is loaded in,
 * because the two can differ.
 */
#include "platform/gpu/FormatInfo.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageCodecs.h"
#include "platform/gpu/images/ImageErrors.h"
#include "platform/gpu/raster/ColourCodec.h"

#include <algorithm>
#include <cstring>

namespace amv::gpu::images {

namespace {

constexpr size_t kHeaderSize = 128; // the signature and the 124-byte header
constexpr size_t kPaletteSize = 256 * 4;

namespace Flag {
constexpr uint32_t Depth = 0x800000;
} // namespace Flag

namespace PixelFlag {
constexpr uint32_t AlphaPixels = 0x1;
constexpr uint32_t Alpha = 0x2;
constexpr uint32_t FourCc = 0x4;
constexpr uint32_t Palette8 = 0x20;
constexpr uint32_t Rgb = 0x40;
constexpr uint32_t Luminance = 0x20000;
} // namespace PixelFlag

namespace Caps2 {
constexpr uint32_t Cube = 0x200;
// One bit for each of the six faces; a cube map must have them all set.
constexpr uint32_t AllFaces = 0xFC00;
constexpr uint32_t Volume = 0x200000;
} // namespace Caps2

// Packs the letters as Le32 reads them from the file, first letter lowest: DXT1 becomes
// 0x31545844. The casts through uint8_t stop a negative char from spreading its sign into the
// higher bytes.
constexpr uint32_t FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// How the file stores a pixel, when that differs from the format it is loaded in.
enum class Layout : uint8_t {
    Direct,   // the file's bytes are the loaded bytes
    Bgr24,    // 24-bit, widened to the device's four-byte R8G8B8
    Rgbx32,   // X8B8G8R8, swapped to X8R8G8B8
    Packed16, // 5-6-5 and 5-5-5 formats, widened to 32 bits
    Palette8, // palette indices, loaded as the palette's luminance
};

// The format describes the loaded pixels, while sourceBytes and packed describe the file's. A
// Bgr24 pixel takes 3 bytes in the file and 4 once loaded.
struct PixelLayout {
    Format format = Format::Unknown;
    Layout layout = Layout::Direct;
    uint32_t sourceBytes = 0;                    // per pixel, 0 for block formats
    ColourFormat packed = ColourFormat::Unknown; // for Packed16
};

struct Masks {
    uint32_t bits, r, g, b, a;
};

bool Match(const Masks& m, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return m.bits == bits && m.r == r && m.g == g && m.b == b && m.a == a;
}

// The flags are tried in a fixed order: four letters, palette, RGB, luminance, alpha. The first
// one set decides, and a format it does not recognise fails at once instead of trying the next.
// The caller must pass a default-constructed out, since the block formats fill in nothing but the
// format.
bool ResolveLayout(uint32_t flags, uint32_t fourCc, const Masks& m, PixelLayout& out) {
    // The alpha mask counts only when the flag says the pixels have alpha. A 32-bit file with mask
    // 0xff000000 but no flag is thus matched with alpha 0 and loaded as X8R8G8B8.
    const uint32_t alphaMask = (flags & PixelFlag::AlphaPixels) != 0 ? m.a : 0;
    const Masks masks{m.bits, m.r, m.g, m.b, alphaMask};
    if ((flags & PixelFlag::FourCc) != 0) {
        switch (fourCc) {
        case FourCc('D', 'X', 'T', '1'):
            // sourceBytes stays 0, which tells SourceLevelSize to measure in blocks.
            out.format = Format::Dxt1;
            return true;
        case FourCc('D', 'X', 'T', '3'):
            out.format = Format::Dxt3;
            return true;
        case FourCc('D', 'X', 'T', '5'):
            out.format = Format::Dxt5;
            return true;
        // Float formats are written with their format number in place of the four letters.
        case 111:
            out = {Format::R16F, Layout::Direct, 2, ColourFormat::Unknown};
            return true;
        case 113:
            out = {Format::A16B16G16R16F, Layout::Direct, 8, ColourFormat::Unknown};
            return true;
        case 114:
            out = {Format::R32F, Layout::Direct, 4, ColourFormat::Unknown};
            return true;
        default:
            return false;
        }
    }
    if ((flags & PixelFlag::Palette8) != 0) {
        if (m.bits != 8) {
            return false;
        }
        out = {Format::L8, Layout::Palette8, 1, ColourFormat::Unknown};
        return true;
    }
    if ((flags & PixelFlag::Rgb) != 0) {
        if (Match(masks, 32, 0xff0000, 0xff00, 0xff, 0xff000000)) {
            out = {Format::A8R8G8B8, Layout::Direct, 4, ColourFormat::Unknown};
        } else if (Match(masks, 32, 0xff0000, 0xff00, 0xff, 0)) {
            out = {Format::X8R8G8B8, Layout::Direct, 4, ColourFormat::Unknown};
        } else if (Match(masks, 32, 0xff, 0xff00, 0xff0000, 0xff000000)) {
            out = {Format::A8B8G8R8, Layout::Direct, 4, ColourFormat::Unknown};
        } else if (Match(masks, 32, 0xff, 0xff00, 0xff0000, 0)) {
            // Red in the low byte with no alpha has to be swapped on loading; the same order with
            // alpha, matched above, is copied as it is.
            out = {Format::X8R8G8B8, Layout::Rgbx32, 4, ColourFormat::Unknown};
        } else if (Match(masks, 24, 0xff0000, 0xff00, 0xff, 0)) {
            out = {Format::R8G8B8, Layout::Bgr24, 3, ColourFormat::Unknown};
        } else if (Match(masks, 16, 0xf00, 0xf0, 0xf, 0xf000)) {
            out = {Format::A4R4G4B4, Layout::Direct, 2, ColourFormat::Unknown};
        } else if (Match(masks, 16, 0xf800, 0x7e0, 0x1f, 0)) {
            out = {Format::X8R8G8B8, Layout::Packed16, 2, ColourFormat::R5G6B5};
        } else if (Match(masks, 16, 0x7c00, 0x3e0, 0x1f, 0x8000)) {
            out = {Format::A8R8G8B8, Layout::Packed16, 2, ColourFormat::A1R5G5B5};
        } else if (Match(masks, 16, 0x7c00, 0x3e0, 0x1f, 0)) {
            out = {Format::X8R8G8B8, Layout::Packed16, 2, ColourFormat::X1R5G5B5};
        } else {
            return false;
        }
        return true;
    }
    if ((flags & PixelFlag::Luminance) != 0) {
        // Luminance files give their mask in the red field.
        if (Match(masks, 8, 0xff, 0, 0, 0)) {
            out = {Format::L8, Layout::Direct, 1, ColourFormat::Unknown};
            return true;
        }
        if (Match(masks, 16, 0xff, 0, 0, 0xff00)) {
            out = {Format::A8L8, Layout::Direct, 2, ColourFormat::Unknown};
            return true;
        }
        return false;
    }
    // Tests m.a, not the filtered mask: an alpha-only file need not set AlphaPixels, and without
    // that flag masks.a is 0.
    if ((flags & PixelFlag::Alpha) != 0 && m.bits == 8 && m.a == 0xff) {
        out = {Format::A8, Layout::Direct, 1, ColourFormat::Unknown};
        return true;
    }
    return false;
}

// Bytes one level takes in the file.
uint64_t SourceLevelSize(const PixelLayout& layout, uint32_t width, uint32_t height) {
    if (layout.sourceBytes == 0) {
        return ImageSize(layout.format, width, height);
    }
    // Widened before multiplying so that large edges do not wrap in 32 bits. A 4x4 level of Bgr24
    // gives 48 here, though it fills 64 bytes once loaded.
    return uint64_t{width} * height * layout.sourceBytes;
}

// The converting layouts loop over pixels and return; Direct leaves the switch for the memcpy, the
// one user of sourceBytes. The target must hold the level in the loaded format, which for the
// widened layouts is larger than the source. The palette is read for Palette8 alone; for other
// layouts the pointer is not to a palette.
void ConvertLevel(const PixelLayout& layout, const uint8_t* palette, const uint8_t* source,
                  size_t pixels, size_t sourceBytes, uint8_t* target) {
    switch (layout.layout) {
    case Layout::Direct:
        break;
    case Layout::Bgr24:
        for (size_t i = 0; i < pixels; ++i) {
            target[4 * i] = source[3 * i];
            target[4 * i + 1] = source[3 * i + 1];
            target[4 * i + 2] = source[3 * i + 2];
            target[4 * i + 3] = 0xff;
        }
        return;
    case Layout::Rgbx32:
        for (size_t i = 0; i < pixels; ++i) {
            // Blue is the file's third byte and the first byte of X8R8G8B8, so the outer two trade
            // places.
            target[4 * i] = source[4 * i + 2];
            target[4 * i + 1] = source[4 * i + 1];
            target[4 * i + 2] = source[4 * i];
            target[4 * i + 3] = 0xff;
        }
        return;
    case Layout::Packed16: {
        // Only the 5-5-5 format with an alpha bit loads as A8R8G8B8; the other two have no alpha
        // to carry over.
        const ColourFormat out =
            layout.format == Format::A8R8G8B8 ? ColourFormat::A8R8G8B8 : ColourFormat::X8R8G8B8;
        float colour[4];
        for (size_t i = 0; i < pixels; ++i) {
            ReadColour(layout.packed, source + 2 * i, colour);
            WriteColour(out, target + 4 * i, colour, kWriteAll);
        }
        return;
    }
    case Layout::Palette8:
        for (size_t i = 0; i < pixels; ++i) {
            // An index is one byte, so it cannot pass the 256 entries: the largest, 255, starts at
            // byte 1020 of 1024. The entry's fourth byte is ignored.
            const uint8_t* entry = palette + 4 * size_t{source[i]};
            target[i] = Luminance(entry[0], entry[1], entry[2]);
        }
        return;
    }
    std::memcpy(target, source, sourceBytes);
}

} // namespace

// The length is tested first so that memcmp never reads past a short buffer. ReadDds steps over
// these four bytes without looking at them, so this is the test to make before calling it.
bool LooksLikeDds(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, "DDS ", 4) == 0;
}

bool ReadDds(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
             Image* image, const char*& error) {
    if (size < kHeaderSize) {
        error = ImageError::kTruncatedHeader;
        return false;
    }
    // Past the signature, so the offsets below count from the start of the 124-byte header, not of
    // the file.
    const uint8_t* header = data + 4;
    // The header and the pixel format block inside it each begin with their own size, 124 and 32.
    if (Le32(header) != 124 || Le32(header + 72) != 32) {
        error = ImageError::kBadHeader;
        return false;
    }
    const uint32_t flags = Le32(header + 4);
    const uint32_t height = Le32(header + 8);
    const uint32_t width = Le32(header + 12);
    const uint32_t depthField = Le32(header + 20);
    const uint32_t mipField = Le32(header + 24);
    const uint32_t pixelFlags = Le32(header + 76);
    const uint32_t fourCc = Le32(header + 80);
    const Masks masks{Le32(header + 84), Le32(header + 88), Le32(header + 92), Le32(header + 96),
                      Le32(header + 100)};
    const uint32_t caps2 = Le32(header + 108);

    if (width == 0 || height == 0 || width > limits.maxEdge || height > limits.maxEdge) {
        error = ImageError::kBadSize;
        return false;
    }
    ImageInfo result;
    result.fileFormat = ImageFileFormat::Dds;
    result.width = width;
    result.height = height;
    uint32_t faces = 1;
    uint32_t longest = std::max(width, height);
    // Both marks are needed for a volume. With only one of them the depth field is ignored and the
    // file is read as a cube or a plain texture.
    if ((caps2 & Caps2::Volume) != 0 && (flags & Flag::Depth) != 0) {
        if (depthField == 0 || depthField > limits.maxEdge) {
            error = ImageError::kBadSize;
            return false;
        }
        result.kind = ImageKind::VolumeTexture;
        result.depth = depthField;
        // The chain runs until the longest edge reaches 1, so a 4x4x16 volume is measured by its
        // 16.
        longest = std::max(longest, depthField);
    } else if ((caps2 & Caps2::Cube) != 0) {
        if ((caps2 & Caps2::AllFaces) != Caps2::AllFaces) {
            error = ImageError::kIncompleteCube;
            return false;
        }
        if (width != height) {
            error = ImageError::kBadHeader;
            return false;
        }
        result.kind = ImageKind::CubeTexture;
        faces = 6;
    }
    // Writers disagree on whether the count's flag is set; a count without it is trusted.
    const uint32_t levels = std::max(1u, mipField);
    // This also bounds the shifts by level below, which must stay under 32.
    if (levels > FullChainLength(longest, 1)) {
        error = ImageError::kBadMipCount;
        return false;
    }
    result.mipLevels = levels;

    PixelLayout layout;
    if (!ResolveLayout(pixelFlags, fourCc, masks, layout)) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }
    result.format = layout.format;

    // Every byte the header promises must be there, volumes included.
    size_t offset = kHeaderSize;
    if (layout.layout == Layout::Palette8) {
        // Cannot wrap: size was checked against kHeaderSize at the top.
        if (size - offset < kPaletteSize) {
            error = ImageError::kTruncatedData;
            return false;
        }
        offset += kPaletteSize;
    }
    // File bytes of one face, then of all. A 4x4 Bgr24 chain of 3 levels needs 48 + 12 + 3 = 63
    // bytes, and 378 as a cube.
    uint64_t needed = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        // Depth halves with each level of a volume, as width and height do; other kinds have one
        // slice.
        const uint32_t slices =
            result.kind == ImageKind::VolumeTexture ? std::max(1u, result.depth >> level) : 1;
        needed +=
            SourceLevelSize(layout, std::max(1u, width >> level), std::max(1u, height >> level)) *
            slices;
    }
    needed *= faces;
    // Checked before anything is allocated, and it is what keeps the copy loop at the end inside
    // data. Surplus bytes after the last level are allowed.
    if (needed > size - offset) {
        error = ImageError::kTruncatedData;
        return false;
    }
    // Filled in before the volume test, so a probe can describe a volume although decoding one
    // fails.
    info = result;
    if (image == nullptr) {
        return true;
    }
    if (result.kind == ImageKind::VolumeTexture) {
        error = ImageError::kVolume;
        return false;
    }
    if (!image->Allocate(result, faces, limits)) {
        error = ImageError::kTooLarge;
        return false;
    }
    const uint8_t* palette = data + kHeaderSize;
    const uint8_t* source = data + offset;
    for (uint32_t face = 0; face < faces; ++face) {
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t w = image->LevelWidth(level);
            const uint32_t h = image->LevelHeight(level);
            const size_t bytes = static_cast<size_t>(SourceLevelSize(layout, w, h));
            ConvertLevel(layout, palette, source, size_t{w} * h, bytes, image->Level(face, level));
            // Steps by the level's size in the file, not by the image's LevelSize, which is larger
            // for widened formats. The file holds each face's whole chain before the next face.
            source += bytes;
        }
    }
    return true;
}

} // namespace amv::gpu::images
