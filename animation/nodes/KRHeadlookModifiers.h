#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>

namespace amv::behavior {
class ClassRegistry;
}

// Turn an animal's head and neck toward a target, panning and tilting along bone chains, and
// raise an event when the pose grows uncomfortable. Their members load; until the head-look is
// built the output passes through.
class KRHeadlookModifierTwo final : public amv::behavior::Modifier {
public:
    NodeVec4 targetPointWS;
    int16_t headBoneIndex = -1;
    int16_t endBoneIndex = -1;
    int16_t startBoneIndex = -1;
    int16_t endBoneTiltIndex = -1;
    int16_t startBoneTiltIndex = -1;
    float maxPanDegrees = 170.0f;
    float maxTiltDegrees = 45.0f;
    float minTiltDegrees = 0.0f;
    float outputTiltWeight = 0.0f; // written by the node
    float outputPanWeight = 0.0f;  // written by the node
    bool enableTilt = true;
    bool enableShiftOnDiscomfort = true;
    float maxPanComfortableDegrees = 90.0f;
    float maxTiltComfortableDegrees = 30.0f;
    float timeBeforeShiftLowDiscomfort = 4.0f;
    float timeBeforeShiftHighDiscomfort = 1.0f;
    int32_t eventWhenUncomfortable = -1;
    float maxDegreesPerSecond = 180.0f;
    float maxDeltaDegreesPerSecond = 90.0f;
    NodeVec4 lookAtVectorLS{1.0f, 0.0f, 0.0f, 0.0f};
    NodeVec4 panAxisMS{0.0f, 1.0f, 0.0f, 0.0f};
    NodeVec4 tiltAxisMS{1.0f, 0.0f, 0.0f, 0.0f};
    float kP = 32.0f;
    float kD = 16.0f;
    float kI = 0.0f;
    float integrationWindow = 4.0f;
    bool enableHeadlook = true;
};

class KRHeadlookModifier final : public amv::behavior::Modifier {
public:
    NodeVec4 targetPointWS;
    int16_t headBoneIndex = -1;
    int16_t endBoneIndex = -1;
    int16_t startBoneIndex = -1;
    int16_t endBoneTiltIndex = -1;
    int16_t startBoneTiltIndex = -1;
    float maxPanDegrees = 170.0f;
    float maxTiltDegrees = 45.0f;
    bool enableTilt = true;
    bool enableShiftOnDiscomfort = true;
    float maxPanComfortableDegrees = 90.0f;
    float maxTiltComfortableDegrees = 30.0f;
    float timeBeforeShiftLowDiscomfort = 4.0f;
    float timeBeforeShiftHighDiscomfort = 1.0f;
    int32_t eventWhenUncomfortable = -1;
    float maxDegreesPerSecond = 180.0f;
    float maxDeltaDegreesPerSecond = 90.0f;
    NodeVec4 lookAtVectorLS{1.0f, 0.0f, 0.0f, 0.0f};
    NodeVec4 panAxisMS{0.0f, 1.0f, 0.0f, 0.0f};
    NodeVec4 tiltAxisMS{1.0f, 0.0f, 0.0f, 0.0f};
    float kP = 32.0f;
    float kD = 0.15f;
    float kI = 0.005f;
    float integrationWindow = 4.0f;
    bool enableHeadlook = true;
};

void RegisterHeadlookModifiers(amv::behavior::ClassRegistry& registry);
