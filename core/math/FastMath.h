#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define AMV_FAST_MATH_SSE 1
#else
#include <cmath>
#endif

// The processor's approximations, relative error at most 1.5 x 2^-12. Normalisations use
// them on purpose: results (and the tolerances of the code that compares them) are built on
// that accuracy. No test for zero: the reciprocal of 0 is infinity, as the instruction gives.
inline float FastReciprocal(float x) {
#ifdef AMV_FAST_MATH_SSE
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
#else
    return 1.0f / x;
#endif
}

inline float FastReciprocalSqrt(float x) {
#ifdef AMV_FAST_MATH_SSE
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
    return 1.0f / std::sqrt(x);
#endif
}

// The integer-trick estimate with one Newton step: particle placement was tuned on its exact
// bits, so it stays a function of its own rather than the processor's estimate above.
inline float BitTrickReciprocalSqrt(float x) {
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof(bits));
    bits = 0x5F375A86u - (bits >> 1);
    float y = 0.0f;
    std::memcpy(&y, &bits, sizeof(y));
    return y * (1.5f - 0.5f * x * y * y);
}
