/*
 * Makes the members an entity world consists of for each setting, and the access objects through
 * which longer-lived services reach the setting that is current. The factory keeps slots for such
 * things as the current builder, behaviours, groups, teleporter and backdrops: a member fills its
 * slot when constructed and empties it when destroyed, and members made later read it, so the
 * order of creation matters. Start-up services arrive through the setters and have to be there
 * before a setting is made. What the factory cannot make with the services it has goes to the
 * factory beneath it. Entity managers are held by weak reference, so lookups after a setting has
 * gone find nothing.
 */
#include "boot/world/SettingWorldFactory.h"

#include "animation/model/EntityModelAsset.h"
#include "animation/model/ToyPhysics.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/SettingServices.h"
#include "boot/animation/BehaviorRuntimeBoot.h"
#include "boot/physics/NavigationBoot.h"
#include "boot/world/AnimalAIBoot.h"
#include "boot/world/EffectControllerBoot.h"
#include "boot/world/SettingFlowAdapters.h"
#include "boot/world/SpawnBootParts.h"
#include "camera/CameraManager.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRURefCounted.h"
#include "input/helpers/InteractableTest.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsComponentServices.h"
#include "physics/PhysicsWorld.h"
#include "physics/ProxyBodyMaker.h"
#include "physics/RayQuery.h"
#include "physics/navigation/NavRepService.h"
#include "physics/scene/PhysicsEnvironment.h"
#include "physics/scene/PhysicsUtilities.h"
#include "physics/water/WaterVolumeSet.h"
#include "platform/os/Signals.h"
#include "platform/physics/PhysicsTypes.h"
#include "progression/challenge/ChallengeTrackers.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/enums/KRUResourceType.h"
#include "properties/xml/IErrorSink.h"
#include "render/lighting/LightRig.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/registry/EntityDescriptionRegistry.h"
#include "resources/system/ResourceSystem.h"
#include "world/BackdropSet.h"
#include "world/BehaviorComponentService.h"
#include "world/BuildEscape.h"
#include "world/CameraPush.h"
#include "world/Entity.h"
#include "world/EntityInstanceBuilder.h"
#include "world/EntityInteractions.h"
#include "world/EntityManager.h"
#include "world/EntityTeleporter.h"
#include "world/NullWorldServices.h"
#include "world/ParticleService.h"
#include "world/SettingMessageServices.h"
#include "world/TeleportPoints.h"
#include "world/WaterVolumes.h"
#include "world/WorldTouch.h"
#include "world/attach/AttachmentResolver.h"
#include "world/attach/EntityAttachment.h"
#include "world/construction/MeshModificationEffects.h"
#include "world/construction/ModelComponent.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerManager.h"
#include "world/setting/BackdropEnvironment.h"
#include "world/setting/EntityGroupReader.h"

#include <string>

