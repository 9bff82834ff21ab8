#include "animation/nodes/KRSpeedMatchingModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

void RegisterSpeedMatchingModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::IntegerMember;
    using amv::behavior::IntMember;
    using amv::behavior::RealMember;
    using C = KRSpeedMatchingModifier;
    std::vector<amv::behavior::MemberInfo> members = {
        EventMember("startPlayingEventId", &C::startPlayingEventId),
        EventMember("startMatchingEventId", &C::startMatchingEventId),
        EventMember("belowThresholdEventId", &C::belowThresholdEventId)};
    AddVec4Members(members, "offsetPerSecondMS", &C::offsetPerSecondMS, NodeVec4{});
    for (auto member : {RealMember("dragGain", &C::dragGain, 0.5f),
                        RealMember("minSpeedThreshold", &C::minSpeedThreshold, 0.1f),
                        BoolMember("enableGravity", &C::enableGravity, false),
                        RealMember("raycastDistanceDown", &C::raycastDistanceDown, 0.1f),
                        IntegerMember("collisionFilterInfo", &C::collisionFilterInfo, 3u),
                        IntMember("mode", &C::mode, 0)}) {
        members.push_back(std::move(member));
    }
    registry.Register(
        "KRSpeedMatchingModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRSpeedMatchingModifier>());
        },
        std::move(members));
}
