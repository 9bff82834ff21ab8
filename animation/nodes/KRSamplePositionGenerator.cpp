/*
 * Fits a blend's reach to a target. The positions where its cycles end, sampled at evenly spaced
 * parameters, form a table of samples and durations; Choose looks up the target's distance in it
 * and writes the result to the blender's parameter. Activate fills the table if it has to,
 * chooses, then starts a child; Update chooses again once a cycle has run out, and raises the
 * events. Choose also sets outOfRange, from which ActiveChild decides which child receives the
 * calls, so Update compares the child before and after choosing and swaps them if they differ.
 */
#include "animation/nodes/KRSamplePositionGenerator.h"

#include "animation/nodes/BlendSampling.h"
#include "platform/behavior/graph/GraphObject.h"

#include <algorithm>
#include <cmath>

using amv::behavior::Blender;
using amv::behavior::Context;

// An out-of-range event needs a second child to play. An empty list or a null entry skips this
// check and goes on to ValidateBlendChild.
bool KRSamplePositionGenerator::Validate(std::string& error) const {
    if (!generator.empty() &&
        std::find(generator.begin(), generator.end(), nullptr) == generator.end() &&
        eventIfOutOfRange != -1 && generator.size() < 2) {
        error = "you must specify a out of range clip or blend";
        return false;
    }
    return ValidateBlendChild(generator, false, true, error);
}

void KRSamplePositionGenerator::PrepareSamples(Context& context, float value) {
    if (m_playing) {
        // Sampling plays the blend off-line, and the blend is the one the animal plays now: it
        // would leave the animal's clips, its parameter and its activity where the last sample
        // left them. The blend's samples do not change with the scale, only their size.
        const float factor = scale != 0.0f ? value / scale : 0.0f;
        // Going from scale 1 to 1.5 turns a sample at z = 4 into z = 6; durations stay as they
        // are. A factor of 0 is refused because it would collapse the samples to zero, and no
        // later factor could bring them back.
        if (std::isfinite(factor) && factor != 0.0f) {
            for (AnimVec3& sample : samples) {
                sample = VScale(sample, factor);
            }
        } else {
            useAnimationData = false; // the next activation samples afresh
        }
        scale = value;
        return;
    }
    scale = value;
    TakeSamples(context);
}

void KRSamplePositionGenerator::TakeSamples(const Context& context) {
    samples.clear();
    durations.clear();
    // Set even if sampling fails below; Activate therefore also tests for empty samples and tries
    // again.
    useAnimationData = true;
    Blender* blender = FirstBlender(generator);
    const int32_t count = UsableSampleCount(numSamples);
    if (blender == nullptr || count == 0) {
        return;
    }
    BlendSampler sampler(context);
    const float low = blender->minCyclicBlendParameter;
    const float high = blender->maxCyclicBlendParameter;
    for (int32_t i = 0; i < count; ++i) {
        // Both ends are included: from 0 to 1 with 5 samples the parameters are 0, 0.25, 0.5, 0.75
        // and 1.
        const float parameter =
            low + static_cast<float>(i) * (high - low) / static_cast<float>(count - 1);
        AnimXf placement;
        float period = 0.0f;
        if (!sampler.Sample(*blender, parameter, sampleAtPercentLocalTime, placement, period)) {
            // One failed sample drops the whole table, so samples and durations keep equal lengths
            // and Choose can index both alike.
            samples.clear();
            durations.clear();
            return;
        }
        samples.push_back(VScale(placement.translation, scale));
        durations.push_back(period);
    }
}

float KRSamplePositionGenerator::MaskedLength(const AnimVec3& v) const {
    // The default mask ignores height: (3, 7, 4) has length 5.
    return VLength({mask.x * v.x, mask.y * v.y, mask.z * v.z});
}

bool KRSamplePositionGenerator::TargetTest(const Context& context, float& distance) const {
    AnimVec3 t = InverseTransformPoint(NodeWorldFromModel(context), targetPointWS.Xyz());
    t.z -= ribcageForwardDistance(context);
    distance = MaskedLength(t);
    // The tolerance follows the scale: 5 at scale 0.5 accepts anything nearer than 2.5. With a
    // positive mask.z, a target behind the ribcage also counts as reached, however far to the side
    // it lies.
    return acceptableErr * scale > distance || mask.z * t.z < 0.0f;
}

