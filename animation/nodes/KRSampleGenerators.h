#pragma once

#include "animation/nodes/NodeMath.h"
#include "animation/nodes/NodeSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// Steers a moving animal toward a target with a synchronised parametric blend whose cycles end
// with different headings, its one child: sampled off-line on the first activation, then the
// parameter that ends facing the target is chosen continuously, moved at most 0.01 a choice.
// Done (and its event raised, again every half second) when the heading is within
// `acceptableErr` or closing faster than what remains.
class SteeringSampleGenerator : public FirstChildGenerator {
public:
    std::vector<amv::behavior::Generator*> generator;
    int32_t eventWhenDone = -1;
    NodeVec4 targetPointWS;
    float acceptableErr = 5.0f; // degrees
    int32_t numSamples = 16;
    NodeVec4 characterForwardMS{0.0f, 0.0f, 1.0f, 0.0f};

    // Run-time state.
    std::vector<AnimVec3> samples;
    std::vector<float> durations;
    float elapsedTime = 0.0f;
    float currBlendWeight = 0.5f;
    float currBlendDuration = 0.0f;
    float slowDownBlendTime = -1.0f; // seconds of easing toward 0.5 left; -1 for none
    float prevError = 1000.0f;       // degrees; 1000 for none yet
    float timeSinceEventSent = 0.0f;
    bool useAnimationData = false;
    bool done = false;
    bool eventSent = false;

    bool Validate(std::string& error) const override;
    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    // The eased form steers afresh; the older one carries on as it was.
    void StartEcho(float echoDuration) override;

    void TakeSamples(const amv::behavior::Context& context);
    // The signed heading error to the target, degrees, and whether it counts as reached.
    bool HeadingError(const amv::behavior::Context& context, AnimVec3& direction, float& error);

protected:
    const std::vector<amv::behavior::Generator*>& ChildGenerators() const override {
        return generator;
    }
    // The second form eases back to the middle once done and re-checks its target.
    explicit SteeringSampleGenerator(bool eased) : m_eased(eased) {}

private:
    void ChooseAtCycle(const amv::behavior::Context& context);
    float WeightFor(const AnimVec3& direction);
    void Smooth(float target, float old);
    void SetParameter();
    void SendDone(const amv::behavior::Context& context);
    void Ease(float dt);

    bool m_eased;
};

class KRSampleGenerator2 final : public SteeringSampleGenerator {
public:
    KRSampleGenerator2() : SteeringSampleGenerator(true) {}
};

// The older form: no easing, no re-check; its first choice after activation is not smoothed.
class KRSampleGenerator final : public SteeringSampleGenerator {
public:
    KRSampleGenerator() : SteeringSampleGenerator(false) {}
    // Samples its blend again from scratch, whatever it sampled before.
    void Precompute(amv::behavior::Context& context) override;
};

void RegisterSampleGenerators(amv::behavior::ClassRegistry& registry);
