/*
 * Steers a blend by facing: it records the heading and period that settings of the child's blender
 * give, then moves the blend parameter toward the setting that faces the target until the heading
 * error is small enough. ChooseAtCycle picks at activation and at cycle ends, while Update
 * corrects in between and raises the done event. With m_eased set, the blend glides back to 0.5
 * afterwards and steering can start again if the target moves off.
 */
#include "animation/nodes/KRSampleGenerators.h"

#include "animation/nodes/BlendSampling.h"
#include "platform/behavior/graph/GraphObject.h"

#include <algorithm>
#include <cmath>

using amv::behavior::Blender;
using amv::behavior::Context;

namespace {

constexpr float kSteeringStep = 0.01f;
constexpr float kEaseSeconds = 0.7f;
// Marks that no error was measured yet; real errors stay within 180 degrees either way, so it
// cannot be mistaken for one.
constexpr float kNoError = 1000.0f;

// The two forms share their member table.
template <class C>
std::vector<amv::behavior::MemberInfo> SampleGeneratorMembers() {
    using amv::behavior::EventMember;
    using amv::behavior::IntMember;
    using amv::behavior::ListMember;
    using amv::behavior::RealMember;
    std::vector<amv::behavior::MemberInfo> members = {
        ListMember("generator", &C::generator, "Generator"),
        EventMember("eventWhenDone", &C::eventWhenDone)};
    AddVec4Members(members, "targetPointWS", &C::targetPointWS, NodeVec4{});
    members.push_back(RealMember("acceptableErr", &C::acceptableErr, 5.0f));
    members.push_back(IntMember("numSamples", &C::numSamples, 16));
    AddVec4Members(members, "characterForwardMS", &C::characterForwardMS,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    return members;
}

} // namespace

bool SteeringSampleGenerator::Validate(std::string& error) const {
    return ValidateBlendChild(generator, true, false, error);
}

// Fills samples and durations as parallel lists, one entry of each per parameter. If a sample
// fails both are emptied, so a partly filled table is never used and the next Activate tries
// again.
void SteeringSampleGenerator::TakeSamples(const Context& context) {
    samples.clear();
    durations.clear();
    useAnimationData = true;
    Blender* blender = FirstBlender(generator);
    const int32_t count = UsableSampleCount(numSamples);
    if (blender == nullptr || count == 0) {
        return;
    }
    BlendSampler sampler(context);
    for (int32_t i = 0; i < count; ++i) {
        // Spreads the samples evenly over a span of 1 with both ends included: a minimum of 0 and
        // a count of 5 give 0, 0.25, 0.5, 0.75 and 1.
        const float parameter = blender->minCyclicBlendParameter +
                                static_cast<float>(i) / static_cast<float>(count - 1);
        AnimXf placement;
        float period = 0.0f;
        if (!sampler.Sample(*blender, parameter, 1.0f, placement, period)) {
            samples.clear();
            durations.clear();
            return;
        }
        samples.push_back(amv::anim::Rotate(placement.rotation, characterForwardMS.Xyz()));
        durations.push_back(period);
    }
}

// Returns true when steering should stop, which includes having no direction to the target. It
// also moves prevError on, so each call measures the change since the one before.
bool SteeringSampleGenerator::HeadingError(const Context& context, AnimVec3& direction,
                                           float& error) {
    float distance = 0.0f;
    if (!directionToTargetFromRibcage(context, targetPointWS.Xyz(), direction, distance)) {
        return true;
    }
    direction.y = 0.0f;
    direction = VNormalized(direction);
    const AnimVec3 forward = characterForwardMS.Xyz();
    const float k = VDot(forward, direction);
    // The sign tells the side: with forward (0, 0, 1) and a target toward (1, 0, 0) the expression
    // is -1, so the error is -90 degrees.
    const float side = direction.z * forward.x - forward.z * direction.x > 0.0f ? 1.0f : -1.0f;
    const float angle = SafeAcos(k);
    error = angle * side * kNodeRadToDeg;
    if (prevError == kNoError) {
        prevError = error;
    }
    float change = error - prevError;
    // Takes the short way round the half turn: from 170 to -170 the raw change is -340, which
    // becomes 20.
    if (std::fabs(change) > 180.0f) {
        change += change < 0.0f ? 360.0f : -360.0f;
    }
    prevError = error;
    if (acceptableErr > angle * kNodeRadToDeg) {
        return true;
    }
    // Closing faster than what is left: the next step would overshoot.
    return change < 0.0f && std::fabs(change) > std::fabs(error);
}

float SteeringSampleGenerator::WeightFor(const AnimVec3& direction) {
    float weight = 0.5f;
    // Besides the weight this passes currBlendDuration, the length by which Update times the next
    // choice.
    BracketFacing(samples, durations, direction, weight, currBlendDuration);
    return weight;
}

// Moves by at most 0.01 a call, whatever the time step: from 0.5 toward 0.8 the first call gives
// 0.51. An old weight of -1 means none was chosen yet, and the target is taken at once.
void SteeringSampleGenerator::Smooth(float target, float old) {
    if (old == -1.0f || std::fabs(target - old) <= kSteeringStep) {
        currBlendWeight = target;
    } else if (target < old) {
        currBlendWeight = std::max(0.0f, old - kSteeringStep);
    } else {
        currBlendWeight = std::min(1.0f, old + kSteeringStep);
    }
}

void SteeringSampleGenerator::SetParameter() {
    if (Blender* blender = FirstBlender(generator)) {
        blender->blendParameter = currBlendWeight;
    }
}

void SteeringSampleGenerator::ChooseAtCycle(const Context& context) {
    if (samples.size() < 2) {
        done = true;
        currBlendWeight = 0.5f;
        SetParameter();
        return;
    }
    if (!FiniteVec(targetPointWS)) {
        // As elapsedTime is not reset here, Update tries again on its next call.
        return; // a target that is no point: keep the blend
    }
    AnimVec3 direction;
    float error = 0.0f;
    done = HeadingError(context, direction, error);
    if (!done) {
        const float old = currBlendWeight;
        Smooth(WeightFor(direction), old);
        elapsedTime = 0.0f;
    } else if (m_eased) {
        slowDownBlendTime = kEaseSeconds;
    } else {
        currBlendWeight = 0.5f;
    }
    SetParameter();
}

void SteeringSampleGenerator::SendDone(const Context& context) {
    context.Raise({eventWhenDone, nullptr});
    timeSinceEventSent = 0.0f;
    eventSent = true;
}

void SteeringSampleGenerator::Ease(float dt) {
    if (!(slowDownBlendTime > 0.0f)) {
        return;
    }
    slowDownBlendTime -= dt;
    if (slowDownBlendTime > 0.0f) {
        // A step in proportion to the time step over the time left: there by the end.
        const float share = std::min(1.0f, dt / slowDownBlendTime);
        currBlendWeight += (0.5f - currBlendWeight) * share;
    }
    if (std::fabs(0.5f - currBlendWeight) < 0.0005f || slowDownBlendTime <= 0.0f) {
        currBlendWeight = 0.5f;
        slowDownBlendTime = -1.0f;
    }
    SetParameter();
}

void SteeringSampleGenerator::Activate(Context& context) {
    if (!useAnimationData || samples.empty()) {
        TakeSamples(context);
    }
    FirstChildGenerator::Activate(context);
    prevError = kNoError;
    // Has to be set before the first choice: -1 lets that choice jump straight to its weight,
    // while the eased form steps away from 0.5.
    currBlendWeight = m_eased ? 0.5f : -1.0f;
    slowDownBlendTime = -1.0f;
    elapsedTime = 0.0f;
    done = false;
    ChooseAtCycle(context);
    if (currBlendWeight == -1.0f) {
        currBlendWeight = 0.5f; // a target that is no point at the first choice
        SetParameter();
    }
    // If the first choice already ended the steering, this makes the first Update raise the event.
    eventSent = false;
    timeSinceEventSent = done ? 0.5f : 0.0f;
}

void SteeringSampleGenerator::StartEcho(float) {
    if (!m_eased) {
        return;
    }
    prevError = kNoError;
    eventSent = false;
    done = false;
    slowDownBlendTime = -1.0f;
    elapsedTime = 0.0f;
    timeSinceEventSent = 0.0f;
}

void KRSampleGenerator::Precompute(Context& context) {
    // Sampling ahead spares Activate the work, as it samples only when the lists are empty or
    // useAnimationData is off.
    TakeSamples(context);
}

void SteeringSampleGenerator::Deactivate(Context& context) {
    FirstChildGenerator::Deactivate(context);
}

void SteeringSampleGenerator::Update(Context& context, float dt) {
    // The first event goes out at once, later ones each time more than half a second has passed.
    if (done) {
        bool report = true;
        if (eventSent) {
            timeSinceEventSent += dt;
            report = timeSinceEventSent > 0.5f;
        }
        if (report && eventSent && m_eased && FiniteVec(targetPointWS)) {
            // Half a second on: has the target moved off?
            AnimVec3 direction;
            float error = 0.0f;
            done = samples.size() < 2 || HeadingError(context, direction, error);
            if (!done) {
                eventSent = false;
                prevError = kNoError;
                slowDownBlendTime = -1.0f;
                elapsedTime = 0.0f;
                timeSinceEventSent = 0.0f;
                report = false;
            }
        }
        if (report) {
            SendDone(context);
        }
        if (done && m_eased) {
            Ease(dt);
        }
    } else {
        // Chooses on the update that would reach the end of the cycle, not the one after it.
        if (currBlendDuration <= elapsedTime + dt) {
            ChooseAtCycle(context);
            if (done) {
                SendDone(context);
            }
        } else if (FiniteVec(targetPointWS) && samples.size() >= 2) {
            AnimVec3 direction;
            float error = 0.0f;
            done = HeadingError(context, direction, error);
            const float old = currBlendWeight;
            Smooth(WeightFor(VNormalized(direction)), old);
            SetParameter();
            if (m_eased) {
                // Refilled on each correction, so easing has its full 0.7 s whenever the steering
                // ends.
                slowDownBlendTime = kEaseSeconds;
            }
        }
        elapsedTime += dt;
    }
    // Comes last so that the child advances with the blend parameter just set.
    FirstChildGenerator::Update(context, dt);
}

void RegisterSampleGenerators(amv::behavior::ClassRegistry& registry) {
    registry.Register(
        "KRSampleGenerator2", "Generator",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRSampleGenerator2>());
        },
        SampleGeneratorMembers<KRSampleGenerator2>());
    registry.Register(
        "KRSampleGenerator", "Generator",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRSampleGenerator>());
        },
        SampleGeneratorMembers<KRSampleGenerator>());
}
