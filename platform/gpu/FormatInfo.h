#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstddef>
#include <cstdint>

namespace amv::gpu {

// How a format sits in memory. Rows are packed tightly: the pitch is the row's own size.
struct FormatInfo {
    Format format = Format::Unknown;
    uint32_t bytesPerPixel = 0; // of a pixel, or of a 4x4 block for block formats
    bool block = false;
    bool depth = false;
    bool stencil = false;
    bool renderTarget = false; // can be drawn into
    bool texture = false;      // can be sampled
};

// Null for formats the device does not know (the 16-bit code without a counterpart among them).
const FormatInfo* FindFormatInfo(Format format);

// Bytes of one row (of blocks, for block formats) and the number of rows.
uint32_t RowPitch(Format format, uint32_t width);
uint32_t RowCount(Format format, uint32_t height);
// Whole image size; 0 for unknown formats. Sizes that would not fit a size_t give 0 too.
size_t ImageSize(Format format, uint32_t width, uint32_t height);

// The rasteriser's names for a drawable format, or Unknown / None.
ColourFormat ToColourFormat(Format format);
DepthFormat ToDepthFormat(Format format);

// Packs an A R G B colour into one pixel of the format (1 to 8 bytes written, 0 for formats
// that cannot be filled this way). Depth formats are not colours.
uint32_t PackColour(Format format, uint32_t argb, uint8_t out[8]);

} // namespace amv::gpu
