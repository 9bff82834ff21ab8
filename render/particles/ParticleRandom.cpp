/*
 * Steps a multiplicative generator modulo 2147483647 and scales each state to a float; from state
 * 1 the next is 16807.
 */
#include "render/particles/ParticleRandom.h"

namespace {

constexpr int32_t kModulus = 2147483647;
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kQuotient = 127773; // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;  // kModulus % kMultiplier

int32_t s_state = 123459876;

} // namespace

float RandomUnitFloat() {
    // Schrage's method keeps 16807 x state inside 32 bits.
    const int32_t hi = s_state / kQuotient;
    int32_t next = kMultiplier * (s_state - kQuotient * hi) - kRemainder * hi;
    if (next < 0) {
        next += kModulus;
    }
    s_state = next;
    // The largest states round to exactly 1.0, so callers must not assume a result below one.
    return static_cast<float>(next) * 4.656613e-10f;
}

uint32_t GetParticleRandomState() {
    return static_cast<uint32_t>(s_state);
}

// State must lie between 1 and 2147483646; zero would repeat forever.
void SetParticleRandomState(uint32_t state) {
    s_state = static_cast<int32_t>(state);
}
