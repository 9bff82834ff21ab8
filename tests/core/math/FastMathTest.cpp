#include "core/math/FastMath.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

// These cases run as they stand and again under each model of another processor's estimates
// (AMV_ESTIMATE_MODEL=high and low, CTest's "_estimate_" entries).

namespace {

// The instructions' documented bound.
constexpr double kEstimateBound = 1.5 / 4096.0;
// After the Newton step: (1.5 x the bound)^2 and the step's own roundings, a few units in the
// last place of a float (2^-23 relative).
constexpr double kRefinedBound = 4.0 / 8388608.0;

double RelativeError(double approx, double exact) {
    return std::fabs(approx - exact) / std::fabs(exact);
}

// Operands over the normal range, random mantissas, short of where a reciprocal is tiny enough
// for the instruction to flush it to 0 (a boundary that differs between processors).
template <class Check>
void ForSampleOperands(Check check) {
    std::mt19937 engine(1234);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    for (int exponent = -125; exponent <= 120; exponent += 5) {
        for (int i = 0; i < 40; ++i) {
            check(std::ldexp(mantissa(engine), exponent));
        }
    }
}

} // namespace

TEST(FastMath, EstimatesStayWithinTheInstructionBound) {
    ForSampleOperands([](float x) {
        const double exact = 1.0 / static_cast<double>(x);
        EXPECT_LE(RelativeError(ReciprocalEstimate(x), exact), kEstimateBound) << x;
        EXPECT_LE(RelativeError(ReciprocalEstimate(-x), -exact), kEstimateBound) << x;
        EXPECT_LE(RelativeError(ReciprocalSqrtEstimate(x), 1.0 / std::sqrt(static_cast<double>(x))),
                  kEstimateBound)
            << x;
    });
}

TEST(FastMath, TheNewtonStepBringsAnyEstimateToAFewUnitsInTheLastPlace) {
    ForSampleOperands([](float x) {
        const double exact = 1.0 / static_cast<double>(x);
        EXPECT_LE(RelativeError(FastReciprocal(x), exact), kRefinedBound) << x;
        EXPECT_LE(RelativeError(FastReciprocal(-x), -exact), kRefinedBound) << x;
        EXPECT_LE(RelativeError(FastReciprocalSqrt(x), 1.0 / std::sqrt(static_cast<double>(x))),
                  kRefinedBound)
            << x;
    });
}

// Where the instructions' answer is exact (and the same on every processor), the step keeps it.
TEST(FastMath, ZeroAndInfinityKeepTheInstructionsAnswers) {
    EXPECT_EQ(FastReciprocal(0.0f), INFINITY);
    EXPECT_EQ(FastReciprocal(-0.0f), -INFINITY);
    EXPECT_EQ(FastReciprocal(INFINITY), 0.0f);
    EXPECT_TRUE(std::signbit(FastReciprocal(-INFINITY)));
    EXPECT_EQ(FastReciprocalSqrt(0.0f), INFINITY);
    EXPECT_EQ(FastReciprocalSqrt(INFINITY), 0.0f);
    EXPECT_TRUE(std::isnan(FastReciprocalSqrt(-1.0f)));
    EXPECT_TRUE(std::isnan(FastReciprocal(NAN)));
    // Denormal operands count as zero.
    EXPECT_EQ(FastReciprocal(FLT_MIN / 4), INFINITY);
    EXPECT_EQ(FastReciprocalSqrt(FLT_MIN / 4), INFINITY);
}

// The model the run asked for is the one in force, and it takes the whole allowed error: a run
// under the model that quietly used this processor's estimates would prove nothing.
TEST(FastMath, TheEstimateModelTakesTheLargestAllowedError) {
    const char* asked = std::getenv("AMV_ESTIMATE_MODEL");
    if (asked == nullptr || *asked == '\0') {
        EXPECT_EQ(ActiveEstimateModel(), EstimateModel::kProcessor);
        GTEST_SKIP() << "runs under AMV_ESTIMATE_MODEL=high or low";
    }
    const bool high = std::string(asked) == "high";
    ASSERT_EQ(ActiveEstimateModel(), high ? EstimateModel::kHigh : EstimateModel::kLow);
    const double sign = high ? 1.0 : -1.0;
    // Within rounding to float of the bound itself, on the side the model says.
    constexpr double kFloatStep = 1.0 / 8388608.0;
    ForSampleOperands([&](float x) {
        const double reciprocal = 1.0 / static_cast<double>(x);
        const double root = 1.0 / std::sqrt(static_cast<double>(x));
        const double moved = (ReciprocalEstimate(x) - reciprocal) / reciprocal * sign;
        EXPECT_GE(moved, kEstimateBound - kFloatStep) << x;
        const double movedRoot = (ReciprocalSqrtEstimate(x) - root) / root * sign;
        EXPECT_GE(movedRoot, kEstimateBound - kFloatStep) << x;
    });
}

TEST(FastMath, NormalizeGivesUnitLength) {
    const Vector3 cases[] = {{3, 4, 0}, {0, 0, -0.001f}, {1e6f, -2e6f, 3e5f}, {1, 1, 1}};
    for (Vector3 v : cases) {
        const Vector3 original = v;
        v.Normalize();
        EXPECT_NEAR(Vector3Length(v), 1.0, 1e-6) << original.x;
        // Same direction: the cross product with the original vanishes.
        EXPECT_NEAR(Vector3Length(Vector3::Cross(v, original)) / Vector3Length(original), 0.0,
                    1e-6);
        EXPECT_GT(Vector3::Dot(v, original), 0.0f);
    }
}

TEST(FastMath, NormalizeSafeLeavesOnlyTheExactZeroVectorAlone) {
    Vector3 zero;
    zero.NormalizeSafe();
    EXPECT_EQ(zero, Vector3(0, 0, 0));

    Vector3 negativeZero(-0.0f, 0.0f, -0.0f);
    negativeZero.NormalizeSafe();
    EXPECT_FALSE(std::isnan(negativeZero.x));

    Vector3 tiny(0.0f, 1e-10f, 0.0f);
    tiny.NormalizeSafe();
    EXPECT_NEAR(tiny.y, 1.0, 1e-6);
}
