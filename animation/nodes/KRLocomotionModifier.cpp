/*
 * Steers an animal toward a target point: the heading error feeds a PID step that changes the turn
 * rate, and the rate gives a root rotation, a spine twist and a bank value. The first modifier
 * steers in Update and gathers the angle until Modify applies it. The second only stores the time
 * step in Update and steers in Modify from the output's own root, then also derives turn radii.
 * Rate, previous error and integral carry over between frames, so activation resets the rate and
 * previous error before the first step.
 */
#include "animation/nodes/KRLocomotionModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kNoPreviousError = 1000.0f;

// Integral and derivative, shared by both variants; answers the clamped step.
float PidCommon(float error, float step, float& prevErr, float& cumI, const PidGains& gains,
                float& derivative, float& integral) {
    // The floor keeps the divisions by h finite for a step of 0; a step of 0.001 is treated as
    // 0.005.
    const float h = std::max(step, 0.005f);
    // With no previous error the current one stands in, so the derivative starts at 0 instead of
    // jumping from 1000.
    const float previous = prevErr == kNoPreviousError ? error : prevErr;
    derivative = gains.kD * (error - previous) / h;
    prevErr = error;
    // The integral gathers only near the target, so a long turn doesn't build up a push that
    // overshoots. With a window of 4, an error of 5 clears it, while 3 over a step of 0.1 adds
    // 0.3.
    if (gains.window < std::fabs(error)) {
        cumI = 0.0f;
        integral = 0.0f;
    } else {
        cumI += h * error;
        integral = cumI * gains.kI;
    }
    return h;
}

// The heading error to the target as seen from `frame`, or false when the target is at the
// ribcage.
bool SteerError(const amv::behavior::Context& context, const AnimXf& frame, const NodeVec4& target,
                float bias, float& error) {
    // Measured from the ribcage, not the model origin, and flattened below so that height has no
    // say in the heading.
    AnimVec3 local = InverseTransformPoint(frame, target.Xyz());
    local.z -= ribcageForwardDistance(context);
    local.y = 0.0f;
    // This close the direction has no steady meaning. The callers then skip the PID step and leave
    // the rate as it was.
    if (VHorizontalLength(local) < 0.025f) {
        return false;
    }
    error = HeadingErrorDegrees(VNormalized(local), bias);
    return true;
}

} // namespace

// All three terms are scaled by h and limited by maxAccel. With kP 4, the other gains 0, a step of
// 0.1 and maxAccel 360, an error of 10 adds 4 degrees a second; an error of 135 asks for 54 and
// gets 36.
float PidTurnRateTwo(float error, float step, float rate, float& prevErr, float& cumI,
                     const PidGains& gains) {
    float derivative = 0.0f;
    float integral = 0.0f;
    const float h = PidCommon(error, step, prevErr, cumI, gains, derivative, integral);
    const float delta = std::clamp(h * (integral + gains.kP * error + derivative),
                                   -h * gains.maxAccel, h * gains.maxAccel);
    return std::clamp(rate + delta, -gains.maxRate, gains.maxRate);
}

// Here the current rate damps the change, and the derivative and integral go in without the factor
// h. From rate 10 with kP 2, error 20, a step of 0.1 and no other gains: 0.1 * (40 - 10) - 0.1 *
// 10 = 2, so the rate becomes 12.
float PidTurnRateOne(float error, float step, float rate, float& prevErr, float& cumI,
                     const PidGains& gains) {
    float derivative = 0.0f;
    float integral = 0.0f;
    const float h = PidCommon(error, step, prevErr, cumI, gains, derivative, integral);
    float delta = h * (gains.kP * error - rate) + derivative + integral - h * rate;
    if (std::fabs(delta / h) > gains.maxAccel) {
        delta = delta < 0.0f ? -h * gains.maxAccel : h * gains.maxAccel;
    }
    return std::clamp(rate + delta, -gains.maxRate, gains.maxRate);
}

void KRLocomotionModifier::Activate(amv::behavior::Context&) {
    angle = 0.0f;
    degreesPerSecond = 0.0f;
    prevErr = kNoPreviousError;
    axisOfRotation.z = 1.0f;
}

void KRLocomotionModifier::Deactivate(amv::behavior::Context&) {
    axisOfRotation.z = -1.0f;
}

void KRLocomotionModifier::Update(amv::behavior::Context& context, float timestep) {
    // Only an exact 1 or -1 counts as a bias; every other value means none.
    const float bias =
        axisOfRotation.x == 1.0f || axisOfRotation.x == -1.0f ? axisOfRotation.x : 0.0f;
    float error = 0.0f;
    if (SteerError(context, NodeWorldFromModel(context), targetPointWS, bias, error)) {
        degreesFromTarget = error;
        const PidGains gains{
            kP, kD, kI, integrationWindow, maxDeltaDegreesPerSecond, maxDegreesPerSecond};
        degreesPerSecond =
            PidTurnRateOne(degreesFromTarget, timestep, degreesPerSecond, prevErr, cumI, gains);
    }
    // Added up rather than set, so that several updates before one Modify all count. It runs
    // without a fresh error too: 90 degrees a second over 0.1 gives 9 degrees, about 0.157
    // radians.
    angle += timestep * degreesPerSecond * kNodeDegToRad;
    bankVariable = maxDegreesPerSecond != 0.0f ? -degreesPerSecond / maxDegreesPerSecond : 0.0f;
}

