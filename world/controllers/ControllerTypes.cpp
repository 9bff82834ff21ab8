/*
 * Translates between controller type ids and the names data files use, and tells which ids get a
 * factory. Both name lookups share one table indexed by id, whereas the factory check looks only
 * at the registration order.
 */
#include "world/controllers/ControllerTypes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The position is the id, so entries cannot be reordered: "Dirt" must stay at 11 and "Sponge" at
// 26. Raising the count without adding a name would leave a null entry, which the strcmp below
// cannot take.
constexpr const char* kControllerTypeNames[kControllerFactoryTypeCount] = {
    "Unknown",
    "Actor",
    "Entity",
    "BehaviorControllerMgr",
    "InteractionTrigger",
    "HeadlookController",
    "MovementController",
    "TouchReactionController",
    "AttentionEventReactionController",
    "EmotionController",
    "BehaviorControllerComponentModeSensitiveHeadlook",
    "Dirt",
    "CollisionReactionBehaviorEventSender",
    "CollisionReactionBlendSpaceAngleSetter",
    "CollisionCallbackManager",
    "CollisionTrigger",
    "AIController",
    "ApplyForceFromCamera",
    "MessageResponder",
    "ResourcePrecacher",
    "BounceController",
    "FloatInterpolationPropertyUpdater",
    "FloatScalerPropertyUpdater",
    "ScaleController",
    "BouncyDanceController",
    "CollisionResponder",
    "Sponge",
    "FootstepParticleSpawner",
    "VelocityEffectController",
    "MagicMomentController",
    "SmartBallController",
    "AntiGravityController",
    "FloatingBubbleController",
    "InWaterEffects",
    "AngularChangeSoundPlayer",
    "DelayedEffectController",
    "SimpleAIController",
    "TreasureController",
    "BehaviorResponse",
    "BuildEntityWithTag",
    "AnimalCleaning",
    "WeatherMachine",
    "WeatherEffects",
    "SwitchableParticle",
    "SceneNodeSpawner",
    "GoalController",
    "PeriodicAction",
    "AnimalProximityAction",
    "RandomObjectSpawner",
    "HeightSpecificMouseoverController",
    "HarpController",
    "AnimalProximityPropertyMapOperator",
    "BuildItemMessageResponse",
    "AchievementTrackerController",
    "WaterWakeEffectController",
};

} // namespace

const char* ControllerFactoryTypeName(int32_t id) {
    if (id < 0 || id >= kControllerFactoryTypeCount) {
        return nullptr;
    }
    return kControllerTypeNames[id];
}

int32_t ControllerFactoryTypeFromName(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    for (int32_t id = 0; id < kControllerFactoryTypeCount; ++id) {
        // The match is exact, including case. "Unknown" is found like the others and gives 0, not
        // -1.
        if (std::strcmp(kControllerTypeNames[id], name) == 0) {
            return id;
        }
    }
    return -1;
}

bool ControllerFactoryTypeHasFactory(int32_t id) {
    // The order list is not sorted by id, so it is searched from end to end. Id 17 has a name but
    // no place in the list and gives false, as does an id out of range.
    return std::find(std::begin(kControllerRegistrationOrder),
                     std::end(kControllerRegistrationOrder),
                     id) != std::end(kControllerRegistrationOrder);
}
