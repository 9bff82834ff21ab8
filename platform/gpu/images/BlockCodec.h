#pragma once

#include <cstdint>

// The DXT block formats: 4x4 texels per block, decoded to and encoded from 8-bit R G B A
// (16 texels, row by row, four bytes each).
namespace amv::gpu {

void DecodeDxt1Block(const uint8_t block[8], uint8_t rgba[64]);
void DecodeDxt3Block(const uint8_t block[16], uint8_t rgba[64]);
void DecodeDxt5Block(const uint8_t block[16], uint8_t rgba[64]);

// Endpoints from the block's colour bounds. DXT1 blocks with a texel of alpha below 128 use
// the three-colour mode, whose fourth entry is transparent black.
void EncodeDxt1Block(const uint8_t rgba[64], uint8_t block[8]);
void EncodeDxt3Block(const uint8_t rgba[64], uint8_t block[16]);
void EncodeDxt5Block(const uint8_t rgba[64], uint8_t block[16]);

} // namespace amv::gpu
