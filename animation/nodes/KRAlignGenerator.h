#pragma once

#include "animation/nodes/NodeMath.h"
#include "animation/nodes/NodeSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Turns an animal on the spot to face a target with a synchronised parametric blend of turning
// clips, its one child. On its first activation it plays the blend off-line at evenly spread
// parameters to learn where each cycle leaves the animal facing; from then on it picks, cycle by
// cycle, the parameter that turns it toward the target, and raises its done event once it faces
// the target (again every half second while it stays done).
class KRAlignGenerator final : public FirstChildGenerator {
public:
    std::vector<amv::behavior::Generator*> generator;
    int32_t eventWhenDone = -1;
    NodeVec4 targetPointWS;
    float acceptableErr = 5.0f; // degrees
    bool equalizeTurns = true;
    int32_t numSamples = 16;
    NodeVec4 characterForwardMS{0.0f, 0.0f, 1.0f, 0.0f};

    // Run-time state.
    std::vector<AnimVec3> samples; // model-space facing after one cycle, per sampled parameter
    std::vector<float> durations;
    float elapsedTime = 0.0f;
    float timeSinceEventSent = 0.0f;
    float currBlendWeight = 0.5f;
    float currBlendDuration = 0.0f;
    bool samplesValid = false;
    float maxAngularDisplacement = 0.0f; // degrees, of the last sample
    bool done = false;
    bool eventSent = false;
    float angleToTarget = 0.0f; // degrees

    bool Validate(std::string& error) const override;
    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void StartEcho(float echoDuration) override;

    // Plays the child blend off-line (once per node).
    void TakeSamples(const amv::behavior::Context& context);

protected:
    const std::vector<amv::behavior::Generator*>& ChildGenerators() const override {
        return generator;
    }

private:
    void Choose(const amv::behavior::Context& context);
    void SendDone(const amv::behavior::Context& context);
};

void RegisterAlignGenerator(amv::behavior::ClassRegistry& registry);
