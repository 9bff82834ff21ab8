#include "animation/nodes/KRAlignSurfaceModifier.h"

#include "animation/nodes/NodeSupport.h"
#include "platform/behavior/graph/GraphObject.h"

void RegisterAlignSurfaceModifier(amv::behavior::ClassRegistry& registry) {
    using amv::behavior::BoolMember;
    using amv::behavior::IntegerMember;
    using amv::behavior::RealMember;
    using C = KRAlignSurfaceModifier;
    registry.Register("KRAlignSurfaceModifier", "Modifier",
                      [] {
                          return std::unique_ptr<amv::behavior::GraphObject>(
                              std::make_unique<KRAlignSurfaceModifier>());
                      },
                      {ShortMember("leftRearFootIndex", &C::leftRearFootIndex, int16_t{-1}),
                       ShortMember("rightRearFootIndex", &C::rightRearFootIndex, int16_t{-1}),
                       ShortMember("leftFrontFootIndex", &C::leftFrontFootIndex, int16_t{-1}),
                       ShortMember("rightFrontFootIndex", &C::rightFrontFootIndex, int16_t{-1}),
                       BoolMember("override", &C::override_, false),
                       RealMember("raycastDistanceDown", &C::raycastDistanceDown, 0.1f),
                       IntegerMember("collisionFilterInfo", &C::collisionFilterInfo, 3u)});
}
