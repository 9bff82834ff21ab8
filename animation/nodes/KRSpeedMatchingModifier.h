#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>

namespace amv::behavior {
class ClassRegistry;
}

// Lets an animal coast on after the clip that moved it has stopped: while matching it measures
// the clip's speed and leaves the output alone; once told to play it carries the character on
// along its facing by itself, faster downhill, slower uphill, drained by drag on the level, and
// says once when it has slowed below a threshold.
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

    // Run-time state. The ground members are carried for the data's sake: the node casts no
    // rays.
    float timeSinceLastModify = 0.0f;
    bool eventSent = false;
    bool inContact = false;
    NodeVec4 surfaceNormalWS;
    NodeVec4 oldPositionWS;

    void Activate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void HandleEvent(amv::behavior::Context& context, const amv::behavior::Event& event) override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
};

void RegisterSpeedMatchingModifier(amv::behavior::ClassRegistry& registry);
