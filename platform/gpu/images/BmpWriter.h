#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstdint>
#include <vector>

namespace amv::gpu {

class Resource;
class Surface;

// A surface as a BMP file in memory: formats with alpha as 32 bits with an alpha mask (so a
// load gives A8R8G8B8 back), the others as 24 bits. Block, float and luminance formats are
// decoded first. False for a format that cannot be read.
bool EncodeBmp(const Surface& surface, std::vector<uint8_t>& out);

// Saves level 0 of a texture (the +X face of a cube texture, or a surface itself) as a BMP
// file, written beside the target and renamed over it once complete.
Result SaveTextureToBmp(const char* path, Resource* texture, const char** error = nullptr);

} // namespace amv::gpu
