#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>

namespace amv::behavior {
class ClassRegistry;
}

// Turns a jump target into the blend parameters of a jump: the outputs a graph binds to the
// variables that drive the jump blend. Its members load; working out the jump is not built
// yet, so the outputs keep what they hold and the output passes through.
class KRJumpModifier final : public amv::behavior::Modifier {
public:
    NodeVec4 jumpTargetWS;
    NodeVec4 directionAfterLandingWS{0.0f, 0.0f, 1.0f, 0.0f};
    float minJumpHeight = 0.0f;
    float maxJumpHeight = 1.0f;
    float jumpBlendValue = 0.0f;
    float jumpBlendTransitionX = 0.0f;
    float jumpBlendTransitionZ = 0.0f;
    float jumpBlendTransitionDirX = 0.0f;
    float jumpBlendTransitionDirZ = 0.0f;
    int32_t resetJumpParametersEvent = -1;
    bool useLandingDirection = false;
};

void RegisterJumpModifier(amv::behavior::ClassRegistry& registry);
