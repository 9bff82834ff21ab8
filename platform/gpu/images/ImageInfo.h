#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstddef>
#include <cstdint>

namespace amv::gpu {

// The container an image came in; numbered as the original image library numbers them, since
// tools compare these numbers.
enum class ImageFileFormat : uint8_t { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4 };

enum class ImageKind : uint8_t { Texture, CubeTexture, VolumeTexture };

// What a probe learns from a file's header. The format is the one the image is loaded in:
// palettised DDS files and files whose palette holds only opaque greys are reported as L8,
// 24-bit files as R8G8B8 (stored in four bytes, as the device keeps it) and formats the device
// lacks (5-5-5, 5-6-5, colour palettes) as the 32-bit format that holds them.
struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1; // levels the file holds
    Format format = Format::Unknown;
    ImageKind kind = ImageKind::Texture;
    ImageFileFormat fileFormat = ImageFileFormat::Bmp;
};

// Bounds on what a decode may allocate. Compressed files (PNG, JPEG, run-length TGA) can claim
// far more pixels than their bytes hold; the limits keep a hostile header from exhausting
// memory.
struct ImageLimits {
    uint32_t maxEdge = 16384;
    size_t maxBytes = size_t{512} << 20; // the decoded image, all faces and levels
};

} // namespace amv::gpu
