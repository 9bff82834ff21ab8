#pragma once

#include "platform/gpu/raster/RasterTypes.h"

#include <cstdint>

// Pixel reads and writes for every colour format the rasteriser draws into, as 0-1 floats.
// Channels a format lacks read as 1 (alpha of the X formats, G/B/A of the red-only float
// formats), the way the blend stage of the period saw them.

namespace amv::gpu {

// 0 for an unknown format.
int ColourFormatBytes(ColourFormat format);

// Reads the pixel at p as r, g, b, a.
void ReadColour(ColourFormat format, const std::uint8_t* p, float out[4]);

// Writes r, g, b, a to the pixel at p, only the channels in mask (kWriteRed ...). Unsigned
// normalised channels are clamped to 0-1 and rounded to nearest; NaN writes as 0.
void WriteColour(ColourFormat format, std::uint8_t* p, const float colour[4], std::uint32_t mask);

// True for formats whose channels are clamped to 0-1 (everything but the float formats).
bool IsNormalisedFormat(ColourFormat format);

// Rounds v (clamped to 0-1, NaN as 0) to an integer 0..maxValue.
inline std::uint32_t ToUnorm(float v, float maxValue) {
    v = v > 0.0f ? v : 0.0f;
    v = v < 1.0f ? v : 1.0f;
    return static_cast<std::uint32_t>(v * maxValue + 0.5f);
}

// IEEE half precision, rounded to nearest even; NaN stays NaN, overflow becomes infinity.
std::uint16_t FloatToHalf(float value);
float HalfToFloat(std::uint16_t half);

// A R G B word to r, g, b, a floats.
void UnpackArgb(std::uint32_t argb, float out[4]);

} // namespace amv::gpu
