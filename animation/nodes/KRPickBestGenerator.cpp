#include "animation/nodes/KRPickBestGenerator.h"

#include "platform/behavior/graph/GraphObject.h"

void RegisterPickBestGenerator(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EventMember;
    using amv::behavior::Int8Member;
    using amv::behavior::ListMember;
    using amv::behavior::RealMember;
    using C = KRPickBestGenerator;
    std::vector<amv::behavior::MemberInfo> members = {
        ListMember("generators", &C::generators, "Generator"),
        EventMember("eventWhenDone", &C::eventWhenDone),
        BoolMember("scorePosition", &C::scorePosition, true)};
    AddVec4Members(members, "targetPosition", &C::targetPosition, NodeVec4{});
    for (auto member : {RealMember("maxErrDist", &C::maxErrDist, 100.0f),
                        RealMember("acceptableErrDist", &C::acceptableErrDist, 1.0f),
                        BoolMember("scoreDirection", &C::scoreDirection, false),
                        BoolMember("useDirectionToTarget", &C::useDirectionToTarget, false)}) {
        members.push_back(std::move(member));
    }
    AddVec4Members(members, "targetDirection", &C::targetDirection, NodeVec4{});
    for (auto member : {RealMember("maxErrDegrees", &C::maxErrDegrees, 90.0f),
                        RealMember("acceptableErrDegrees", &C::acceptableErrDegrees, 10.0f),
                        RealMember("directionWeight", &C::directionWeight, 0.5f)}) {
        members.push_back(std::move(member));
    }
    AddVec4Members(members, "characterForward", &C::characterForward,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    members.push_back(Int8Member("currentGeneratorIndex", &C::currentGeneratorIndex, int8_t{0}));
    registry.Register(
        "KRPickBestGenerator", "Generator",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRPickBestGenerator>());
        },
        std::move(members));
}
