/*
 * Turns a character towards a target point by choosing, cycle by cycle, how sharply its child
 * blend turns. The first activation plays the blend off-line to learn which way each parameter
 * leaves the character facing. Choose then matches the target's direction against those samples,
 * and Update calls it again whenever a cycle is about to end. Once the target is close enough in
 * angle or distance, the node is done and raises its event, repeating it while it stays active.
 */
#include "animation/nodes/KRAlignGenerator.h"

#include "animation/nodes/BlendSampling.h"
#include "platform/behavior/graph/GraphObject.h"

#include <cmath>

using amv::behavior::Blender;
using amv::behavior::Context;

bool KRAlignGenerator::Validate(std::string& error) const {
    return ValidateBlendChild(generator, true, false, error);
}

void KRAlignGenerator::TakeSamples(const Context& context) {
    samples.clear();
    durations.clear();
    samplesValid = true;
    Blender* blender = FirstBlender(generator);
    const int32_t count = UsableSampleCount(numSamples);
    if (blender == nullptr || count == 0) {
        return;
    }
    BlendSampler sampler(context);
    const AnimVec3 forward = characterForwardMS.Xyz();
    for (int32_t i = 0; i < count; ++i) {
        // The parameters run from the blend's minimum to one above it, both ends included: 16
        // samples lie 1/15 apart. UsableSampleCount has ruled out a count of 1, which would divide
        // by zero.
        const float parameter = blender->minCyclicBlendParameter +
                                static_cast<float>(i) / static_cast<float>(count - 1);
        AnimXf placement;
        float period = 0.0f;
        // One failed run discards the whole table, since BracketFacing relies on evenly spaced
        // samples. An empty table is tried again at the next activation.
        if (!sampler.Sample(*blender, parameter, 1.0f, placement, period)) {
            samples.clear();
            durations.clear();
            return;
        }
        samples.push_back(amv::anim::Rotate(placement.rotation, forward));
        durations.push_back(period);
    }
    // Taken from the last sample alone, in degrees like angleToTarget, with which Choose compares
    // it.
    maxAngularDisplacement = std::fabs(SafeAcos(VDot(samples.back(), forward))) * kNodeRadToDeg;
}

void KRAlignGenerator::Choose(const Context& context) {
    Blender* blender = FirstBlender(generator);
    if (samples.size() < 2 || blender == nullptr) {
        done = true;
        currBlendWeight = 0.5f;
    } else if (FiniteVec(targetPointWS)) {
        AnimVec3 direction;
        float distance = 0.0f;
        const AnimVec3 forward = characterForwardMS.Xyz();
        if (!directionToTargetFromRibcage(context, targetPointWS.Xyz(), direction, distance)) {
            done = true;
        } else {
            const float k = VDot(forward, direction);
            // With forward along +z, a target towards +x gets a positive angle and one towards -x
            // a negative one, which matches the rotation about +y used below.
            const float side =
                direction.z * forward.x - forward.z * direction.x > 0.0f ? -1.0f : 1.0f;
            angleToTarget = SafeAcos(k) * side * kNodeRadToDeg;
            // Either test ends the turning: the angle is under the accepted error, or the target
            // is nearer than 0.4 of the ribcage's forward distance.
            done = acceptableErr > std::fabs(angleToTarget) ||
                   0.4f * ribcageForwardDistance(context) > distance;
        }
        if (done) {
            currBlendWeight = 0.5f;
        } else {
            // With a limit of 90 degrees and a target at 150, this cycle aims for 75 and leaves
            // about 75 for the next.
            if (equalizeTurns && std::fabs(maxAngularDisplacement) < std::fabs(angleToTarget)) {
                // Too far for one cycle: two equal turns instead of a full one and a scrap.
                direction = amv::anim::Rotate(
                    QuatAxisAngle({0.0f, 1.0f, 0.0f}, 0.5f * angleToTarget / kNodeRadToDeg),
                    forward);
            }
            BracketFacing(samples, durations, direction, currBlendWeight, currBlendDuration);
        }
    } else {
        // The elapsed time is not reset either, so Update asks again at every step until the
        // target is finite.
        return; // a target that is no point: keep the blend
    }
    if (blender != nullptr) {
        blender->blendParameter = currBlendWeight;
    }
    elapsedTime = 0.0f;
}

void KRAlignGenerator::SendDone(const Context& context) {
    context.Raise({eventWhenDone, nullptr});
    eventSent = true;
    timeSinceEventSent = 0.0f;
}

void KRAlignGenerator::Activate(Context& context) {
    if (!samplesValid || samples.empty()) {
        // Sampling activates and deactivates the same child blender, so it has to finish before
        // the child is activated for real.
        TakeSamples(context);
    }
    FirstChildGenerator::Activate(context);
    elapsedTime = 0.0f;
    done = false;
    // This may already find the target reached; the event then waits for the first Update.
    Choose(context);
    eventSent = false;
    timeSinceEventSent = done ? 0.5f : 0.0f;
}

// Restarts the timing and the event but keeps the samples and the current blend.
void KRAlignGenerator::StartEcho(float) {
    elapsedTime = 0.0f;
    timeSinceEventSent = 0.0f;
    done = false;
    eventSent = false;
}

void KRAlignGenerator::Deactivate(Context& context) {
    FirstChildGenerator::Deactivate(context);
}

void KRAlignGenerator::Update(Context& context, float dt) {
    if (done) {
        if (eventSent) {
            timeSinceEventSent += dt;
        }
        // The first event goes out at once, later ones when more than half a second has built up:
        // at steps of 0.033 that is the 16th, at 0.528.
        if (!eventSent || timeSinceEventSent > 0.5f) {
            SendDone(context);
        }
    } else {
        // The step is counted in advance, so the new weight is set before the child's update below
        // crosses the cycle's end. At 1.18 of a 1.2 second cycle, a step of 0.033 triggers the
        // choice.
        if (currBlendDuration <= elapsedTime + dt) {
            Choose(context);
            if (done) {
                SendDone(context);
            }
        }
        elapsedTime += dt;
    }
    FirstChildGenerator::Update(context, dt);
}

void RegisterAlignGenerator(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::IntMember;
    using amv::behavior::ListMember;
    using amv::behavior::RealMember;
    using C = KRAlignGenerator;
    std::vector<amv::behavior::MemberInfo> members = {
        ListMember("generator", &C::generator, "Generator"),
        EventMember("eventWhenDone", &C::eventWhenDone)};
    AddVec4Members(members, "targetPointWS", &C::targetPointWS, NodeVec4{});
    // The default of 5 for acceptableErr is in degrees, the unit Choose compares it in.
    for (auto member : {RealMember("acceptableErr", &C::acceptableErr, 5.0f),
                        BoolMember("equalizeTurns", &C::equalizeTurns, true),
                        IntMember("numSamples", &C::numSamples, 16)}) {
        members.push_back(std::move(member));
    }
    AddVec4Members(members, "characterForwardMS", &C::characterForwardMS,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    registry.Register(
        "KRAlignGenerator", "Generator",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRAlignGenerator>());
        },
        std::move(members));
}
