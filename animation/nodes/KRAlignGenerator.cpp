#include "animation/nodes/KRAlignGenerator.h"

#include "platform/behavior/graph/GraphObject.h"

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
