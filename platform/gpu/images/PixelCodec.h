#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstdint>

namespace amv::gpu {

class Image;

// Whether levels of the format can be read into and written from r, g, b, a floats: every
// texture format of the device, block formats included.
bool IsCodecFormat(Format format);

// One level (rows packed tightly, block rows for block formats) to width * height * 4 floats
// and back. Channels a format lacks read as the device's samplers see them.
bool DecodeLevel(Format format, const uint8_t* source, uint32_t width, uint32_t height,
                 float* rgba);
bool EncodeLevel(Format format, const float* rgba, uint32_t width, uint32_t height,
                 uint8_t* target);

// Halves an image with a 2x2 box (1xN and Nx1 images average pairs).
void BoxDownsample(const float* source, uint32_t width, uint32_t height, float* target);

// Fills the levels from firstMissing (at least 1) on of every face, each box filtered from the
// one before.
bool GenerateMipLevels(Image& image, uint32_t firstMissing);

} // namespace amv::gpu
