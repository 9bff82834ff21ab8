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
    alignas(16) std::int32_t weight[kSpanChunk];
    alignas(16) std::int32_t fixedU[kSpanChunk];
    alignas(16) std::int32_t fixedV[kSpanChunk];
    alignas(16) std::int32_t diffuse[4][kSpanChunk];
    const float width = static_cast<float>(t.width);
    const float height = static_cast<float>(t.height);
    const __m128 lastLevel = _mm_set1_ps(static_cast<float>(t.levelCount - 1));
    const __m128 firstLevel = _mm_set1_ps(static_cast<float>(t.firstLevel));
    const __m128i firstIndex = _mm_set1_epi32(t.firstLevel);
    const int channel[4] = {4, 3, 2, 5}; // B G R A from r g b a
    const __m128 limitU = _mm_set1_ps(kSpanTexelLimit / width);
    const __m128 limitV = _mm_set1_ps(kSpanTexelLimit / height);
    unsigned usable = 0;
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
        __m128 lod = HalfLog2x4(rho2);
        if (_mm_movemask_ps(fast) != 0xf) {
            alignas(16) float lods[4];
            alignas(16) float rates[4][4];
            _mm_store_ps(lods, lod);
            _mm_store_ps(rates[0], du0);
            _mm_store_ps(rates[1], dv0);
            _mm_store_ps(rates[2], du1);
            _mm_store_ps(rates[3], dv1);
            const int fastLanes = _mm_movemask_ps(fast);
            for (int i = 0; i < 4; ++i) {
                if ((fastLanes & (1 << i)) == 0) {
                    lods[i] = TextureLodExact(rates[0][i], rates[1][i], rates[2][i], rates[3][i],
                                              width, height);
                }
            }
            lod = _mm_load_ps(lods);
        }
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
        _mm_store_si128(reinterpret_cast<__m128i*>(nearLevel + h),
                        Select(minified, chosen, firstIndex));
        _mm_store_si128(reinterpret_cast<__m128i*>(weight + h),
                        _mm_andnot_si128(nearestMode, _mm_and_si128(minified, rounded)));
        if (t.halvingLevels) {
            // Exact: the sides are powers of two.
            _mm_store_si128(reinterpret_cast<__m128i*>(fixedU + h),
                            FloorToInt(_mm_mul_ps(u, _mm_set1_ps(width * 65536.0f))));
            _mm_store_si128(reinterpret_cast<__m128i*>(fixedV + h),
                            FloorToInt(_mm_mul_ps(v, _mm_set1_ps(height * 65536.0f))));
        }
        // The diffuse colour with 65535 for one, rounded, in double precision as the other
        // span paths have it.
        for (int k = 0; k < 4; ++k) {
            const __m128 c = _mm_loadu_ps(values[channel[k]] + h);
            const __m128d scale = _mm_set1_pd(65535.0);
            const __m128d half = _mm_set1_pd(0.5);
            const __m128i low =
                _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(c), scale), half));
            const __m128i high = _mm_cvttpd_epi32(
                _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(c, c)), scale), half));
            _mm_store_si128(reinterpret_cast<__m128i*>(diffuse[k] + h),
                            _mm_unpacklo_epi64(low, high));
        }
    }
    for (int i = 0; i < kSpanChunk; ++i) {
        const int n = nearLevel[i];
        const bool blended = weight[i] != 0;
        const SpanLevel& a = t.levels[n];
        const SpanLevel& b = t.levels[blended ? n + 1 : n];
        chunk.near[i] = &a;
        chunk.far[i] = &b;
        chunk.weight[i] = static_cast<std::uint32_t>(weight[i]);
        if (t.halvingLevels) {
            chunk.nearU[i] = fixedU[i] >> (n < t.shiftU ? n : t.shiftU);
            chunk.nearV[i] = fixedV[i] >> (n < t.shiftV ? n : t.shiftV);
            chunk.farU[i] = fixedU[i] >> (n + 1 < t.shiftU ? n + 1 : t.shiftU);
            chunk.farV[i] = fixedV[i] >> (n + 1 < t.shiftV ? n + 1 : t.shiftV);
        } else {
            chunk.nearU[i] = LevelFixed(values[0][i], a.width);
            chunk.nearV[i] = LevelFixed(values[1][i], a.height);
            chunk.farU[i] = LevelFixed(values[0][i], b.width);
            chunk.farV[i] = LevelFixed(values[1][i], b.height);
        }
        if (!blended) {
            chunk.farU[i] = chunk.nearU[i];
            chunk.farV[i] = chunk.nearV[i];
        }
        for (int k = 0; k < 4; ++k) {
            chunk.diffuse[i][k] = static_cast<std::uint16_t>(diffuse[k][i]);
        }
    }
    return usable;
}

} // namespace amv::gpu
