#pragma once

#include <bit>
#include <cstdint>

// Half the base-2 logarithm in single precision, for the level of detail: the exponent bits
// plus an odd series in t = (m - 1) / (m + 1) on the mantissa m taken into [1/sqrt 2, sqrt 2],
// where |t| < 0.172 and the first dropped term (2 t^11 / (11 ln 2)) is under 1e-9. The result is
// within a few units in the last place of the float nearest the true value, far below the 1/65536
// of a level that the mip weight resolves. The vector form in SpanSimd.h runs the same operations
// in the same order, so both give the same bits.

namespace amv::gpu::lod {

// Mantissas from the float after sqrt 2 on are halved (and the exponent raised): the bits of
// half that float, taken from x's bits before the exponent is read.
inline constexpr std::int32_t kSplitBits = 0x3f3504f4;
// 2 / ((2k + 1) ln 2)
inline constexpr float kC1 = 2.88539008f;
inline constexpr float kC3 = 0.961796694f;
inline constexpr float kC5 = 0.577078016f;
inline constexpr float kC7 = 0.412198583f;
inline constexpr float kC9 = 0.320598898f;
// Squared rates the fast form takes: normal floats well away from overflow. Anything else
// (zero, denormal, infinite, NaN, or a square that may have lost its range in single
// precision) takes the double-precision form.
inline constexpr float kLowest = 0x1p-100f;
inline constexpr float kHighest = 0x1p100f;

// x in [kLowest, kHighest].
inline float HalfLog2(float x) {
    const auto bits = std::bit_cast<std::int32_t>(x);
    const std::int32_t exponent = (bits - kSplitBits) >> 23;
    const float m = std::bit_cast<float>(bits - exponent * (1 << 23));
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    const float t4 = t2 * t2;
    // In pairs, for a shorter chain of dependent steps.
    const float low = kC1 + kC3 * t2;
    const float high = kC5 + kC7 * t2;
    const float series = t * (low + t4 * (high + t4 * kC9));
    return 0.5f * (static_cast<float>(exponent) + series);
}

// TextureLodOfRates (RasterTypes.h) inline, for the pixel loops; exact is its
// double-precision form for what the fast one cannot take.
inline float LodOfRates(float du0, float dv0, float du1, float dv1, float width, float height,
                        float (*exact)(float, float, float, float, float, float)) {
    const float ax = du0 * width;
    const float ay = dv0 * height;
    const float bx = du1 * width;
    const float by = dv1 * height;
    const float alongX = ax * ax + ay * ay;
    const float alongY = bx * bx + by * by;
    const float rho2 = alongX > alongY ? alongX : alongY;
    if (alongX == alongX && alongY == alongY && rho2 >= kLowest && rho2 <= kHighest) {
        return HalfLog2(rho2);
    }
    return exact(du0, dv0, du1, dv1, width, height);
}

} // namespace amv::gpu::lod
