#pragma once

#include <cstdint>

// What every subsystem's random generator offers. All of them draw from the one process-wide
// sequence (core/util/RandomSequence.h), 0 to 32767.
class IRandomGenerator {
public:
    IRandomGenerator() = default;
    IRandomGenerator(const IRandomGenerator&) = default;
    IRandomGenerator& operator=(const IRandomGenerator&) = default;
    virtual ~IRandomGenerator() = default;

    // An integer in [a, b); a itself when b <= a.
    virtual int32_t RandomInt(int32_t a, int32_t b) = 0;
    // The next raw value, 0 to 32767.
    virtual int32_t Rand() = 0;
    // A float in [a, b].
    virtual float RandomFloat(float a, float b) = 0;
    // A float in [0, 1].
    virtual float RandomUnit() = 0;
    // An integer in [0, n); 0 without drawing when n < 2.
    virtual int32_t RandomIndex(int32_t n) = 0;
};
