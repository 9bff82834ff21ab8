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

// A triangle's values along a row of pixels: pixel x has the barycentric weights
// f1 = (edge1 + step1 * x) * invArea and f2 = (edge2 + step2 * x) * invArea (the edge values
// integers below 2^53, so exact in double, then rounded to single precision), w = 1 / (iw0 +
// f1 * diw1 + f2 * diw2) and u, v, r, g, b, a each (q0 + f1 * d1 + f2 * d2) * w, in single
// precision and in that order.
struct MipRow {
    double edge1;
    double step1;
    double edge2;
    double step2;
    double invArea;
    float iw0;
    float diw1;
    float diw2;
    float q0[6];
    float d1[6];
    float d2[6];
    MipRates rates;
};

// The values and w of pixels x0 to x0 + kSpanChunk - 1 of the row.
void MipRowValues(const MipRow& row, std::int64_t x0, float values[6][kSpanChunk],
                  float w[kSpanChunk]);
// FillMipChunk of those pixels' MipRowValues (the same bits), without passing them through
// memory where AVX2 runs.
unsigned FillMipChunkOfRow(const TexturedSpan& texture, const MipRow& row, std::int64_t x0,
                           MipChunk& chunk);

// The forms FillMipChunk picks from (the widest this processor runs); all give the same bits.
using MipChunkFillFn = unsigned (*)(const TexturedSpan& texture, const float values[6][kSpanChunk],
                                    const float w[kSpanChunk], const MipRates& rates,
                                    MipChunk& chunk);
unsigned FillMipChunkSse2(const TexturedSpan& texture, const float values[6][kSpanChunk],
                          const float w[kSpanChunk], const MipRates& rates, MipChunk& chunk);
// Null where the processor lacks AVX2.
MipChunkFillFn FillMipChunkAvx2();

} // namespace amv::gpu
