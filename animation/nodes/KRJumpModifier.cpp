#include "animation/nodes/KRJumpModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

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
