#include "animation/nodes/KRHeadlookModifiers.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

namespace {

using amv::behavior::MemberInfo;

// The chain bones both forms start with.
template <class C>
void AddHeadlookBones(std::vector<MemberInfo>& members) {
    AddVec4Members(members, "targetPointWS", &C::targetPointWS, NodeVec4{});
    members.push_back(ShortMember("headBoneIndex", &C::headBoneIndex, int16_t{-1}));
    members.push_back(ShortMember("endBoneIndex", &C::endBoneIndex, int16_t{-1}));
    members.push_back(ShortMember("startBoneIndex", &C::startBoneIndex, int16_t{-1}));
    members.push_back(ShortMember("endBoneTiltIndex", &C::endBoneTiltIndex, int16_t{-1}));
    members.push_back(ShortMember("startBoneTiltIndex", &C::startBoneTiltIndex, int16_t{-1}));
}

// From the comfort ranges to the end, both forms alike but for the gains' defaults.
template <class C>
void AddHeadlookComfort(std::vector<MemberInfo>& members, float kP, float kD, float kI) {
    using amv::behavior::EventMember;
    using amv::behavior::RealMember;
    for (auto member :
         {RealMember("maxPanComfortableDegrees", &C::maxPanComfortableDegrees, 90.0f),
          RealMember("maxTiltComfortableDegrees", &C::maxTiltComfortableDegrees, 30.0f),
          RealMember("timeBeforeShiftLowDiscomfort", &C::timeBeforeShiftLowDiscomfort, 4.0f),
          RealMember("timeBeforeShiftHighDiscomfort", &C::timeBeforeShiftHighDiscomfort, 1.0f),
          EventMember("eventWhenUncomfortable", &C::eventWhenUncomfortable),
          RealMember("maxDegreesPerSecond", &C::maxDegreesPerSecond, 180.0f),
          RealMember("maxDeltaDegreesPerSecond", &C::maxDeltaDegreesPerSecond, 90.0f)}) {
        members.push_back(std::move(member));
    }
    AddVec4Members(members, "lookAtVectorLS", &C::lookAtVectorLS, NodeVec4{1.0f, 0.0f, 0.0f, 0.0f});
    AddVec4Members(members, "panAxisMS", &C::panAxisMS, NodeVec4{0.0f, 1.0f, 0.0f, 0.0f});
    AddVec4Members(members, "tiltAxisMS", &C::tiltAxisMS, NodeVec4{1.0f, 0.0f, 0.0f, 0.0f});
    for (auto member :
         {RealMember("kP", &C::kP, kP), RealMember("kD", &C::kD, kD), RealMember("kI", &C::kI, kI),
          RealMember("integrationWindow", &C::integrationWindow, 4.0f),
          amv::behavior::BoolMember("enableHeadlook", &C::enableHeadlook, true)}) {
        members.push_back(std::move(member));
    }
}

} // namespace

void RegisterHeadlookModifiers(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::AsOutput;
    using amv::behavior::BoolMember;
    using amv::behavior::RealMember;
    using T = KRHeadlookModifierTwo;
    std::vector<MemberInfo> two;
    AddHeadlookBones<T>(two);
    for (auto member : {RealMember("maxPanDegrees", &T::maxPanDegrees, 170.0f),
                        RealMember("maxTiltDegrees", &T::maxTiltDegrees, 45.0f),
                        RealMember("minTiltDegrees", &T::minTiltDegrees, 0.0f),
                        AsOutput(RealMember("outputTiltWeight", &T::outputTiltWeight, 0.0f)),
                        AsOutput(RealMember("outputPanWeight", &T::outputPanWeight, 0.0f)),
                        BoolMember("enableTilt", &T::enableTilt, true),
                        BoolMember("enableShiftOnDiscomfort", &T::enableShiftOnDiscomfort, true)}) {
        two.push_back(std::move(member));
    }
    AddHeadlookComfort<T>(two, 32.0f, 16.0f, 0.0f);
    registry.Register(
        "KRHeadlookModifierTwo", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRHeadlookModifierTwo>());
        },
        std::move(two));

    using O = KRHeadlookModifier;
    std::vector<MemberInfo> one;
    AddHeadlookBones<O>(one);
    for (auto member : {RealMember("maxPanDegrees", &O::maxPanDegrees, 170.0f),
                        RealMember("maxTiltDegrees", &O::maxTiltDegrees, 45.0f),
                        BoolMember("enableTilt", &O::enableTilt, true),
                        BoolMember("enableShiftOnDiscomfort", &O::enableShiftOnDiscomfort, true)}) {
        one.push_back(std::move(member));
    }
    AddHeadlookComfort<O>(one, 32.0f, 0.15f, 0.005f);
    registry.Register(
        "KRHeadlookModifier", "Modifier",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRHeadlookModifier>());
        },
        std::move(one));
}
