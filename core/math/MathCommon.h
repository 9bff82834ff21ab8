#pragma once

#include <cmath>

// The angle constants every angle helper uses, rounded to float once so that wrapped and
// compared angles agree bit for bit across the code.
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kHalfPi = 1.5707964f;

inline bool FloatNearlyEqual(float a, float b, float epsilon) {
    return std::fabs(a - b) <= epsilon;
}