namespace {

// Fresh GUIDs start above those that data files write by hand.
constexpr uint32_t kFirstFreshGuid = 0x00100000u;

// Data errors of model files go to the setting's entity log.
class EntityLogErrors final : public IErrorSink {
public:
    explicit EntityLogErrors(IEntityLog* log) : m_log(log) {}
    void Report(const char* text) override {
        if (m_log != nullptr) {
            m_log->Line(text);
        }
    }

private:
    IEntityLog* m_log;
};

// Gives entity construction its descriptions from the database's registry and its models from a
// factory owned here. m_errors is declared before m_models, which takes its address. Without a
// resource system both methods answer with a null pointer.
class ResourceEntityAssets final : public IEntityAssetSource {
public:
    ResourceEntityAssets(ResourceSystem* resources, IEntityLog* log)
        : m_resources(resources), m_errors(log), m_models(&m_errors) {}
    KRIntrusivePointer<IKRPropertyContainer>
    FindDescription(const UnicodeStringToken& name) override {
        KRIntrusivePointer<IKRPropertyContainer> description;
        if (m_resources != nullptr) {
            m_resources->GetDatabase().GetEntityDescriptionRegistry().Get(description, name);
        }
        return description;
    }
    // The model file as a container: its asset is the entity's physics data too.
    KRIntrusivePointer<KRURefCounted> LoadModel(const UnicodeStringToken& name) override {
        KRIntrusivePointer<EntityModelAsset> asset;
        if (m_resources != nullptr) {
            m_models.Create(asset, name, *m_resources);
        }
        // Goes through IPhysicsData, the interface CompositePhysicsMaker::Initialize asks the
        // model for again by dynamic_cast. A null asset stays null through the cast, so the caller
        // sees a missing model as a null pointer.
        return KRIntrusivePointer<KRURefCounted>(static_cast<IPhysicsData*>(asset.Get()));
    }

private:
    ResourceSystem* m_resources;
    EntityLogErrors m_errors;
    EntityModelAssetFactory m_models;
};

// Counts upwards: the first two calls give 0x00100000 and 0x00100001. Each builder member owns a
// source of its own, so the count starts again with the next setting's builder, and numbers are
// distinct only among what one builder asks for.
class CountingGuidSource final : public IEntityGuidSource {
public:
    uint32_t NextGuid() override { return m_next++; }

private:
    uint32_t m_next = kFirstFreshGuid;
};

// Forwards controller creation to the setting's controller manager. That manager is null when the
// factory has no controller registry; the request is then dropped and the entity is built without
// a controller from here.
class ControllerManagerMaker final : public IEntityControllerMaker {
public:
    explicit ControllerManagerMaker(ControllerManager* controllers) : m_controllers(controllers) {}
    void CreateController(const EntityHandle& owner, IKRPropertyContainer& description) override {
        if (m_controllers != nullptr) {
            m_controllers->CreateController(owner, description);
        }
    }

private:
    ControllerManager* m_controllers;
};

// Every entity's physics is the composite of physics objects, except "Physics" entities (toys,
// food), whose bodies move as one system and break in the terrain. The objects come from the
// model's physics data, when the model has any; characters' proxies from the maker start-up
// publishes; volume bodies go to the setting's water.
class CompositePhysicsMaker final : public IPhysicsComponentMaker {
public:
    // The water service is kept only as the volume service it may also implement. If it is null or
    // does not implement that interface, m_water is null and Initialize uses the null volume
    // service.
    CompositePhysicsMaker(SettingWorldFactory& factory, IPhysicsWaterService* water,
                          IPhysicsBodyService* bodies)
        : m_factory(factory), m_messages(factory.GetServices().messages),
          m_water(dynamic_cast<IPhysicsVolumeService*>(water)), m_bodies(bodies) {}
    // The flag full picks between the two kinds of component: true gives the toy component, false
    // the composite one. The model argument is not needed yet, since the composite's objects are
    // made later, in Initialize.
    KRIntrusivePointer<IPhysicsComponent> CreateComponent(bool full, KRURefCounted*) override {
        if (full) {
            CurrentEntityManager* entities = m_factory.GetCurrentEntities();
            return KRIntrusivePointer<IPhysicsComponent>(
                new ToyPhysicsComponent(m_messages, nullptr, entities, entities));
        }
        // Asked for again at each component, because the maker is published by start-up and may be
        // absent. The null maker then takes its place, so the component receives a maker in both
        // cases.
        IPhysicsKindObjectMaker* kinds = GetKindObjectMaker();
        return KRIntrusivePointer<IPhysicsComponent>(
            new PhysicsComponent(kinds != nullptr ? kinds : &m_kinds));
    }
    // Makes the objects of a component that CreateComponent returned. Only the model's data may be
    // null here, when the model is missing or carries no physics data. Missing body or water
    // services are replaced by this maker's null objects, so CreateObjects gets a usable pointer
    // for each service.
    void Initialize(IPhysicsComponent& component, Entity& /*entity*/, const EntityHandle& handle,
                    int32_t controllerType, KRURefCounted* model) override {
        component.CreateObjects(m_messages, dynamic_cast<IPhysicsData*>(model), handle,
                                controllerType, m_bodies != nullptr ? m_bodies : &m_noBodies,
                                m_water != nullptr ? m_water : &m_volumes, &m_world);
    }

private:
    SettingWorldFactory& m_factory;
    KRMessageManager* m_messages;
    IPhysicsVolumeService* m_water;
    IPhysicsBodyService* m_bodies;
    NullPhysicsKindObjectMaker m_kinds;
    NullPhysicsBodyService m_noBodies;
    NullPhysicsVolumeService m_volumes;
    PublishedPhysicsWorldAccess m_world;
};

// The setting's navigation service as entity construction hands it shapes.
class NavRepShapes final : public INavigationShapeService {
public:
    // The service is used without a null check in all methods, so this adapter may only be made
    // over an existing one. SetConstructionServices does so and leaves the adapter out when there
    // is no navigation.
    explicit NavRepShapes(NavRepService* service) : m_service(service) {}
    void AddNavigationSphere(const NavSphereRequest& sphere) override {
        NavSphereDesc desc;
        desc.centre = sphere.position;
        desc.radius = sphere.radius;
        desc.destinations = sphere.destinations;
        desc.climbSets = sphere.climbSets;
        // Null stands for a sphere without direction. Otherwise the pointer leads into the
        // caller's request, so the descriptor may be used only during this call.
        desc.direction = sphere.hasDirection ? &sphere.direction : nullptr;
        desc.source = sphere.parent;
        desc.entity = sphere.entity;
        desc.anchor = sphere.anchor;
        desc.blocking = sphere.blocking;
        // Terrain is passed on as a number, 1 for terrain and 0 for anything else;
        // AddCullingSphere below follows the same convention.
        desc.terrainType = sphere.terrain ? 1 : 0;
        desc.interactable = sphere.interactable;
        desc.teleportId = sphere.teleportId;
        desc.climbSetId = sphere.climbSetId;
        desc.sizeClass = sphere.animalSize;
        desc.minSizeClass = sphere.minAnimalSize;
        desc.bias = sphere.bias;
        desc.doNotCut = sphere.doNotCut;
        m_service->AddNavSphere(desc);
    }
    void AddCullingSphere(const EntityHandle& parent, const EntityHandle& entity,
                          const Vector3& position, float radius, bool terrain) override {
        m_service->AddCullingSphere(parent, entity, position, radius, terrain ? 1 : 0);
    }
    void AddSegment(const NavSegment& segment, float radius, const Matrix44& world,
                    bool transform) override {
        m_service->AddNavShape(NavShapeSegment{segment.start, segment.vector}, radius, world,
                               transform);
    }
    void RemoveEntity(const EntityHandle& entity) override { m_service->RemoveEntity(entity); }
    void RegisterTree(const EntityHandle& entity) override { m_service->RegisterClimbable(entity); }

private:
    NavRepService* m_service;
};

// The setting's tracked entity groups, which the controller factories made after them use.
class SettingGroupsMember final : public ISettingMember {
public:
    // The groups are announced as soon as they are built. MakeSettingControllerServices copies the
    // pointer from the factory, so this member has to exist before the controller factories are
    // made, or they get no groups.
    SettingGroupsMember(SettingWorldFactory& factory, KRMessageManager* messages,
                        IEntityGroupRoster* roster)
        : m_factory(factory), m_groups(messages, roster) {
        m_factory.SetCurrentGroups(&m_groups);
    }
    ~SettingGroupsMember() override { m_factory.SetCurrentGroups(nullptr); }

private:
    SettingWorldFactory& m_factory;
    TrackedEntityGroups m_groups;
};

// The setting's animal list ("AnimalFlag" entities, room for 5), which the controller
// factories made after it read through the world factory.
class AnimalListMember final : public ISettingMember {
public:
    AnimalListMember(SettingAnimalList& slot, KRMessageManager* messages)
        : m_slot(slot), m_list(messages, std::make_unique<TrueFlagOperator>(), 5) {
        m_slot.Set(&m_list);
    }
    ~AnimalListMember() override {
        // The slot is emptied only while it still holds this list. If a new setting's list is made
        // before the old one is destroyed, the slot already names the new list, and clearing it
        // here would hide that list from the controllers.
        if (m_slot.Get() == &m_list) {
            m_slot.Set(nullptr);
        }
    }

private:
    SettingAnimalList& m_slot;
    FilteredEntityList m_list;
};

// Layers the behaviour key's file under the setting's map once the content keeps it.
class SettingBehaviorMapMember final : public ISettingMember {
public:
    SettingBehaviorMapMember(IResourceRequester* resources, const StringToken& key)
        : m_service(resources, key) {}
    // The work happens when the map is handed over, not at construction. Only a layered map can
    // take another layer beneath it; a null map or one of another kind is left as it is.
    void SetSettingMap(IKRPropertyContainer* map) override {
        if (auto* layered = dynamic_cast<LayeredPropertyMap*>(map)) {
            m_service.Apply(*layered);
        }
    }

private:
    SettingBehaviorMapService m_service;
};

// Ties the play modes' lifetime to the setting. They need the map by reference, so CreateMember
// makes this member only when the context has one.
class SettingPlayModesMember final : public ISettingMember {
public:
    SettingPlayModesMember(KRMessageManager* messages, const IKRPropertyContainer& settingMap)
        : m_modes(messages, settingMap) {}

private:
    SettingPlayModes m_modes;
};

// Runs the updatables made for one setting from that setting's own update. The maker belongs to
// the world factory and is only referred to here.
class SettingUpdatablesMember final : public ISettingMember {
public:
    SettingUpdatablesMember(ISettingUpdatableMaker& maker, KRMessageManager* messages,
                            IKRPropertyContainer* settingMap)
        : m_list(maker, messages, settingMap) {}
    void Update() override { m_list.UpdateAll(); }

private:
    SettingUpdatableList m_list;
};

// Owns the behaviour runtime together with the service that works on it. The runtime is declared
// first because the service takes its address, and the service is announced to the factory only
// when both are complete.
class BehaviorServiceMember final : public ISettingMember {
public:
    explicit BehaviorServiceMember(SettingWorldFactory& factory)
        : m_factory(factory), m_runtime(factory.GetServices().resources != nullptr
                                            ? &factory.GetServices().resources->GetDatabase()
                                            : nullptr,
                                        factory.GetLog(), factory.GetServices().messages),
          service(&m_runtime, factory.GetLog()) {
        m_factory.SetCurrentBehaviors(&service);
    }
    ~BehaviorServiceMember() override {
        // Compares before clearing, so that a service announced by a later setting keeps its place
        // when this older one is destroyed.
        if (m_factory.GetCurrentBehaviors() == &service) {
            m_factory.SetCurrentBehaviors(nullptr);
        }
    }

private:
    SettingWorldFactory& m_factory;
    CharacterBehaviorRuntime m_runtime;

public:
    BehaviorComponentService service;
};

// Owns one setting's entity builder along with the assets, GUIDs, physics and effects it works
// with. m_builder is declared last because MakeServices hands it the addresses of the members
// above; moved further up, it would be built from members that do not exist yet.
class EntityBuilderMember final : public IEntityBuilder {
public:
    EntityBuilderMember(SettingWorldFactory& factory, ControllerManager* controllers,
                        IPhysicsWaterService* water, IPhysicsBodyService* bodies)
        : m_factory(factory), m_assets(factory.GetServices().resources, factory.GetLog()),
          m_controllers(controllers), m_physics(factory, water, bodies),
          m_components(factory.GetServices().messages, factory.GetModelAssets(), nullptr),
          m_meshEffects(factory.GetConstructionServices().database,
                        factory.GetConstructionServices().meshModification,
                        MeshEffectServices{factory.GetConstructionServices().particles,
                                           factory.GetServices().gameClock},
                        factory.GetEffectSounds()),
          m_builder(MakeServices(factory)) {
        // CreateEntityManager takes its builder from this slot, so the builder has to be created
        // before the entity manager of the same setting.
        m_factory.SetCurrentBuilder(&m_builder);
    }
    ~EntityBuilderMember() override {
        if (m_factory.GetCurrentBuilder() == &m_builder) {
            m_factory.SetCurrentBuilder(nullptr);
        }
    }
    void SetNurserySetting(bool nursery) override { m_builder.SetNurseryMode(nursery); }

private:
    // Runs while m_builder is being initialised, so it may use only the members declared before
    // that one. The behaviours, navigation, attachments and animal services are those the factory
    // holds at this moment. A behaviour service created after the builder would therefore not be
    // in what it is given.
    EntityBuilderServices MakeServices(SettingWorldFactory& factory) {
        EntityBuilderServices services;
        services.messages = factory.GetServices().messages;
        services.controllers = &m_controllers;
        services.guids = &m_guids;
        services.assets = &m_assets;
        services.behaviors = factory.GetCurrentBehaviors();
        services.physics = &m_physics;
        services.components = &m_components;
        services.navigation = factory.GetNavigation();
        services.attachments = factory.GetAttachmentSettings();
        services.meshEffects = &m_meshEffects;
        services.defaults = factory.GetDescriptionDefaults();
        services.log = factory.GetLog();
        services.animals = factory.GetAnimalBuildServices();
        return services;
    }

