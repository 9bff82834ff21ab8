#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <memory>

namespace amv::behavior {
class ClassRegistry;
}

// The game's own transition effect: blends from the outgoing state's generator to the incoming
// one along a chosen curve, and can steer the animal meanwhile so that by the transition's end
// its chest stands at `endPositionWS` (x and z) and it faces `endDirectionWS`. The end position
// and direction are read when the transition starts: variables bound to them must be written
// before its event.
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

    // Run-time state.
    amv::behavior::Generator* fromGenerator = nullptr;
    amv::behavior::Generator* toGenerator = nullptr;
    float timeRemaining = 0.0f;
    float timeInTransition = 0.0f;
    bool applySelfTransition = false;
    bool firstFrameInTransition = false;
    bool isClone = false;
    NodeVec4 cachedStartPositionWS;
    NodeVec4 cachedStartDirectionWS{0.0f, 0.0f, 1.0f, 0.0f};
    NodeVec4 cachedEndPositionWS;
    NodeVec4 cachedEndDirectionWS{0.0f, 0.0f, 1.0f, 0.0f};

    // The curve's weight for a linear fraction t (0 to 1).
    static float CurveWeight(int8_t curve, float t);
    // The blend weight toward the to-generator now.
    float CurrentWeight() const;

    bool Runs() const override { return true; }
    void Activate(amv::behavior::Context& context, amv::behavior::Generator* from,
                  amv::behavior::Generator* to) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Generate(amv::behavior::Context& context, const amv::behavior::GeneratorOutput& from,
                  const amv::behavior::GeneratorOutput& to,
                  amv::behavior::GeneratorOutput& out) override;
    bool IsDone() const override;
    std::unique_ptr<amv::behavior::TransitionEffect> CloneForUse() const override;

private:
    void ComputeTimeRemaining();
    void SteerDirection(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& out,
                        float weight);
    void SteerPosition(const amv::behavior::Context& context, amv::behavior::GeneratorOutput& out,
                       float weight);
};

void RegisterBlendingTransitionEffect(amv::behavior::ClassRegistry& registry);
