#pragma once

#include "platform/gpu/raster/LodMath.h"

#include <emmintrin.h>

// Four-lane steps the span path's vector forms share, each exact where its comment says.
// Internal to the rasteriser.

namespace amv::gpu::simd {

// Rounded down; values outside the 32-bit range give a meaningless (but defined) result.
inline __m128i FloorToInt(__m128 x) {
    const __m128i i = _mm_cvttps_epi32(x);
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), x)));
}

// floor(c * 65535 + 0.5) for c from 0 to 1, exact as in double precision: with a = c * 65536
// (exact), n its whole part and f the rest (exact), the result is n + floor(f - c + 0.5), where
// the floor is -1, 0 or 1 and the comparisons that decide it are exact where they can tie.
// Other values give a meaningless (but defined) result.
inline __m128i Unorm16(__m128 c) {
    const __m128 a = _mm_mul_ps(c, _mm_set1_ps(65536.0f));
    const __m128i n = _mm_cvttps_epi32(a);
    const __m128 f = _mm_sub_ps(a, _mm_cvtepi32_ps(n));
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128i up = _mm_castps_si128(_mm_cmpge_ps(_mm_sub_ps(f, half), c));
    const __m128i down = _mm_castps_si128(_mm_cmplt_ps(_mm_add_ps(f, half), c));
    return _mm_add_epi32(_mm_sub_epi32(n, up), down); // the masks are -1
}

// lod::HalfLog2 on four lanes, operation for operation.
inline __m128 HalfLog2x4(__m128 x) {
    // The exponent and mantissa split at the same point by integer steps alone.
    const __m128i bits = _mm_castps_si128(x);
    const __m128i exponent =
        _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(lod::kSplitBits)), 23);
    const __m128 m = _mm_castsi128_ps(_mm_sub_epi32(bits, _mm_slli_epi32(exponent, 23)));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 t4 = _mm_mul_ps(t2, t2);
    const __m128 low = _mm_add_ps(_mm_set1_ps(lod::kC1), _mm_mul_ps(_mm_set1_ps(lod::kC3), t2));
    const __m128 high = _mm_add_ps(_mm_set1_ps(lod::kC5), _mm_mul_ps(_mm_set1_ps(lod::kC7), t2));
    const __m128 p =
        _mm_add_ps(low, _mm_mul_ps(t4, _mm_add_ps(high, _mm_mul_ps(t4, _mm_set1_ps(lod::kC9)))));
    const __m128 series = _mm_mul_ps(t, p);
    return _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(_mm_cvtepi32_ps(exponent), series));
}

} // namespace amv::gpu::simd
