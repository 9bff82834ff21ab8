#pragma once

#include <cstdint>

class ActionFactoryRegistry;
class ComparisonFactoryRegistry;
class FrameClock;
class IAnimalDataSourceSlots;
class IControllerDescriptionReader;
class IDataSourceRegistry;
class IEntityInteractionService;
class IMeshModification;
class IPerformanceNotifier;
class IRandomGenerator;
class IRuleCameraQueries;
class IRuleEntityAccess;
class IRulePhysics;

// What the registrations hand to the comparison and action factories, fixed for the
// program's life and none of it owned. Every service must be set: the program passes the
// named null objects for those whose owners have not started.
struct RuleServices {
    const FrameClock* clock = nullptr;
    IRandomGenerator* random = nullptr;
    IDataSourceRegistry* dataSources = nullptr;
    IAnimalDataSourceSlots* animalSlots = nullptr;
    ComparisonFactoryRegistry* comparisons = nullptr;
    ActionFactoryRegistry* actions = nullptr;
    IRuleEntityAccess* entities = nullptr;
    IEntityInteractionService* interactions = nullptr;
    IRuleCameraQueries* cameras = nullptr;
    IRulePhysics* physics = nullptr;
    IMeshModification* meshes = nullptr;
    IControllerDescriptionReader* controllers = nullptr;
    IPerformanceNotifier* performance = nullptr;
};

// The data source a comparison keeps: CurrentAnimal (12) becomes the current animal's source
// when the comparison is made.
inline constexpr int32_t kDataSourceCurrentAnimal = 12;
