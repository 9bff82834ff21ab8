#pragma once

#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace amv::behavior {
class ClassRegistry;
}

// One gait of an energy modifier: the energy from which it starts, the event that switches the
// graph into it and the range its clips' speed runs through across its band.
class KRThreshold final : public amv::behavior::GraphObject {
public:
    int32_t event = -1;
    float threshold = 0.0f;
    bool calcClipSpeed = true;
    float clipSpeedMin = 0.0f;
    float clipSpeedMax = 1.0f;
    float clipSpeedVariable = 0.0f; // written by the modifier
    float avgLinearVel = 0.0f;      // the next four are unused
    float maxLinearVel = 0.0f;
    float maxAngVel = 0.0f;
    float avgAngVel = 0.0f;
    // Seconds since the gait's event last went out; a file's value only seeds it.
    float numSamples = 0.0f;

    // The clip speed reaches its variable only while a modifier holding it runs. Modifiers may
    // share a threshold: it stops only when the last one holding it stops.
    bool WritesOutputs() const override { return !m_holders.empty(); }
    void SetRunning(const void* holder, bool running);

private:
    std::vector<const void*> m_holders;
};

// Picks the gait (walk, trot, run...) from one energy value: the gait whose band holds the
// energy, switched to no faster than `minTimeBetweenTransitions` allows and its event repeated
// every half second; each gait's clip speed follows the energy across its band.
class KREnergyModifier final : public amv::behavior::Modifier {
public:
    std::vector<KRThreshold*> thresholds; // in increasing order
    float energy = 0.0f;
    float minTimeBetweenTransitions = 0.5f;
    // Stops gait changes and events; its base's `enable` stays true so that the time since the
    // last change keeps counting.
    bool enable = true;
    int32_t currentGaitIndex = -1;
    float elapsedTimeSinceTransition = 0.0f;
    float timestep = 0.0f;
    bool isActiveFlag = false;

    // The last threshold strictly below the energy; 0 when none is (or there are none).
    int32_t GaitIndexFor(float value) const;

    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    bool Validate(std::string& error) const override;
    // The modify leaves the output alone: the node only raises events and writes variables.

private:
    void SetClipSpeeds(int32_t gait);
};

void RegisterEnergyModifier(amv::behavior::ClassRegistry& registry);
