/*
 * Fills a class registry with the game's graph node classes by calling each node file's own
 * register function in turn. One class name serves as the mark that the whole set is already
 * there.
 */
#include "animation/nodes/GameNodeClasses.h"

#include "animation/nodes/KRAlignGenerator.h"
#include "animation/nodes/KRAlignSurfaceModifier.h"
#include "animation/nodes/KRBlendingTransitionEffect.h"
#include "animation/nodes/KRClimbSurfaceModifier.h"
#include "animation/nodes/KRDynamicDockingModifier.h"
#include "animation/nodes/KREnergyModifier.h"
#include "animation/nodes/KRHeadlookModifiers.h"
#include "animation/nodes/KRJumpModifier.h"
#include "animation/nodes/KRLocomotionModifier.h"
#include "animation/nodes/KRPickBestGenerator.h"
#include "animation/nodes/KRRagdollNodes.h"
#include "animation/nodes/KRSampleGenerators.h"
#include "animation/nodes/KRSamplePositionGenerator.h"
#include "animation/nodes/KRScaleModifier.h"
#include "animation/nodes/KRSpeedMatchingModifier.h"
#include "platform/behavior/graph/GraphObject.h"

void RegisterGameNodeClasses(amv::behavior::ClassRegistry& registry) {
    // Finding this single class skips all the calls below, so the registry must not receive it on
    // its own beforehand, or the other classes would stay out.
    if (registry.Find("KRScaleModifier") != nullptr) {
        return;
    }
    // A new node class needs its register call in this list to become known through this function.
    RegisterRagdollNodes(registry);
    RegisterJumpModifier(registry);
    RegisterSpeedMatchingModifier(registry);
    RegisterAlignSurfaceModifier(registry);
    RegisterScaleModifier(registry);
    RegisterEnergyModifier(registry);
    RegisterSamplePositionGenerator(registry);
    RegisterAlignGenerator(registry);
    RegisterBlendingTransitionEffect(registry);
    RegisterHeadlookModifiers(registry);
    RegisterSampleGenerators(registry);
    RegisterPickBestGenerator(registry);
    RegisterLocomotionModifiers(registry);
    RegisterDockingModifier(registry);
    RegisterClimbSurfaceModifier(registry);
}
