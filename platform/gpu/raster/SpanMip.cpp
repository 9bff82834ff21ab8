/*
 * Turns runs of eight neighbouring pixels into a MipChunk for the two-level span kernels. From u,
 * v, colour and w it derives how fast the texel position moves per pixel, turns that into a level
 * of detail, picks a near and a far level with a blend weight, then writes texel positions and
 * 16-bit diffuse colours. Callers either bring finished values or give a row and a start x, from
 * which the values are interpolated first. The SSE2 and AVX2 forms take the same steps, so a
 * change to one belongs in the other. The returned mask has bit i set where pixel i's coordinates
 * and colours were in range.
 */
#include "platform/gpu/raster/SpanMip.h"

#include "platform/gpu/raster/LodMath.h"
#include "platform/gpu/raster/SpanSimd.h"

#include <cstdint>
#include <immintrin.h>

namespace amv::gpu {

namespace {

using simd::FloorToInt;
using simd::HalfLog2x4;
using simd::Unorm16;

// floor(x) for x from 0 to 2^23.
__m128 FloorOf(__m128 x) {
    // The conversion truncates toward zero, so the result exceeds x just for negative fractions;
    // the masked 1 then corrects it. 2.75 gives 2 with no correction, -0.5 gives 0 and then -1.
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    return _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, x), _mm_set1_ps(1.0f)));
}

// Takes a where the mask is set and b elsewhere, bit by bit, so mask lanes must be all ones or all
// zeros, as the comparisons produce them. SSE2 has no blend instruction for this.
__m128 SelectF(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// 2^-k for whole k from 0 to 126, built in the exponent bits.
__m128 HalfPower(__m128 k) {
    // A float's exponent is stored with 127 added, above 23 mantissa bits. For k = 3 the field is
    // 124 and the value 2^-3 = 0.125; k = 127 would leave the field at 0 and give 0 instead of a
    // power.
    return _mm_castsi128_ps(
        _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(127), _mm_cvttps_epi32(k)), 23));
}

// Two vectors of 32-bit values from 0 to 65535 as one of 16-bit lanes, the first's four
// first (lanes out of that range saturate).
__m128i PackUnsigned16(__m128i a, __m128i b) {
    // SSE2 packs 32-bit lanes with signed saturation alone, so the values are moved down to
    // -32768..32767 first, and flipping the top bit afterwards moves them back. 65535 becomes
    // 32767 (0x7FFF), packs unchanged and flips to 0xFFFF.
    const __m128i bias = _mm_set1_epi32(32768);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)),
                         _mm_set1_epi16(-32768));
}

// A texel coordinate on a side of size texels, in 1/65536 texel, rounded down; 0 where it
// would not fit (pixels the span path leaves alone).
std::int32_t LevelFixed(float coord, int size) {
    // In double the product is exact for sides below 2^29, since 24 bits of float and 29 of size
    // fit in 53. The rounding down below is then the one rounding step.
    const double c = static_cast<double>(coord) * size * 65536.0;
    // Written as a negated test so that NaN, which fails both comparisons, also returns 0. Casting
    // a value outside the 32-bit range would be undefined.
    if (!(c > -2147483648.0 && c < 2147483647.0)) {
        return 0;
    }
    const auto i = static_cast<std::int32_t>(c);
    // The cast truncates toward zero, so negative fractions come out one too high: -1.5 casts to
    // -1, which is above c, and becomes -2. The lower bound above keeps i - 1 within range.
    return static_cast<double>(i) > c ? i - 1 : i;
}

// The double-precision level of detail for the pixels the fast form cannot take.
void ExactLods(unsigned fastLanes, const float rates[4][kSpanChunk], float width, float height,
               float lods[kSpanChunk]) {
    // All eight bits set (0xFF) means the fast logarithm held for the whole chunk, and lods stays
    // as the caller stored it.
    if (fastLanes == (1u << kSpanChunk) - 1) {
        return;
    }
    for (int i = 0; i < kSpanChunk; ++i) {
        // Lanes with their bit set keep the fast result already in lods, so the caller has to
        // store those first. The rates come in the order u along x, v along x, u along y, v along
        // y.
        if ((fastLanes & (1u << i)) == 0) {
            lods[i] =
                TextureLodExact(rates[0][i], rates[1][i], rates[2][i], rates[3][i], width, height);
        }
    }
}

// The level pointers, and the positions where the levels do not halve.
void FinishLevels(const SpanLevel* levels, bool halving, const float u[kSpanChunk],
                  const float v[kSpanChunk], const std::int32_t nearLevel[kSpanChunk],
                  const std::int32_t farLevel[kSpanChunk], MipChunk& chunk) {
    // The pointers come first because the second loop reads the sides through them. The indices
    // must already lie within the texture's levels.
    for (int i = 0; i < kSpanChunk; ++i) {
        chunk.near[i] = levels + nearLevel[i];
        chunk.far[i] = levels + farLevel[i];
    }
    // With halving levels the callers write the positions themselves by scaling those of level 0.
    // Otherwise a level's sides need not be an exact power of two below level 0's, so the position
    // is taken from the coordinate and that level's own width and height.
    if (!halving) {
        for (int i = 0; i < kSpanChunk; ++i) {
            chunk.nearU[i] = LevelFixed(u[i], chunk.near[i]->width);
            chunk.nearV[i] = LevelFixed(v[i], chunk.near[i]->height);
            chunk.farU[i] = LevelFixed(u[i], chunk.far[i]->width);
            chunk.farV[i] = LevelFixed(v[i], chunk.far[i]->height);
        }
    }
}

} // namespace