    SettingWorldFactory& m_factory;
    ResourceEntityAssets m_assets;
    ControllerManagerMaker m_controllers;
    CountingGuidSource m_guids;
    CompositePhysicsMaker m_physics;
    ConstructionComponentMaker m_components;
    MeshModificationEffectsBuilder m_meshEffects;
    EntityInstanceBuilder m_builder;
};

// Room for the single-frame interactions of a busy frame before the list grows.
constexpr size_t kSingleFrameInteractionsReserve = 16;

// A touch's ray through the world the physics subsystem publishes, met owners resolved by
// the setting's entities.
class PublishedWorldTouchRays final : public IGroundRayService {
public:
    explicit PublishedWorldTouchRays(IEntityResolver* entities) : m_entities(entities) {}
    // The ray service is made anew for each cast, so it works on the physics world published at
    // that moment. When nothing is met the result is false and hit keeps what the caller had in
    // it.
    bool Cast(int32_t layer, const Vector3& from, const Vector3& to, GroundHit& hit) override {
        RayCastService rays(GetPhysicsWorld(), m_entities, nullptr);
        RayHitRecord record;
        if (!rays.CastClosestRecord(layer, from, to, record)) {
            return false;
        }
        ToGroundHit(record, hit);
        return true;
    }
    Vector3 GetGravity() const override {
        // The zeros are the answer while no physics world is published; otherwise the world
        // overwrites them.
        float gravity[3] = {0.0f, 0.0f, 0.0f};
        if (PhysicsWorld* world = GetPhysicsWorld()) {
            world->GetGravity(gravity);
        }
        return Vector3(gravity[0], gravity[1], gravity[2]);
    }

private:
    IEntityResolver* m_entities;
};

// The physics world's sphere overlaps, owned by the current setting's entities. The world is
// looked up at each use: it may come and go.
class PhysicsSphereQuery final : public IEntitySphereQuery {
public:
    explicit PhysicsSphereQuery(IEntityResolver* entities) : m_entities(entities) {}
    // Adds the entities overlapping the sphere to out. Without a physics world, or before it has
    // its Havok world, out is left as it was, which the caller sees as no overlap. The layer
    // number is turned into Havok filter information for the query.
    void Collect(const Vector3& centre, float radius, int32_t layer,
                 std::vector<Entity*>& out) override {
        PhysicsWorld* world = GetPhysicsWorld();
        if (world == nullptr || world->GetHavokWorld() == nullptr) {
            return;
        }
        SphereOverlapQuery(world->GetHavokWorld(), m_entities)
            .Collect(centre, radius, out,
                     amv::physics::MakeFilterInfo(static_cast<uint32_t>(layer)));
    }

private:
    IEntityResolver* m_entities;
};

// The entity-group mapper's records, read when asked: the mapper loads its groups after the
// world is wired.
class MapperGroupRoster final : public IEntityGroupRoster {
public:
    explicit MapperGroupRoster(const EntityGroupIDMapper& mapper) : m_mapper(mapper) {}
    // Tells whether a group lists an entity description by name. An unknown group, or an entry
    // that is not a group record, counts as not containing it. The names are tried in turn until
    // one is equal, so the cost grows with the length of the list.
    bool Contains(const StringToken& group, const KRUnicodeString& descriptionName) override {
        const auto* record = dynamic_cast<const EntityGroupRecord*>(m_mapper.Find(group));
        if (record == nullptr) {
            return false;
        }
        for (const KRUnicodeString& name : record->descriptionNames) {
            if (!name.NotEquals(descriptionName)) {
                return true;
            }
        }
        return false;
    }

private:
    const EntityGroupIDMapper& m_mapper;
};

// The setting's interactions, told to the factory while they live, so that the camera push
// asks them and never a registry that has gone.
class FactoryInteractionsMember final : public ISettingMember, public IEntityInteractionService {
public:
    FactoryInteractionsMember(SettingWorldFactory& factory, KRMessageManager* messages,
                              IEntityInteractionMaker* maker)
        : m_factory(factory), m_listener(messages, maker, kSingleFrameInteractionsReserve) {
        // The registry is part of m_listener and lives exactly as long as this member, which is
        // why the destructor withdraws it before the listener is destroyed.
        m_factory.SetCurrentInteractions(&m_listener.GetRegistry());
    }
    ~FactoryInteractionsMember() override {
        if (m_factory.GetCurrentInteractions() == &m_listener.GetRegistry()) {
            m_factory.SetCurrentInteractions(nullptr);
        }
    }
    // A copy would have a registry of its own that the factory was never told about, so the member
    // cannot be copied.
    FactoryInteractionsMember(const FactoryInteractionsMember&) = delete;
    FactoryInteractionsMember& operator=(const FactoryInteractionsMember&) = delete;

