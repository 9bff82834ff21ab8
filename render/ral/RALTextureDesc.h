#pragma once

#include "core/strings/StringToken.h"
#include "render/ral/RALTypes.h"

#include <cstdint>

// What a texture is: size, levels, format, name and placement.
struct RALTextureDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t levels = 0;
    RALFormat format = RALFormat::Unknown;
    UnicodeStringToken name;
    bool dynamic = false;
    bool managed = false;
    bool cubeMap = false;
    bool systemMemory = false;

    // The name is not compared.
    bool operator==(const RALTextureDesc& other) const;
    // Texture generation asks only for size, levels, format and the cube flag.
    bool IsCompatible(const RALTextureDesc& other) const;
};

// Bytes per pixel in the system's own size computations (DXT1: one half, as 0.5).
float RALFormatBytesPerPixel(RALFormat format);
// width x height x bytes per pixel, truncated.
uint32_t RALImageByteSize(const RALTextureDesc& desc);
