#pragma once

#include "animation/model/EntityModelAssetView.h"
#include "boot/animation/BehaviorControllerBoot.h"
#include "boot/world/DelegatingSettingWorldFactory.h"
#include "boot/world/PlaysetObjects.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/WeakRef.h"
#include "physics/CharacterProxyServices.h"
#include "properties/rules/RuleWorldServices.h"
#include "world/EntityCollection.h"
#include "world/EntityWorldServices.h"
#include "world/IEntityInstanceStore.h"
#include "world/InstanceRecordWriter.h"
#include "world/OperatorEntityInteraction.h"
#include "world/QuitRequest.h"
#include "world/SettingServices.h"
#include "world/attach/AttachmentFactories.h"
#include "world/construction/ConstructionHelpers.h"
#include "world/construction/MeshModificationEffects.h"
#include "world/construction/ModelAsset.h"
#include "world/construction/NavigationRegistration.h"
#include "world/controllers/EffectControllerServices.h"
#include "world/controllers/SettingControllerServices.h"
#include "world/controllers/SpawnerControllers.h"
#include "world/spawn/EntityBuildServices.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class IGameTaskServices;
class ITransientEntityCallback;
class ActiveCameraHolder;
class ActionFactoryRegistry;
class AnimalAIWorldMember;
class ComparisonFactoryRegistry;
class AnimalBuildServices;
class IAnimalBuildServices;
class IUnlockQuery;
class AnimalVariableTableFactory;
class AttachmentManager;
class AttachmentSettings;
class BackdropSet;
class BehaviorComponentService;
class ControllerManager;
class ControllerRegistry;
class CameraControllerFactory;
class ICameraControllerMaker;
class IIdSource;
class EntityInteractionRegistry;
class EntityGroupIDMapper;
class ICameraPushFilter;
class ICameraRenderTarget;
class IEntitySphereQuery;
class IPhysicsMemory;
class ISettingResources;
class EntityInstanceBuilder;
class EntityManager;
class EntityTeleporter;
class FrameClock;
class IAntiGravityActionSource;
class IDataSourceRegistry;
class IFrameTimeSource;
class IMemoryReportSink;
class IPhysicsBodyService;
class IRandomGenerator;
class KRMessageFactory;
class KRMessageManager;
class MeshModificationManager;
class NavRepService;
class ParticleManager;
class ResourceDatabase;
class ParamBlockIdAllocator;
class PhysicsEnvironment;
class PhysicsWorld;
class SceneParameters;
class ResourceSystem;
class SettingManager;
class SurfaceTypeTable;
class WaterVolumeSet;

// The instance store until the setting's store takes the manager's saves: saves and
// deletions go nowhere.
class NullEntityInstanceStore final : public IEntityInstanceStore {
public:
    void StoreInstance(const StringToken&, KRIntrusivePointer<KRPropertyMap>) override {}
    void RemoveInstance(const StringToken&, uint32_t) override {}
    bool ForgetEntity(uint32_t) override { return false; }
};

// The current setting's entity manager while it lives: the resolver of the handles that
// construction gives built entities' shapes, and the graveyard of self-destructing
// attachments. Either finds nothing once the manager is gone.
class CurrentEntityManager final : public IEntityResolver, public IEntityGraveyard {
public:
    void Set(EntityManager* manager);
    IEntityIdentity* FindEntity(const EntityHandle& handle) override;
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }
    void PutInGraveyard(Entity* entity) override;

private:
    EntityManager* Get() const;

    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
    WeakRef m_manager;
};

// The entity manager's life lines in the game's debug log.
class DebugLogEntityLog final : public IEntityLog {
public:
    explicit DebugLogEntityLog(IMemoryReportSink* log) : m_log(log) {}
    void Line(const char* text) override;

private:
    IMemoryReportSink* m_log;
};

// The setting's world members that the entity subsystem supplies: the controller manager (the
// deletion service), the behaviour component service (the entity assets), the instance
// builder, the entity manager and the controller factories. The rest come from the world
// before it.
// The setting's water volumes as the entity manager's trigger volumes and the proxies' water.
// A quit the player or the system asked for and the main loop has not yet taken.
class PendingQuitSignal final : public IQuitRequest {
public:
    bool IsQuitRequested() const override;
};

