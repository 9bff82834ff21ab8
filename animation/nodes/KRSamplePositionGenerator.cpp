#include "animation/nodes/KRSamplePositionGenerator.h"

#include "platform/behavior/graph/GraphObject.h"

void RegisterSamplePositionGenerator(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::EventMember;
    using amv::behavior::IntMember;
    using amv::behavior::ListMember;
    using amv::behavior::RealMember;
    using C = KRSamplePositionGeneratorNode;
    std::vector<amv::behavior::MemberInfo> members = {
        ListMember("generator", &C::generator, "Generator"),
        EventMember("eventWhenDone", &C::eventWhenDone),
        EventMember("eventIfOutOfRange", &C::eventIfOutOfRange)};
    AddVec4Members(members, "targetPointWS", &C::targetPointWS, NodeVec4{});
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
                std::make_unique<KRSamplePositionGeneratorNode>());
        },
        std::move(members));
}