// Only ever sets `done`, never clears it. With fewer than two samples there is nothing to
// interpolate, so the node counts as done.
void KRSamplePositionGenerator::Choose(const Context& context) {
    Blender* blender = FirstBlender(generator);
    const size_t n = samples.size();
    float d = 0.0f;
    if (n < 2 || blender == nullptr) {
        done = true;
        currBlendWeight = 0.0f;
    } else if (!FiniteVec(targetPointWS)) {
        // Returns before elapsedTime is reset, so Update keeps calling Choose until the target is
        // finite or the node is done.
        return; // a target that is no point: keep the blend
    } else if (TargetTest(context, d)) {
        done = true;
        currBlendWeight = 0.0f;
    } else {
        size_t a = 0;
        // Both scans stop at the first sample that fails, so they rely on lengths growing with the
        // index. With lengths 1, 2, 3, 4 and d = 2.5, a ends at 1 and b at 2; f is then 0.5 and
        // the weight (1 + 0.5) / 3 = 0.5.
        for (size_t i = 0; i < n && d > MaskedLength(samples[i]); ++i) {
            a = i;
        }
        const float longest = MaskedLength(samples[n - 1]);
        // a reaches the last index only when d exceeds every sample. Within the epsilon beyond the
        // longest one, the blend still plays at weight 1.
        outOfRange = a == n - 1 && d > longest + outOfRangeEpsilon;
        size_t b = n - 1;
        if (longest > d) {
            b = 0;
            for (size_t i = n; i-- > 0 && d < MaskedLength(samples[i]);) {
                b = i;
            }
        }
        float weight = 0.0f;
        float duration = durations[0];
        // b is 0 when the target is nearer than even the shortest sample: the shortest cycle
        // plays.
        if (b == 0) {
            weight = 0.0f;
        } else if (a == n - 1) {
            weight = 1.0f;
            duration = durations[n - 1];
        } else {
            const float la = MaskedLength(samples[a]);
            const float lb = MaskedLength(samples[b]);
            // Samples of equal length leave nothing to interpolate.
            float f = lb != la ? (d - la) / (lb - la) : 0.0f;
            f = std::isfinite(f) ? f : 0.0f;
            weight = (static_cast<float>(a) + f) / static_cast<float>(n - 1);
            duration = durations[a] + f * std::fabs(durations[b] - durations[a]);
        }
        currBlendWeight = weight;
        currBlendDuration = duration;
    }
    if (blender != nullptr) {
        blender->blendParameter = currBlendWeight;
    }
    elapsedTime = 0.0f;
}

amv::behavior::Generator* KRSamplePositionGenerator::ActiveChild() const {
    // Without the event or a second child, an unreachable target still gets the blend, at its
    // longest reach.
    if (outOfRange && eventIfOutOfRange != -1 && generator.size() >= 2) {
        return generator[1];
    }
    return generator.empty() ? nullptr : generator.front();
}

void KRSamplePositionGenerator::Activate(Context& context) {
    if (!useAnimationData || samples.empty()) {
        TakeSamples(context);
    }
    elapsedTime = 0.0f;
    eventIfOutOfRangeSent = false;
    outOfRange = false;
    // `done` stays: a node that arrived keeps saying so until an echo starts it again.
    Choose(context);
    // A full timer makes the first Update raise the done event at once instead of half a second
    // later.
    doneTimer = done ? 0.5f : 0.0f;
    if (amv::behavior::Generator* child = ActiveChild()) {
        child->Activate(context);
    }
    m_playing = true;
}

// Leaves the blend parameter and its duration alone: the present choice runs for another full
// duration before Update chooses again.
void KRSamplePositionGenerator::StartEcho(float) {
    elapsedTime = 0.0f;
    eventIfOutOfRangeSent = false;
    outOfRange = false;
    done = false;
    doneTimer = 0.0f;
}

void KRSamplePositionGenerator::Deactivate(Context& context) {
    // From here on PrepareSamples may play the blend off-line again.
    m_playing = false;
    if (amv::behavior::Generator* child = ActiveChild()) {
        child->Deactivate(context);
    }
}