class WaterTriggerVolumes final : public IPhysicsVolumeSet, public IProxyWaterFinder {
public:
    void SetWater(WaterVolumeSet* water) { m_water = water; }
    bool HasWater() const { return m_water != nullptr; }
    void RemoveVolumesOf(uint32_t entityId) override;
    // Character proxies ask how deep a point lies under the water's surface.
    bool FindWaterSurface(const Vector3& point, Vector3& surface, float& depth) override;

private:
    WaterVolumeSet* m_water = nullptr;
};

// Spawning builds through the setting's entity manager and the resource system's
// descriptions.
class ManagerBuildServices final : public IEntityBuildServices {
public:
    explicit ManagerBuildServices(ResourceSystem* resources) : m_resources(resources) {}
    // The manager of the setting whose spawns these are; null builds nothing. Held weakly: a
    // spawn after the setting's manager has gone (a cursor entity during a setting change)
    // builds nothing instead of building into freed memory.
    void SetManager(EntityManager* manager);

    void Build(EntityHandle& root, IKRPropertyContainer& map, const StringToken& name,
               IEntityCollection& target, uint32_t flags) override;
    KRIntrusivePointer<IKRPropertyContainer>
    GetDescription(const UnicodeStringToken& name) override;
    void ReleaseDescription(KRIntrusivePointer<IKRPropertyContainer>& description) override {
        description.Reset();
    }
    void DeleteEntity(Entity* entity) override;
    Entity* FindEntity(uint32_t guid) override;

private:
    EntityManager* Manager() const;

    ResourceSystem* m_resources;
    WeakRef m_manager;
};

// The entities of the current setting's manager, for controllers that look for others.
class SettingEntityQuery final : public IEntityQuery {
public:
    void Set(EntityManager* manager);
    void CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) override;

private:
    WeakRef m_manager;
};

class SettingWorldFactory final : public DelegatingSettingWorldFactory {
public:
    struct Services {
        KRMessageManager* messages = nullptr;
        ResourceSystem* resources = nullptr;
        ControllerRegistry* controllers = nullptr;
        // The platform's millisecond clock, which paces the time-sliced deletions.
        IFrameTimeSource* platformClock = nullptr;
        const FrameClock* gameClock = nullptr;
        IRandomGenerator* random = nullptr;
        IMemoryReportSink* log = nullptr;
    };

    SettingWorldFactory(ISettingWorldFactory& rest, const Services& services);
    ~SettingWorldFactory() override;

    // The bootstrap fills in what exists only after this step.
    void SetLateServices(ControllerRegistry* controllers, IFrameTimeSource* platformClock,
                         const FrameClock* gameClock, IRandomGenerator* random);
    // The challenge timer, score and progress of every setting from now on; the timer counts
    // on the clock, which outlives the factory.
    void SetChallengeClock(const FrameClock* clock);
    // The settings' playset panels, made beside the challenge objects from now on.
    void SetPlaysetServices(const PlaysetPanelServices& services);
    // What entity construction joins with once the bootstrap has made it; all borrowed.
    struct ConstructionServices {
        AttachmentManager* attachments = nullptr;
        ResourceDatabase* database = nullptr;
        ParticleManager* particles = nullptr;
        KRMessageFactory* messageFactory = nullptr;
        MeshModificationManager* meshModification = nullptr;
        NavRepService* navigation = nullptr;
        // The particle service starts surface effects by the table's names.
        const SurfaceTypeTable* surfaceTypes = nullptr;
        // The behaviour controllers' game-state maps and anti-gravity actions.
        IDataSourceRegistry* dataSources = nullptr;
        IAntiGravityActionSource* antiGravity = nullptr;
        // The toys' ground probes into the physics world.
        IPhysicsCaster* caster = nullptr;
        // The world the backdrops' environment parameters act on; null keeps them unapplied.
        PhysicsWorld* physics = nullptr;
        // Which descriptions each entity group holds; null leaves every group empty.
        const EntityGroupIDMapper* groupMapper = nullptr;
        // The animals' variable tables; null builds animals without one.
        AnimalVariableTableFactory* variableTables = nullptr;
        // The animals' AI sees the active camera, and the setting's map through the manager's
        // place (read at each use).
        ActiveCameraHolder* cameras = nullptr;
        SettingManager* const* settings = nullptr;
        // The animals' behaviour states and reactions are built over the game's rule
        // registries; without them their rules do nothing.
        ActionFactoryRegistry* actions = nullptr;
        ComparisonFactoryRegistry* comparisons = nullptr;
        // The game-task manager's task sets and its entity-bound actions; null until made.
        IGameTaskServices* gameTasks = nullptr;
        ITransientEntityCallback* transientActions = nullptr;
    };
    // Without the attachment manager entities go without attachments; without the navigation
    // service nothing is registered.
    void SetConstructionServices(const ConstructionServices& services);
    // The real attachments once set, else the named null.
    IAttachmentSettings* GetAttachmentSettings();