// Works in two passes with the exact level of detail patched in between: the first finds the
// usable lanes, the rates of change and the fast logarithms, the second picks levels and writes
// the chunk. The rows of values are u, v, r, g, b, a. Lanes out of range are filled too, but their
// bit in the result is clear.
unsigned FillMipChunkSse2(const TexturedSpan& t, const float values[6][kSpanChunk],
                          const float w[kSpanChunk], const MipRates& r, MipChunk& chunk) {
    alignas(16) std::int32_t nearLevel[kSpanChunk];
    alignas(16) std::int32_t farLevel[kSpanChunk];
    const float width = static_cast<float>(t.width);
    const float height = static_cast<float>(t.height);
    const __m128 lastLevel = _mm_set1_ps(static_cast<float>(t.levelCount - 1));
    const __m128 firstLevel = _mm_set1_ps(static_cast<float>(t.firstLevel));
    const int channel[4] = {4, 3, 2, 5}; // B G R A from r g b a
    // The coordinates count whole textures, so the texel limit is divided by the side: at width
    // 256, u must lie strictly between -16 and 16. That keeps the level 0 position below 4096 *
    // 65536 = 2^28, well inside 32 bits.
    const __m128 limitU = _mm_set1_ps(kSpanTexelLimit / width);
    const __m128 limitV = _mm_set1_ps(kSpanTexelLimit / height);
    // Everything read from memory is read once: stores through vector pointers may alias it.
    const __m128 gradXU = _mm_set1_ps(r.gradXU);
    const __m128 gradYU = _mm_set1_ps(r.gradYU);
    const __m128 gradXV = _mm_set1_ps(r.gradXV);
    const __m128 gradYV = _mm_set1_ps(r.gradYV);
    const __m128 invWGradX = _mm_set1_ps(r.invWGradX);
    const __m128 invWGradY = _mm_set1_ps(r.invWGradY);
    const __m128 lodBias = _mm_set1_ps(t.lodBias);
    const bool mipLinear = t.mipLinear;
    const bool halving = t.halvingLevels;
    const __m128 shiftU = _mm_set1_ps(static_cast<float>(t.shiftU));
    const __m128 shiftV = _mm_set1_ps(static_cast<float>(t.shiftV));
    const SpanLevel* levels = t.levels;
    // Two passes over the two halves, each unrolled so that the halves' long chains of
    // dependent steps run side by side.
    unsigned usable = 0;
    // Bit i is set where pixel i's fast logarithm can be used; the others go through ExactLods.
    unsigned fastLanes = 0;
    alignas(16) float lods[kSpanChunk];
    alignas(16) float rates[4][kSpanChunk];
#pragma GCC unroll 2
    for (int h = 0; h < kSpanChunk; h += 4) {
        const __m128 u = _mm_loadu_ps(values[0] + h);
        const __m128 v = _mm_loadu_ps(values[1] + h);
        const __m128 pw = _mm_loadu_ps(w + h);
        // A comparison with NaN is false, so a pixel with a NaN coordinate or colour falls out of
        // the mask without a test of its own.
        __m128 inRange =
            _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(u, _mm_sub_ps(_mm_setzero_ps(), limitU)),
                                  _mm_cmplt_ps(u, limitU)),
                       _mm_and_ps(_mm_cmpgt_ps(v, _mm_sub_ps(_mm_setzero_ps(), limitV)),
                                  _mm_cmplt_ps(v, limitV)));
        for (int k = 2; k < 6; ++k) {
            const __m128 c = _mm_loadu_ps(values[k] + h);
            inRange = _mm_and_ps(inRange, _mm_and_ps(_mm_cmpge_ps(c, _mm_setzero_ps()),
                                                     _mm_cmple_ps(c, _mm_set1_ps(1.0f))));
        }
        // The four sign bits land at bits 0 to 3 for the first half and 4 to 7 for the second, so
        // bit i stands for pixel i.
        usable |= static_cast<unsigned>(_mm_movemask_ps(inRange)) << h;
        // The quotient rule: where u is U / q and w is 1 / q, with U and q linear on screen, du/dx
        // is (dU/dx - u * dq/dx) * w. The next three lines do the same for u along y and for v
        // along both axes.
        const __m128 du0 = _mm_mul_ps(_mm_sub_ps(gradXU, _mm_mul_ps(u, invWGradX)), pw);
        const __m128 du1 = _mm_mul_ps(_mm_sub_ps(gradYU, _mm_mul_ps(u, invWGradY)), pw);
        const __m128 dv0 = _mm_mul_ps(_mm_sub_ps(gradXV, _mm_mul_ps(v, invWGradX)), pw);
        const __m128 dv1 = _mm_mul_ps(_mm_sub_ps(gradYV, _mm_mul_ps(v, invWGradY)), pw);
        // TextureLodOfRates, lane by lane.
        const __m128 ax = _mm_mul_ps(du0, _mm_set1_ps(width));
        // Each rate is scaled by its own side, u by the width and v by the height, which turns it
        // into texels of level 0 per pixel before the lengths are compared.
        const __m128 ay = _mm_mul_ps(dv0, _mm_set1_ps(height));
        const __m128 bx = _mm_mul_ps(du1, _mm_set1_ps(width));
        const __m128 by = _mm_mul_ps(dv1, _mm_set1_ps(height));
        const __m128 alongX = _mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay));
        const __m128 alongY = _mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by));
        const __m128 rho2 = _mm_max_ps(alongX, alongY); // alongX > alongY ? alongX : alongY
        // The maximum returns its second operand when either is NaN, so rho2 can look ordinary
        // while alongX is NaN. The ordered comparison catches that lane and sends it to the exact
        // form, as the bounds do for lengths outside the fast form's range.
        const __m128 fast = _mm_and_ps(_mm_cmpord_ps(alongX, alongY),
                                       _mm_and_ps(_mm_cmpge_ps(rho2, _mm_set1_ps(lod::kLowest)),
                                                  _mm_cmple_ps(rho2, _mm_set1_ps(lod::kHighest))));
        // rho2 is a squared length, so half its logarithm is the logarithm of the length: 4 texels
        // per pixel give 16, log2 4, halved 2. Lanes outside the fast range get a value here too,
        // which ExactLods replaces.
        _mm_store_ps(lods + h, HalfLog2x4(rho2));
        _mm_store_ps(rates[0] + h, du0);
        _mm_store_ps(rates[1] + h, dv0);
        _mm_store_ps(rates[2] + h, du1);
        _mm_store_ps(rates[3] + h, dv1);
        fastLanes |= static_cast<unsigned>(_mm_movemask_ps(fast)) << h;
    }
    // Has to run between the passes: the second one reads lods for all eight pixels and no longer
    // knows which were fast.
    ExactLods(fastLanes, rates, width, height, lods);
