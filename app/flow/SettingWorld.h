#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <memory>
#include <vector>

class Entity;
class EntityHandle;
class IKRPropertyContainer;
class IKRUpdatable;
class IInstanceDataStore;
class ISettingManager;
class SettingContent;

// The per-setting services a setting's content is made of. They belong to the entity,
// physics, animal-AI, input and camera subsystems; the content only creates them in a fixed
// order, feeds them the setting's data and destroys them in its unload phases.

// The members of a setting's content, in creation order.
enum class SettingMemberKind : int32_t {
    EntityDeletion = 1,
    SceneHookBox,
    PhysicsWater,
    PhysicsStep,
    ParticleEvents,
    AttachmentCleanup,
    EntityAssets,
    GuiLink,
    EntityBuilder,
    EntityManager,
    OperateOnEntities,
    PhysicsSupport,
    PhysicsUpdaterA,
    PhysicsUpdaterB,
    SettingDataAccessor,
    EntityRemovalListener,
    AnimalAIWorld,
    Foliage,
    AnimalFlagOperators,
    AntiGravity,
    SettingActiveFlag,
    ControllerFactories,
    CollisionManager,
    DirectedMessages,
    SettingID,
    Interactions,
    Environment,
    LocationProxies,
    InstanceCapPool,
    EntityTeleporter,
    Spawner,
    Touch,
    WaterVolumes,
    ServiceRecord,
    WaterOcclusion,
    WaterLink,
    Launch,
    BehaviorMap,
    // Made once the setting's entities load.
    PlayModes,
    BuildEscape,
    EntityBuilt,
    // Frame members of the world services, made last.
    Navigation,
    UpdatableList,
    CameraPush,
};

class IEntityManager;

// A per-setting service; what it does is its subsystem's business.
class ISettingMember {
public:
    virtual ~ISettingMember() = default;
    // Per-frame work of the members that have any.
    virtual void Update() {}
    // Members made before the entity manager are given it once it exists.
    virtual void SetEntityManager(IEntityManager* /*entities*/) {}
    // Told when the content keeps the setting's map.
    virtual void SetSettingMap(IKRPropertyContainer* /*map*/) {}
};

class IEntityVisitor {
public:
    virtual ~IEntityVisitor() = default;
    virtual void Visit(IKRPropertyContainer& entityProperties) = 0;
};

// The setting's entities.
class IEntityManager : public ISettingMember {
public:
    // The entity made from an entity map, or null when none was made.
    virtual Entity* CreateEntity(IKRPropertyContainer& entityMap) = 0;
    virtual void VisitEntities(IEntityVisitor& visitor) = 0;
    // True when no deletion is pending; works in time slices otherwise.
    virtual bool ProcessDeletions(bool finish) = 0;
    // "AboutToSaveEntities", then every entity's instance data.
    virtual void SaveEntities() = 0;
    // The live entity the handle names, or null.
    virtual Entity* ResolveHandle(const EntityHandle& /*handle*/) { return nullptr; }
    // Deletes the entities queued for deletion.
    virtual void FlushGraveyard() {}
};

// The setting's own data as its content reads it: whether it is a nursery, and the property-map
// files that its map names.
class ISettingDataAccessor : public ISettingMember {
public:
    // Whether the setting's "ExhibitTypes" list holds "Nursery".
    virtual bool IsNursery() = 0;
    // The property-map file that the setting's map names under key, loaded at once; null when it
    // names none or the file does not load.
    virtual KRIntrusivePointer<IKRPropertyContainer> RequestResource(const StringToken& key) = 0;
};

class IEntityDeletionService : public ISettingMember {
public:
    virtual bool IsFinished(bool force) = 0;
};

class IPhysicsWaterService : public ISettingMember {
public:
    virtual void SetWaterOcclusionEnabled(bool enabled) = 0;
};

class IWaterOcclusionSettings : public ISettingMember {
public:
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetColour(float red, float green, float blue, float alpha) = 0;
};

class IEntityBuilder : public ISettingMember {
public:
    virtual void SetNurserySetting(bool nursery) = 0;
};

class ISpawner : public ISettingMember {
public:
    // Places newly created entities ("CanSpawnAtInteractionPoint", "DestinationString").
    virtual void PlaceNewEntities(const std::vector<Entity*>& entities) = 0;
};