    std::unique_ptr<IEntityDeletionService>
    CreateEntityDeletion(const SettingWorldContext& context) override;
    std::unique_ptr<IEntityBuilder>
    CreateEntityBuilder(const SettingWorldContext& context) override;
    std::unique_ptr<IEntityManager>
    CreateEntityManager(const SettingWorldContext& context) override;
    std::unique_ptr<IInstanceCapPool>
    CreateInstanceCapPool(const SettingWorldContext& context) override;
    std::unique_ptr<ISpawner> CreateSpawner(const SettingWorldContext& context) override;
    std::unique_ptr<IWaterOcclusionSettings>
    CreateWaterOcclusion(const SettingWorldContext& context) override;
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                 const SettingWorldContext& context) override;

    // Where the setting being built keeps its tracked bodies (the entities' body service); an
    // empty source or a null answer gives none.
    void SetBodyServiceSource(std::function<IPhysicsBodyService*()> source) {
        m_bodySource = std::move(source);
    }
    // The water-occlusion block joins these; without them the rest's member is made.
    void SetSceneParameters(ParamBlockIdAllocator* blockIds, SceneParameters* scene) {
        m_blockIds = blockIds;
        m_sceneParameters = scene;
    }
    // Copied; the entity slot is the factory's own.
    void SetEffectServices(const EffectControllerServices& effects) { m_effects = effects; }
    const EffectControllerServices& GetEffectServices() const { return m_effects; }
    // The sound side, made after the entities' services: the entity sounds of kind 4, the
    // controllers' emitter registry and the mesh effects' sounds (all borrowed; null keeps the
    // named nulls). Settings started from now on use them.
    void SetSoundServices(ISoundAttachmentFactoryMaker* attachments,
                          ISoundEmitterRegistry* emitters, IEntitySoundPlayer* effectSounds) {
        m_soundAttachments = attachments;
        m_effects.soundEmitters = emitters;
        m_effectSounds = effectSounds;
    }
    IEntitySoundPlayer* GetEffectSounds() const { return m_effectSounds; }

    // Members tell the factory when they come and go, so the later ones are made over them.
    void SetCurrentBuilder(EntityInstanceBuilder* builder) { m_builder = builder; }
    EntityInstanceBuilder* GetCurrentBuilder() const { return m_builder; }
    void SetCurrentBehaviors(BehaviorComponentService* behaviors) { m_behaviors = behaviors; }
    BehaviorComponentService* GetCurrentBehaviors() const { return m_behaviors; }
    const Services& GetServices() const { return m_services; }
    IEntityLog* GetLog() { return &m_log; }
    const ConstructionServices& GetConstructionServices() const { return m_construction; }
    // What the setting's tracked groups ask which descriptions a group holds.
    IEntityGroupRoster* GetGroupRoster() {
        return m_groupRoster != nullptr ? m_groupRoster.get() : &m_noRoster;
    }
    IEntityNavigationService* GetNavigation() { return &m_registrar; }
    // What the setting's drops are built through.
    IEntityBuildServices* GetBuildServices() { return &m_buildServices; }
    IEntityModelAssetSource* GetModelAssets() { return &m_modelAssets; }
    DescriptionDefaults* GetDescriptionDefaults() { return &m_defaults; }
    // The setting's toys break into its manager's graveyard while it lives.
    CurrentEntityManager* GetCurrentEntities() { return &m_current; }
    // What the setting's interaction registry makes its interactions with.
    IEntityInteractionMaker* GetInteractionMaker() { return &m_interactionMaker; }
    // The teleporter of the setting being built or run; null without one.
    void SetCurrentTeleporter(EntityTeleporter* teleporter) { m_teleporter = teleporter; }
    EntityTeleporter* GetCurrentTeleporter() const { return m_teleporter; }
    bool RegisterTeleportPoints(const SettingWorldContext& context) override;
    // The setting's animal AI world while it lives; the controller factories take the AI
    // factories from it.
    void SetCurrentAIWorld(AnimalAIWorldMember* world) { m_aiWorld = world; }
    AnimalAIWorldMember* GetCurrentAIWorld() const { return m_aiWorld; }
    // What the builder gives animals; null without the variable-table factory.
    IAnimalBuildServices* GetAnimalBuildServices();
    // The player's unlocks as the thought bubbles ask them (borrowed); null until the player's
    // progress exists.
    void SetUnlocks(IUnlockQuery* unlocks) { m_unlocks = unlocks; }
    IUnlockQuery* GetUnlocks() const { return m_unlocks; }

