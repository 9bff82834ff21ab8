#pragma once

#include "render/ral/RALTextureDesc.h"

#include <cstdint>

// A one-level texture description of the size and format, the rest as made.
inline RALTextureDesc Desc(uint32_t width, uint32_t height, RALFormat format) {
    RALTextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.levels = 1;
    desc.format = format;
    return desc;
}