    void Update() override { m_listener.Update(); }
    bool HasInteraction(const EntityHandle& first, const EntityHandle& second,
                        int32_t type) override {
        return m_listener.HasInteraction(first, second, type);
    }
    bool HasInteractionAsInitiator(const EntityHandle& entity) override {
        return m_listener.HasInteractionAsInitiator(entity);
    }
    bool HasInteractionAsTarget(const EntityHandle& entity) override {
        return m_listener.HasInteractionAsTarget(entity);
    }

private:
    SettingWorldFactory& m_factory;
    EntityInteractionListener m_listener;
};

// World touches run the "general" interactions of the entity met and of its surface, for no
// player in particular.
class WorldTouchMember final : public ISettingMember {
public:
    // m_touch takes the addresses of the ray service and the interactable test, so both are
    // declared, and thus built, before it.
    WorldTouchMember(KRMessageManager* messages, IEntityResolver* entities,
                     const SurfaceTypeTable* surfaces)
        : m_rays(entities), m_interactable(StringToken("general"), -1, surfaces),
          m_touch(messages, &m_rays, &m_interactable) {}

private:
    PublishedWorldTouchRays m_rays;
    InteractableTest m_interactable;
    WorldTouchService m_touch;
};

// The teleporter, announced to the factory while it lives so that the teleport points and
// the build escape of its setting reach it.
class SettingTeleporterMember final : public ISettingMember {
public:
    // The teleporter starts without an entity manager. CreateMember passes it the setting's one
    // through SetEntityManager directly after construction.
    SettingTeleporterMember(SettingWorldFactory& factory, KRMessageManager* messages,
                            ResourceDatabase* database)
        : m_factory(factory),
          teleporter(messages, nullptr, EntityTeleporter::LoadConfiguration(database).Get()) {
        m_factory.SetCurrentTeleporter(&teleporter);
    }
    ~SettingTeleporterMember() override {
        // A newer setting may have announced its own teleporter already; that one must stay in the
        // slot.
        if (m_factory.GetCurrentTeleporter() == &teleporter) {
            m_factory.SetCurrentTeleporter(nullptr);
        }
    }
    void SetEntityManager(IEntityManager* entities) override {
        teleporter.SetEntityManager(entities);
    }

private:
    SettingWorldFactory& m_factory;

public:
    EntityTeleporter teleporter;
};

// The portables on a building's footprint, as the physics side measures the boxes, among the
// manager's entities.
class ManagerFootprintScan final : public IBuildFootprintScan {
public:
    ManagerFootprintScan(EntityManager* manager, KRMessageManager* messages)
        : m_manager(manager), m_found(messages) {}
    // Lets the operator gather matching entities into m_found while the manager's entities are
    // visited, then appends them to out without clearing what out already holds. m_found is reused
    // by the next scan, so it has to be emptied before returning, or the portables of one building
    // would turn up again for the next.
    void CollectPortables(Entity& built, std::vector<Entity*>& out) override {
        if (m_manager == nullptr) {
            return;
        }
        PortableFootprintOperator scan(m_found, &built, 0);
        m_manager->ForEachEntity(scan);
        for (Entity* entity = m_found.First(); entity != nullptr; entity = m_found.Next()) {
            out.push_back(entity);
        }
        // Takes the first entry again after each removal instead of stepping with Next, so no walk
        // is under way while the collection changes.
        while (Entity* first = m_found.First()) {
            m_found.Remove(first);
        }
    }

private:
    EntityManager* m_manager;
    EntityCollection m_found;
};

// Supplies the build escape of one setting with its entity access and footprint scan. Both are
// declared before m_service, because MakeServices passes their addresses while the service is
// being initialised.
class BuildEscapeMember final : public ISettingMember {
public:
    BuildEscapeMember(KRMessageManager* messages, EntityManager* manager,
                      IEntityTeleporter* teleporter)
        : m_entities(manager), m_footprint(manager, messages),
          m_service(MakeServices(messages, manager, teleporter)) {}

private:
    BuildEscapeService::Services MakeServices(KRMessageManager* messages, EntityManager* manager,
                                              IEntityTeleporter* teleporter) {
        BuildEscapeService::Services services;
        services.messages = messages;
        services.entities = &m_entities;
        // The entity manager is also where entities to be deleted are put, so it serves as the
        // graveyard.
        services.graveyard = manager;
        services.teleporter = teleporter;
        services.footprint = &m_footprint;
        return services;
    }

    ManagerEntityAccess m_entities;
    ManagerFootprintScan m_footprint;
    BuildEscapeService m_service;
};

// The setting's environment, told to the factory while it lives, so that the camera push
// finds its backdrops.
class FactoryBackdropEnvironment final : public ISettingEnvironment {
public:
    // The environment's backdrops get their cameras from a camera manager of its own.
    FactoryBackdropEnvironment(SettingWorldFactory& factory, const CameraManager::Services& cameras,
                               BackdropEnvironment::Services services)
        : m_factory(factory), m_cameras(cameras),
          m_environment(WithCameras(std::move(services), m_cameras)) {
        // Announced only after the environment is complete. The backdrops are part of
        // m_environment, so the pointer is good until this object is destroyed, and the destructor
        // takes it back first.
        m_factory.SetCurrentBackdrops(&m_environment.GetBackdrops());
    }
    ~FactoryBackdropEnvironment() override {
        // A later setting's environment may have taken the place.
        if (m_factory.GetCurrentBackdrops() == &m_environment.GetBackdrops()) {
            m_factory.SetCurrentBackdrops(nullptr);
        }
    }
    FactoryBackdropEnvironment(const FactoryBackdropEnvironment&) = delete;
    FactoryBackdropEnvironment& operator=(const FactoryBackdropEnvironment&) = delete;

    void LoadBackdrop(const StringToken& settingId, const UnicodeStringToken& path) override {
        m_environment.LoadBackdrop(settingId, path);
    }
    void SelectEnvironment(const StringToken& settingId) override {
        m_environment.SelectEnvironment(settingId);
    }
    void SelectLightRig(const StringToken& settingId) override {
        m_environment.SelectLightRig(settingId);
    }
    void Clear() override { m_environment.Clear(); }
    StringToken GetEnvironmentEntryName() override {
        return m_environment.GetEnvironmentEntryName();
    }
    KRURefCounted* GetLightRig() override { return m_environment.GetLightRig(); }

private:
    // Works on its own copy of the services and adds the camera manager that this object owns. The
    // factory could not fill in that field, since the camera manager does not exist until this
    // object is being built.
    static BackdropEnvironment::Services WithCameras(BackdropEnvironment::Services services,
                                                     CameraManager& cameras) {
        services.cameras = &cameras;
        return services;
    }

    SettingWorldFactory& m_factory;
    // Before the environment, whose backdrops' loading and unloading use it.
    CameraManager m_cameras;
    BackdropEnvironment m_environment;
};

} // namespace

// Holds the manager through its weak-reference target. When a setting destroys its manager, Get
// starts to answer null without another call to Set; passing null empties the reference at once.
void CurrentEntityManager::Set(EntityManager* manager) {
    m_manager.AssignFrom(manager != nullptr ? &manager->GetWeakRefTarget() : nullptr);
}

// The reference is read as an IEntityResolver and cast back to the manager. A reference that has
// run out gives null, which the cast passes on, so callers need only one null check.
EntityManager* CurrentEntityManager::Get() const {
    return dynamic_cast<EntityManager*>(m_manager.Get<IEntityResolver>());
}