#pragma GCC unroll 2
    for (int h = 0; h < kSpanChunk; h += 4) {
        const __m128 u = _mm_loadu_ps(values[0] + h);
        const __m128 v = _mm_loadu_ps(values[1] + h);
        __m128 lod = _mm_load_ps(lods + h);
        // The sampler's choice: magnified on the first level; else the nearest level, or the
        // two around the level with the far one's weight in 1/65536, rounded. The level is
        // kept within [0, last + 1], which changes no choice and keeps the conversions exact.
        lod = _mm_add_ps(lod, lodBias);
        // Whole levels stay in floats, to keep conversions off the chain of dependent steps.
        const __m128 minified = _mm_cmpgt_ps(lod, _mm_setzero_ps());
        __m128 level = _mm_add_ps(firstLevel, lod);
        // The order of operands matters for NaN: the maximum returns its second one, 0, so the
        // later conversions still get a number in range.
        level = _mm_min_ps(_mm_max_ps(level, _mm_setzero_ps()),
                           _mm_add_ps(lastLevel, _mm_set1_ps(1.0f)));
        // With linear mip filtering, a pixel at or past the last level has no further level to
        // blend with and falls back to the nearest one. Without it, the full mask puts all lanes
        // in nearest mode.
        const __m128 nearestMode =
            mipLinear ? _mm_cmpge_ps(level, lastLevel) : _mm_castsi128_ps(_mm_set1_epi32(-1));
        // Halves round up, so level 1.5 takes level 2. The minimum is needed because the clamp
        // above lets level reach last + 1.
        const __m128 nearest = _mm_min_ps(FloorOf(_mm_add_ps(level, _mm_set1_ps(0.5f))), lastLevel);
        const __m128 lower = FloorOf(level);
        // Level 2.3 leaves 0.3; times 131072 that truncates to 39321, plus 1 is 39322, and half of
        // it is the weight 19661. A fraction just below 1 can round up to the full 65536.
        const __m128 fraction = _mm_sub_ps(level, lower);
        // round(f * 65536) as (floor(f * 131072) + 1) / 2, exact in single precision.
        const __m128i rounded = _mm_srli_epi32(
            _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(fraction, _mm_set1_ps(131072.0f))),
                          _mm_set1_epi32(1)),
            1);
        const __m128 nearF = SelectF(minified, SelectF(nearestMode, nearest, lower), firstLevel);
        // The weight is cleared in nearest mode and for magnified pixels. It can also be 0 in
        // linear mode, where the fraction is below half of 1/65536, and the far level then equals
        // the near one.
        const __m128i blendWeight = _mm_andnot_si128(
            _mm_castps_si128(nearestMode), _mm_and_si128(_mm_castps_si128(minified), rounded));
        // The far level is the next one where it has weight, else the near one again.
        const __m128 farF = _mm_add_ps(
            nearF,
            _mm_andnot_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(blendWeight, _mm_setzero_si128())),
                          _mm_set1_ps(1.0f)));
        // Both indices stay at or below the last level as long as firstLevel does: a nonzero
        // weight needs level below last, so lower is at most last - 1 and the far level at most
        // last.
        const __m128i nearIndex = _mm_cvttps_epi32(nearF);
        const __m128i farIndex = _mm_cvttps_epi32(farF);
        _mm_store_si128(reinterpret_cast<__m128i*>(nearLevel + h), nearIndex);
        _mm_store_si128(reinterpret_cast<__m128i*>(farLevel + h), farIndex);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.weight + h), blendWeight);
        // The minimum with the shift stops the scaling once a side can halve no further. With
        // width 8 and shiftU 3, u = 0.5 is 262144 on level 0; on level 5 the factor is still 1/8,
        // giving 32768, the middle of a single texel.
        if (halving) {
            // A position on level k is level 0's times 2^-min(k, shift): exact, the sides being
            // powers of two.
            const __m128 scaledU = _mm_mul_ps(u, _mm_set1_ps(width * 65536.0f));
            const __m128 scaledV = _mm_mul_ps(v, _mm_set1_ps(height * 65536.0f));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.nearU + h),
                             FloorToInt(_mm_mul_ps(scaledU, HalfPower(_mm_min_ps(nearF, shiftU)))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.nearV + h),
                             FloorToInt(_mm_mul_ps(scaledV, HalfPower(_mm_min_ps(nearF, shiftV)))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.farU + h),
                             FloorToInt(_mm_mul_ps(scaledU, HalfPower(_mm_min_ps(farF, shiftU)))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.farV + h),
                             FloorToInt(_mm_mul_ps(scaledV, HalfPower(_mm_min_ps(farF, shiftV)))));
        }
        // The diffuse colour with 65535 for one, rounded, then B G R A per pixel.
        __m128i channels[4];
        for (int k = 0; k < 4; ++k) {
            channels[k] = Unorm16(_mm_loadu_ps(values[channel[k]] + h));
        }
        const __m128i bg = PackUnsigned16(channels[0], channels[1]); // b0-3 g0-3
        const __m128i ra = PackUnsigned16(channels[2], channels[3]);
        // Moving the upper half down and interleaving gives b0 g0 b1 g1 b2 g2 b3 g3; the next line
        // pairs red and alpha the same way.
        const __m128i bgPairs = _mm_unpacklo_epi16(bg, _mm_unpackhi_epi64(bg, bg));
        const __m128i raPairs = _mm_unpacklo_epi16(ra, _mm_unpackhi_epi64(ra, ra));
        // Interleaving the 32-bit pairs gives b0 g0 r0 a0 b1 g1 r1 a1. One store therefore fills
        // two pixels, h and h + 1, and the next one h + 2 and h + 3.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.diffuse[h]),
                         _mm_unpacklo_epi32(bgPairs, raPairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.diffuse[h + 2]),
                         _mm_unpackhi_epi32(bgPairs, raPairs));
    }
    // Waits until both halves have stored their level indices, since it walks all eight pixels.
    FinishLevels(levels, halving, values[0], values[1], nearLevel, farLevel, chunk);
    return usable;
}

} // namespace amv::gpu

