#pragma once

#include <cstdint>
#include <cstring>

// The reciprocal and the reciprocal square root: the processor's estimate refined by one
// Newton step. The estimate alone is within a relative 1.5 x 2^-12 of the exact value, but
// its bits differ from one processor maker to another; the step brings every maker's
// estimate to within a few units in the last place of the exact value, so that results (and
// the verdicts of the code that compares them) are the same on any processor. As the
// instructions give, the reciprocal of 0 is infinity and that of infinity 0.
float FastReciprocal(float x);
float FastReciprocalSqrt(float x);

// The processor's estimates themselves (relative error at most 1.5 x 2^-12).
float ReciprocalEstimate(float x);
float ReciprocalSqrtEstimate(float x);

// Test builds made with AMV_ESTIMATE_MODEL_SWITCH read the environment variable
// AMV_ESTIMATE_MODEL once: "high" or "low" replace the estimates by the exact value moved by
// the largest error the instructions allow, up or down, as another maker's processor may
// give; otherwise, and in every other build, the estimates are the processor's own.
enum class EstimateModel { kProcessor, kHigh, kLow };
EstimateModel ActiveEstimateModel();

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