IEntityIdentity* CurrentEntityManager::FindEntity(const EntityHandle& handle) {
    EntityManager* manager = Get();
    return manager != nullptr ? manager->FindEntity(handle) : nullptr;
}

// Without a current manager the request is dropped, as there is then no graveyard to put the
// entity in.
void CurrentEntityManager::PutInGraveyard(Entity* entity) {
    if (EntityManager* manager = Get()) {
        manager->PutInGraveyard(entity);
    }
}

// Each call makes one complete log line, so text must not be handed over in pieces.
void DebugLogEntityLog::Line(const char* text) {
    if (m_log != nullptr) {
        m_log->Write(text);
        m_log->EndLine();
    }
}

// The push query and push filter are made once and serve all settings. They get the addresses of
// m_current and m_interactionRegistry, whose contents change with the setting, so they need no
// rebuilding when a new one is loaded.
SettingWorldFactory::SettingWorldFactory(ISettingWorldFactory& rest, const Services& services)
    : DelegatingSettingWorldFactory(rest), m_services(services), m_log(services.log),
      m_buildServices(services.resources),
      m_backdropResources(std::make_unique<ResourceSystemSettingResources>(services.resources)),
      m_backdropScene(std::make_unique<PhysicsMemoryCleanup>()),
      m_pushQuery(std::make_unique<PhysicsSphereQuery>(&m_current)),
      m_pushFilter(std::make_unique<InteractionPushFilter>(&m_interactionRegistry)) {}

// Defaulted here, where the types held by the owning pointers are complete, which unique_ptr
// requires at the point where it deletes them.
SettingWorldFactory::~SettingWorldFactory() = default;

// These are read when a setting's members are made, so they have to be set before the first
// setting. Without the controller registry, the deletion service and the controller factories come
// from the factory beneath.
void SettingWorldFactory::SetLateServices(ControllerRegistry* controllers,
                                          IFrameTimeSource* platformClock,
                                          const FrameClock* gameClock, IRandomGenerator* random) {
    m_services.controllers = controllers;
    m_services.platformClock = platformClock;
    m_services.gameClock = gameClock;
    m_services.random = random;
}

void SettingWorldFactory::SetChallengeClock(const FrameClock* clock) {
    m_challengeObjects = std::make_unique<ChallengeObjectMaker>(clock);
}

// The playset maker keeps a raw pointer to the challenge maker as its inner maker.
// SetChallengeClock therefore has to come before this call, or the inner maker is null and no
// challenge objects are made. It must not follow either, because it replaces the object that
// pointer names.
void SettingWorldFactory::SetPlaysetServices(const PlaysetPanelServices& services) {
    m_playsetObjects = std::make_unique<PlaysetObjectMaker>(m_challengeObjects.get(), services);
}

// Rebuilds all that depends on these services. A part whose service is missing becomes null, and
// its users then fall back to a null object or to the factory beneath. A setting made earlier may
// still point to the replaced parts, so the call belongs before a setting is made.
void SettingWorldFactory::SetConstructionServices(const ConstructionServices& services) {
    m_construction = services;
    m_groupRoster = services.groupMapper != nullptr
                        ? std::make_unique<MapperGroupRoster>(*services.groupMapper)
                        : nullptr;
    m_attachmentSettings.reset();
    if (services.attachments != nullptr) {
        AttachmentFactoryServices attachments;
        attachments.database = services.database;
        attachments.particles = services.particles;
        attachments.messages = m_services.messages;
        attachments.messageFactory = services.messageFactory;
        attachments.graveyard = &m_graveyard;
        // The slot's address is given, not its content, so sound attachments that are put into the
        // slot later can still be found.
        attachments.sounds = &m_soundAttachments;
        m_attachmentSettings =
            std::make_unique<AttachmentSettings>(services.attachments, attachments, &m_log);
        services.attachments->SetEntityAttachmentFactory(&GetEntityAttachmentFactory());
    }
    m_environment = services.physics != nullptr
                        ? std::make_unique<PhysicsEnvironment>(services.physics)
                        : nullptr;
    m_navShapes.reset();
    if (services.navigation != nullptr) {
        m_navShapes = std::make_unique<NavRepShapes>(services.navigation);
    }
    m_navShapeSlot = m_navShapes.get();
    m_navigation = m_navShapes != nullptr ? &m_registrar : nullptr;
    m_animalBuild = services.variableTables != nullptr
                        ? std::make_unique<AnimalBuildServices>(services.variableTables)
                        : nullptr;
}

IAnimalBuildServices* SettingWorldFactory::GetAnimalBuildServices() {
    if (m_animalBuild == nullptr) {
        return nullptr;
    }
    if (!m_animalStandInsLogged) {
        m_animalStandInsLogged = true;
        m_log.Line("animals: information objects and adult scale ranges");
    }
    return m_animalBuild.get();
}

// The result is never null: until real attachment settings exist, callers get the null object.
// CreateEntityManager recognises that case by comparing the address with m_attachments.
IAttachmentSettings* SettingWorldFactory::GetAttachmentSettings() {
    if (m_attachmentSettings != nullptr) {
        return m_attachmentSettings.get();
    }
    return &m_attachments;
}

// The setting owns the controller manager as its deletion service, while the factory notes the raw
// pointer for CreateEntityBuilder, which has to be called afterwards. The pointer is also reset
// when there is no registry; otherwise the next builder would be given the controller manager of
// an earlier setting.
std::unique_ptr<IEntityDeletionService>
SettingWorldFactory::CreateEntityDeletion(const SettingWorldContext& context) {
    if (m_services.controllers == nullptr) {
        m_controllers = nullptr;
        return Rest().CreateEntityDeletion(context);
    }
    auto controllers = std::make_unique<ControllerManager>(
        m_services.messages, m_services.controllers, m_services.platformClock);
    m_controllers = controllers.get();
    return controllers;
}

std::unique_ptr<IEntityBuilder>
SettingWorldFactory::CreateEntityBuilder(const SettingWorldContext& context) {
    // The body source is asked now, so the setting's physics has to exist before its builder. With
    // no source set the builder gets null, and its physics maker uses the null body service.
    return std::make_unique<EntityBuilderMember>(*this, m_controllers, context.physicsWater,
                                                 m_bodySource ? m_bodySource() : nullptr);
}

