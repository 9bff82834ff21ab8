#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>

namespace amv::behavior {
class ClassRegistry;
}

// Turns a jump target into the blend parameters of a jump: the outputs a graph binds to the
// variables that drive the jump blend. The parameters are worked out as the node starts and
// again after its reset event; the pose and root are left alone.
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

    // Run-time: the parameters between computations.
    float cachedJumpBlendValue = 0.0f;
    float cachedJumpBlendTransitionX = 0.0f;
    float cachedJumpBlendTransitionZ = 0.0f;
    float cachedJumpBlendTransitionDirX = 0.0f;
    float cachedJumpBlendTransitionDirZ = 0.0f;
    bool resetJumpParametersOnNextUpdate = false;

    void Activate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void HandleEvent(amv::behavior::Context& context, const amv::behavior::Event& event) override;

private:
    void ComputeJumpParameters(const amv::behavior::Context& context);
    void PublishCached();
};

void RegisterJumpModifier(amv::behavior::ClassRegistry& registry);