namespace amv::gpu {

namespace {

// The SSE2 form's steps on eight lanes, operation for operation.

#define AMV_AVX2 __attribute__((target("avx2")))

// Splits x into 2^exponent times m and adds the exponent to a polynomial for log2 m, then halves
// the sum. Where x = 16 splits into 2^4 times 1, the series is 0 and the result is 2. It holds for
// positive normal x; the caller's range test sorts out the lanes to keep.
AMV_AVX2 __m256 HalfLog2x8(__m256 x) {
    const __m256i bits = _mm256_castps_si256(x);
    // Subtracting the split point first makes m run from the split value up to twice that value.
    // The arithmetic shift keeps the exponent right when it is negative.
    const __m256i exponent =
        _mm256_srai_epi32(_mm256_sub_epi32(bits, _mm256_set1_epi32(lod::kSplitBits)), 23);
    const __m256 m = _mm256_castsi256_ps(_mm256_sub_epi32(bits, _mm256_slli_epi32(exponent, 23)));
    const __m256 one = _mm256_set1_ps(1.0f);
    // log2 m is an odd function of (m - 1) / (m + 1), so a short series in odd powers of t
    // suffices while m stays near 1.
    const __m256 t = _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_add_ps(m, one));
    const __m256 t2 = _mm256_mul_ps(t, t);
    const __m256 t4 = _mm256_mul_ps(t2, t2);
    // The terms are grouped in pairs joined by t4, which shortens the chain of dependent steps.
    // Regrouping them, or fusing a multiply with an add, would change the rounding and so the last
    // bits of the result.
    const __m256 low =
        _mm256_add_ps(_mm256_set1_ps(lod::kC1), _mm256_mul_ps(_mm256_set1_ps(lod::kC3), t2));
    const __m256 high =
        _mm256_add_ps(_mm256_set1_ps(lod::kC5), _mm256_mul_ps(_mm256_set1_ps(lod::kC7), t2));
    const __m256 p = _mm256_add_ps(
        low, _mm256_mul_ps(t4, _mm256_add_ps(high, _mm256_mul_ps(t4, _mm256_set1_ps(lod::kC9)))));
    const __m256 series = _mm256_mul_ps(t, p);
    return _mm256_mul_ps(_mm256_set1_ps(0.5f), _mm256_add_ps(_mm256_cvtepi32_ps(exponent), series));
}

// The comparison mask is -1 as an integer, so adding it takes 1 off where truncation went up:
// -1.25 gives -1, then -2.
AMV_AVX2 __m256i FloorToInt8(__m256 x) {
    const __m256i i = _mm256_cvttps_epi32(x);
    return _mm256_add_epi32(
        i, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(i), x, _CMP_GT_OQ)));
}

