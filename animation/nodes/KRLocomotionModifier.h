/*
 * Declares the PID turn-rate step and the two modifiers that use it to turn an animal toward a
 * target point. Settings, outputs and run-time state sit side by side as public fields, and the
 * methods carry the state from frame to frame. Both classes answer whether they are active and how
 * tight they can turn through calls of the same names, declared in each class separately.
 */
#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <string>

namespace amv::behavior {
class ClassRegistry;
}

// The turn-rate controller of the locomotion modifiers. Both variants keep the previous
// error (1000: none yet) and the integral in the caller's fields.
struct PidGains {
    float kP = 0.0f;
    float kD = 0.0f;
    float kI = 0.0f;
    // In degrees: an error larger than this clears the integral.
    float window = 0.0f;
    // In degrees a second squared; the change in one step is held to this times the step.
    float maxAccel = 0.0f;
    float maxRate = 0.0f;
};
// Returns the new rate in degrees a second, which the caller passes back as `rate` on the next
// step.
float PidTurnRateTwo(float error, float step, float rate, float& prevErr, float& cumI,
                     const PidGains& gains);
float PidTurnRateOne(float error, float step, float rate, float& prevErr, float& cumI,
                     const PidGains& gains);

// Turns the animal towards `targetPointWS` at a PID-driven rate while a locomotion clip
// plays, twisting the spine with the turn.
class KRLocomotionModifier final : public amv::behavior::Modifier {
public:
    int16_t endBoneIndex = -1;
    int16_t startBoneIndex = -1;
    // x: turn bias (exactly 1 or -1); z: activity (> 0 while active).
    NodeVec4 axisOfRotation{0.0f, -1.0f, -1.0f, 0.0f};
    float twistAngleRatio = 1.0f;
    float bankVariable = 0.0f;
    float maxDegreesPerSecond = 360.0f;
    float maxDeltaDegreesPerSecond = 360.0f;
    float kP = 2.0f;
    float kD = 1.0f;
    float kI = 0.25f;
    float integrationWindow = 4.0f;
    NodeVec4 targetPointWS;
    // Radians still to be applied to the root, while the rate and error are in degrees.
    float angle = 0.0f;
    float degreesPerSecond = 90.0f;
    float degreesFromTarget = 0.0f;
    float cumI = 0.0f;
    float prevErr = 0.0f;

    bool IsLocomotionActive() const { return axisOfRotation.z > 0.0f; }
    // Fixed here; the other class derives its radius in Modify.
    float MinTurnRadius() const { return 0.5f; }

    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
    bool Validate(std::string& error) const override;
};

class KRLocomotionModifierTwo final : public amv::behavior::Modifier {
public:
    NodeVec4 targetPointWS;
    int16_t startBoneIndex = -1;
    int16_t endBoneIndex = -1;
    float twistAngleRatio = 1.0f;
    float bankVariable = 0.0f;
    float maxAngAccel = 360.0f;
    float kP = 4.0f;
    float kD = 2.0f;
    float kI = 0.0f;
    float integrationWindow = 4.0f;
    int32_t emergencyEvent = -1;
    // About 0 means the speed is measured from the root's movement over the step.
    float linearSpeed = 0.0f;
    // Degrees a second; above 5 it also sets the turn-rate limit.
    float angularSpeed = 0.0f;
    float currTurnRadius = 1.0f;
    float turnBias = 0.0f;
    float angle = 0.0f;
    float maxDegreesPerSecondLimit = 360.0f;
    // Radians a second, unlike the limit above; 0 means not computed yet.
    float maxDegreesPerSecondCalculated = 0.0f;
    bool isActiveLocal = false;
    float degreesPerSecond = 90.0f;
    float degreesFromTarget = 0.0f;
    float cumI = 0.0f;
    float prevErr = 0.0f;
    bool emergencyEventSent = false;
    float dt = 0.0f;
    float minTurnRadius = 1.0f;
    float twistAngle = 0.0f;
    // While set, Modify holds the turn rate at 0 and does no steering.
    bool dynamicDockingOn = false;
    int32_t DynamicDockingReservedEvent1 = -1;

    bool IsLocomotionActive() const { return isActiveLocal; }
    float MinTurnRadius() const { return minTurnRadius; }
    // The largest turn rate (radians a second), computed once.
    float MaximumRate();

    void Activate(amv::behavior::Context& context) override;
    void Deactivate(amv::behavior::Context& context) override;
    void Update(amv::behavior::Context& context, float dt) override;
    void HandleEvent(amv::behavior::Context& context, const amv::behavior::Event& event) override;
    void Modify(amv::behavior::Context& context, amv::behavior::GeneratorOutput& out) override;
    bool Validate(std::string& error) const override;
};

void RegisterLocomotionModifiers(amv::behavior::ClassRegistry& registry);
