#pragma once

#include <cstdint>

// Fog factors: 1 leaves a colour as it is, 0 turns it wholly into the fog colour.

namespace amv::gpu {

struct FogParams {
    uint32_t mode = 0; // FogMode values
    float start = 0.0f;
    float end = 1.0f;
    float density = 1.0f;
};

// The factor at distance d: linear (end - d) / (end - start), exp e^-(d density), exp2
// e^-(d density)^2, clamped to 0-1; mode none gives 1. A reversed linear range (start beyond
// end) keeps the formula; one of no length fogs wholly (factor 0).
float FogFactor(const FogParams& fog, float d);

// Mixes the fog colour into rgb by the factor (alpha untouched).
void ApplyFog(float factor, const float fogColour[4], float colour[4]);

} // namespace amv::gpu