AMV_AVX2 __m256 FloorOf8(__m256 x) {
    const __m256 truncated = _mm256_cvtepi32_ps(_mm256_cvttps_epi32(x));
    return _mm256_sub_ps(
        truncated, _mm256_and_ps(_mm256_cmp_ps(truncated, x, _CMP_GT_OQ), _mm256_set1_ps(1.0f)));
}

// Rounds c * 65535 to the nearest whole number without computing that product, which a float could
// not hold exactly. c * 65536 is exact, and its whole part n and fraction f are too, so the wanted
// value is n + f - c and a correction of at most one remains.
AMV_AVX2 __m256i Unorm16x8(__m256 c) {
    const __m256 a = _mm256_mul_ps(c, _mm256_set1_ps(65536.0f));
    const __m256i n = _mm256_cvttps_epi32(a);
    const __m256 f = _mm256_sub_ps(a, _mm256_cvtepi32_ps(n));
    const __m256 half = _mm256_set1_ps(0.5f);
    // Adds one where f - c is at least 0.5; the mask is -1, hence the subtraction below. For c =
    // 0.5 neither mask is set and n = 32768 stands, which is 32767.5 rounded up.
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(_mm256_sub_ps(f, half), c, _CMP_GE_OQ));
    // Takes one off where f - c is below -0.5. For c = 1, n is 65536 and f is 0, and 0.5 < 1
    // brings it down to 65535.
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(_mm256_add_ps(f, half), c, _CMP_LT_OQ));
    return _mm256_add_epi32(_mm256_sub_epi32(n, up), down);
}

AMV_AVX2 __m256i PackUnsigned16x8(__m256i a, __m256i b) {
    // The pack works inside each 128-bit half, so the result is a0-3 b0-3 a4-7 b4-7, not eight of
    // a and then eight of b.
    const __m256i bias = _mm256_set1_epi32(32768);
    return _mm256_xor_si256(
        _mm256_packs_epi32(_mm256_sub_epi32(a, bias), _mm256_sub_epi32(b, bias)),
        _mm256_set1_epi16(-32768));
}

// levels + index for each lane, the pointers as FinishLevels has them.
AMV_AVX2 __attribute__((always_inline)) inline void
LevelPointers(const SpanLevel* levels, __m256i index, const SpanLevel* out[kSpanChunk]) {
    // The pointers are written as 64-bit integer lanes, four to a store, which fits just where a
    // pointer has eight bytes.
    static_assert(sizeof(void*) == 8);
    const auto base = static_cast<long long>(reinterpret_cast<std::uintptr_t>(levels));
    const __m256i start = _mm256_set1_epi64x(base);
    // Integer lanes know nothing of the element type, so the index has to be multiplied by the
    // element size here.
    const __m256i size = _mm256_set1_epi64x(static_cast<long long>(sizeof(SpanLevel)));
    const __m256i low = _mm256_cvtepi32_epi64(_mm256_castsi256_si128(index));
    const __m256i high = _mm256_cvtepi32_epi64(_mm256_extracti128_si256(index, 1));
    // The indices are small and non-negative: the low 32 bits of each product are all of it.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_add_epi64(start, _mm256_mul_epu32(low, size)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4),
                        _mm256_add_epi64(start, _mm256_mul_epu32(high, size)));
}