void KRSamplePositionGenerator::Update(Context& context, float dt) {
    // Taken before Choose can change outOfRange, and with it the active child.
    amv::behavior::Generator* before = ActiveChild();
    const bool bothEvents = eventIfOutOfRange != -1 && eventWhenDone != -1;
    // Once out of range, no new choice is made until Activate or StartEcho clears the flag.
    if (eventIfOutOfRange != -1 && outOfRange) {
        if (!eventIfOutOfRangeSent) {
            context.Raise({eventIfOutOfRange, nullptr});
        }
        eventIfOutOfRangeSent = true;
    } else if (!done) {
        if (currBlendDuration <= elapsedTime) {
            Choose(context);
            // With both events set, the node is done after one cycle wherever the target is; with
            // no out-of-range event, arrival is also tested in mid-cycle, below.
            if (bothEvents) {
                done = true; // one cycle, then done
            }
        } else if (eventIfOutOfRange == -1 && FiniteVec(targetPointWS) && samples.size() >= 2) {
            float d = 0.0f;
            done = TargetTest(context, d);
        }
        if (done) {
            doneTimer = 0.5f;
        }
    }
    if (done) {
        doneTimer += dt;
        if (doneTimer >= 0.5f && eventWhenDone != -1) {
            context.Raise({eventWhenDone, nullptr});
            doneTimer = 0.0f;
        }
    }
    elapsedTime += dt;
    amv::behavior::Generator* child = ActiveChild();
    // The old child stops before the new one starts, and the new one is updated with this same dt.
    if (child != before) {
        if (before != nullptr) {
            before->Deactivate(context);
        }
        if (child != nullptr) {
            child->Activate(context);
        }
    }
    if (child != nullptr) {
        child->Update(context, dt);
    }
}

void KRSamplePositionGenerator::HandleEvent(Context& context, const amv::behavior::Event& event) {
    if (amv::behavior::Generator* child = ActiveChild()) {
        child->HandleEvent(context, event);
    }
}

void KRSamplePositionGenerator::Generate(Context& context, amv::behavior::GeneratorOutput& out) {
    if (amv::behavior::Generator* child = ActiveChild()) {
        child->Generate(context, out);
    }
}

// Lists both children, not just the one playing.
void KRSamplePositionGenerator::Children(std::vector<amv::behavior::Node*>& out) const {
    for (amv::behavior::Generator* child : generator) {
        if (child != nullptr) {
            out.push_back(child);
        }
    }
}

bool KRSamplePositionGenerator::GetCycle(float& period, float& localTime) const {
    const amv::behavior::Generator* child = ActiveChild();
    return child != nullptr && child->GetCycle(period, localTime);
}

void KRSamplePositionGenerator::StartAtFraction(float fraction) {
    if (amv::behavior::Generator* child = ActiveChild()) {
        child->StartAtFraction(fraction);
    }
}

void RegisterSamplePositionGenerator(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::EventMember;
    using amv::behavior::IntMember;
    using amv::behavior::ListMember;
    using amv::behavior::RealMember;
    using C = KRSamplePositionGenerator;
    std::vector<amv::behavior::MemberInfo> members = {
        ListMember("generator", &C::generator, "Generator"),
        EventMember("eventWhenDone", &C::eventWhenDone),
        EventMember("eventIfOutOfRange", &C::eventIfOutOfRange)};
    AddVec4Members(members, "targetPointWS", &C::targetPointWS, NodeVec4{});
    // The elements of an initializer list are const, so each is copied into `member` and the copy
    // is moved.
    for (auto member : {RealMember("acceptableErr", &C::acceptableErr, 5.0f),
                        RealMember("sampleAtPercentLocalTime", &C::sampleAtPercentLocalTime, 1.0f),
                        IntMember("numSamples", &C::numSamples, 16)}) {
        members.push_back(std::move(member));
    }
    AddVec4Members(members, "characterForwardMS", &C::characterForwardMS,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    AddVec4Members(members, "mask", &C::mask, NodeVec4{1.0f, 0.0f, 1.0f, 0.0f});
    members.push_back(RealMember("outOfRangeEpsilon", &C::outOfRangeEpsilon, 0.001f));
    members.push_back(RealMember("scale", &C::scale, 1.0f));
    registry.Register(
        "KRSamplePositionGenerator", "Generator",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRSamplePositionGenerator>());
        },
        std::move(members));
}