private:
    AnimalAIWorldMember* m_aiWorld = nullptr;
    IUnlockQuery* m_unlocks = nullptr;
    std::unique_ptr<AnimalBuildServices> m_animalBuild;
    bool m_animalStandInsLogged = false;
    Services m_services;
    DebugLogEntityLog m_log;
    PendingQuitSignal m_quitRequest;
    ControllerManager* m_controllers = nullptr;
    EntityInstanceBuilder* m_builder = nullptr;
    BehaviorComponentService* m_behaviors = nullptr;
    InstanceRecordWriter m_recordWriter;
    NullEntityInstanceStore m_nullStore;
    NullAttachmentSettings m_attachments;
    NullAttachmentTypeSource m_attachmentTypes;
    std::unique_ptr<AttachmentSettings> m_attachmentSettings;
    CurrentEntityManager m_current;
    // Where self-destructing particle attachments send their parents.
    IEntityGraveyard* m_graveyard = &m_current;
    NullPhysicsVolumeSet m_volumes;
    WaterTriggerVolumes m_waterVolumes;
    ManagerBuildServices m_buildServices;
    std::function<IPhysicsBodyService*()> m_bodySource;
    ConstructionServices m_construction;
    std::unique_ptr<INavigationShapeService> m_navShapes;
    INavigationShapeService* m_navShapeSlot = nullptr;
    IEntityResolver* m_entityResolver = &m_current;
    NavigationRegistrar m_registrar{&m_navShapeSlot, &m_entityResolver};
    // The manager reads the slot at each use.
    IEntityNavigationService* m_navigation = nullptr;
    EntityModelAssetViews m_modelAssets;
    DescriptionDefaults m_defaults;
    ParamBlockIdAllocator* m_blockIds = nullptr;
    SceneParameters* m_sceneParameters = nullptr;
    EffectControllerServices m_effects;
    ISoundAttachmentFactoryMaker* m_soundAttachments = nullptr;
    IEntitySoundPlayer* m_effectSounds = nullptr;
    ManagerSpawnedEntityWorld m_spawnWorld;
    OperatorInteractionMaker m_interactionMaker;
    EntityTeleporter* m_teleporter = nullptr;
    bool m_standInsLogged = false;

public:
    // The setting's tracked groups while its content holds them.
    void SetCurrentGroups(TrackedEntityGroups* groups) { m_groups = groups; }
    SettingControllerServices MakeSettingControllerServices();
    // The setting's animal list while its content holds one.
    SettingAnimalList& GetAnimalList() { return m_animals; }
    // The cursor contacts the controllers read, for the input side to fill every frame; until
    // this is asked for they stay empty.
    CursorContacts* ShareCursorContacts() {
        m_cursorShared = true;
        return &m_cursor;
    }

