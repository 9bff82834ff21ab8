#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>

namespace amv::behavior {
class ClassRegistry;
}

// The game's own transition effect: a blend that can also bring the animal to a given place
// and facing by the transition's end. Its members load; until its blend is built a transition
// that carries it blends as one without.
class KRBlendingTransitionEffect final : public amv::behavior::TransitionEffect {
public:
    enum KRFlagBits : uint16_t {
        FLAG_NONE = 0,
        FLAG_IGNORE_FROM_WORLD_FROM_MODEL = 1,
        FLAG_SYNC = 2,
    };
    enum EndMode : int8_t {
        END_MODE_NONE = 0,
        END_MODE_TRANSITION_UNTIL_END_OF_FROM_GENERATOR = 1,
        END_MODE_CAP_DURATION_AT_END_OF_FROM_GENERATOR = 2,
    };
    enum BlendCurve : int8_t {
        BLEND_CURVE_SMOOTH = 0,
        BLEND_CURVE_LINEAR = 1,
        BLEND_CURVE_LINEAR_TO_SMOOTH = 2,
        BLEND_CURVE_SMOOTH_TO_LINEAR = 3,
    };

    float duration = 0.0f;
    float toGeneratorStartTimeFraction = 0.0f;
    uint16_t flags = FLAG_NONE;
    int8_t endMode = END_MODE_NONE;
    int8_t blendCurve = BLEND_CURVE_SMOOTH;
    NodeVec4 endPositionWS;
    NodeVec4 endDirectionWS{0.0f, 0.0f, 1.0f, 0.0f};
    bool enableInterpolatePosition = false;
    bool enableInterpolateDirection = false;
    // Kept in files, overwritten at every activation.
    NodeVec4 startPositionWS;
    NodeVec4 startDirectionWS{0.0f, 0.0f, 1.0f, 0.0f};
    float ribcageOffset = 0.0f; // read by nothing
};

void RegisterBlendingTransitionEffect(amv::behavior::ClassRegistry& registry);
