#pragma once

#include "platform/gpu/GpuTypes.h"

#include <cstdint>

// Single texels read out of a level's memory as 0-1 floats (r, g, b, a). Block formats are
// decoded one texel at a time straight from their 4x4 block, so nothing is cached and a lock
// that rewrites a texture is seen by the next draw.

namespace amv::gpu {

// One 4x4 block decoded into 16 texels, row by row, each as B G R A bytes (the layout of an
// A8R8G8B8 lock). DXT1 blocks whose first colour is not above the second are three-colour
// blocks: the fourth code is transparent black.
void DecodeDxt1Block(const uint8_t block[8], uint8_t out[16][4]);
void DecodeDxt3Block(const uint8_t block[16], uint8_t out[16][4]);
void DecodeDxt5Block(const uint8_t block[16], uint8_t out[16][4]);

// Whether ReadTexel understands the format.
bool IsSampleableFormat(Format format);

// An A8R8G8B8 (or X8R8G8B8, alpha then 1) texel from its B G R A bytes; what ReadTexel does for
// those formats, inline for the samplers' common case.
inline void ReadBgra8(const uint8_t* p, bool alpha, float out[4]) {
    constexpr float kInv = 1.0f / 255.0f;
    out[0] = p[2] * kInv;
    out[1] = p[1] * kInv;
    out[2] = p[0] * kInv;
    out[3] = alpha ? p[3] * kInv : 1.0f;
}

// Reads texel (x, y) of an image of the format whose rows are pitch bytes apart (block rows for
// the block formats). The caller keeps x and y inside the image. Channels a format lacks read
// as the period's samplers gave them: 1 for a missing alpha, 0 for the colour of A8, 1 for the
// green, blue and alpha of the red-only float formats; luminance fills red, green and blue.
void ReadTexel(Format format, const uint8_t* bits, uint32_t pitch, uint32_t x, uint32_t y,
               float out[4]);

} // namespace amv::gpu
