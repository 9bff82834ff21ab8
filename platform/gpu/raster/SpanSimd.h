#pragma once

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

} // namespace amv::gpu::simd
