#include "animation/nodes/KRBlendingTransitionEffect.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

void RegisterBlendingTransitionEffect(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::EnumMember;
    using amv::behavior::RealMember;
    using C = KRBlendingTransitionEffect;
    std::vector<amv::behavior::MemberInfo> members = {
        RealMember("duration", &C::duration, 0.0f),
        RealMember("toGeneratorStartTimeFraction", &C::toGeneratorStartTimeFraction, 0.0f),
        EnumMember("flags", &C::flags, uint16_t{C::FLAG_NONE}, "KRFlagBits",
                   {{"FLAG_NONE", C::FLAG_NONE},
                    {"FLAG_IGNORE_FROM_WORLD_FROM_MODEL", C::FLAG_IGNORE_FROM_WORLD_FROM_MODEL},
                    {"FLAG_SYNC", C::FLAG_SYNC}},
                   true),
        EnumMember("endMode", &C::endMode, int8_t{C::END_MODE_NONE}, "EndMode",
                   {{"END_MODE_NONE", C::END_MODE_NONE},
                    {"END_MODE_TRANSITION_UNTIL_END_OF_FROM_GENERATOR",
                     C::END_MODE_TRANSITION_UNTIL_END_OF_FROM_GENERATOR},
                    {"END_MODE_CAP_DURATION_AT_END_OF_FROM_GENERATOR",
                     C::END_MODE_CAP_DURATION_AT_END_OF_FROM_GENERATOR}}),
        EnumMember("blendCurve", &C::blendCurve, int8_t{C::BLEND_CURVE_SMOOTH}, "BlendCurve",
                   {{"BLEND_CURVE_SMOOTH", C::BLEND_CURVE_SMOOTH},
                    {"BLEND_CURVE_LINEAR", C::BLEND_CURVE_LINEAR},
                    {"BLEND_CURVE_LINEAR_TO_SMOOTH", C::BLEND_CURVE_LINEAR_TO_SMOOTH},
                    {"BLEND_CURVE_SMOOTH_TO_LINEAR", C::BLEND_CURVE_SMOOTH_TO_LINEAR}})};
    AddVec4Members(members, "endPositionWS", &C::endPositionWS, NodeVec4{});
    AddVec4Members(members, "endDirectionWS", &C::endDirectionWS, NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    members.push_back(
        BoolMember("enableInterpolatePosition", &C::enableInterpolatePosition, false));
    members.push_back(
        BoolMember("enableInterpolateDirection", &C::enableInterpolateDirection, false));
    AddVec4Members(members, "startPositionWS", &C::startPositionWS, NodeVec4{});
    AddVec4Members(members, "startDirectionWS", &C::startDirectionWS,
                   NodeVec4{0.0f, 0.0f, 1.0f, 0.0f});
    members.push_back(RealMember("ribcageOffset", &C::ribcageOffset, 0.0f));
    registry.Register(
        "KRBlendingTransitionEffect", "TransitionEffect",
        [] {
            return std::unique_ptr<amv::behavior::GraphObject>(
                std::make_unique<KRBlendingTransitionEffect>());
        },
        std::move(members));
}
