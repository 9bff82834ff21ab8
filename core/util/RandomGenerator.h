#pragma once

#include "core/util/IRandomGenerator.h"

// The plain generator: no state of its own, so any number of them share one sequence and
// seeding one seeds all.
class RandomGenerator : public IRandomGenerator {
public:
    int32_t RandomInt(int32_t a, int32_t b) override;
    int32_t Rand() override;
    float RandomFloat(float a, float b) override;
    float RandomUnit() override;
    int32_t RandomIndex(int32_t n) override;

    // Restarts the shared sequence.
    static void Seed(uint32_t seed);
};