// The pixels' u, v, r, g, b, a in value[] and their w in pw.
AMV_AVX2 __attribute__((always_inline)) inline unsigned FillMip8(const TexturedSpan& t,
                                                                 const __m256 value[6], __m256 pw,
                                                                 const MipRates& r,
                                                                 MipChunk& chunk) {
    // These arrays serve the less usual paths: lods and rates when some lane needs the exact form,
    // the level indices when the levels do not halve.
    alignas(32) std::int32_t nearLevel[kSpanChunk];
    alignas(32) std::int32_t farLevel[kSpanChunk];
    alignas(32) float lods[kSpanChunk];
    alignas(32) float rates[4][kSpanChunk];
    const float width = static_cast<float>(t.width);
    const float height = static_cast<float>(t.height);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 limitU = _mm256_set1_ps(kSpanTexelLimit / width);
    const __m256 limitV = _mm256_set1_ps(kSpanTexelLimit / height);
    const __m256 u = value[0];
    const __m256 v = value[1];
    __m256 inRange =
        _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(u, _mm256_sub_ps(zero, limitU), _CMP_GT_OQ),
                                    _mm256_cmp_ps(u, limitU, _CMP_LT_OQ)),
                      _mm256_and_ps(_mm256_cmp_ps(v, _mm256_sub_ps(zero, limitV), _CMP_GT_OQ),
                                    _mm256_cmp_ps(v, limitV, _CMP_LT_OQ)));
    for (int k = 2; k < 6; ++k) {
        const __m256 c = value[k];
        inRange = _mm256_and_ps(inRange, _mm256_and_ps(_mm256_cmp_ps(c, zero, _CMP_GE_OQ),
                                                       _mm256_cmp_ps(c, one, _CMP_LE_OQ)));
    }
    const auto usable = static_cast<unsigned>(_mm256_movemask_ps(inRange));
    const __m256 du0 = _mm256_mul_ps(
        _mm256_sub_ps(_mm256_set1_ps(r.gradXU), _mm256_mul_ps(u, _mm256_set1_ps(r.invWGradX))), pw);
    const __m256 du1 = _mm256_mul_ps(
        _mm256_sub_ps(_mm256_set1_ps(r.gradYU), _mm256_mul_ps(u, _mm256_set1_ps(r.invWGradY))), pw);
    const __m256 dv0 = _mm256_mul_ps(
        _mm256_sub_ps(_mm256_set1_ps(r.gradXV), _mm256_mul_ps(v, _mm256_set1_ps(r.invWGradX))), pw);
    const __m256 dv1 = _mm256_mul_ps(
        _mm256_sub_ps(_mm256_set1_ps(r.gradYV), _mm256_mul_ps(v, _mm256_set1_ps(r.invWGradY))), pw);
    const __m256 ax = _mm256_mul_ps(du0, _mm256_set1_ps(width));
    const __m256 ay = _mm256_mul_ps(dv0, _mm256_set1_ps(height));
    const __m256 bx = _mm256_mul_ps(du1, _mm256_set1_ps(width));
    const __m256 by = _mm256_mul_ps(dv1, _mm256_set1_ps(height));
    const __m256 alongX = _mm256_add_ps(_mm256_mul_ps(ax, ax), _mm256_mul_ps(ay, ay));
    const __m256 alongY = _mm256_add_ps(_mm256_mul_ps(bx, bx), _mm256_mul_ps(by, by));
    const __m256 rho2 = _mm256_max_ps(alongX, alongY);
    const __m256 fast = _mm256_and_ps(
        _mm256_cmp_ps(alongX, alongY, _CMP_ORD_Q),
        _mm256_and_ps(_mm256_cmp_ps(rho2, _mm256_set1_ps(lod::kLowest), _CMP_GE_OQ),
                      _mm256_cmp_ps(rho2, _mm256_set1_ps(lod::kHighest), _CMP_LE_OQ)));
    __m256 halfLog = HalfLog2x8(rho2);
    const auto fastLanes = static_cast<unsigned>(_mm256_movemask_ps(fast));
    if (fastLanes != (1u << kSpanChunk) - 1) {
        // Through memory only here, off the usual chain of dependent steps.
        _mm256_store_ps(lods, halfLog);
        _mm256_store_ps(rates[0], du0);
        _mm256_store_ps(rates[1], dv0);
        _mm256_store_ps(rates[2], du1);
        _mm256_store_ps(rates[3], dv1);
        ExactLods(fastLanes, rates, width, height, lods);
        halfLog = _mm256_load_ps(lods);
    }
    const __m256 lastLevel = _mm256_set1_ps(static_cast<float>(t.levelCount - 1));
    const __m256 firstLevel = _mm256_set1_ps(static_cast<float>(t.firstLevel));
    const __m256 lod = _mm256_add_ps(halfLog, _mm256_set1_ps(t.lodBias));
    const __m256 minified = _mm256_cmp_ps(lod, zero, _CMP_GT_OQ);
    __m256 level = _mm256_add_ps(firstLevel, lod);
    level = _mm256_min_ps(_mm256_max_ps(level, zero), _mm256_add_ps(lastLevel, one));
    const __m256 nearestMode = t.mipLinear ? _mm256_cmp_ps(level, lastLevel, _CMP_GE_OQ)
                                           : _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const __m256 nearest =
        _mm256_min_ps(FloorOf8(_mm256_add_ps(level, _mm256_set1_ps(0.5f))), lastLevel);
    const __m256 lower = FloorOf8(level);
    const __m256 fraction = _mm256_sub_ps(level, lower);
    const __m256i rounded = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(fraction, _mm256_set1_ps(131072.0f))),
                         _mm256_set1_epi32(1)),
        1);
    // The blend takes its second operand where the mask is set, the reverse of the order SelectF
    // uses.
    const __m256 nearF =
        _mm256_blendv_ps(firstLevel, _mm256_blendv_ps(lower, nearest, nearestMode), minified);
    const __m256i blendWeight = _mm256_andnot_si256(
        _mm256_castps_si256(nearestMode), _mm256_and_si256(_mm256_castps_si256(minified), rounded));
    const __m256 farF = _mm256_add_ps(
        nearF,
        _mm256_andnot_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(blendWeight, _mm256_setzero_si256())), one));

    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.weight), blendWeight);
    const __m256i nearIndex = _mm256_cvttps_epi32(nearF);
    const __m256i farIndex = _mm256_cvttps_epi32(farF);
    if (t.halvingLevels) {
        // floor(p * 2^-k) is floor(p) shifted right by k (an arithmetic shift rounds down), so
        // level 0's positions are rounded once, off the chain that picks the levels; the
        // pixels the span path takes have them within 32 bits.
        const __m256i fixedU = FloorToInt8(_mm256_mul_ps(u, _mm256_set1_ps(width * 65536.0f)));
        const __m256i fixedV = FloorToInt8(_mm256_mul_ps(v, _mm256_set1_ps(height * 65536.0f)));
        // The shift differs from lane to lane, which AVX2 can do in one instruction; the SSE2 form
        // multiplies by HalfPower instead. Both round down: position -5 moved one level on gives
        // -3, the floor of -2.5. The minimum with the shift holds a side that has reached its
        // smallest size.
        const __m256i shiftU = _mm256_set1_epi32(t.shiftU);
        const __m256i shiftV = _mm256_set1_epi32(t.shiftV);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.nearU),
                            _mm256_srav_epi32(fixedU, _mm256_min_epi32(nearIndex, shiftU)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.nearV),
                            _mm256_srav_epi32(fixedV, _mm256_min_epi32(nearIndex, shiftV)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.farU),
                            _mm256_srav_epi32(fixedU, _mm256_min_epi32(farIndex, shiftU)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.farV),
                            _mm256_srav_epi32(fixedV, _mm256_min_epi32(farIndex, shiftV)));
    }
    // Packing and unpacking work within halves: pixels 0 1 and 4 5 come out together, then
    // 2 3 and 6 7.
    const __m256i bg = PackUnsigned16x8(Unorm16x8(value[4]), Unorm16x8(value[3]));
    const __m256i ra = PackUnsigned16x8(Unorm16x8(value[2]), Unorm16x8(value[5]));
    const __m256i bgPairs = _mm256_unpacklo_epi16(bg, _mm256_unpackhi_epi64(bg, bg));
    const __m256i raPairs = _mm256_unpacklo_epi16(ra, _mm256_unpackhi_epi64(ra, ra));
    const __m256i first = _mm256_unpacklo_epi32(bgPairs, raPairs);
    const __m256i second = _mm256_unpackhi_epi32(bgPairs, raPairs);
    // first holds pixels 0 1 4 5 and second 2 3 6 7. Selector 0x20 joins the two low halves into 0
    // 1 2 3, and 0x31 the high halves into 4 5 6 7.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.diffuse[0]),
                        _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.diffuse[4]),
                        _mm256_permute2x128_si256(first, second, 0x31));
    // The positions are already in the chunk on this path, so the pointers alone remain and the
    // indices need not pass through memory.
    if (t.halvingLevels) {
        LevelPointers(t.levels, nearIndex, chunk.near);
        LevelPointers(t.levels, farIndex, chunk.far);
        return usable;
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(nearLevel), nearIndex);
    _mm256_store_si256(reinterpret_cast<__m256i*>(farLevel), farIndex);
    alignas(32) float uLanes[kSpanChunk];
    alignas(32) float vLanes[kSpanChunk];
    _mm256_store_ps(uLanes, u);
    _mm256_store_ps(vLanes, v);
    // Passing false makes it compute the positions as well as the pointers, from the coordinates
    // spilled just above.
    FinishLevels(t.levels, false, uLanes, vLanes, nearLevel, farLevel, chunk);
    return usable;
}