// Collects the services, makes the manager, and then points the factory's lookups and the proxy
// maker at it. The builder slot and the water have to be filled before this call, since both are
// read here.
std::unique_ptr<IEntityManager>
SettingWorldFactory::CreateEntityManager(const SettingWorldContext& context) {
    EntityManagerServices services;
    services.messages = m_services.messages;
    services.builder = m_builder;
    services.attachments = GetAttachmentSettings();
    // The attachment settings are also the source of attachment types. The cast gives both
    // branches of the choice a common type.
    services.attachmentTypes = m_attachmentSettings != nullptr
                                   ? static_cast<IAttachmentTypeSource*>(m_attachmentSettings.get())
                                   : &m_attachmentTypes;
    // The setting's store takes the saves once it implements the manager's view of it.
    auto* store = dynamic_cast<IEntityInstanceStore*>(context.instanceStore);
    services.store = store != nullptr ? store : &m_nullStore;
    services.recordWriter = &m_recordWriter;
    services.settingName = context.instanceName;
    // The manager gets the address of the navigation slot and can see the slot change, where the
    // entity builder received its value.
    services.navigation = &m_navigation;
    // The setting's water volumes are its trigger volumes, each owned by an entity id.
    m_waterVolumes.SetWater(dynamic_cast<WaterVolumeSet*>(context.physicsWater));
    services.volumes =
        m_waterVolumes.HasWater() ? static_cast<IPhysicsVolumeSet*>(&m_waterVolumes) : &m_volumes;
    services.clock = m_services.platformClock;
    services.log = &m_log;
    services.quit = &m_quitRequest;
    if (!m_standInsLogged) {
        // Once: which of the entities' neighbours are still named null objects.
        m_standInsLogged = true;
        const struct {
            bool standIn;
            const char* line;
        } parts[] = {
            {services.store == &m_nullStore, "entity world: instance store (stand-in)"},
            {services.attachments == &m_attachments, "entity world: attachments (stand-in)"},
            {m_navigation == nullptr, "entity world: navigation (stand-in)"},
            {services.volumes == &m_volumes, "entity world: trigger volumes (stand-in)"},
            {m_soundAttachments == nullptr || m_effectSounds == nullptr,
             "entity world: sound attachments and effect sounds (stand-in)"},
        };
        for (const auto& part : parts) {
            if (part.standIn) {
                m_log.Line(part.line);
            }
        }
    }
    auto manager = std::make_unique<EntityManager>(services);
    // From here on, lookups through the factory find the new manager. Both references are weak, so
    // nothing has to be undone when the setting ends.
    m_current.Set(manager.get());
    m_entityQuery.Set(manager.get());
    // Character proxies name their owners through the setting's entities.
    if (ProxyBodyMaker* proxies = GetKindObjectMaker()) {
        // The published proxy maker is not owned by the setting, so each new manager takes the
        // place of the previous one as its registry.
        proxies->SetRegistry(manager.get());
        proxies->SetWaterFinder(&m_waterVolumes);
    }
    return manager;
}

std::unique_ptr<IInstanceCapPool>
SettingWorldFactory::CreateInstanceCapPool(const SettingWorldContext& context) {
    // The pool goes before the setting's entities; the next setting's pool names its own.
    m_buildServices.SetManager(dynamic_cast<EntityManager*>(context.entities));
    // m_buildServices is one object shared by the pools of all settings, so it had to be pointed
    // at this setting's manager before the pool is made from it.
    return MakeInstanceCapPool(m_services.messages, &m_buildServices, m_services.gameClock,
                               m_services.log);
}

std::unique_ptr<ISpawner> SettingWorldFactory::CreateSpawner(const SettingWorldContext& context) {
    // Spawns go through the setting's pool; its animals are placed by the spawn points.
    std::unique_ptr<ISpawner> spawner =
        MakeEntitySpawner(m_services.messages, dynamic_cast<EntityManager*>(context.entities),
                          context.capPool, m_services.resources, m_services.random, m_services.log);
    // The move is needed because a named variable inside a conditional expression would be copied,
    // which unique_ptr forbids; only a plain return of the name moves by itself. A null spawner
    // sends the request to the factory beneath.
    return spawner != nullptr ? std::move(spawner) : Rest().CreateSpawner(context);
}

std::unique_ptr<IWaterOcclusionSettings>
SettingWorldFactory::CreateWaterOcclusion(const SettingWorldContext& context) {
    // Both the block ids and the scene parameters are needed; if just one is there, the factory
    // beneath still makes the settings.
    if (m_blockIds == nullptr || m_sceneParameters == nullptr) {
        return Rest().CreateWaterOcclusion(context);
    }
    return std::make_unique<WaterOcclusionSettings>(m_blockIds, m_sceneParameters);
}

