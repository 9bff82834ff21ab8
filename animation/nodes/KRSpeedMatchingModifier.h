#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>

namespace amv::behavior {
class ClassRegistry;
}

// Lets an animal coast on after the clip that moved it has stopped: it measures the clip's
// speed, then carries the character on by itself once told to. Its members load; the coasting
// is not built yet, so the output passes through.
class KRSpeedMatchingModifier final : public amv::behavior::Modifier {
public:
    enum Mode : int32_t { MODE_MATCH = 0, MODE_PLAY = 1 };

    int32_t startPlayingEventId = -1;
    int32_t startMatchingEventId = -1;
    int32_t belowThresholdEventId = -1;
    NodeVec4 offsetPerSecondMS;
    float dragGain = 0.5f;
    float minSpeedThreshold = 0.1f;
    bool enableGravity = false;
    float raycastDistanceDown = 0.1f;
    uint32_t collisionFilterInfo = 3;
    // Files may set it, a plain integer (one of Mode).
    int32_t mode = MODE_MATCH;
};

void RegisterSpeedMatchingModifier(amv::behavior::ClassRegistry& registry);