class IInstanceCapPool : public ISettingMember {
public:
    virtual void SetTotalCap(int32_t cap) = 0;
    virtual void RegisterItem(const StringToken& itemTemplate, const StringToken& unlockableId,
                              int32_t category, int32_t cap) = 0;
};

// The setting's environment: backdrop, environment entries and light rig.
class ISettingEnvironment : public ISettingMember {
public:
    // Loads the backdrop (which reaches the backdrop manager as
    // "LoadingNewBackdropThroughPropertyMap").
    virtual void LoadBackdrop(const StringToken& settingId, const UnicodeStringToken& path) = 0;
    virtual void SelectEnvironment(const StringToken& settingId) = 0;
    virtual void SelectLightRig(const StringToken& settingId) = 0;
    virtual void Clear() = 0;
    virtual StringToken GetEnvironmentEntryName() = 0;
    // The environment keeps the reference; null when it has no rig.
    virtual KRURefCounted* GetLightRig() = 0;
};

// What the content is built from, filled as it goes; each creation sees what was made
// before it.
struct SettingWorldContext {
    ISettingManager* settingManager = nullptr;
    IInstanceDataStore* instanceStore = nullptr;
    IKRPropertyContainer* scratchMap = nullptr;
    StringToken instanceName;
    StringToken behaviorKey;
    IKRPropertyContainer* collisionLayers = nullptr;
    // Set once the setting's entities load.
    IKRPropertyContainer* settingMap = nullptr;
    IEntityManager* entities = nullptr;
    IPhysicsWaterService* physicsWater = nullptr;
    IInstanceCapPool* capPool = nullptr;
};

// Makes the members of one setting's content. The subsystems that own them supply it.
class ISettingWorldFactory {
public:
    virtual ~ISettingWorldFactory() = default;
    virtual std::unique_ptr<IEntityDeletionService>
    CreateEntityDeletion(const SettingWorldContext& context) = 0;
    virtual std::unique_ptr<IPhysicsWaterService>
    CreatePhysicsWater(const SettingWorldContext& context) = 0;
    virtual std::unique_ptr<IEntityBuilder>
    CreateEntityBuilder(const SettingWorldContext& context) = 0;
    virtual std::unique_ptr<IEntityManager>
    CreateEntityManager(const SettingWorldContext& context) = 0;
    virtual std::unique_ptr<ISettingEnvironment>
    CreateEnvironment(const SettingWorldContext& context) = 0;
    virtual std::unique_ptr<IInstanceCapPool>
    CreateInstanceCapPool(const SettingWorldContext& context) = 0;
    virtual std::unique_ptr<ISpawner> CreateSpawner(const SettingWorldContext& context) = 0;
    virtual std::unique_ptr<IWaterOcclusionSettings>
    CreateWaterOcclusion(const SettingWorldContext& context) = 0;
    // Every other member.
    virtual std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                         const SettingWorldContext& context) = 0;
    // Gives the teleporter the points the setting's data names on one of its entities, once
    // they exist; false when the named entity is missing or has no physics. The setting loads
    // either way.
    virtual bool RegisterTeleportPoints(const SettingWorldContext& /*context*/) { return true; }
};

// The bootstrap's scene object that holds the active setting's frame objects.
class ISettingScene {
public:
    virtual ~ISettingScene() = default;
    virtual void Register(IEntityManager* entities, SettingContent* content,
                          ISettingMember* physicsStep) = 0;
    virtual void Release(SettingContent* content) = 0;
};

// The particle system's water wakes draw over the setting's physics water while it exists.
class ISettingWaterWakes {
public:
    virtual ~ISettingWaterWakes() = default;
    // Null takes it away.
    virtual void SetPhysicsWater(IPhysicsWaterService* water) = 0;
};

// Shows the saved instance a setting is loaded for: its display data goes to the GUI's state.
class ISettingInstanceDisplay {
public:
    virtual ~ISettingInstanceDisplay() = default;
    virtual void ShowInstance(const StringToken& instanceName) = 0;
};

// The input configuration learns when a setting became active.
class ISettingInputLink {
public:
    virtual ~ISettingInputLink() = default;
    virtual void OnSettingActivated() = 0;
};
