#pragma once

#include <cstdint>

namespace amv::gpu {

// Writes 32-bit pixels stored B G R A (the device's A8R8G8B8 / X8R8G8B8 layout) as an 8-bit
// RGB or RGBA PNG. The file is written beside and renamed over the target only once complete.
// False for a bad size or pitch, or when the file cannot be written.
bool WritePngBgra(const char* path, const uint8_t* pixels, uint32_t width, uint32_t height,
                  uint32_t pitch, bool keepAlpha);

} // namespace amv::gpu
