#pragma once

#include "platform/gpu/raster/RasterTypes.h"

#include <cstdint>

// The inner loop of the textured span path: bilinear A8R8G8B8 taps, times the diffuse colour,
// optionally blended by source alpha, written to an A8R8G8B8 or X8R8G8B8 row. Everything is
// integer (16-bit fixed point for the colours), so the vector forms give exactly the bytes of
// the scalar one. Internal to the rasteriser.

namespace amv::gpu {

constexpr int kSpanChunk = 8;
// Span texel positions stay below this many texels from 0, so that they hold 1/65536 of a
// texel in 32 bits.
constexpr float kSpanTexelLimit = 4096.0f;

// Up to kSpanChunk neighbouring pixels of a row: texel positions in 1/65536 texel (within
// 4096 texels of 0) and the diffuse colour B G R A with 65535 for one.
struct SpanChunk {
    std::int32_t u[kSpanChunk];
    std::int32_t v[kSpanChunk];
    std::uint16_t diffuse[kSpanChunk][4];
};

// A pixel's perspective-corrected u, v, r, g, b, a (coordinates within kSpanTexelLimit texels
// of 0, colours within 0 to 1) as SpanChunk holds them: texel positions on the texture's level
// 0 in 1/65536 texel, rounded down, then the diffuse colour B G R A with 65535 for one,
// rounded; exactly as in double precision.
void SpanFixedValues(const TexturedSpan& texture, const float values[6], std::int32_t out[6]);

// Shades pixels [first, first + count) of the chunk into out (the first one's pixel), from
// the texture's level (power-of-two sizes where it wraps).
using SpanKernelFn = void (*)(const TexturedSpan& texture, const SpanChunk& chunk, int first,
                              int count, bool blend, bool opaqueTarget, std::uint8_t* out);

void ShadeChunkScalar(const TexturedSpan& texture, const SpanChunk& chunk, int first, int count,
                      bool blend, bool opaqueTarget, std::uint8_t* out);
void ShadeChunkSse2(const TexturedSpan& texture, const SpanChunk& chunk, int first, int count,
                    bool blend, bool opaqueTarget, std::uint8_t* out);
// One pixel blended between two levels, each at its own texel position: weight (0 to 65536)
// of the far one.
void ShadeTwoLevels(const TexturedSpan& texture, const SpanLevel& near, std::int32_t nearU,
                    std::int32_t nearV, const SpanLevel& far, std::int32_t farU, std::int32_t farV,
                    std::uint32_t weight, const std::uint16_t diffuse[4], bool blend,
                    bool opaqueTarget, std::uint8_t* out);

// Up to kSpanChunk neighbouring pixels of a row, each blended between two levels: its texel
// positions on each (as SpanChunk has them), the weight (0 to 65536) of the far level and the
// diffuse colour.
struct MipChunk {
    const SpanLevel* near[kSpanChunk];
    const SpanLevel* far[kSpanChunk];
    std::int32_t nearU[kSpanChunk];
    std::int32_t nearV[kSpanChunk];
    std::int32_t farU[kSpanChunk];
    std::int32_t farV[kSpanChunk];
    std::uint32_t weight[kSpanChunk];
    std::uint16_t diffuse[kSpanChunk][4];
};

using MipKernelFn = void (*)(const TexturedSpan& texture, const MipChunk& chunk, int first,
                             int count, bool blend, bool opaqueTarget, std::uint8_t* out);

void ShadeMipChunkScalar(const TexturedSpan& texture, const MipChunk& chunk, int first, int count,
                         bool blend, bool opaqueTarget, std::uint8_t* out);
void ShadeMipChunkSse2(const TexturedSpan& texture, const MipChunk& chunk, int first, int count,
                       bool blend, bool opaqueTarget, std::uint8_t* out);
// Null where the processor lacks AVX2.
SpanKernelFn ShadeChunkAvx2();
MipKernelFn ShadeMipChunkAvx2();

// The widest form this processor runs, unless SetSpanKernelWidest(false) asked for the scalar
// one (tests compare the two).
SpanKernelFn ActiveSpanKernel();
MipKernelFn ActiveMipKernel();
void SetSpanKernelWidest(bool widest);
// Whether the widest forms are asked for (the shading's span functions follow it too).
bool SpanKernelWidest();

} // namespace amv::gpu