// Makes the member for one kind. A case that lacks a service it needs breaks out of the switch, so
// the request reaches the factory beneath and does not end in null here. Some cases read slots
// that other members fill, so the caller has to ask for the kinds in the order of those
// dependencies.
std::unique_ptr<ISettingMember>
SettingWorldFactory::CreateMember(SettingMemberKind kind, const SettingWorldContext& context) {
    switch (kind) {
    case SettingMemberKind::EntityAssets:
        // The behaviour service is made under this kind. It has to be there before
        // CreateEntityBuilder, which copies the factory's current behaviours into the builder's
        // services.
        return std::make_unique<BehaviorServiceMember>(*this);
    case SettingMemberKind::Navigation:
        // The graph is rebuilt in the frame after the entities' shapes changed it.
        if (m_construction.navigation != nullptr) {
            return std::make_unique<NavigationFrameMember>(m_construction.navigation);
        }
        break;
    case SettingMemberKind::ControllerFactories:
        if (m_services.controllers != nullptr) {
            ControllerServices services;
            services.registry = m_services.controllers;
            services.clock = m_services.gameClock;
            services.random = m_services.random;
            // The spawn world and the effect services belong to the factory and are reused by each
            // setting. They are pointed at this setting's manager before the new registry receives
            // them.
            m_spawnWorld.SetManager(dynamic_cast<EntityManager*>(context.entities));
            m_effects.entities = &m_spawnWorld;
            services.effects = &m_effects;
            // Reported for the first setting that has controllers, and only then. The flag is set
            // whether or not something is missing, so a service that disappears later is not
            // reported.
            if (!m_effectStandInsLogged) {
                m_effectStandInsLogged = true;
                if (m_effects.dirt == nullptr) {
                    m_log.Line("controllers: dirt maps and texture service (stand-in)");
                }
                if (m_effects.timers == nullptr || m_effects.drops == nullptr) {
                    m_log.Line("controllers: random interval timers and drop tracker (stand-in)");
                }
                if (m_effects.soundEmitters == nullptr) {
                    m_log.Line("controllers: sound emitter registry (stand-in)");
                }
            }
            services.behavior = &BehaviorComponentStepper::Shared();
            services.resources = m_construction.database;
            services.dataSources = m_construction.dataSources;
            services.tasks = m_construction.gameTasks;
            services.actions = m_construction.transientActions;
            services.antiGravity = m_construction.antiGravity;
            services.animals = &m_animals;
            // Without an AI world the field keeps its default. The AI world has to be known by
            // now, because the services are filled in once, when the registry is made.
            if (m_aiWorld != nullptr) {
                services.animalAI = &m_aiWorld->GetAnimalControllerSource();
            }
            // The registry keeps a copy, so this need not outlive the call.
            const SettingControllerServices setting = MakeSettingControllerServices();
            services.setting = &setting;
            return std::make_unique<ControllerFactoryRegistry>(services);
        }
        break;
    case SettingMemberKind::Foliage:
        // The entity groups are made under this kind, and the ControllerFactories case depends on
        // them. Without a group mapper the groups are matched against the empty roster; the cast
        // gives both branches one type.
        return std::make_unique<SettingGroupsMember>(
            *this, m_services.messages,
            m_groupRoster != nullptr ? m_groupRoster.get()
                                     : static_cast<IEntityGroupRoster*>(&m_noRoster));
    case SettingMemberKind::BehaviorMap:
        return std::make_unique<SettingBehaviorMapMember>(m_services.resources,
                                                          context.behaviorKey);
    case SettingMemberKind::PlayModes:
        if (context.settingMap != nullptr) {
            return std::make_unique<SettingPlayModesMember>(m_services.messages,
                                                            *context.settingMap);
        }
        break;
    case SettingMemberKind::UpdatableList:
        // The order of preference matters. The playset maker wraps the challenge maker, so with
        // both set it is chosen and challenge objects are still made. With only a challenge clock
        // set the challenge maker serves alone, and with neither the null maker does.
        return std::make_unique<SettingUpdatablesMember>(
            m_playsetObjects != nullptr     ? *m_playsetObjects
            : m_challengeObjects != nullptr ? *m_challengeObjects
                                            : m_noUpdatables,
            m_services.messages, context.settingMap);
    case SettingMemberKind::WaterVolumes:
        // The volumes work on the manager's own entity collection, so the context has to carry a
        // real EntityManager; with anything else the factory beneath is asked.
        if (auto* manager = dynamic_cast<EntityManager*>(context.entities)) {
            return std::make_unique<WaterVolumes>(m_services.messages,
                                                  &manager->GetEntityCollection());
        }
        break;
    case SettingMemberKind::ParticleEvents: {
        // Made before the entity manager, which the setting hands it later.
        ParticleService::Services services;
        services.messages = m_services.messages;
        services.particles = m_construction.particles;
        services.database = m_construction.database;
        services.surfaceTypes = m_construction.surfaceTypes;
        services.attachments = m_construction.attachments;
        return std::make_unique<ParticleService>(services);
    }
    case SettingMemberKind::CameraPush:
        // The camera push gets the address of the backdrop slot, not the backdrops themselves, so
        // it can be made before the environment exists and must expect an empty slot.
        return std::make_unique<CameraPush>(&m_currentBackdrops, m_pushQuery.get(),
                                            m_services.gameClock, m_pushFilter.get());
    case SettingMemberKind::AnimalFlagOperators:
        return std::make_unique<AnimalListMember>(m_animals, m_services.messages);
    case SettingMemberKind::OperateOnEntities:
    case SettingMemberKind::DirectedMessages:
    case SettingMemberKind::EntityTeleporter: {
        // All three kinds are constructed with a null entity manager and receive the setting's one
        // in the shared step after the branches. A kind added to this group needs that step as
        // well.
        std::unique_ptr<ISettingMember> member;
        if (kind == SettingMemberKind::OperateOnEntities) {
            member = std::make_unique<OperateOnEntitiesService>(m_services.messages, nullptr);
        } else if (kind == SettingMemberKind::DirectedMessages) {
            member = std::make_unique<DirectedMessageByName>(m_services.messages, nullptr,
                                                             m_construction.messageFactory);
        } else {
            // A configuration that does not load names no player-proxy point.
            member = std::make_unique<SettingTeleporterMember>(*this, m_services.messages,
                                                               m_construction.database);
        }
        member->SetEntityManager(context.entities);
        return member;
    }
    case SettingMemberKind::Interactions:
        return std::make_unique<FactoryInteractionsMember>(*this, m_services.messages,
                                                           &m_interactionMaker);
    case SettingMemberKind::Touch:
        return std::make_unique<WorldTouchMember>(m_services.messages,
                                                  dynamic_cast<IEntityResolver*>(context.entities),
                                                  m_construction.surfaceTypes);
    case SettingMemberKind::Launch:
        return std::make_unique<LaunchService>(m_services.messages);
    case SettingMemberKind::AnimalAIWorld:
        return std::make_unique<AnimalAIWorldMember>(*this, context);
    case SettingMemberKind::LocationProxies:
        return std::make_unique<LocationProxiesMember>(*this, context);
    case SettingMemberKind::BuildEscape:
        // The teleporter is read from its slot now and kept. The EntityTeleporter member therefore
        // has to be made before this one, or the build escape works with a null teleporter.
        return std::make_unique<BuildEscapeMember>(
            m_services.messages, dynamic_cast<EntityManager*>(context.entities), m_teleporter);
    default:
        break;
    }
    return DelegatingSettingWorldFactory::CreateMember(kind, context);
}

// Needs the entity manager, the teleporter member and the setting's map together. If one of them
// is missing, the factory beneath answers in its place.
bool SettingWorldFactory::RegisterTeleportPoints(const SettingWorldContext& context) {
    auto* manager = dynamic_cast<EntityManager*>(context.entities);
    if (manager == nullptr || m_teleporter == nullptr || context.settingMap == nullptr) {
        return DelegatingSettingWorldFactory::RegisterTeleportPoints(context);
    }
    ManagerEntityAccess entities(manager);
    // The leading colons pick the free function of the same name; without them the name would be
    // looked up in the class and find this method. The entity access is a local that lives only
    // for this call.
    const bool registered = ::RegisterTeleportPoints(entities, *m_teleporter, *context.settingMap);
    if (!registered) {
        m_log.Line("teleport points: the setting's teleporter entity is missing or has no physics");
    }
    return registered;
}

// No current setting, or one without interactions, answers false, just as when the two entities do
// not interact; the two methods below do the same.
bool CurrentSettingInteractions::HasInteraction(const EntityHandle& first,
                                                const EntityHandle& second, int32_t type) {
    IEntityInteractionService* current = Current();
    return current != nullptr && current->HasInteraction(first, second, type);
}

bool CurrentSettingInteractions::HasInteractionAsInitiator(const EntityHandle& entity) {
    IEntityInteractionService* current = Current();
    return current != nullptr && current->HasInteractionAsInitiator(entity);
}

bool CurrentSettingInteractions::HasInteractionAsTarget(const EntityHandle& entity) {
    IEntityInteractionService* current = Current();
    return current != nullptr && current->HasInteractionAsTarget(entity);
}

// Walks from the manager slot to the setting, its content and its interactions at each call, and
// gives null at the first missing link. m_settings is the address of a pointer, so both the
// address and the pointer in it are checked. The final cast finds FactoryInteractionsMember, which
// implements both interfaces.
IEntityInteractionService* CurrentSettingInteractions::Current() const {
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = settings != nullptr ? settings->GetSettingContent() : nullptr;
    return content != nullptr ? dynamic_cast<IEntityInteractionService*>(content->GetInteractions())
                              : nullptr;
}

// Fills one set of services for the camera manager and one for the backdrops. The cameras field of
// the second set stays open here, because the camera manager is built inside
// FactoryBackdropEnvironment, which enters its address itself.
std::unique_ptr<ISettingEnvironment>
SettingWorldFactory::CreateEnvironment(const SettingWorldContext& context) {
    auto* entities = dynamic_cast<EntityManager*>(context.entities);
    CameraManager::Services cameras;
    cameras.entities = entities != nullptr ? &entities->GetEntities() : nullptr;
    cameras.messages = m_services.messages;
    cameras.factory = m_cameraServices.factory;
    cameras.clock = m_services.gameClock;
    cameras.holder = m_cameraServices.holder;
    cameras.ids = m_cameraServices.ids;
    cameras.screen = m_cameraServices.screen;
    cameras.log = &m_log;
    cameras.controllers = m_cameraServices.controllers;
    BackdropEnvironment::Services services;
    services.messages = m_services.messages;
    services.resources = m_backdropResources.get();
    if (m_services.resources != nullptr) {
        // Light rigs are made by the factory of the loader registered for their resource type. The
        // pointer is borrowed from the loader entry and is null when no such loader is registered.
        const LoaderEntry* rigs =
            m_services.resources->GetDatabase().FindLoader(LightRig::kResourceType);
        services.rigFactory = rigs != nullptr ? rigs->factory.get() : nullptr;
    }
    services.physicsScene = m_backdropScene.get();
    services.entities = entities;
    services.log = &m_log;
    services.environment = m_environment.get();
    // Written once, for the first environment. The first line appears only if some kinds of camera
    // controller are idle, the second only if SetConstructionServices was given no physics service
    // to make the environment from.
    if (!m_backdropStandInsLogged) {
        m_backdropStandInsLogged = true;
        const std::string idle = IdleControllerKinds(cameras.controllers);
        if (!idle.empty()) {
            m_log.Line(("backdrops: " + idle + " camera controllers idle (stand-in)").c_str());
        }
        if (services.environment == nullptr) {
            m_log.Line("backdrops: environment parameters kept, not applied (stand-in)");
        }
    }
    return std::make_unique<FactoryBackdropEnvironment>(*this, cameras, services);
}

