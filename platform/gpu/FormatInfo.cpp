/*
 * Answers how each pixel format is laid out in memory and how a colour is written in it. One
 * constant table holds the sizes and abilities of the formats; the pitch, row and image size
 * functions look a format up there and do their arithmetic on the entry. Two switches translate
 * formats to the rasteriser's own names, and colour packing goes through that translation first.
 * Nothing here keeps changing state, and an unlisted format yields null, zero, Unknown or None
 * instead of an error.
 */
#include "platform/gpu/FormatInfo.h"

#include "platform/gpu/raster/ColourCodec.h"

#include <cstring>
#include <limits>

namespace amv::gpu {

namespace {

// Values are positional, in FormatInfo's member order. The render target column agrees with
// ToColourFormat: the formats marked true are the ones it maps, so a new drawable format needs
// both.
constexpr FormatInfo kFormats[] = {
    // format, bytes, block, depth, stencil, render target, texture
    {Format::A8R8G8B8, 4, false, false, false, true, true},
    {Format::X8R8G8B8, 4, false, false, false, true, true},
    // Stored as four bytes, blue, green, red, unused: the game's own pixel code reads it so.
    {Format::R8G8B8, 4, false, false, false, true, true},
    {Format::A8B8G8R8, 4, false, false, false, true, true},
    {Format::A4R4G4B4, 2, false, false, false, true, true},
    {Format::A8, 1, false, false, false, true, true},
    {Format::L8, 1, false, false, false, true, true},
    {Format::A8L8, 2, false, false, false, false, true},
    {Format::R16F, 2, false, false, false, true, true},
    {Format::R32F, 4, false, false, false, true, true},
    {Format::A16B16G16R16F, 8, false, false, false, true, true},
    {Format::Dxt1, 8, true, false, false, false, true},
    {Format::Dxt3, 16, true, false, false, false, true},
    {Format::Dxt5, 16, true, false, false, false, true},
    {Format::D32, 4, false, true, false, false, false},
    {Format::D15S1, 2, false, true, true, false, false},
    {Format::D24S8, 4, false, true, true, false, false},
    {Format::D24X8, 4, false, true, false, false, false},
    {Format::D24X4S4, 4, false, true, true, false, false},
    {Format::D16, 2, false, true, false, false, false},
    {Format::D24FS8, 4, false, true, true, false, false},
};

} // namespace

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const FormatInfo* FindFormatInfo(Format format) {
    for (const FormatInfo& info : kFormats) {
        if (info.format == format) {
            return &info;
        }
    }
    return nullptr;
}

// Block formats round up to whole 4x4 blocks: Dxt1 at width 5 has (5 + 3) / 4 = 2 blocks of 8
// bytes, so 16.
uint32_t RowPitch(Format format, uint32_t width) {
    const FormatInfo* info = FindFormatInfo(format);
    if (info == nullptr) {
        return 0;
    }
    if (info->block) {
        return ((width + 3) / 4) * info->bytesPerPixel;
    }
    return width * info->bytesPerPixel;
}

// A block row covers four pixel rows, so height 5 gives 2 rows in a block format and 5 in the
// others.
uint32_t RowCount(Format format, uint32_t height) {
    const FormatInfo* info = FindFormatInfo(format);
    if (info == nullptr) {
        return 0;
    }
    return info->block ? (height + 3) / 4 : height;
}

size_t ImageSize(Format format, uint32_t width, uint32_t height) {
    const FormatInfo* info = FindFormatInfo(format);
    if (info == nullptr) {
        return 0;
    }
    // Widened to 64 bits before the rounding and the product. Dxt5 at 10 by 6 is 3 columns by 2
    // rows of 16 bytes, 96 in all.
    const uint64_t columns = info->block ? (uint64_t{width} + 3) / 4 : width;
    const uint64_t rows = info->block ? (uint64_t{height} + 3) / 4 : height;
    const uint64_t size = columns * rows * info->bytesPerPixel;
    // With a 32-bit size_t the limit is 2147483647 bytes.
    if (size > std::numeric_limits<size_t>::max() / 2) {
        return 0;
    }
    return static_cast<size_t>(size);
}

ColourFormat ToColourFormat(Format format) {
    switch (format) {
    case Format::A8R8G8B8:
        return ColourFormat::A8R8G8B8;
    case Format::X8R8G8B8:
    // Shares the four-byte layout, since the format table stores R8G8B8 with an unused fourth
    // byte.
    case Format::R8G8B8:
        return ColourFormat::X8R8G8B8;
    case Format::A8B8G8R8:
        return ColourFormat::A8B8G8R8;
    case Format::A4R4G4B4:
        return ColourFormat::A4R4G4B4;
    case Format::A8:
        return ColourFormat::A8;
    case Format::L8:
        return ColourFormat::L8;
    case Format::R16F:
        return ColourFormat::R16F;
    case Format::R32F:
        return ColourFormat::R32F;
    case Format::A16B16G16R16F:
        return ColourFormat::A16B16G16R16F;
    default:
        return ColourFormat::Unknown;
    }
}

DepthFormat ToDepthFormat(Format format) {
    switch (format) {
    case Format::D24S8:
        return DepthFormat::D24S8;
    case Format::D24X8:
        return DepthFormat::D24X8;
    case Format::D16:
        return DepthFormat::D16;
    // D32, D15S1, D24X4S4 and D24FS8 have table entries but no rasteriser counterpart, so they end
    // here too.
    default:
        return DepthFormat::None;
    }
}

uint32_t PackColour(Format format, uint32_t argb, uint8_t out[8]) {
    const ColourFormat colour = ToColourFormat(format);
    if (colour != ColourFormat::Unknown) {
        // The rasteriser's own writer, so a clear and a draw of one colour give one value.
        float channels[4];
        UnpackArgb(argb, channels);
        WriteColour(colour, out, channels, kWriteAll);
        return static_cast<uint32_t>(ColourFormatBytes(colour));
    }
    // Not drawable, so the rasteriser has no writer for it. Luminance is taken from red alone:
    // 0x80FF4020 packs as FF, 80.
    if (format == Format::A8L8) {
        out[0] = static_cast<uint8_t>(argb >> 16);
        out[1] = static_cast<uint8_t>(argb >> 24);
        return 2;
    }
    return 0;
}

} // namespace amv::gpu
