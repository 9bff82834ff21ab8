#pragma once

#include <cstdint>

// The controller factory types as data files name them ("ControllerFactoryType").
inline constexpr int32_t kControllerFactoryTypeCount = 55;

enum ControllerFactoryTypeId : int32_t {
    kControllerActor = 1,
    kControllerEntity = 2,
    kControllerAI = 16,
    kControllerAntiGravity = 31,
    kControllerFloatingBubble = 32,
    kControllerDelayedEffect = 35,
    kControllerSimpleAI = 36,
    kControllerTreasure = 37,
    kControllerBuildEntityWithTag = 39,
    kControllerAnimalCleaning = 40,
    kControllerWeatherMachine = 41,
    kControllerDirt = 11,
    kControllerFootstepParticleSpawner = 27,
    kControllerVelocityEffect = 28,
    kControllerInWaterEffects = 33,
    kControllerSceneNodeSpawner = 44,
    kControllerRandomObjectSpawner = 48,
    kControllerWaterWakeEffect = 54,
};

// The toy, build, weather, particle and trigger controllers' ids.
enum SettingControllerTypeId : int32_t {
    kControllerCollisionTrigger = 15,
    kControllerSponge = 26,
    kControllerMagicMoment = 29,
    kControllerSmartBall = 30,
    kControllerWeatherEffects = 42,
    kControllerSwitchableParticle = 43,
    kControllerGoal = 45,
    kControllerHeightSpecificMouseover = 49,
    kControllerHarp = 50,
    kControllerBuildItemMessageResponse = 52,
};

// The name of a type id, null outside 0 to 54.
const char* ControllerFactoryTypeName(int32_t id);
// The id of a name, -1 when no type has it.
int32_t ControllerFactoryTypeFromName(const char* name);
// False for the ids that no factory is ever registered under.
bool ControllerFactoryTypeHasFactory(int32_t id);

// The ids in the order the setting registers their factories.
inline constexpr int32_t kControllerRegistrationOrder[] = {
    1,  11, 2,  7,  16, 36, 12, 13, 14, 15, 18, 19, 20, 23, 24, 25, 27, 28, 26, 29, 30, 31,
    32, 33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 51, 48, 49, 50, 52, 53, 54,
};
