/*
 * Reads Windows bitmaps from memory into grey bytes or four-byte texels stored blue, green, red,
 * alpha, with the top row first. ParseHeader does the checks on layout, masks and palette and
 * fills a Header; ReadBmp then checks that the pixel rows fit, lets StartImage decide whether to
 * decode or just probe, and unpacks the rows. ParseHeader has to succeed first, since the decoding
 * loop relies on its offsets and bounds. Failures return false with a reason in error.
 */
#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageCodecs.h"
#include "platform/gpu/images/ImageErrors.h"

#include <bit>
#include <cstring>

namespace amv::gpu::images {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;

namespace Compression {
constexpr uint32_t Rgb = 0;
constexpr uint32_t Rle8 = 1;
constexpr uint32_t Rle4 = 2;
constexpr uint32_t BitFields = 3;
constexpr uint32_t AlphaBitFields = 6;
} // namespace Compression

// One channel of a bit-field pixel: where it sits and how to widen it to eight bits.
struct Channel {
    uint32_t mask = 0;
    uint32_t shift = 0;
    uint32_t max = 0;

    // A zero mask is a valid, absent channel, and leaving early also avoids shifting by 32 below.
    // Mask 0x7c00 gives shift 10 and max 31, while a mask with gaps such as 0x5 is refused.
    bool Set(uint32_t m) {
        mask = m;
        if (m == 0) {
            return true;
        }
        shift = static_cast<uint32_t>(std::countr_zero(m));
        const uint32_t bits = static_cast<uint32_t>(std::popcount(m));
        // Contiguous masks only.
        if ((m >> shift) != (bits == 32 ? 0xffffffffu : (1u << bits) - 1)) {
            return false;
        }
        max = m >> shift;
        return true;
    }
    uint8_t Read(uint32_t pixel, uint8_t absent) const {
        if (mask == 0) {
            return absent;
        }
        // Scaled in 64 bits because a wide mask times 255 overflows 32. With max 31, a value of 16
        // becomes (4080 + 15) / 31 = 132. An absent channel has returned already, so max is not
        // zero here.
        const uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

// What ParseHeader learns and ReadBmp decodes from. Both offsets count from the start of the file,
// and paletteCount ends up as the number of usable entries.
struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;
    uint32_t bits = 0;
    uint32_t compression = 0;
    uint32_t paletteCount = 0;
    uint32_t paletteEntryBytes = 4;
    size_t paletteOffset = 0;
    size_t pixelOffset = 0;
    // Every palette entry is a grey: the image loads as L8, one byte of the entry's grey each.
    bool greyPalette = false;
    Channel r, g, b, a;
};

bool ParseHeader(const uint8_t* data, size_t size, const ImageLimits& limits, Header& h,
                 const char*& error) {
    // The extra four bytes are the info header's own size field, read next.
    if (size < kFileHeaderSize + 4) {
        error = ImageError::kTruncatedHeader;
        return false;
    }
    const uint32_t infoSize = Le32(data + 14);
    if (infoSize != kCoreHeaderSize && infoSize != 40 && infoSize != 52 && infoSize != 56 &&
        infoSize != 64 && infoSize != 108 && infoSize != 124) {
        error = ImageError::kBadHeader;
        return false;
    }
    // The subtraction cannot wrap, since the first check ensured more than 14 bytes.
    if (size - kFileHeaderSize < infoSize) {
        error = ImageError::kTruncatedHeader;
        return false;
    }
    const uint8_t* info = data + kFileHeaderSize;
    int64_t width = 0;
    int64_t height = 0;
    uint32_t planes = 0;
    // The 12-byte header has 16-bit sizes, three-byte palette entries and no compression field, so
    // compression keeps its default of Rgb.
    if (infoSize == kCoreHeaderSize) {
        width = Le16(info + 4);
        height = Le16(info + 6);
        planes = Le16(info + 8);
        h.bits = Le16(info + 10);
        h.paletteEntryBytes = 3;
    } else {
        // Both are read as signed, since a negative height marks rows stored top first. Holding
        // them in 64 bits lets even the lowest 32-bit height be negated without overflow.
        width = static_cast<int32_t>(Le32(info + 4));
        height = static_cast<int32_t>(Le32(info + 8));
        planes = Le16(info + 12);
        h.bits = Le16(info + 14);
        h.compression = Le32(info + 16);
        h.paletteCount = Le32(info + 32);
    }
    if (planes != 1) {
        error = ImageError::kBadHeader;
        return false;
    }
    h.topDown = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height == 0 || width > limits.maxEdge || height > limits.maxEdge) {
        error = ImageError::kBadSize;
        return false;
    }
    h.width = static_cast<uint32_t>(width);
    h.height = static_cast<uint32_t>(height);
    // Run-length data gets an error of its own, apart from the general unsupported format.
    if (h.compression == Compression::Rle8 || h.compression == Compression::Rle4) {
        error = ImageError::kCompressedBitmap;
        return false;
    }
    const bool fields =
        h.compression == Compression::BitFields || h.compression == Compression::AlphaBitFields;
    if (h.compression != Compression::Rgb && !fields) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }
    switch (h.bits) {
    case 1:
    case 4:
    case 8:
        // Indexed pixels have no channels for masks to describe.
        if (fields) {
            error = ImageError::kUnsupportedFormat;
            return false;
        }
        break;
    case 16:
    case 24:
    case 32:
        break;
    default:
        error = ImageError::kUnsupportedFormat;
        return false;
    }
    if (fields && h.bits == 24) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }

    size_t afterInfo = kFileHeaderSize + infoSize;
    uint32_t masks[4] = {0, 0, 0, 0};
    if (fields) {
        if (infoSize >= 52) {
            // A 52-byte header holds three masks and one of 56 bytes or more holds four: the last
            // ends at 40 + 12 + 4 = 56.
            for (int c = 0; c < 4 && 40 + 4 * c + 4 <= static_cast<int>(infoSize); ++c) {
                masks[c] = Le32(info + 40 + 4 * c);
            }
        } else {
            // The masks follow a 40-byte header.
            const size_t count = h.compression == Compression::AlphaBitFields ? 4 : 3;
            if (size - afterInfo < count * 4) {
                error = ImageError::kTruncatedHeader;
                return false;
            }
            for (size_t c = 0; c < count; ++c) {
                masks[c] = Le32(data + afterInfo + 4 * c);
            }
            // Moves past the masks, so the pixel offset check below does not let pixels start
            // inside them.
            afterInfo += count * 4;
        }
    } else if (h.bits == 16) {
        // Plain 16-bit pixels are five bits per channel with red highest; the top bit is ignored.
        masks[0] = 0x7c00;
        masks[1] = 0x3e0;
        masks[2] = 0x1f;
    } else if (h.bits >= 24) {
        masks[0] = 0xff0000;
        masks[1] = 0xff00;
        masks[2] = 0xff;
        // A V4/V5 header may give the unused byte of a plain 32-bit bitmap a meaning.
        if (h.bits == 32 && infoSize >= 56) {
            masks[3] = Le32(info + 52);
            // Alpha is accepted just in the top byte; any other mask is dropped and the image
            // loads as opaque.
            masks[3] = masks[3] == 0xff000000u ? masks[3] : 0;
        }
    }
    if (!h.r.Set(masks[0]) || !h.g.Set(masks[1]) || !h.b.Set(masks[2]) || !h.a.Set(masks[3])) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }
    // A 16-bit pixel has no bits above 15 for a mask to select.
    if (h.bits == 16 && ((masks[0] | masks[1] | masks[2] | masks[3]) >> 16) != 0) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }

    if (h.bits <= 8) {
        const uint32_t full = 1u << h.bits;
        // Zero means a full palette, and a larger count is cut to what the indices can reach: 16
        // entries at 4 bits.
        if (h.paletteCount == 0 || h.paletteCount > full) {
            h.paletteCount = full;
        }
        h.paletteOffset = afterInfo;
        // Dividing the bytes left avoids multiplying a count from the file.
        if ((size - afterInfo) / h.paletteEntryBytes < h.paletteCount) {
            error = ImageError::kTruncatedHeader;
            return false;
        }
        // Assumed grey until an entry with unequal channels ends the loop.
        h.greyPalette = true;
        for (uint32_t i = 0; i < h.paletteCount && h.greyPalette; ++i) {
            const uint8_t* entry = data + afterInfo + size_t{i} * h.paletteEntryBytes;
            h.greyPalette = entry[0] == entry[1] && entry[1] == entry[2];
        }
    }
    h.pixelOffset = Le32(data + 10);
    // Keeps the offset within the file, so ReadBmp can subtract it from size without wrapping.
    if (h.pixelOffset < afterInfo || h.pixelOffset > size) {
        error = ImageError::kBadHeader;
        return false;
    }
    return true;
}

