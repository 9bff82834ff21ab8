#include "animation/nodes/GameNodeClasses.h"

#include "animation/nodes/KRClimbSurfaceModifier.h"
#include "animation/nodes/KRDynamicDockingModifier.h"
#include "animation/nodes/KRLocomotionModifier.h"
#include "animation/nodes/KRScaleModifier.h"
#include "platform/behavior/graph/GraphObject.h"

void RegisterGameNodeClasses(amv::behavior::ClassRegistry& registry) {
    if (registry.Find("KRScaleModifier") != nullptr) {
        return;
    }
    using amv::behavior::RealMember;
    registry.Register("KRScaleModifier", "Modifier",
                      [] {
                          return std::unique_ptr<amv::behavior::GraphObject>(
                              std::make_unique<KRScaleModifier>());
                      },
                      {RealMember("scale", &KRScaleModifier::scale, 1.0f),
                       RealMember("headScale", &KRScaleModifier::headScale, 1.0f),
                       RealMember("earScale", &KRScaleModifier::earScale, 1.0f)});
    RegisterLocomotionModifiers(registry);
    RegisterDockingModifier(registry);
    RegisterClimbSurfaceModifier(registry);
}
