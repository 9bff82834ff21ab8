#pragma once

#include "platform/gpu/raster/RasterTypes.h"
#include "platform/gpu/raster/SpanKernel.h"

// The levels, texel positions and weights of a chunk of mip-mapped span pixels, picked as
// TextureView::Sample picks them (TextureLodOfRates, then bias and the level choice), four
// pixels at a time. Internal to the rasteriser.

namespace amv::gpu {

// What the coordinates' rates of change need: with a coordinate c and w at a pixel, c changes
// by (gradX - c * invWGradX) * w along x, and likewise along y.
struct MipRates {
    float gradXU;
    float gradYU;
    float gradXV;
    float gradYV;
    float invWGradX;
    float invWGradY;
};

// Fills every pixel of chunk (all kSpanChunk of them; the caller shades only those it
// draws) from the pixels' perspective-corrected u, v, r, g, b, a and w, and answers which
// pixels the span path can take (bit i for pixel i): coordinates within kSpanTexelLimit texels
// of level 0's origin, colours within 0 to 1. The others get harmless values.
unsigned FillMipChunk(const TexturedSpan& texture, const float values[6][kSpanChunk],
                      const float w[kSpanChunk], const MipRates& rates, MipChunk& chunk);

// The forms FillMipChunk picks from (the widest this processor runs); all give the same bits.
using MipChunkFillFn = unsigned (*)(const TexturedSpan& texture, const float values[6][kSpanChunk],
                                    const float w[kSpanChunk], const MipRates& rates,
                                    MipChunk& chunk);
unsigned FillMipChunkSse2(const TexturedSpan& texture, const float values[6][kSpanChunk],
                          const float w[kSpanChunk], const MipRates& rates, MipChunk& chunk);
// Null where the processor lacks AVX2.
MipChunkFillFn FillMipChunkAvx2();

} // namespace amv::gpu