Format LoadedFormat(const Header& h) {
    // Tested first because it is set just for indexed images. A coloured palette has no alpha mask
    // and so falls through to X8R8G8B8.
    if (h.greyPalette) {
        return Format::L8;
    }
    if (h.bits == 24) {
        return Format::R8G8B8;
    }
    return h.a.mask != 0 ? Format::A8R8G8B8 : Format::X8R8G8B8;
}

} // namespace

// Looks at the two signature bytes alone; the rest is left to ParseHeader.
bool LooksLikeBmp(const uint8_t* data, size_t size) {
    return size >= 2 && data[0] == 'B' && data[1] == 'M';
}

bool ReadBmp(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
             Image* image, const char*& error) {
    Header h;
    if (!ParseHeader(data, size, limits, h, error)) {
        return false;
    }
    // Rows are padded to four bytes.
    const uint64_t rowBytes = ((uint64_t{h.width} * h.bits + 31) / 32) * 4;
    // Counts whole padded rows, the last included: a row of three 24-bit pixels takes 12 bytes,
    // not 9. Passing this keeps the row reads below inside the data.
    if (rowBytes * h.height > size - h.pixelOffset) {
        error = ImageError::kTruncatedData;
        return false;
    }
    const ReadStep step = StartImage(ImageFileFormat::Bmp, h.width, h.height, LoadedFormat(h),
                                     limits, info, image, error);
    // A probe is a success that ends before any pixel is decoded; any other step but Decode is a
    // failure.
    if (step != ReadStep::Decode) {
        return step == ReadStep::Probed;
    }
    const uint8_t* palette = data + h.paletteOffset;
    uint8_t* target = image->Level(0, 0);
    const uint32_t outBytes = h.greyPalette ? 1 : 4;
    for (uint32_t y = 0; y < h.height; ++y) {
        // Files normally store the bottom row first, so with height 4 output row 0 comes from file
        // row 3.
        const uint32_t fileRow = h.topDown ? y : h.height - 1 - y;
        const uint8_t* row = data + h.pixelOffset + fileRow * rowBytes;
        uint8_t* out = target + size_t{y} * h.width * outBytes;
        for (uint32_t x = 0; x < h.width; ++x, out += outBytes) {
            if (h.bits <= 8) {
                // The leftmost pixel sits in the highest bits of a byte. At 4 bits, pixel 1 has
                // bit offset 4 and shift 8 - 4 - 4 = 0, the low half of byte 0.
                const uint32_t bitOffset = x * h.bits;
                const uint32_t index =
                    (row[bitOffset / 8] >> (8 - h.bits - bitOffset % 8)) & ((1u << h.bits) - 1);
                // A palette may be shorter than the index range, so indices are checked per pixel.
                // Failing here can leave earlier rows already written to the image.
                if (index >= h.paletteCount) {
                    error = ImageError::kBadPalette;
                    return false;
                }
                const uint8_t* entry = palette + size_t{index} * h.paletteEntryBytes;
                if (h.greyPalette) {
                    // The three channels are equal in a grey palette, so the first one is enough.
                    out[0] = entry[0];
                    continue;
                }
                out[0] = entry[0];
                out[1] = entry[1];
                out[2] = entry[2];
                // A fourth byte in the palette entry is not read as alpha; indexed images come out
                // opaque.
                out[3] = 0xff;
                continue;
            }
            uint32_t pixel = 0;
            if (h.bits == 16) {
                pixel = Le16(row + 2 * x);
            } else if (h.bits == 24) {
                // Put together with blue lowest, to match the masks ParseHeader sets for 24 bits.
                pixel =
                    row[3 * x] | (uint32_t{row[3 * x + 1]} << 8) | (uint32_t{row[3 * x + 2]} << 16);
            } else {
                pixel = Le32(row + 4 * x);
            }
            // A missing colour channel reads as 0 and missing alpha as 255, which leaves the texel
            // opaque.
            out[0] = h.b.Read(pixel, 0);
            out[1] = h.g.Read(pixel, 0);
            out[2] = h.r.Read(pixel, 0);
            out[3] = h.a.Read(pixel, 0xff);
        }
    }
    return true;
}

} // namespace amv::gpu::images