private:
    SettingEntityQuery m_entityQuery;
    MagicMomentParticipantRegistry m_magicMoments;
    CursorContacts m_cursor;
    bool m_cursorShared = false;
    NullEntityGroupRoster m_noRoster;
    std::unique_ptr<IEntityGroupRoster> m_groupRoster;
    NullSettingUpdatableMaker m_noUpdatables;
    std::unique_ptr<ISettingUpdatableMaker> m_challengeObjects;
    std::unique_ptr<ISettingUpdatableMaker> m_playsetObjects;
    TrackedEntityGroups* m_groups = nullptr;
    SettingAnimalList m_animals;
    bool m_settingServicesLogged = false;
    bool m_effectStandInsLogged = false;

public:
    // The setting's backdrops over the current entities; the camera push over its backdrops.
    std::unique_ptr<ISettingEnvironment>
    CreateEnvironment(const SettingWorldContext& context) override;
    // What every environment's camera manager builds backdrops' cameras with; none owned.
    struct BackdropCameraServices {
        const CameraControllerFactory* factory = nullptr;
        ActiveCameraHolder* holder = nullptr;
        // Numbers for the cameras' controllers.
        IIdSource* ids = nullptr;
        // The back buffer, whose shape the cameras take.
        const ICameraRenderTarget* screen = nullptr;
        // What the controllers ask about the shown camera.
        ISettingCameraService* camera = nullptr;
        // The kinds' controller makers; a kind without one gets an idle controller.
        const std::map<int32_t, ICameraControllerMaker*>* controllers = nullptr;
    };
    void SetBackdropCameras(const BackdropCameraServices& services) { m_cameraServices = services; }
    // The current setting's interactions, whose initiators the camera push leaves alone.
    void SetCurrentInteractions(EntityInteractionRegistry* registry) {
        m_interactionRegistry = registry;
    }
    EntityInteractionRegistry* GetCurrentInteractions() const { return m_interactionRegistry; }
    // The environment tells its backdrops while it lives.
    void SetCurrentBackdrops(BackdropSet* backdrops) { m_currentBackdrops = backdrops; }
    BackdropSet* GetCurrentBackdrops() const { return m_currentBackdrops; }

private:
    BackdropCameraServices m_cameraServices;
    std::unique_ptr<ISettingResources> m_backdropResources;
    std::unique_ptr<IPhysicsMemory> m_backdropScene;
    std::unique_ptr<PhysicsEnvironment> m_environment;
    std::unique_ptr<IEntitySphereQuery> m_pushQuery;
    std::unique_ptr<ICameraPushFilter> m_pushFilter;
    BackdropSet* m_currentBackdrops = nullptr;
    EntityInteractionRegistry* m_interactionRegistry = nullptr;
    bool m_backdropStandInsLogged = false;
};

// The current setting's interactions, for the rules; between settings none run.
class CurrentSettingInteractions final : public IEntityInteractionService {
public:
    // The manager is read through its place at each use; null before it exists.
    explicit CurrentSettingInteractions(SettingManager* const* settings) : m_settings(settings) {}

    bool HasInteraction(const EntityHandle& first, const EntityHandle& second,
                        int32_t type) override;
    bool HasInteractionAsInitiator(const EntityHandle& entity) override;
    bool HasInteractionAsTarget(const EntityHandle& entity) override;

private:
    IEntityInteractionService* Current() const;

    SettingManager* const* m_settings;
};

// The current setting's entities, for the rules and for handles loaded from data.
class CurrentSettingEntities final : public IRuleEntityAccess, public IEntityResolver {
public:
    // The manager is read through its place at each use; null before it exists.
    explicit CurrentSettingEntities(SettingManager* const* settings) : m_settings(settings) {}

    IKRPropertyContainer* GetProperties(const EntityHandle& handle) override;
    IKRPropertyContainer* GetEntityProperties(Entity* entity) override;
    bool GetWorldTransform(const EntityHandle& handle, Matrix44& out) override;

    IEntityIdentity* FindEntity(const EntityHandle& handle) override;
    WeakRefTarget& GetWeakRefTarget() override { return m_anchor; }

private:
    WeakRefTarget m_anchor{static_cast<IEntityResolver*>(this)};
    SettingManager* const* m_settings;
};