AMV_AVX2 unsigned FillMipChunkAvx2Impl(const TexturedSpan& t, const float values[6][kSpanChunk],
                                       const float w[kSpanChunk], const MipRates& r,
                                       MipChunk& chunk) {
    __m256 value[6];
    for (int k = 0; k < 6; ++k) {
        value[k] = _mm256_loadu_ps(values[k]);
    }
    return FillMip8(t, value, _mm256_loadu_ps(w), r, chunk);
}

// f1 or f2 of four pixels from x on.
AMV_AVX2 __m128 RowWeights4(double edge, double step, double invArea, __m256d x) {
    // Evaluated in double from x itself rather than by adding the step from pixel to pixel, so no
    // error builds up along a row; one rounding to float comes at the end.
    return _mm256_cvtpd_ps(
        _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(edge), _mm256_mul_pd(_mm256_set1_pd(step), x)),
                      _mm256_set1_pd(invArea)));
}

// Does the interpolation of MipRowValues in registers and passes the vectors straight to FillMip8.
// The sums keep the same grouping, left to right, so that both ways round alike.
AMV_AVX2 unsigned FillMipChunkOfRowAvx2Impl(const TexturedSpan& t, const MipRow& row,
                                            std::int64_t x0, MipChunk& chunk) {
    const __m256d xLo =
        _mm256_add_pd(_mm256_set1_pd(static_cast<double>(x0)), _mm256_setr_pd(0.0, 1.0, 2.0, 3.0));
    // A vector holds four doubles, so the eight pixels are worked out as x0 to x0 + 3 and x0 + 4
    // to x0 + 7 and joined once they are floats.
    const __m256d xHi = _mm256_add_pd(xLo, _mm256_set1_pd(4.0));
    const __m256 f1 = _mm256_insertf128_ps(
        _mm256_castps128_ps256(RowWeights4(row.edge1, row.step1, row.invArea, xLo)),
        RowWeights4(row.edge1, row.step1, row.invArea, xHi), 1);
    const __m256 f2 = _mm256_insertf128_ps(
        _mm256_castps128_ps256(RowWeights4(row.edge2, row.step2, row.invArea, xLo)),
        RowWeights4(row.edge2, row.step2, row.invArea, xHi), 1);
    const __m256 w =
        _mm256_div_ps(_mm256_set1_ps(1.0f),
                      _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(row.iw0),
                                                  _mm256_mul_ps(f1, _mm256_set1_ps(row.diw1))),
                                    _mm256_mul_ps(f2, _mm256_set1_ps(row.diw2))));
    __m256 value[6];
    for (int k = 0; k < 6; ++k) {
        value[k] =
            _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(row.q0[k]),
                                                      _mm256_mul_ps(f1, _mm256_set1_ps(row.d1[k]))),
                                        _mm256_mul_ps(f2, _mm256_set1_ps(row.d2[k]))),
                          w);
    }
    return FillMip8(t, value, w, row.rates, chunk);
}

