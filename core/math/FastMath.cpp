#include "core/math/FastMath.h"

#include <cmath>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define AMV_FAST_MATH_SSE 1
#endif

#ifdef AMV_ESTIMATE_MODEL_SWITCH
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

namespace {

#ifdef AMV_ESTIMATE_MODEL_SWITCH

EstimateModel ReadEstimateModel() {
    const char* value = std::getenv("AMV_ESTIMATE_MODEL");
    if (value == nullptr || *value == '\0') {
        return EstimateModel::kProcessor;
    }
    if (std::strcmp(value, "high") == 0) {
        return EstimateModel::kHigh;
    }
    if (std::strcmp(value, "low") == 0) {
        return EstimateModel::kLow;
    }
    // A misspelt model must not pass for a run under the model.
    std::fprintf(stderr, "AMV_ESTIMATE_MODEL is \"%s\": \"high\" or \"low\" expected\n", value);
    std::abort();
}

// The exact value moved by the largest error the instructions allow, rounded to float within
// that error.
float MovedByTheLargestError(double exact, EstimateModel model) {
    constexpr double kLargestError = 1.5 / 4096.0;
    const double factor = model == EstimateModel::kHigh ? 1.0 + kLargestError : 1.0 - kLargestError;
    float moved = static_cast<float>(exact * factor);
    if (std::fabs(moved - exact) > kLargestError * std::fabs(exact)) {
        moved = std::nextafter(moved, static_cast<float>(exact));
    }
    return moved;
}

// The instructions treat a denormal operand as 0 and flush a denormal result to 0.
float ModelReciprocal(float x, EstimateModel model) {
    if (std::isnan(x)) {
        return x;
    }
    if (std::fabs(x) < FLT_MIN) {
        return std::copysign(INFINITY, x);
    }
    if (std::isinf(x)) {
        return std::copysign(0.0f, x);
    }
    const float moved = MovedByTheLargestError(1.0 / static_cast<double>(x), model);
    return std::fabs(moved) < FLT_MIN ? std::copysign(0.0f, x) : moved;
}

float ModelReciprocalSqrt(float x, EstimateModel model) {
    if (std::isnan(x)) {
        return x;
    }
    if (std::fabs(x) < FLT_MIN) {
        return std::copysign(INFINITY, x);
    }
    if (x < 0.0f) {
        return NAN;
    }
    if (std::isinf(x)) {
        return 0.0f;
    }
    return MovedByTheLargestError(1.0 / std::sqrt(static_cast<double>(x)), model);
}

#endif

// The Newton step turns the estimates' exact answers, 0 and infinity, into NaN.
bool Refinable(float estimate) {
    return estimate != 0.0f && !std::isinf(estimate);
}

} // namespace

EstimateModel ActiveEstimateModel() {
#ifdef AMV_ESTIMATE_MODEL_SWITCH
    static const EstimateModel model = ReadEstimateModel();
    return model;
#else
    return EstimateModel::kProcessor;
#endif
}

float ReciprocalEstimate(float x) {
#ifdef AMV_ESTIMATE_MODEL_SWITCH
    if (const EstimateModel model = ActiveEstimateModel(); model != EstimateModel::kProcessor) {
        return ModelReciprocal(x, model);
    }
#endif
#ifdef AMV_FAST_MATH_SSE
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
#else
    return 1.0f / x;
#endif
}

float ReciprocalSqrtEstimate(float x) {
#ifdef AMV_ESTIMATE_MODEL_SWITCH
    if (const EstimateModel model = ActiveEstimateModel(); model != EstimateModel::kProcessor) {
        return ModelReciprocalSqrt(x, model);
    }
#endif
#ifdef AMV_FAST_MATH_SSE
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
    return 1.0f / std::sqrt(x);
#endif
}

float FastReciprocal(float x) {
    const float y = ReciprocalEstimate(x);
    if (!Refinable(y)) {
        return y;
    }
    // With y = (1 + e) / x, the residual is -e and the result (1 - e^2) / x.
    const float residual = 1.0f - x * y;
    return y + y * residual;
}

float FastReciprocalSqrt(float x) {
    const float y = ReciprocalSqrtEstimate(x);
    if (!Refinable(y)) {
        return y;
    }
    // With y = (1 + e) / sqrt(x), the residual is about -2e and the result (1 - 1.5 e^2) /
    // sqrt(x). x * y first keeps a tiny x's product out of the denormals.
    const float residual = 1.0f - (x * y) * y;
    return y + 0.5f * y * residual;
}
