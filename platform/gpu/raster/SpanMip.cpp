#include "platform/gpu/raster/SpanMip.h"

#include "platform/gpu/raster/LodMath.h"

#include <emmintrin.h>

namespace amv::gpu {

namespace {

// lod::HalfLog2 on four lanes, operation for operation.
__m128 HalfLog2x4(__m128 x) {
    const __m128i bits = _mm_castps_si128(x);
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
    const __m128 above = _mm_cmpgt_ps(m, _mm_set1_ps(lod::kSqrt2));
    m = _mm_or_ps(_mm_and_ps(above, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(above, m));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(above)); // the mask is -1
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    __m128 p = _mm_set1_ps(lod::kC11);
    p = _mm_add_ps(_mm_set1_ps(lod::kC9), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(lod::kC7), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(lod::kC5), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(lod::kC3), _mm_mul_ps(t2, p));
    p = _mm_add_ps(_mm_set1_ps(lod::kC1), _mm_mul_ps(t2, p));
    const __m128 series = _mm_mul_ps(t, p);
    return _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(_mm_cvtepi32_ps(exponent), series));
}

// Rounded down; values outside the 32-bit range give a meaningless (but defined) result.
__m128i FloorToInt(__m128 x) {
    const __m128i i = _mm_cvttps_epi32(x);
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), x)));
}

__m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

// 2^-k for whole k from 0 to 126, built in the exponent bits.
__m128 HalfPower(__m128 k) {
    return _mm_castsi128_ps(
        _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(127), _mm_cvttps_epi32(k)), 23));
}

// floor(c * 65535 + 0.5) for c from 0 to 1, exact as in double precision: with a = c * 65536
// (exact), n its whole part and f the rest (exact), the result is n + floor(f - c + 0.5), where
// the floor is -1, 0 or 1 and the comparisons that decide it are exact where they can tie.
// Other values give a meaningless (but defined) result.
__m128i Unorm16(__m128 c) {
    const __m128 a = _mm_mul_ps(c, _mm_set1_ps(65536.0f));
    const __m128i n = _mm_cvttps_epi32(a);
    const __m128 f = _mm_sub_ps(a, _mm_cvtepi32_ps(n));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(f, half), c));
    const __m128i down = _mm_castps_si128(_mm_cmplt_ps(_mm_add_ps(f, half), c));
    return _mm_add_epi32(_mm_sub_epi32(n, up), down); // the masks are -1
}

// Two vectors of 32-bit values from 0 to 65535 as one of 16-bit lanes, the first's four
// first (lanes out of that range saturate).
__m128i PackUnsigned16(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(32768);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, bias), _mm_sub_epi32(b, bias)),
                         _mm_set1_epi16(-32768));
}

// A texel coordinate on a side of size texels, in 1/65536 texel, rounded down; 0 where it
// would not fit (pixels the span path leaves alone).
std::int32_t LevelFixed(float coord, int size) {
    const double c = static_cast<double>(coord) * size * 65536.0;
    if (!(c > -2147483648.0 && c < 2147483647.0)) {
        return 0;
    }
    const auto i = static_cast<std::int32_t>(c);
    return static_cast<double>(i) > c ? i - 1 : i;
}

} // namespace

