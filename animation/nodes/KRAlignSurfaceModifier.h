#pragma once

#include "platform/behavior/graph/Nodes.h"

#include <cstdint>

namespace amv::behavior {
class ClassRegistry;
}

// Keeps a four-legged animal's body along the ground under its feet. Its members load; the
// alignment itself is not built yet, so the output passes through unchanged.
class KRAlignSurfaceModifier final : public amv::behavior::Modifier {
public:
    int16_t leftRearFootIndex = -1;
    int16_t rightRearFootIndex = -1;
    int16_t leftFrontFootIndex = -1;
    int16_t rightFrontFootIndex = -1;
    bool override_ = false; // "override" in files
    float raycastDistanceDown = 0.1f;
    uint32_t collisionFilterInfo = 3;
};

void RegisterAlignSurfaceModifier(amv::behavior::ClassRegistry& registry);