void KRLocomotionModifier::Modify(amv::behavior::Context& context,
                                  amv::behavior::GeneratorOutput& out) {
    BeginRootEdit(context, out);
    if (startBoneIndex >= 0 && endBoneIndex >= 0 && endBoneIndex >= startBoneIndex) {
        twistBoneChain(context, out, startBoneIndex, endBoneIndex,
                       degreesPerSecond * twistAngleRatio, {0.0f, 1.0f, 0.0f}, -1);
    }
    RotateOutputRoot(NodeWorldFromModel(context), out, angle);
    // Already applied; without this a Modify with no update in between would turn the root by the
    // same angle again.
    angle = 0.0f;
    EndRootEdit(context, out);
}

bool KRLocomotionModifier::Validate(std::string& error) const {
    return ValidateSpineChain(startBoneIndex, endBoneIndex, error);
}

void KRLocomotionModifierTwo::Activate(amv::behavior::Context&) {
    angle = 0.0f;
    degreesPerSecond = 0.0f;
    prevErr = kNoPreviousError;
    isActiveLocal = true;
    maxDegreesPerSecondLimit = 360.0f;
    emergencyEventSent = false;
}

void KRLocomotionModifierTwo::Deactivate(amv::behavior::Context&) {
    isActiveLocal = false;
}

void KRLocomotionModifierTwo::Update(amv::behavior::Context&, float timestep) {
    dt = timestep;
}

void KRLocomotionModifierTwo::HandleEvent(amv::behavior::Context&,
                                          const amv::behavior::Event& event) {
    // -1 means no event is set. Docking switches on here, and no method of this class switches it
    // off.
    if (DynamicDockingReservedEvent1 != -1 && event.id == DynamicDockingReservedEvent1) {
        dynamicDockingOn = true;
    }
}

float KRLocomotionModifierTwo::MaximumRate() {
    // A positive result is cached, so later changes to the gains or angularSpeed don't move it; a
    // result of 0 is computed again on the next call.
    if (maxDegreesPerSecondCalculated > 0.0f) {
        return maxDegreesPerSecondCalculated;
    }
    const PidGains gains{kP, kD, kI, integrationWindow, maxAngAccel, maxDegreesPerSecondLimit};
    float rate = maxDegreesPerSecondCalculated;
    // Simulates one second of turning against a fixed error of 135 degrees. The previous error
    // equals it, so the derivative stays 0. From rate 0 with kP 4, kI 0 and maxAngAccel 360, each
    // step of 0.1 adds 36, reaching 360 after ten, or about 6.28 radians a second.
    float previous = 135.0f;
    float integral = 0.0f;
    for (int i = 0; i < 10; ++i) {
        rate = PidTurnRateTwo(135.0f, 0.1f, rate, previous, integral, gains);
    }
    rate /= kNodeRadToDeg;
    if (angularSpeed > 5.0f) {
        rate = std::min(rate, angularSpeed * kNodeDegToRad);
    }
    maxDegreesPerSecondCalculated = rate;
    return rate;
}

void KRLocomotionModifierTwo::Modify(amv::behavior::Context& context,
                                     amv::behavior::GeneratorOutput& out) {
    angle = 0.0f;
    BeginRootEdit(context, out);
    if (dynamicDockingOn) {
        degreesPerSecond = 0.0f;
        prevErr = 0.0f;
        bankVariable = 0.0f;
        return;
    }
    float error = 0.0f;
    if (SteerError(context, out.WorldFromModel(), targetPointWS, turnBias, error)) {
        degreesFromTarget = error;
        // A value above 5 replaces the limit; otherwise the last limit stays, which is 360 after
        // activation. With 120 the rate is held within 120 either way.
        if (angularSpeed > 5.0f) {
            maxDegreesPerSecondLimit = angularSpeed;
        }
        const PidGains gains{kP, kD, kI, integrationWindow, maxAngAccel, maxDegreesPerSecondLimit};
        degreesPerSecond =
            PidTurnRateTwo(degreesFromTarget, dt, degreesPerSecond, prevErr, cumI, gains);
    }
    twistAngle = twistAngleRatio * degreesPerSecond;
    angle += degreesPerSecond * kNodeDegToRad * dt;
    // Opposite in sign to the turn: 90 against a limit of 360 gives -0.25.
    bankVariable =
        maxDegreesPerSecondLimit != 0.0f ? -degreesPerSecond / maxDegreesPerSecondLimit : 0.0f;
    if (startBoneIndex >= 0 && endBoneIndex >= 0 && endBoneIndex >= startBoneIndex) {
        twistBoneChain(context, out, startBoneIndex, endBoneIndex, twistAngle, {0.0f, 1.0f, 0.0f},
                       -1);
    }
    const AnimXf character = NodeWorldFromModel(context);
    RotateOutputRoot(character, out, angle);
    angle = 0.0f;

    // The radius below is speed over turn rate in radians: 2 units a second at 90 degrees a
    // second, about 1.57 radians, gives about 1.27.
    const float rate = degreesPerSecond * kNodeDegToRad;
    const float scale = NodeCharacterScale(context);
    float speed = 0.0f;
    if (std::fabs(linearSpeed) >= 0.00001f) {
        speed = linearSpeed * scale;
    } else if (dt != 0.0f) {
        // Before the first update there is no step to measure over: standing still.
        speed = VLength(VSub(out.WorldFromModel().translation, character.translation)) / dt * scale;
    }
    // A rate of 0 turns no circle at all: the slow-turn radius.
    currTurnRadius =
        std::fabs(angularSpeed) < 0.1f || rate == 0.0f ? 1000.0f : std::fabs(speed / rate);
    // The tightest circle at this speed uses the fastest rate, not the current one: 2 / 6.28 is
    // about 0.32.
    const float maximum = MaximumRate();
    minTurnRadius = maximum != 0.0f ? speed / maximum : 1000.0f;
    EndRootEdit(context, out);
}

