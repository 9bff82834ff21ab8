#include "core/util/RandomGenerator.h"

#include "core/util/RandomSequence.h"

namespace {

// r * 32769 / 2^30 stays within 2^-30 of r / 32767 and never reaches 1, and the multiply is
// cheaper than a division. Long double keeps the product exact.
long double UnitFromDraw(int32_t r) {
    return static_cast<long double>(r) * 32769.0L / 1073741824.0L;
}

} // namespace

int32_t RandomGenerator::RandomInt(int32_t a, int32_t b) {
    // An empty range would be a remainder by zero; the width in 64 bits so that the widest
    // ranges do not overflow.
    if (b <= a) {
        return a;
    }
    const int64_t width = static_cast<int64_t>(b) - a;
    return static_cast<int32_t>(a + Rand() % width);
}

int32_t RandomGenerator::Rand() {
    return RandomSequence::Next();
}

float RandomGenerator::RandomFloat(float a, float b) {
    const long double u = UnitFromDraw(Rand());
    const long double lo = a;
    return static_cast<float>(lo + u * (static_cast<long double>(b) - lo));
}

float RandomGenerator::RandomUnit() {
    return static_cast<float>(UnitFromDraw(Rand()));
}

int32_t RandomGenerator::RandomIndex(int32_t n) {
    if (n < 2) {
        return 0;
    }
    // n buckets of equal width over 0..32767; for n above 32767 the width is 1 and the draw
    // itself is the index.
    return Rand() / (RandomSequence::kMaxValue / n + 1);
}

void RandomGenerator::Seed(uint32_t seed) {
    RandomSequence::Seed(seed);
}