#undef AMV_AVX2

// The SSE2 form needs no check of its own, as SSE2 belongs to the base instruction set of 64-bit
// x86.
MipChunkFillFn DetectWidestFill() {
    MipChunkFillFn avx2 = FillMipChunkAvx2();
    return avx2 != nullptr ? avx2 : &FillMipChunkSse2;
}

} // namespace

// The processor is asked once, on the first call. Callers have to be ready for null.
MipChunkFillFn FillMipChunkAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has ? &FillMipChunkAvx2Impl : nullptr;
}

void MipRowValues(const MipRow& row, std::int64_t x0, float values[6][kSpanChunk],
                  float w[kSpanChunk]) {
    float f1[kSpanChunk];
    float f2[kSpanChunk];
    for (int i = 0; i < kSpanChunk; ++i) {
        const auto x = static_cast<double>(x0 + i);
        f1[i] = static_cast<float>((row.edge1 + row.step1 * x) * row.invArea);
        f2[i] = static_cast<float>((row.edge2 + row.step2 * x) * row.invArea);
        // A sum of 0 gives an infinite w, and the values multiplied by it become infinite or NaN.
        // Those fail the range tests of the fill, so the pixel's bit comes out clear.
        w[i] = 1.0f / (row.iw0 + f1[i] * row.diw1 + f2[i] * row.diw2);
    }
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < kSpanChunk; ++i) {
            values[k][i] = (row.q0[k] + f1[i] * row.d1[k] + f2[i] * row.d2[k]) * w[i];
        }
    }
}

// With AVX2 the values stay in registers from the row to the chunk; without it they go through
// arrays to the SSE2 form, which is called directly since the wider one is already ruled out.
unsigned FillMipChunkOfRow(const TexturedSpan& t, const MipRow& row, std::int64_t x0,
                           MipChunk& chunk) {
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    if (avx2) {
        return FillMipChunkOfRowAvx2Impl(t, row, x0, chunk);
    }
    float values[6][kSpanChunk];
    float w[kSpanChunk];
    MipRowValues(row, x0, values, w);
    return FillMipChunkSse2(t, values, w, row.rates, chunk);
}

unsigned FillMipChunk(const TexturedSpan& t, const float values[6][kSpanChunk],
                      const float w[kSpanChunk], const MipRates& r, MipChunk& chunk) {
    // Chosen on the first call from the processor alone and kept for the rest of the run.
    static const MipChunkFillFn widest = DetectWidestFill();
    return widest(t, values, w, r, chunk);
}

} // namespace amv::gpu
