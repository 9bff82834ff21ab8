#pragma once

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/graph/Character.h"
#include "platform/behavior/graph/GraphTypes.h"
#include "platform/behavior/graph/Nodes.h"

#include <cstdint>
#include <string>
#include <vector>

// What the nodes that steer with a parametric blend share: checking their child, playing the
// blend off-line on a scratch copy of the character, and finding the parameter between two
// samples.

// More samples than this are not taken: start-up stays bounded whatever a file asks.
inline constexpr int32_t kMaxBlendSamples = 256;

// The number of samples a node takes for the count it asks for: none below two (there is no
// span to interpolate over), at most kMaxBlendSamples.
int32_t UsableSampleCount(int32_t requested);

// The child blender, when the node's first child is one; else null.
amv::behavior::Blender* FirstBlender(const std::vector<amv::behavior::Generator*>& children);

// The checks shared by the steering nodes, in their order; false with the text at the first
// that fails. `oneChildOnly` refuses a second child; `clipsOnly` refuses blend children that
// are not clips.
bool ValidateBlendChild(const std::vector<amv::behavior::Generator*>& children, bool oneChildOnly,
                        bool clipsOnly, std::string& error);

// Plays a blender off-line on a scratch character lent the running character's set-up, at an
// identity placement: events go to the scratch character's own queue and are dropped, the
// running graph's bindings are not applied, and the running character is never touched.
class BlendSampler {
public:
    explicit BlendSampler(const amv::behavior::Context& running);

    // Sets the parameter, activates, runs `fraction` of one cycle, generates and deactivates;
    // `placement` is where the model ends (its root motion from the identity) and `period` the
    // cycle's length. False (nothing written) when the blend has no cycle.
    bool Sample(amv::behavior::Blender& blender, float parameter, float fraction, AnimXf& placement,
                float& period);

private:
    amv::behavior::ScratchCharacter m_character;
    amv::behavior::Context m_context;
    amv::behavior::GeneratorOutput m_output;
};

// The blend weight (0 to 1 over the samples) whose cycle ends facing `direction`, found
// between the bracketing pair of facing samples, with the cycle length that goes with it.
// Neighbours facing the same way interpolate with fraction 0. Needs two samples or more.
void BracketFacing(const std::vector<AnimVec3>& samples, const std::vector<float>& durations,
                   const AnimVec3& direction, float& weight, float& duration);

// Whether the three components are finite numbers.
inline bool FiniteVec(const NodeVec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
