#pragma once

#include "animation/nodes/NodeMath.h"
#include "animation/nodes/NodeSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Covers exactly the distance to a target with one cycle of a synchronised parametric blend of
// clips, its first child (a pounce or a jump of variable length); an optional second child
// plays instead when the target is out of reach. On its first activation it plays the blend
// off-line to learn where each parameter's cycle ends; at each activation it picks, between
// those samples, the parameter that ends at the target's distance, and raises its done event
// once the animal has arrived (again every half second while it stays done).
class KRSamplePositionGenerator final : public amv::behavior::Generator {
public:
    std::vector<amv::behavior::Generator*> generator;
    int32_t eventWhenDone = -1;
    int32_t eventIfOutOfRange = -1;
    NodeVec4 targetPointWS;
    float acceptableErr = 5.0f;
    float sampleAtPercentLocalTime = 1.0f;
    int32_t numSamples = 16;
    NodeVec4 characterForwardMS{0.0f, 0.0f, 1.0f, 0.0f};
    NodeVec4 mask{1.0f, 0.0f, 1.0f, 0.0f};
    float outOfRangeEpsilon = 0.001f;
    float scale = 1.0f;

    // Run-time state.
    std::vector<AnimVec3> samples; // model-space end positions, times `scale`
    std::vector<float> durations;
    float doneTimer = 0.0f;
    float elapsedTime = 0.0f;
    float currBlendWeight = 0.0f;
    float currBlendDuration = 0.0f;
    bool useAnimationData = false;
    bool done = false;
    bool eventIfOutOfRangeSent = false;
    bool outOfRange = false;

    // For the behaviour component, when the animal is built: sets `scale` and samples afresh;
    // while the node plays, its samples are resized instead.
    void PrepareSamples(amv::behavior::Context& context, float value);
    // z of the farthest sample, in model space; 0 before sampling.
    float LastSampleZ() const { return samples.empty() ? 0.0f : samples.back().z; }

    bool Validate(std::string& error) const override;
    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void HandleEvent(amv::behavior::Context& context, const amv::behavior::Event& event) override;
    void Generate(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
    void Children(std::vector<amv::behavior::Node*>& out) const override;
    bool GetCycle(float& period, float& localTime) const override;
    void StartAtFraction(float fraction) override;
    void StartEcho(float echoDuration) override;

    void TakeSamples(const amv::behavior::Context& context);

private:
    amv::behavior::Generator* ActiveChild() const;
    float MaskedLength(const AnimVec3& v) const;
    // The target's masked distance from the ribcage; true when it counts as reached.
    bool TargetTest(const amv::behavior::Context& context, float& distance) const;
    void Choose(const amv::behavior::Context& context);

    bool m_playing = false;
};

void RegisterSamplePositionGenerator(amv::behavior::ClassRegistry& registry);