bool KRLocomotionModifierTwo::Validate(std::string& error) const {
    return ValidateSpineChain(startBoneIndex, endBoneIndex, error);
}

void RegisterLocomotionModifiers(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::AsOutput;
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::RealMember;
    using C1 = KRLocomotionModifier;
    // These defaults are separate from the class initializers and differ in places: kP is 1 here
    // and 2 in the class.
    std::vector<amv::behavior::MemberInfo> one = {
        ShortMember("endBoneIndex", &C1::endBoneIndex, int16_t{-1}),
        ShortMember("startBoneIndex", &C1::startBoneIndex, int16_t{-1})};
    AddVec4Members(one, "axisOfRotation", &C1::axisOfRotation, NodeVec4{1.0f, 0.0f, 0.0f, 0.0f});
    for (auto member :
         {RealMember("twistAngleRatio", &C1::twistAngleRatio, 0.0f),
          AsOutput(RealMember("bankVariable", &C1::bankVariable, 0.0f)),
          RealMember("maxDegreesPerSecond", &C1::maxDegreesPerSecond, 360.0f),
          RealMember("maxDeltaDegreesPerSecond", &C1::maxDeltaDegreesPerSecond, 360.0f),
          RealMember("kP", &C1::kP, 1.0f), RealMember("kD", &C1::kD, 0.02f),
          RealMember("kI", &C1::kI, 0.005f),
          RealMember("integrationWindow", &C1::integrationWindow, 4.0f)}) {
        one.push_back(std::move(member));
    }
    AddVec4Members(one, "targetPointWS", &C1::targetPointWS, NodeVec4{});
    registry.Register(
        "KRLocomotionModifier", "Modifier",
        [] {
            auto node = std::make_unique<KRLocomotionModifier>();
            return std::unique_ptr<amv::behavior::GraphObject>(std::move(node));
        },
        std::move(one));

    using C2 = KRLocomotionModifierTwo;
    std::vector<amv::behavior::MemberInfo> two;
    AddVec4Members(two, "targetPointWS", &C2::targetPointWS, NodeVec4{});
    for (auto member :
         {ShortMember("startBoneIndex", &C2::startBoneIndex, int16_t{-1}),
          ShortMember("endBoneIndex", &C2::endBoneIndex, int16_t{-1}),
          RealMember("twistAngleRatio", &C2::twistAngleRatio, 0.0f),
          AsOutput(RealMember("bankVariable", &C2::bankVariable, 0.0f)),
          RealMember("maxAngAccel", &C2::maxAngAccel, 360.0f), RealMember("kP", &C2::kP, 4.0f),
          RealMember("kD", &C2::kD, 2.0f), RealMember("kI", &C2::kI, 0.0f),
          RealMember("integrationWindow", &C2::integrationWindow, 4.0f),
          EventMember("emergencyEvent", &C2::emergencyEvent),
          RealMember("linearSpeed", &C2::linearSpeed, 0.0f),
          AsOutput(RealMember("angularSpeed", &C2::angularSpeed, 0.0f)),
          AsOutput(RealMember("currTurnRadius", &C2::currTurnRadius, 0.0f)),
          RealMember("turnBias", &C2::turnBias, 0.0f),
          BoolMember("dynamicDockingOn", &C2::dynamicDockingOn, false),
          EventMember("DynamicDockingReservedEvent1", &C2::DynamicDockingReservedEvent1)}) {
        two.push_back(std::move(member));
    }
    registry.Register(
        "KRLocomotionModifierTwo", "Modifier",
        [] {
            auto node = std::make_unique<KRLocomotionModifierTwo>();
            return std::unique_ptr<amv::behavior::GraphObject>(std::move(node));
        },
        std::move(two));
}
