#include "platform/gpu/shading/FogModel.h"

#include "platform/gpu/StateNumbers.h"

#include <cmath>

namespace amv::gpu {

float FogFactor(const FogParams& fog, float d) {
    float f = 1.0f;
    switch (fog.mode) {
    case FogMode::Linear: {
        // A reversed range (start beyond end) applies the same formula, fogging the near
        // side; a range of no length fogs everything.
        const float span = fog.end - fog.start;
        f = span != 0.0f ? (fog.end - d) / span : 0.0f;
        break;
    }
    case FogMode::Exp:
        f = std::exp(-(d * fog.density));
        break;
    case FogMode::Exp2: {
        const float x = d * fog.density;
        f = std::exp(-(x * x));
        break;
    }
    default:
        return 1.0f;
    }
    f = f > 0.0f ? f : 0.0f; // NaN fogs fully
    return f < 1.0f ? f : 1.0f;
}

void ApplyFog(float factor, const float fogColour[4], float colour[4]) {
    for (int k = 0; k < 3; ++k) {
        colour[k] = factor * colour[k] + (1.0f - factor) * fogColour[k];
    }
}

} // namespace amv::gpu
