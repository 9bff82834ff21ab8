/*
 * Turns a parametric blend into a table of outcomes that a steering node can search. The node has
 * its child checked by ValidateBlendChild, then plays it through BlendSampler at evenly spread
 * parameters and keeps the facing and cycle length of each run. BracketFacing later reads those
 * two parallel lists to turn a wanted direction into a blend weight, without playing the blend
 * again.
 */
#include "animation/nodes/BlendSampling.h"

#include "platform/behavior/anim/Skeleton.h"

#include <algorithm>
#include <cmath>

namespace {

// The up component of the normalised cross product: which side of `v` the direction lies on.
float FacingSide(const AnimVec3& v, const AnimVec3& direction) {
    // For level vectors the sign tells the side: with v along +z, a direction along +x gives 1 and
    // one along -x gives -1. Parallel and opposite vectors both give 0.
    const AnimVec3 cross = VCross(v, direction);
    const float length = VLength(cross);
    return length > 0.0f ? cross.y / length : 0.0f;
}

} // namespace

int32_t UsableSampleCount(int32_t requested) {
    // A request for 1 gives 0, 16 stays 16 and 1000 becomes 256.
    return requested < 2 ? 0 : std::min(requested, kMaxBlendSamples);
}

amv::behavior::Blender* FirstBlender(const std::vector<amv::behavior::Generator*>& children) {
    return children.empty() ? nullptr : dynamic_cast<amv::behavior::Blender*>(children.front());
}

bool ValidateBlendChild(const std::vector<amv::behavior::Generator*>& children, bool oneChildOnly,
                        bool clipsOnly, std::string& error) {
    if (children.empty()) {
        error = "You must have at least one child generator.";
        return false;
    }
    // This comes before the blender check so that a null first child is reported as null, not as
    // the wrong kind of node.
    if (std::find(children.begin(), children.end(), nullptr) != children.end()) {
        error = "At least one of the child generators is null.";
        return false;
    }
    if (oneChildOnly && children.size() > 1) {
        error = "Only 1 child generator allowed";
        return false;
    }
    const amv::behavior::Blender* blender = FirstBlender(children);
    if (blender == nullptr) {
        error = oneChildOnly ? "Child must be a blender" : "Child must be a blend node";
        return false;
    }
    if ((blender->flags & amv::behavior::Blender::FLAG_SYNC) == 0) {
        error = "Children must be synched";
        return false;
    }
    if ((blender->flags & amv::behavior::Blender::FLAG_PARAMETRIC_BLEND) == 0) {
        error = "Must be a parametric blend";
        return false;
    }
    if (clipsOnly) {
        for (const amv::behavior::BlenderChild* child : blender->children) {
            if (child->generator == nullptr ||
                dynamic_cast<const amv::behavior::ClipGenerator*>(child->generator) == nullptr) {
                error = "All Children of the Blend Node must be Clips";
                return false;
            }
        }
    }
    return true;
}

BlendSampler::BlendSampler(const amv::behavior::Context& running)
    : m_character(running.character), m_context(running) {
    // The context was copied from the running one and is now turned to the scratch character. It
    // points into this object, so a sampler has to stay where it was built.
    m_context.character = &m_character;
    m_context.graph = nullptr; // no bindings, no id translation: nothing leaves the scratch run
    const amv::behavior::CharacterSetup* setup = m_character.GetSetup();
    const size_t bones = setup != nullptr && setup->animationSkeleton != nullptr
                             ? setup->animationSkeleton->bones.size()
                             : m_character.pose.size();
    if (m_character.pose.size() < bones) {
        m_character.pose.resize(bones);
    }
    m_output.Size(bones, 0, 0, 0);
}

bool BlendSampler::Sample(amv::behavior::Blender& blender, float parameter, float fraction,
                          AnimXf& placement, float& period) {
    blender.blendParameter = parameter;
    m_output.Invalidate();
    // Each run starts from the same pose, so no sample depends on the one before it.
    m_output.Pose() = m_character.pose;
    blender.Activate(m_context);
    float unused = 0.0f;
    if (!blender.GetCycle(period, unused)) {
        blender.Deactivate(m_context);
        return false;
    }
    // The whole stretch is played in one step: half of a 1.2 second cycle is a single update of
    // 0.6. The blender keeps the parameter set above, so the caller must set its own before real
    // playback.
    blender.Update(m_context, std::clamp(fraction, 0.0f, 1.0f) * period);
    blender.Generate(m_context, m_output);
    blender.Deactivate(m_context);
    m_character.queue.Clear();
    placement = AnimXf{};
    if (m_output.IsValid(amv::behavior::Track::RootMotion)) {
        placement.translation = m_output.RootMotion().translation;
        placement.rotation = QuatNormalized(m_output.RootMotion().rotation);
    }
    return true;
}

void BracketFacing(const std::vector<AnimVec3>& samples, const std::vector<float>& durations,
                   const AnimVec3& direction, float& weight, float& duration) {
    const size_t n = samples.size();
    const size_t last = n - 1;
    size_t a = last;
    size_t b = last;
    // The direction is level with the first sample or beyond it, outside the fan, so the end that
    // faces it more closely is taken. Otherwise the search looks for the pair with the direction
    // between them; if there is none, a and b both stay at the last sample.
    if (FacingSide(samples[0], direction) >= 0.0f) {
        a = b = VDot(samples[last], direction) >= VDot(samples[0], direction) ? last : 0;
    } else {
        for (size_t i = 1; i < n; ++i) {
            if (FacingSide(samples[i - 1], direction) <= 0.0f &&
                FacingSide(samples[i], direction) >= 0.0f) {
                a = i - 1;
                b = i;
                break;
            }
        }
    }
    if (a == b) {
        weight = a == 0 ? 0.0f : 1.0f;
        duration = a == 0 ? durations[0] : durations[last];
        return;
    }
    // Neighbours facing the same way leave nothing to interpolate.
    const float span = 1.0f - VDot(samples[a], samples[b]);
    // The fraction runs over cosines, not angles. With samples facing +x, +z and -x and a
    // direction midway between the first two, f is 1 - 0.707 = 0.293 and the weight 0.293 / 2 =
    // 0.146; cycles of 1 and 2 seconds give a duration of 1.293.
    float f = span != 0.0f ? (1.0f - VDot(samples[a], direction)) / span : 0.0f;
    if (!std::isfinite(f)) {
        f = 0.0f;
    }
    weight = (static_cast<float>(a) + f) / static_cast<float>(last);
    duration = durations[a] + f * (durations[b] - durations[a]);
}
