/*
 * Loads a TGA image from memory: it parses the fixed header, picks the format to load as, then
 * either stops at the probe or decodes the pixels into the caller's image. The header struct
 * carries the state between these steps, and the colour map is examined before the format is
 * chosen because a map of opaque greys changes the choice. The sizes the header claims are tested
 * against the data before StartImage is called. Decoding then takes two passes: run-length packets
 * are unpacked to plain file order, and the pixel loop puts rows and columns in output order and
 * expands the colours.
 */
#include "platform/gpu/images/Image.h"
#include "platform/gpu/images/ImageCodecs.h"
#include "platform/gpu/images/ImageErrors.h"

#include <vector>

namespace amv::gpu::images {

namespace {

constexpr size_t kTgaHeaderSize = 18;

// Header fields with the type and descriptor bytes split into flags. ParseTgaHeader leaves greyMap
// alone; ReadTga sets it from the map entries, which has to happen before TgaLoadedFormat is
// asked.
struct TgaHeader {
    uint32_t idLength = 0;
    bool mapped = false;
    bool grey = false;
    bool runLength = false;
    uint32_t mapFirst = 0;
    uint32_t mapLength = 0;
    uint32_t mapEntryBits = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0;
    uint32_t alphaBits = 0;
    bool rightToLeft = false;
    bool topDown = false;
    // A colour map of opaque greys only: the image loads as L8.
    bool greyMap = false;
};

// Refuses what the decoder does not handle, so later code can rely on 8-bit map indices, greys of
// 8 or 16 bits, true colour of 15, 16, 24 or 32 bits, and sides from 1 to limits.maxEdge. On
// failure error is set and h may be partly filled.
bool ParseTgaHeader(const uint8_t* data, size_t size, const ImageLimits& limits, TgaHeader& h,
                    const char*& error) {
    if (size < kTgaHeaderSize) {
        error = ImageError::kTruncatedHeader;
        return false;
    }
    h.idLength = data[0];
    const uint32_t mapType = data[1];
    const uint32_t type = data[2];
    h.mapFirst = Le16(data + 3);
    h.mapLength = Le16(data + 5);
    h.mapEntryBits = data[7];
    h.width = Le16(data + 12);
    h.height = Le16(data + 14);
    h.bits = data[16];
    const uint32_t descriptor = data[17];
    h.alphaBits = descriptor & 15;
    h.rightToLeft = (descriptor & 0x10) != 0;
    h.topDown = (descriptor & 0x20) != 0;
    h.runLength = type >= 9;
    // The run-length types 9, 10 and 11 are the plain types 1, 2 and 3 plus 8, so the low three
    // bits give the kind for both: 10 & 7 is 2, true colour.
    const uint32_t base = type & 7;
    if (mapType > 1 ||
        (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11)) {
        error = ImageError::kUnknownFileFormat;
        return false;
    }
    // Interleaved rows are from another age.
    if ((descriptor & 0xc0) != 0) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }
    h.mapped = base == 1;
    h.grey = base == 3;
    if (h.mapped) {
        // The map's entry size matters only here; for other kinds of image it serves just to skip
        // the map's bytes.
        if (mapType != 1 || h.bits != 8 || h.mapLength == 0 ||
            (h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 &&
             h.mapEntryBits != 32)) {
            error = ImageError::kUnsupportedFormat;
            return false;
        }
    } else if (h.grey) {
        if (h.bits != 8 && h.bits != 16) {
            error = ImageError::kUnsupportedFormat;
            return false;
        }
    } else if (h.bits != 15 && h.bits != 16 && h.bits != 24 && h.bits != 32) {
        error = ImageError::kUnsupportedFormat;
        return false;
    }
    if (h.width == 0 || h.height == 0 || h.width > limits.maxEdge || h.height > limits.maxEdge) {
        error = ImageError::kBadSize;
        return false;
    }
    return true;
}

// Size of the entry that holds the colour itself: a mapped pixel is only an index, so the map's
// entries count instead.
uint32_t EntryBits(const TgaHeader& h) {
    return h.mapped ? h.mapEntryBits : h.bits;
}

// The grey map is tested first, since a mapped image would otherwise be judged by its entry size
// and load as colour. For 16-bit entries the alphaBits test matches the alpha flag ReadTga passes
// to ReadEntry.
Format TgaLoadedFormat(const TgaHeader& h) {
    if (h.greyMap) {
        return Format::L8;
    }
    if (h.grey) {
        return h.bits == 8 ? Format::L8 : Format::A8L8;
    }
    switch (EntryBits(h)) {
    case 15:
        return Format::X8R8G8B8;
    case 16:
        return h.alphaBits > 0 ? Format::A8R8G8B8 : Format::X8R8G8B8;
    case 24:
        return h.mapped ? Format::X8R8G8B8 : Format::R8G8B8;
    default:
        return Format::A8R8G8B8;
    }
}

// One colour entry (of the map or of a true-colour pixel) to B G R A bytes.
void ReadEntry(const uint8_t* p, uint32_t bits, bool alpha, uint8_t out[4]) {
    // Five-bit channels are widened by repeating their top bits below, which keeps both ends of
    // the range: 31 becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
    if (bits == 15 || bits == 16) {
        const uint32_t v = Le16(p);
        const uint32_t r = (v >> 10) & 31;
        const uint32_t g = (v >> 5) & 31;
        const uint32_t b = v & 31;
        out[0] = static_cast<uint8_t>((b << 3) | (b >> 2));
        out[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
        out[2] = static_cast<uint8_t>((r << 3) | (r >> 2));
        out[3] = bits == 16 && alpha ? ((v & 0x8000) != 0 ? 0xff : 0) : 0xff;
        return;
    }
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
    // A 32-bit entry keeps its fourth byte whatever alpha says; the flag governs only the top bit
    // of 16-bit entries.
    out[3] = bits == 32 ? p[3] : 0xff;
}

} // namespace

// Returns true for a finished probe as well as a finished decode. A failure while decoding can
// leave the image partly written, as a bad map index is found only when its pixel is reached.
bool ReadTga(const uint8_t* data, size_t size, const ImageLimits& limits, ImageInfo& info,
             Image* image, const char*& error) {
    TgaHeader h;
    if (!ParseTgaHeader(data, size, limits, h, error)) {
        return false;
    }
    // Rounds up, so 15-bit pixels take two bytes: (15 + 7) / 8 = 2.
    const uint32_t pixelBytes = (h.bits + 7) / 8;
    const uint32_t entryBytes = (h.mapEntryBits + 7) / 8;
    size_t offset = kTgaHeaderSize + h.idLength;
    size_t mapOffset = offset;
    // Must come before the size - offset sums below, which would wrap to a huge value if the id
    // field ran past the end.
    if (offset > size) {
        error = ImageError::kTruncatedHeader;
        return false;
    }
    if (h.mapLength != 0) {
        // A map may come with a true-colour image too; it is skipped then.
        const size_t mapBytes = size_t{h.mapLength} * ((h.mapEntryBits + 7) / 8);
        if (size - offset < mapBytes) {
            error = ImageError::kTruncatedHeader;
            return false;
        }
        offset += mapBytes;
        if (h.mapped) {
            // Drops to false at the first entry that is coloured or not opaque, which also ends
            // the loop. Entries count here whether or not a pixel uses them.
            h.greyMap = true;
            const uint32_t entryBits = h.mapEntryBits;
            for (uint32_t i = 0; i < h.mapLength && h.greyMap; ++i) {
                uint8_t entry[4];
                ReadEntry(data + mapOffset + size_t{i} * entryBytes, entryBits, h.alphaBits > 0,
                          entry);
                h.greyMap = entry[0] == entry[1] && entry[1] == entry[2] && entry[3] == 0xff;
            }
        }
    }
    // Two 16-bit sides multiply within 32 bits, but the product times pixelBytes may not, hence
    // the 64-bit type.
    const uint64_t pixels = uint64_t{h.width} * h.height;
    // A run packet of 1 + pixelBytes bytes makes at most 128 pixels: a header that claims
    // more than the data could make is refused before anything is allocated for it.
    if (h.runLength && pixels > uint64_t{128} * ((size - offset) / (1 + pixelBytes))) {
        error = ImageError::kTruncatedData;
        return false;
    }
    if (!h.runLength && pixels * pixelBytes > size - offset) {
        error = ImageError::kTruncatedData;
        return false;
    }
    const Format format = TgaLoadedFormat(h);
    const ReadStep step =
        StartImage(ImageFileFormat::Tga, h.width, h.height, format, limits, info, image, error);
    // Probed is success without reading pixels; any other step but Decode is a failure.
    if (step != ReadStep::Decode) {
        return step == ReadStep::Probed;
    }

    // The pixels in file order, unpacked from runs when needed.
    std::vector<uint8_t> unpacked;
    const uint8_t* source = data + offset;
    if (h.runLength) {
        unpacked.resize(static_cast<size_t>(pixels) * pixelBytes);
        size_t filled = 0;
        const size_t total = unpacked.size();
        size_t at = offset;
        // Packets may run across row ends, as rows play no part until the pixel loop. Bytes left
        // after the last pixel are ignored.
        while (filled < total) {
            if (at >= size) {
                error = ImageError::kTruncatedData;
                return false;
            }
            const uint32_t packet = data[at++];
            // The low seven bits hold the pixel count less one: packet 0x83 with 3-byte pixels is
            // a run of 4, so count is 12 bytes.
            const size_t count = size_t{(packet & 0x7f) + 1} * pixelBytes;
            if (count > total - filled) {
                error = ImageError::kBadRunLength;
                return false;
            }
            // A run stores one pixel to repeat, a raw packet stores all count bytes. Both branches
            // check what they need before moving on, so at never passes size and size - at cannot
            // wrap.
            if ((packet & 0x80) != 0) {
                if (size - at < pixelBytes) {
                    error = ImageError::kTruncatedData;
                    return false;
                }
                for (size_t i = 0; i < count; i += pixelBytes) {
                    for (uint32_t k = 0; k < pixelBytes; ++k) {
                        unpacked[filled + i + k] = data[at + k];
                    }
                }
                at += pixelBytes;
            } else {
                if (size - at < count) {
                    error = ImageError::kTruncatedData;
                    return false;
                }
                for (size_t i = 0; i < count; ++i) {
                    unpacked[filled + i] = data[at + i];
                }
                at += count;
            }
            filled += count;
        }
        source = unpacked.data();
    }

    const bool alpha = h.alphaBits > 0;
    const uint32_t outBytes = format == Format::L8 ? 1 : format == Format::A8L8 ? 2 : 4;
    uint8_t* target = image->Level(0, 0);
    for (uint32_t y = 0; y < h.height; ++y) {
        // Output starts at the top row, while the file starts at the bottom one unless topDown is
        // set: with height 4, output row 0 reads file row 3.
        const uint32_t fileRow = h.topDown ? y : h.height - 1 - y;
        for (uint32_t x = 0; x < h.width; ++x) {
            const uint32_t fileColumn = h.rightToLeft ? h.width - 1 - x : x;
            const uint8_t* p = source + (size_t{fileRow} * h.width + fileColumn) * pixelBytes;
            uint8_t* out = target + (size_t{y} * h.width + x) * outBytes;
            if (h.grey) {
                out[0] = p[0];
                if (outBytes == 2) {
                    out[1] = p[1];
                }
            } else if (h.mapped) {
                const uint32_t index = p[0];
                // The first test keeps the subtraction from wrapping. With mapFirst 16 and
                // mapLength 32, indices 16 to 47 pass, and 16 reads the first stored entry.
                if (index < h.mapFirst || index - h.mapFirst >= h.mapLength) {
                    error = ImageError::kBadPalette;
                    return false;
                }
                const uint8_t* entry = data + mapOffset + size_t{index - h.mapFirst} * entryBytes;
                if (h.greyMap) {
                    uint8_t colour[4];
                    ReadEntry(entry, h.mapEntryBits, alpha, colour);
                    // Blue, green and red are equal throughout a grey map, so one of them serves
                    // as the L8 value.
                    out[0] = colour[0];
                } else {
                    ReadEntry(entry, h.mapEntryBits, alpha, out);
                }
            } else {
                ReadEntry(p, h.bits, alpha, out);
            }
        }
    }
    return true;
}

} // namespace amv::gpu::images