unsigned FillMipChunk(const TexturedSpan& t, const float values[6][kSpanChunk],
                      const float w[kSpanChunk], const MipRates& r, MipChunk& chunk) {
    alignas(16) std::int32_t nearLevel[kSpanChunk];
    alignas(16) std::int32_t farLevel[kSpanChunk];
    const float width = static_cast<float>(t.width);
    const float height = static_cast<float>(t.height);
    const __m128 lastLevel = _mm_set1_ps(static_cast<float>(t.levelCount - 1));
    const __m128 firstLevel = _mm_set1_ps(static_cast<float>(t.firstLevel));
    const __m128i firstIndex = _mm_set1_epi32(t.firstLevel);
    const int channel[4] = {4, 3, 2, 5}; // B G R A from r g b a
    const __m128 limitU = _mm_set1_ps(kSpanTexelLimit / width);
    const __m128 limitV = _mm_set1_ps(kSpanTexelLimit / height);
    // Two passes over the two halves, each unrolled so that the halves' long chains of
    // dependent steps run side by side.
    unsigned usable = 0;
    unsigned fastLanes = 0;
    alignas(16) float lods[kSpanChunk];
    alignas(16) float rates[4][kSpanChunk];
#pragma GCC unroll 2
    for (int h = 0; h < kSpanChunk; h += 4) {
        const __m128 u = _mm_loadu_ps(values[0] + h);
        const __m128 v = _mm_loadu_ps(values[1] + h);
        const __m128 pw = _mm_loadu_ps(w + h);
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
        usable |= static_cast<unsigned>(_mm_movemask_ps(inRange)) << h;
        const __m128 du0 = _mm_mul_ps(
            _mm_sub_ps(_mm_set1_ps(r.gradXU), _mm_mul_ps(u, _mm_set1_ps(r.invWGradX))), pw);
        const __m128 du1 = _mm_mul_ps(
            _mm_sub_ps(_mm_set1_ps(r.gradYU), _mm_mul_ps(u, _mm_set1_ps(r.invWGradY))), pw);
        const __m128 dv0 = _mm_mul_ps(
            _mm_sub_ps(_mm_set1_ps(r.gradXV), _mm_mul_ps(v, _mm_set1_ps(r.invWGradX))), pw);
        const __m128 dv1 = _mm_mul_ps(
            _mm_sub_ps(_mm_set1_ps(r.gradYV), _mm_mul_ps(v, _mm_set1_ps(r.invWGradY))), pw);
        // TextureLodOfRates, lane by lane.
        const __m128 ax = _mm_mul_ps(du0, _mm_set1_ps(width));
        const __m128 ay = _mm_mul_ps(dv0, _mm_set1_ps(height));
        const __m128 bx = _mm_mul_ps(du1, _mm_set1_ps(width));
        const __m128 by = _mm_mul_ps(dv1, _mm_set1_ps(height));
        const __m128 alongX = _mm_add_ps(_mm_mul_ps(ax, ax), _mm_mul_ps(ay, ay));
        const __m128 alongY = _mm_add_ps(_mm_mul_ps(bx, bx), _mm_mul_ps(by, by));
        const __m128 rho2 = _mm_max_ps(alongX, alongY); // alongX > alongY ? alongX : alongY
        const __m128 fast = _mm_and_ps(_mm_cmpord_ps(alongX, alongY),
                                       _mm_and_ps(_mm_cmpge_ps(rho2, _mm_set1_ps(lod::kLowest)),
                                                  _mm_cmple_ps(rho2, _mm_set1_ps(lod::kHighest))));
        _mm_store_ps(lods + h, HalfLog2x4(rho2));
        _mm_store_ps(rates[0] + h, du0);
        _mm_store_ps(rates[1] + h, dv0);
        _mm_store_ps(rates[2] + h, du1);
        _mm_store_ps(rates[3] + h, dv1);
        fastLanes |= static_cast<unsigned>(_mm_movemask_ps(fast)) << h;
    }
    if (fastLanes != (1u << kSpanChunk) - 1) {
        for (int i = 0; i < kSpanChunk; ++i) {
            if ((fastLanes & (1u << i)) == 0) {
                lods[i] = TextureLodExact(rates[0][i], rates[1][i], rates[2][i], rates[3][i], width,
                                          height);
            }
        }
    }
#pragma GCC unroll 2
    for (int h = 0; h < kSpanChunk; h += 4) {
        const __m128 u = _mm_loadu_ps(values[0] + h);
        const __m128 v = _mm_loadu_ps(values[1] + h);
        __m128 lod = _mm_load_ps(lods + h);
        // The sampler's choice: magnified on the first level; else the nearest level, or the
        // two around the level with the far one's weight in 1/65536, rounded. The level is
        // kept within [0, last + 1], which changes no choice and keeps the conversions exact.
        lod = _mm_add_ps(lod, _mm_set1_ps(t.lodBias));
        const __m128i minified = _mm_castps_si128(_mm_cmpgt_ps(lod, _mm_setzero_ps()));
        __m128 level = _mm_add_ps(firstLevel, lod);
        level = _mm_min_ps(_mm_max_ps(level, _mm_setzero_ps()),
                           _mm_add_ps(lastLevel, _mm_set1_ps(1.0f)));
        const __m128i nearestMode =
            t.mipLinear ? _mm_castps_si128(_mm_cmpge_ps(level, lastLevel)) : _mm_set1_epi32(-1);
        const __m128 nearest = _mm_min_ps(
            _mm_cvtepi32_ps(FloorToInt(_mm_add_ps(level, _mm_set1_ps(0.5f)))), lastLevel);
        const __m128i lower = FloorToInt(level);
        const __m128 fraction = _mm_sub_ps(level, _mm_cvtepi32_ps(lower));
        // round(f * 65536) as (floor(f * 131072) + 1) / 2, exact in single precision.
        const __m128i rounded = _mm_srli_epi32(
            _mm_add_epi32(_mm_cvttps_epi32(_mm_mul_ps(fraction, _mm_set1_ps(131072.0f))),
                          _mm_set1_epi32(1)),
            1);
        const __m128i chosen = Select(nearestMode, _mm_cvttps_epi32(nearest), lower);
        const __m128i nearIndex = Select(minified, chosen, firstIndex);
        const __m128i blendWeight = _mm_andnot_si128(nearestMode, _mm_and_si128(minified, rounded));
        // The far level is the next one where it has weight, else the near one again.
        const __m128i farIndex = _mm_sub_epi32(
            nearIndex,
            _mm_xor_si128(_mm_cmpeq_epi32(blendWeight, _mm_setzero_si128()), _mm_set1_epi32(-1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(nearLevel + h), nearIndex);
        _mm_store_si128(reinterpret_cast<__m128i*>(farLevel + h), farIndex);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.weight + h), blendWeight);
        if (t.halvingLevels) {
            // A position on level k is level 0's times 2^-min(k, shift): exact, the sides being
            // powers of two.
            const __m128 scaledU = _mm_mul_ps(u, _mm_set1_ps(width * 65536.0f));
            const __m128 scaledV = _mm_mul_ps(v, _mm_set1_ps(height * 65536.0f));
            const __m128 nearF = _mm_cvtepi32_ps(nearIndex);
            const __m128 farF = _mm_cvtepi32_ps(farIndex);
            const __m128 shiftU = _mm_set1_ps(static_cast<float>(t.shiftU));
            const __m128 shiftV = _mm_set1_ps(static_cast<float>(t.shiftV));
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
        const __m128i bgPairs = _mm_unpacklo_epi16(bg, _mm_unpackhi_epi64(bg, bg));
        const __m128i raPairs = _mm_unpacklo_epi16(ra, _mm_unpackhi_epi64(ra, ra));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.diffuse[h]),
                         _mm_unpacklo_epi32(bgPairs, raPairs));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chunk.diffuse[h + 2]),
                         _mm_unpackhi_epi32(bgPairs, raPairs));
    }
    for (int i = 0; i < kSpanChunk; ++i) {
        chunk.near[i] = &t.levels[nearLevel[i]];
        chunk.far[i] = &t.levels[farLevel[i]];
    }
    if (!t.halvingLevels) {
        for (int i = 0; i < kSpanChunk; ++i) {
            chunk.nearU[i] = LevelFixed(values[0][i], chunk.near[i]->width);
            chunk.nearV[i] = LevelFixed(values[1][i], chunk.near[i]->height);
            chunk.farU[i] = LevelFixed(values[0][i], chunk.far[i]->width);
            chunk.farV[i] = LevelFixed(values[1][i], chunk.far[i]->height);
        }
    }
    return usable;
}

} // namespace amv::gpu
