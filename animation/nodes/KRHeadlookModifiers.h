#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <string>

namespace amv::behavior {
class ClassRegistry;
}

struct PidGains;

// Turns an animal's neck and head toward a point: the pan (about up) and tilt errors between
// the look direction last shown and the target drive angular speeds through a PID step, whose
// integrated angles twist the neck chains within limits. While the head stays turned past its
// comfortable range discomfort builds, and past 100 the node raises an event so that the graph
// can turn the whole body. The two classes differ in their tilt range, forced gains and output
// weights alone.
class HeadlookModifierBase : public amv::behavior::Modifier {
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
    float maxTiltComfortableDegrees = 30.0f; // carried for the data's sake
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

    // Run-time state; a loaded node starts it at zero. A previous error of 1000 stands for
    // none.
    float discomfort = 0.0f;
    float anglePan = 0.0f;
    float degreesPerSecondPan = 0.0f;
    float degreesFromTargetPan = 0.0f;
    float cumIPan = 0.0f;
    float prevErrPan = 0.0f;
    float angleTilt = 0.0f;
    float degreesPerSecondTilt = 0.0f;
    float degreesFromTargetTilt = 0.0f;
    float cumITilt = 0.0f;
    float prevErrTilt = 0.0f;
    float dt = 0.0f;
    float discomfortThreshold = 0.0f;
    AnimVec3 actualAfterTwistMS;
    bool actualAfterTwistMSValid = false;
    // The first modify of a loaded node only sets it: the head-look starts on the second.
    bool poseValid = false;
    float elapsedTimeSinceShift = 0.0f;

    void Activate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float timestep) override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
    bool Validate(std::string& error) const override;

    // Moves the discomfort on by a time step; true when it is past 100.
    bool AdvanceDiscomfort(float timestep);

protected:
    // The tilt range the angle is kept in.
    virtual void TiltRange(float& low, float& high) const = 0;
    // The gains a file with a derivative gain under 1 runs with.
    virtual void ForcedGains(float& forcedP, float& forcedD) const = 0;
    virtual void WriteWeights() {}

private:
    // The head-look proper; false when the bones or look vector leave nothing to turn.
    bool LookAtTarget(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out);
    PidGains Gains() const;
};

class KRHeadlookModifierTwo final : public HeadlookModifierBase {
public:
    float minTiltDegrees = 0.0f;
    float outputTiltWeight = 0.0f; // written by the node
    float outputPanWeight = 0.0f;  // written by the node

    KRHeadlookModifierTwo() {
        kD = 16.0f;
        kI = 0.0f;
    }

protected:
    void TiltRange(float& low, float& high) const override {
        low = -maxTiltDegrees;
        high = -minTiltDegrees;
    }
    void ForcedGains(float& forcedP, float& forcedD) const override {
        forcedP = 2.0f;
        forcedD = 1.6f;
    }
    void WriteWeights() override;
};

class KRHeadlookModifier final : public HeadlookModifierBase {
public:
    KRHeadlookModifier() {
        kD = 0.15f;
        kI = 0.005f;
    }

protected:
    void TiltRange(float& low, float& high) const override {
        low = -maxTiltDegrees;
        high = maxTiltDegrees;
    }
    void ForcedGains(float& forcedP, float& forcedD) const override {
        forcedP = 32.0f;
        forcedD = 8.0f;
    }
};

void RegisterHeadlookModifiers(amv::behavior::ClassRegistry& registry);
