#pragma once

#include "tests/animation/nodes/NodeTestSupport.h"

#include "animation/nodes/NodeMath.h"
#include "platform/behavior/anim/Clip.h"
#include "platform/behavior/graph/Nodes.h"

#include <cmath>
#include <memory>
#include <vector>

// A clip of one second (or `duration`) whose root turns by `yawDegrees` and travels `forward`
// along the model's z axis, evenly; the other bones keep the character's pose.
inline std::shared_ptr<amv::anim::Clip> SteeringClip(float yawDegrees, float forward,
                                                     float duration = 1.0f, float sideways = 0.0f) {
    auto clip = std::make_shared<amv::anim::Clip>();
    clip->duration = duration;
    amv::anim::BoneTrack root;
    root.bone = 0;
    for (int i = 0; i <= 4; ++i) {
        const float share = static_cast<float>(i) / 4.0f;
        amv::anim::ClipKey key;
        key.time = duration * share;
        key.transform.translation = {sideways * share, 0.0f, forward * share};
        key.transform.rotation = amv::anim::YawRotation(yawDegrees * share * 0.017453292f);
        root.keys.push_back(key);
    }
    clip->boneTracks.push_back(root);
    return clip;
}

// A synchronised parametric blend of clips spread evenly over the parameter 0 to 1, the nodes
// it is made of owned here.
struct BlendRig {
    std::vector<std::shared_ptr<amv::anim::Clip>> clips;
    std::vector<std::unique_ptr<amv::behavior::ClipGenerator>> generators;
    std::vector<std::unique_ptr<amv::behavior::BlenderChild>> children;
    amv::behavior::Blender blender;

    explicit BlendRig(std::vector<std::shared_ptr<amv::anim::Clip>> made) : clips(std::move(made)) {
        blender.flags =
            amv::behavior::Blender::FLAG_SYNC | amv::behavior::Blender::FLAG_PARAMETRIC_BLEND;
        for (size_t i = 0; i < clips.size(); ++i) {
            generators.push_back(std::make_unique<amv::behavior::ClipGenerator>());
            generators.back()->Bind(clips[i]);
            children.push_back(std::make_unique<amv::behavior::BlenderChild>());
            children.back()->generator = generators.back().get();
            children.back()->weight =
                clips.size() > 1 ? static_cast<float>(i) / static_cast<float>(clips.size() - 1)
                                 : 0.0f;
            blender.children.push_back(children.back().get());
        }
    }
};

// The turns of the tests: 120 degrees either way and a step on the spot between.
inline BlendRig TurnRig(float degrees = 120.0f) {
    return BlendRig(
        {SteeringClip(degrees, 0.0f), SteeringClip(0.0f, 0.0f), SteeringClip(-degrees, 0.0f)});
}

// One frame of a generator on the character: update, generate, and the character moved by the
// root motion as the running game moves it.
inline amv::behavior::GeneratorOutput RunFrame(amv::behavior::Generator& node,
                                               SkeletonCharacter& character, float dt) {
    amv::behavior::Context context = ContextFor(character);
    node.Update(context, dt);
    amv::behavior::GeneratorOutput out = character.Output();
    out.SetValid(amv::behavior::Track::RootMotion, false);
    node.Generate(context, out);
    character.worldFromModel = RootAfter(character, out);
    return out;
}

// The character's heading about up, degrees (+ toward the model's x).
inline float HeadingDegrees(const SkeletonCharacter& character) {
    return amv::anim::YawOf(character.worldFromModel.rotation) * 57.29578f;
}