// An entity is itself a property container, so the handle's entity is returned as it is. A handle
// without an entity gives null.
IKRPropertyContainer* CurrentSettingEntities::GetProperties(const EntityHandle& handle) {
    return handle.Get();
}

IKRPropertyContainer* CurrentSettingEntities::GetEntityProperties(Entity* entity) {
    return entity;
}

// Copies the matrix, so the caller's pose does not follow the entity afterwards. On false, out is
// not written.
bool CurrentSettingEntities::GetWorldTransform(const EntityHandle& handle, Matrix44& out) {
    Entity* entity = handle.Get();
    if (entity == nullptr) {
        return false;
    }
    out.Copy(entity->GetWorldMatrix());
    return true;
}

// Looks the current setting up anew at each call, through the slot of the setting manager, and
// gives null while the manager, the content or its entities are missing. Handles are therefore
// resolved by the setting of the moment.
IEntityIdentity* CurrentSettingEntities::FindEntity(const EntityHandle& handle) {
    SettingManager* settings = m_settings != nullptr ? *m_settings : nullptr;
    SettingContent* content = settings != nullptr ? settings->GetSettingContent() : nullptr;
    IEntityManager* entities = content != nullptr ? content->GetEntityManager() : nullptr;
    return entities != nullptr ? entities->ResolveHandle(handle) : nullptr;
}

void WaterTriggerVolumes::RemoveVolumesOf(uint32_t entityId) {
    if (m_water != nullptr) {
        m_water->RemoveVolumesOf(entityId);
    }
}

// Finds the water top for a point and how far the point lies beneath it: with the surface at y 12
// and the point at y 9.5, depth is 2.5. Without water there, surface is the point itself and depth
// is 0. Both outputs are thus set in either case, and only the return value tells a miss from a
// point exactly at the surface.
bool WaterTriggerVolumes::FindWaterSurface(const Vector3& point, Vector3& surface, float& depth) {
    if (m_water == nullptr || !m_water->ProjectToWaterTop(point, surface)) {
        surface = point;
        depth = 0.0f;
        return false;
    }
    depth = surface.y - point.y;
    return true;
}

// The handle is cleared first, so when there is no manager the caller finds it empty and not still
// holding an earlier entity. An empty name is passed on as null, which marks the entity as having
// no name given.
void ManagerBuildServices::Build(EntityHandle& root, IKRPropertyContainer& map,
                                 const StringToken& name, IEntityCollection& target,
                                 uint32_t /*flags*/) {
    root.Clear();
    if (EntityManager* manager = Manager()) {
        manager->CreateEntityInCollection(root, map, name.IsEmpty() ? nullptr : &name, target,
                                          nullptr);
    }
}

// Held by weak reference, like the manager in CurrentEntityManager: once the setting's entities
// are gone, the methods here find no manager and do nothing or return null.
void ManagerBuildServices::SetManager(EntityManager* manager) {
    m_manager.AssignFrom(manager != nullptr ? &manager->GetWeakRefTarget() : nullptr);
}

EntityManager* ManagerBuildServices::Manager() const {
    return dynamic_cast<EntityManager*>(m_manager.Get<IEntityResolver>());
}

KRIntrusivePointer<IKRPropertyContainer>
ManagerBuildServices::GetDescription(const UnicodeStringToken& name) {
    KRIntrusivePointer<IKRPropertyContainer> description;
    if (m_resources != nullptr) {
        m_resources->GetDatabase().GetEntityDescriptionRegistry().Get(description, name);
    }
    return description;
}

// The entity is handed to the manager's graveyard and is not destroyed by this method itself. A
// null entity, or a manager that has gone, makes the call do nothing.
void ManagerBuildServices::DeleteEntity(Entity* entity) {
    EntityManager* manager = Manager();
    if (manager != nullptr && entity != nullptr) {
        manager->PutInGraveyard(entity);
    }
}

Entity* ManagerBuildServices::FindEntity(uint32_t guid) {
    EntityManager* manager = Manager();
    return manager != nullptr ? manager->GetEntities().FindByGUID(guid) : nullptr;
}

void SettingEntityQuery::Set(EntityManager* manager) {
    m_manager.AssignFrom(manager != nullptr ? &manager->GetWeakRefTarget() : nullptr);
}

// Once the manager has gone, out is left as it was, so a caller that starts with an empty list
// reads this as no match.
void SettingEntityQuery::CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) {
    if (auto* manager = dynamic_cast<EntityManager*>(m_manager.Get<IEntityResolver>())) {
        manager->CollectEntities(predicate, out);
    }
}

// Gathers what the setting's controller factories need at the moment of the call. The groups
// pointer is copied from its slot, so the groups member has to exist by then. The result is
// returned by value, but most of its fields point to members of the factory, which has to outlive
// their users.
SettingControllerServices SettingWorldFactory::MakeSettingControllerServices() {
    SettingControllerServices setting;
    setting.groups = m_groups;
    setting.cursor = &m_cursor;
    setting.log = &m_log;
    setting.entities = &m_entityQuery;
    setting.magicMoments = &m_magicMoments;
    setting.resources = m_construction.database;
    setting.timers = m_effects.timers;
    setting.caster = m_construction.caster;
    setting.camera = m_cameraServices.camera;
    // The magic-moment sub-factories and the proximity finders are the registry's own.
    if (!m_settingServicesLogged) {
        // Once: which of the controllers' neighbours are still named null objects.
        m_settingServicesLogged = true;
        const struct {
            bool standIn;
            const char* line;
        } parts[] = {
            {m_groupRoster == nullptr, "setting services: entity-group records (stand-in)"},
            {m_challengeObjects == nullptr, "setting services: challenge objects (stand-in)"},
            {m_playsetObjects == nullptr, "setting services: playset objects (stand-in)"},
            {setting.caster == nullptr, "controllers: ray casts (stand-in)"},
            {setting.camera == nullptr, "controllers: camera (stand-in)"},
            {!m_cursorShared, "controllers: cursor contacts (stand-in)"},
            {m_construction.gameTasks == nullptr || m_construction.transientActions == nullptr,
             "controllers: game tasks and transient-entity actions (stand-in)"},
        };
        for (const auto& part : parts) {
            if (part.standIn) {
                m_log.Line(part.line);
            }
        }
    }
    return setting;
}

// Asks the platform layer at each call and stores nothing, so a signal that arrives while the game
// runs is noticed at the next query.
bool PendingQuitSignal::IsQuitRequested() const {
    return amv::os::IsQuitSignalPending();
}
