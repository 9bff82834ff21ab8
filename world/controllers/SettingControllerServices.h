#pragma once

#include "core/math/Vector3.h"
#include "world/controllers/ControllerServices.h"
#include "world/controllers/EffectControllerServices.h"

#include <cstdint>
#include <memory>
#include <vector>

class Entity;
class EntityHandle;
class FrameClock;
class IAnimalList;
class IEntityLog;
class IPhysicsCaster;
class IPredicate;
class KRControllerFactory;
class KRMessageManager;
class MagicMomentParticipantRegistry;
class ResourceDatabase;
class TrackedEntityGroups;

// What the cursor touches this frame: contact i and swipe i belong together.
struct CursorContact {
    uint32_t entityId = 0;
    Vector3 hit;
    int32_t surfaceType = 0;
    // The hit shape's bounds: the lower corner and the height.
    Vector3 shapeLower;
    float shapeHeight = 0.0f;
};

struct CursorSwipe {
    float magnitude = 0.0f;
    Vector3 direction;
};

// The setting's cursor contacts for the current frame; empty until the input side fills it.
struct CursorContacts {
    std::vector<CursorContact> contacts;
    std::vector<CursorSwipe> swipes;
};

// Looks for an animal within a distance range of its owner (the animal-proximity tracker).
class IAnimalProximityTracker {
public:
    virtual ~IAnimalProximityTracker() = default;
    virtual void Update() = 0;
    // The animal found by the last update; an empty handle when none.
    virtual const EntityHandle& GetAnimal() const = 0;
};

class IAnimalProximityTrackerMaker {
public:
    virtual ~IAnimalProximityTrackerMaker() = default;
    // Null when it cannot make one. The animals are the setting's animal list (not owned).
    virtual std::unique_ptr<IAnimalProximityTracker>
    Make(KRMessageManager* messages, uint32_t context, const EntityHandle& owner,
         IAnimalList* animals, float minDistance, float maxDistance) = 0;
};

// The current camera as the stage and the weather see it.
class ISettingCameraService {
public:
    virtual ~ISettingCameraService() = default;
    // False when there is no current camera.
    virtual bool GetCurrentPosition(Vector3& out) = 0;
    // True when there is a current camera and its controller answers that it is ready.
    virtual bool IsCurrentCameraReady() = 0;
};

// The entities in the world that pass a predicate.
class IEntityQuery {
public:
    virtual ~IEntityQuery() = default;
    virtual void CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) = 0;
};

// The setting's services the toy, build, weather, particle and trigger controllers use; any
// may be null, and a controller then does without it. The setting's animals are the animal list
// of ControllerServices.
struct SettingControllerServices {
    TrackedEntityGroups* groups = nullptr;
    const CursorContacts* cursor = nullptr;
    IPhysicsCaster* caster = nullptr;
    // Where a description missing a required key is reported.
    IEntityLog* log = nullptr;
    IAnimalProximityTrackerMaker* proximity = nullptr;
    IRandomIntervalTimerMaker* timers = nullptr;
    ISettingCameraService* camera = nullptr;
    IEntityQuery* entities = nullptr;
    MagicMomentParticipantRegistry* magicMoments = nullptr;
    // The magic-moment sub-factories: task data, then tracked properties.
    KRControllerFactory* magicMomentTasks = nullptr;
    KRControllerFactory* magicMomentTracking = nullptr;
    // Where particle systems are loaded from.
    ResourceDatabase* resources = nullptr;
};

// A factory whose controllers take the setting's services; each copy is its own.
class SettingControllerFactory : public KRControllerFactory {
public:
    SettingControllerFactory(const ControllerServices& services,
                             const SettingControllerServices& setting)
        : m_services(services), m_setting(setting) {}

protected:
    ControllerServices m_services;
    SettingControllerServices m_setting;
};
