#include "animation/nodes/KRSampleGenerators.h"

#include "platform/behavior/graph/GraphObject.h"

namespace {

// The two forms share their member table.
template <class C>
std::vector<amv::behavior::MemberInfo> SampleGeneratorMembers() {
    using amv::behavior::EventMember;
    using amv::behavior::IntMember;
    using amv::behavior::ListMember;
    using amv::behavior::RealMember;
    std::vector<amv::behavior::MemberInfo> members = {
        ListMember("generator", &C::generator, "Generator"),
        EventMember("eventWhenDone", &C::eventWhenDone)};
    AddVec4Members(members, "targetPointWS", &C::targetPointWS, NodeVec4{});
    members.push_back(RealMember("acceptableErr", &C::acceptableErr, 5.0f));
    members.push_back(IntMember("numSamples", &C::numSamples, 16));
    AddVec4Members(members, "characterForwardMS", &C::characterForwardMS,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    return members;
}

} // namespace

void RegisterSampleGenerators(amv::behavior::ClassRegistry& registry) {
    registry.Register(
        "KRSampleGenerator2", "Generator",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRSampleGenerator2>());
        },
        SampleGeneratorMembers<KRSampleGenerator2>());
    registry.Register(
        "KRSampleGenerator", "Generator",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRSampleGenerator>());
        },
        SampleGeneratorMembers<KRSampleGenerator>());
}
