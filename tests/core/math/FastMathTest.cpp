#include "core/math/FastMath.h"
#include "core/math/Vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr double kFastTolerance = 1.5 / 4096.0;

double RelativeError(double approx, double exact) {
    return std::fabs(approx - exact) / exact;
}

} // namespace

TEST(FastMath, ReciprocalsStayWithinTheInstructionBound) {
    std::mt19937 engine(1234);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    for (int exponent = -60; exponent <= 60; exponent += 3) {
        for (int i = 0; i < 50; ++i) {
            const float x = std::ldexp(mantissa(engine), exponent);
            EXPECT_LE(RelativeError(FastReciprocal(x), 1.0 / x), kFastTolerance) << x;
            EXPECT_LE(RelativeError(-FastReciprocal(-x), 1.0 / x), kFastTolerance) << x;
            EXPECT_LE(RelativeError(FastReciprocalSqrt(x), 1.0 / std::sqrt(static_cast<double>(x))),
                      kFastTolerance)
                << x;
        }
    }
    EXPECT_TRUE(std::isinf(FastReciprocal(0.0f)));
    EXPECT_TRUE(std::isinf(FastReciprocalSqrt(0.0f)));
}

TEST(FastMath, NormalizeGivesUnitLengthWithinTheBound) {
    const Vector3 cases[] = {{3, 4, 0}, {0, 0, -0.001f}, {1e6f, -2e6f, 3e5f}, {1, 1, 1}};
    for (Vector3 v : cases) {
        const Vector3 original = v;
        v.Normalize();
        EXPECT_NEAR(Vector3Length(v), 1.0, kFastTolerance) << original.x;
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
    EXPECT_NEAR(tiny.y, 1.0, kFastTolerance);
}
