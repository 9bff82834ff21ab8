/*
 * Works out how high and where a jump goes from the animal's placement and the target point, as a
 * blend value plus a point and direction on the ground plane. One computation fills a cached set,
 * and a second step copies the cache to the outputs. Activation computes at once; later updates
 * only republish, unless the reset event has arrived, in which case the next update computes
 * first.
 */
#include "animation/nodes/KRJumpModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

#include <cmath>

void KRJumpModifier::ComputeJumpParameters(const amv::behavior::Context& context) {
    const AnimXf character = NodeWorldFromModel(context);
    const AnimVec3 c = character.translation;
    // Heights count in the animal's own size; a size that is no size counts as 1.
    float size = NodeCharacterScale(context);
    // Written as not-greater so that NaN falls back to 1 along with 0 and negatives; infinity
    // needs its own test.
    if (!(size > 0.0f) || !std::isfinite(size)) {
        size = 1.0f;
    }
    // A drop counts like a climb: a target 3 units below an animal of size 2 gives a height of
    // 1.5.
    float height = std::fabs(jumpTargetWS.y - c.y) / size;
    if (minJumpHeight > height) {
        height = minJumpHeight;
    } else if (maxJumpHeight < height) {
        height = maxJumpHeight;
    }
    // Equal limits leave nothing to blend across: the low jump.
    const float range = maxJumpHeight - minJumpHeight;
    // With limits 0.5 and 2.5 a height of 1.5 gives (1.5 - 0.5) / 2 = 0.5. The clamp above keeps
    // the result in 0..1 while the minimum is below the maximum.
    cachedJumpBlendValue = range != 0.0f ? (height - minJumpHeight) / range : 0.0f;
    cachedJumpBlendTransitionX = jumpTargetWS.x;
    cachedJumpBlendTransitionZ = jumpTargetWS.z;
    AnimVec3 direction;
    if (useLandingDirection) {
        const float length = VLength(directionAfterLandingWS.Xyz());
        if (length != 0.0f) {
            // Normalized in the field itself, so a later computation starts from the unit vector.
            // A zero vector skips this and gives a zero direction.
            directionAfterLandingWS = {
                directionAfterLandingWS.x / length, directionAfterLandingWS.y / length,
                directionAfterLandingWS.z / length, directionAfterLandingWS.w / length};
        }
        direction = directionAfterLandingWS.Xyz();
    } else {
        const AnimVec3 offset{jumpTargetWS.x - c.x, 0.0f, jumpTargetWS.z - c.z};
        const float length = VHorizontalLength(offset);
        // Straight up or down: the way the animal faces now.
        direction = length < 0.05f ? amv::anim::Rotate(character.rotation, {0.0f, 0.0f, 1.0f})
                                   : VScale(offset, 1.0f / length);
    }
    cachedJumpBlendTransitionDirX = direction.x;
    cachedJumpBlendTransitionDirZ = direction.z;
    PublishCached();
    // Both callers end here, so an activation also uses up a reset still waiting.
    resetJumpParametersOnNextUpdate = false;
}

void KRJumpModifier::PublishCached() {
    jumpBlendValue = cachedJumpBlendValue;
    jumpBlendTransitionX = cachedJumpBlendTransitionX;
    jumpBlendTransitionZ = cachedJumpBlendTransitionZ;
    jumpBlendTransitionDirX = cachedJumpBlendTransitionDirX;
    jumpBlendTransitionDirZ = cachedJumpBlendTransitionDirZ;
}

void KRJumpModifier::Activate(amv::behavior::Context& context) {
    ComputeJumpParameters(context);
}

// Several reset events between two updates lead to one computation, against the target as it
// stands at this update.
void KRJumpModifier::Update(amv::behavior::Context& context, float) {
    if (resetJumpParametersOnNextUpdate) {
        ComputeJumpParameters(context);
    }
    PublishCached();
}

void KRJumpModifier::HandleEvent(amv::behavior::Context&, const amv::behavior::Event& event) {
    if (resetJumpParametersEvent != -1 && event.id == resetJumpParametersEvent) {
        resetJumpParametersOnNextUpdate = true;
    }
}

void RegisterJumpModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::AsOutput;
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::RealMember;
    using C = KRJumpModifier;
    std::vector<amv::behavior::MemberInfo> members;
    AddVec4Members(members, "jumpTargetWS", &C::jumpTargetWS, NodeVec4{});
    AddVec4Members(members, "directionAfterLandingWS", &C::directionAfterLandingWS,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    // A braced list holds const elements, so the loop copies each one and the move below takes
    // from that copy.
    for (auto member :
         {RealMember("minJumpHeight", &C::minJumpHeight, 0.0f),
          RealMember("maxJumpHeight", &C::maxJumpHeight, 1.0f),
          AsOutput(RealMember("jumpBlendValue", &C::jumpBlendValue, 0.0f)),
          AsOutput(RealMember("jumpBlendTransitionX", &C::jumpBlendTransitionX, 0.0f)),
          AsOutput(RealMember("jumpBlendTransitionZ", &C::jumpBlendTransitionZ, 0.0f)),
          AsOutput(RealMember("jumpBlendTransitionDirX", &C::jumpBlendTransitionDirX, 0.0f)),
          AsOutput(RealMember("jumpBlendTransitionDirZ", &C::jumpBlendTransitionDirZ, 0.0f)),
          EventMember("resetJumpParametersEvent", &C::resetJumpParametersEvent),
          BoolMember("useLandingDirection", &C::useLandingDirection, false)}) {
        members.push_back(std::move(member));
    }
    registry.Register(
        "KRJumpModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(std::make_unique<KRJumpModifier>());
        },
        std::move(members));
}
