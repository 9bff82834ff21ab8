/*
 * Builds the entity side of a setting (entity manager, entity builder, controllers, instance cap
 * pool and a range of members) from services handed over at start-up, and leaves the remaining
 * kinds to the factory it wraps. Parts of one setting find each other through slots in the
 * factory: a part is published when it is made, and parts made later read the slot. The order of
 * creation therefore matters: the behaviour service and the controller manager come before the
 * entity builder, the builder before the entity manager, and the manager before the members that
 * take entities from the context.
 */
#include "app/boot/SettingWorldFactory.h"

#include "animation/model/EntityModelAsset.h"
#include "animation/model/ToyPhysics.h"
#include "app/boot/BehaviorRuntimeBoot.h"
#include "app/boot/NavigationBoot.h"
#include "app/boot/SpawnBootParts.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "app/flow/SettingServices.h"
#include "core/memory/IMemoryReportSink.h"
#include "core/refs/KRURefCounted.h"
#include "physics/PhysicsComponent.h"
#include "physics/PhysicsComponentServices.h"
#include "physics/ProxyBodyMaker.h"
#include "physics/navigation/NavRepService.h"
#include "physics/water/WaterVolumeSet.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/LayeredPropertyMap.h"
#include "properties/enums/KRUResourceType.h"
#include "properties/xml/IErrorSink.h"
#include "resources/database/ResourceDatabase.h"
#include "resources/database/ResourceHandle.h"
#include "resources/registry/EntityDescriptionRegistry.h"
#include "resources/system/ResourceSystem.h"
#include "world/BehaviorComponentService.h"
#include "world/Entity.h"
#include "world/EntityInstanceBuilder.h"
#include "world/EntityManager.h"
#include "world/EntityTeleporter.h"
#include "world/NullWorldServices.h"
#include "world/ParticleService.h"
#include "world/SettingMessageServices.h"
#include "world/WaterVolumes.h"
#include "world/attach/AttachmentResolver.h"
#include "world/attach/EntityAttachment.h"
#include "world/construction/MeshModificationEffects.h"
#include "world/construction/ModelComponent.h"
#include "world/controllers/ControllerFactoryRegistry.h"
#include "world/controllers/ControllerManager.h"

namespace {

// Fresh GUIDs start above those that data files write by hand.
constexpr uint32_t kFirstFreshGuid = 0x00100000u;

// Data errors of model files go to the setting's entity log.
class EntityLogErrors final : public IErrorSink {
public:
    // The log may be null; reports are then dropped.
    explicit EntityLogErrors(IEntityLog* log) : m_log(log) {}
    void Report(const char* text) override {
        if (m_log != nullptr) {
            m_log->Line(text);
        }
    }

private:
    IEntityLog* m_log;
};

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
        // The asset is returned through its IPhysicsData base, and
        // CompositePhysicsMaker::Initialize finds that interface again with a dynamic_cast.
        // Without a resource system the asset stays null, and the cast keeps it null.
        KRIntrusivePointer<EntityModelAsset> asset;
        if (m_resources != nullptr) {
            m_models.Create(asset, name, *m_resources);
        }
        return KRIntrusivePointer<KRURefCounted>(static_cast<IPhysicsData*>(asset.Get()));
    }

private:
    ResourceSystem* m_resources;
    // Keep this before m_models, whose constructor takes its address. Members are built in the
    // order of declaration and destroyed in reverse, so the error sink is there for as long as the
    // asset factory is.
    EntityLogErrors m_errors;
    EntityModelAssetFactory m_models;
};

class CountingGuidSource final : public IEntityGuidSource {
public:
    // Answers the counter and then raises it: the first call gives 0x00100000, the second
    // 0x00100001. The source belongs to one entity builder, so the numbers start over with the
    // next builder.
    uint32_t NextGuid() override { return m_next++; }

private:
    uint32_t m_next = kFirstFreshGuid;
};

class ControllerManagerMaker final : public IEntityControllerMaker {
public:
    explicit ControllerManagerMaker(ControllerManager* controllers) : m_controllers(controllers) {}
    // Without a controller manager the entity is left without a controller and nothing is
    // reported. That is the case when CreateEntityDeletion found no controller registry and went
    // to the wrapped factory.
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
    // The water service is kept only if it also implements IPhysicsVolumeService. Otherwise
    // m_water is null, and Initialize uses the null volume service in its place.
    CompositePhysicsMaker(SettingWorldFactory& factory, IPhysicsWaterService* water,
                          IPhysicsBodyService* bodies)
        : m_factory(factory), m_messages(factory.GetServices().messages),
          m_water(dynamic_cast<IPhysicsVolumeService*>(water)), m_bodies(bodies) {}
    KRIntrusivePointer<IPhysicsComponent> CreateComponent(bool full, KRURefCounted*) override {
        if (full) {
            // The toy gets the forwarding object and not the manager itself, because the entity
            // builder is made before the entity manager exists. The forwarder looks the manager up
            // at the time of each call. It is passed twice, once for each of two constructor
            // parameters.
            CurrentEntityManager* entities = m_factory.GetCurrentEntities();
            return KRIntrusivePointer<IPhysicsComponent>(
                new ToyPhysicsComponent(m_messages, nullptr, entities, entities));
        }
        // The maker is looked up for each component, so one that start-up publishes later serves
        // the components made from then on. Until then the null maker m_kinds takes its place.
        IPhysicsKindObjectMaker* kinds = GetKindObjectMaker();
        return KRIntrusivePointer<IPhysicsComponent>(
            new PhysicsComponent(kinds != nullptr ? kinds : &m_kinds));
    }
    // Second step after CreateComponent, which ignores the model. A null model, or one that does
    // not implement IPhysicsData, reaches CreateObjects as null data. The fallback services and
    // m_world are members of this maker, so the maker has to outlive whatever keeps their
    // addresses.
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
    // The service must not be null, since the methods below call it without a check.
    // SetConstructionServices makes this adapter only when it has a navigation service.
    explicit NavRepShapes(NavRepService* service) : m_service(service) {}
    void AddNavigationSphere(const NavSphereRequest& sphere) override {
        NavSphereDesc desc;
        desc.centre = sphere.position;
        desc.radius = sphere.radius;
        desc.destinations = sphere.destinations;
        desc.climbSets = sphere.climbSets;
        // Null says that the sphere has no direction. Otherwise the pointer leads into the
        // caller's request, which lives at least until AddNavSphere returns.
        desc.direction = sphere.hasDirection ? &sphere.direction : nullptr;
        desc.source = sphere.parent;
        desc.entity = sphere.entity;
        desc.anchor = sphere.anchor;
        desc.blocking = sphere.blocking;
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
    SettingGroupsMember(SettingWorldFactory& factory, KRMessageManager* messages,
                        IEntityGroupRoster* roster)
        : m_factory(factory), m_groups(messages, roster) {
        // Publishes the address of the groups. MakeSettingControllerServices copies it when the
        // controller factories are made, so this member has to come first or they get no groups.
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
        // The slot is cleared only while it still holds this list. If the next setting's list was
        // put there before this member goes, clearing it would take the new list away from the
        // controllers.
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
    void SetSettingMap(IKRPropertyContainer* map) override {
        // A map of another type, or a null one, is left as it is and the behaviour key's file is
        // not applied.
        if (auto* layered = dynamic_cast<LayeredPropertyMap*>(map)) {
            m_service.Apply(*layered);
        }
    }

private:
    SettingBehaviorMapService m_service;
};

class SettingPlayModesMember final : public ISettingMember {
public:
    SettingPlayModesMember(KRMessageManager* messages, const IKRPropertyContainer& settingMap)
        : m_modes(messages, settingMap) {}

private:
    SettingPlayModes m_modes;
};

class SettingUpdatablesMember final : public ISettingMember {
public:
    SettingUpdatablesMember(ISettingUpdatableMaker& maker, KRMessageManager* messages,
                            IKRPropertyContainer* settingMap)
        : m_list(maker, messages, settingMap) {}
    void Update() override { m_list.UpdateAll(); }

private:
    SettingUpdatableList m_list;
};

class BehaviorServiceMember final : public ISettingMember {
public:
    explicit BehaviorServiceMember(SettingWorldFactory& factory)
        : m_factory(factory), m_runtime(factory.GetServices().resources != nullptr
                                            ? &factory.GetServices().resources->GetDatabase()
                                            : nullptr,
                                        factory.GetLog()),
          service(&m_runtime, factory.GetLog()) {
        // The entity builder reads this slot once, in its constructor. A builder made before this
        // member would have no behaviour service.
        m_factory.SetCurrentBehaviors(&service);
    }
    ~BehaviorServiceMember() override {
        // The same check as in AnimalListMember: a newer service in the slot stays there.
        if (m_factory.GetCurrentBehaviors() == &service) {
            m_factory.SetCurrentBehaviors(nullptr);
        }
    }

private:
    SettingWorldFactory& m_factory;
    // Has to be declared before service, which is given its address. The public section follows
    // for that reason: the runtime is built first and destroyed last.
    CharacterBehaviorRuntime m_runtime;

public:
    BehaviorComponentService service;
};

class EntityBuilderMember final : public IEntityBuilder {
public:
    // m_builder is initialized last because MakeServices hands out the addresses of the members
    // before it. Moving m_builder up in the class would give it pointers to members that are not
    // yet constructed.
    EntityBuilderMember(SettingWorldFactory& factory, ControllerManager* controllers,
                        IPhysicsWaterService* water, IPhysicsBodyService* bodies)
        : m_factory(factory), m_assets(factory.GetServices().resources, factory.GetLog()),
          m_controllers(controllers), m_physics(factory, water, bodies),
          m_components(factory.GetServices().messages, factory.GetModelAssets(), nullptr),
          m_meshEffects(factory.GetConstructionServices().database,
                        factory.GetConstructionServices().meshModification,
                        MeshEffectServices{factory.GetConstructionServices().particles,
                                           factory.GetServices().gameClock},
                        nullptr),
          m_builder(MakeServices(factory)) {
        // CreateEntityManager passes the published builder to the new manager, so this object must
        // be made before the manager.
        m_factory.SetCurrentBuilder(&m_builder);
    }
    ~EntityBuilderMember() override {
        if (m_factory.GetCurrentBuilder() == &m_builder) {
            m_factory.SetCurrentBuilder(nullptr);
        }
    }
    void SetNurserySetting(bool nursery) override { m_builder.SetNurseryMode(nursery); }

private:
    // The factory is read once, here. What SetConstructionServices or a new behaviour service
    // changes in the factory afterwards does not alter the pointers filled in below, so both have
    // to be in place before the builder is made.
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
        return services;
    }

    SettingWorldFactory& m_factory;
    ResourceEntityAssets m_assets;
    ControllerManagerMaker m_controllers;
    CountingGuidSource m_guids;
    CompositePhysicsMaker m_physics;
    ConstructionComponentMaker m_components;
    MeshModificationEffectsBuilder m_meshEffects;
    // Stays the last member: it is destroyed first, while the assets, makers and GUID source it
    // was given still exist.
    EntityInstanceBuilder m_builder;
};

} // namespace

// Holds the manager by weak reference, so the factory neither owns it nor keeps it alive. A null
// manager empties the reference.
void CurrentEntityManager::Set(EntityManager* manager) {
    m_manager.AssignFrom(manager != nullptr ? &manager->GetWeakRefTarget() : nullptr);
}

// The weak reference answers the resolver interface, and the cast leads back to the concrete
// manager. Null when no manager is set or the one that was set has gone, so callers test the
// result on each use.
EntityManager* CurrentEntityManager::Get() const {
    return dynamic_cast<EntityManager*>(m_manager.Get<IEntityResolver>());
}

IEntityIdentity* CurrentEntityManager::FindEntity(const EntityHandle& handle) {
    EntityManager* manager = Get();
    return manager != nullptr ? manager->FindEntity(handle) : nullptr;
}

// Without a manager nothing happens and the entity is not taken over.
void CurrentEntityManager::PutInGraveyard(Entity* entity) {
    if (EntityManager* manager = Get()) {
        manager->PutInGraveyard(entity);
    }
}

// Ends the line itself, so the text comes without a line break.
void DebugLogEntityLog::Line(const char* text) {
    if (m_log != nullptr) {
        m_log->Write(text);
        m_log->EndLine();
    }
}

SettingWorldFactory::SettingWorldFactory(ISettingWorldFactory& rest, const Services& services)
    : DelegatingSettingWorldFactory(rest), m_services(services), m_log(services.log),
      m_buildServices(services.resources) {}

SettingWorldFactory::~SettingWorldFactory() = default;

// These services are handed over after construction. Parts are given the pointers at the time they
// are made, so call this before the first setting is built. Without a registry,
// CreateEntityDeletion and the ControllerFactories member fall back to the wrapped factory.
void SettingWorldFactory::SetLateServices(ControllerRegistry* controllers,
                                          IFrameTimeSource* platformClock,
                                          const FrameClock* gameClock, IRandomGenerator* random) {
    m_services.controllers = controllers;
    m_services.platformClock = platformClock;
    m_services.gameClock = gameClock;
    m_services.random = random;
}

// Call this while no setting is alive. The old attachment settings and navigation adapter are
// destroyed here, and an entity builder or entity manager made earlier was given pointers to them.
// The attachment settings also take the message manager from m_services, which the constructor has
// already set.
void SettingWorldFactory::SetConstructionServices(const ConstructionServices& services) {
    m_construction = services;
    m_attachmentSettings.reset();
    if (services.attachments != nullptr) {
        AttachmentFactoryServices attachments;
        attachments.database = services.database;
        attachments.particles = services.particles;
        attachments.messages = m_services.messages;
        attachments.messageFactory = services.messageFactory;
        attachments.graveyard = &m_graveyard;
        m_attachmentSettings =
            std::make_unique<AttachmentSettings>(services.attachments, attachments, &m_log);
        services.attachments->SetEntityAttachmentFactory(&GetEntityAttachmentFactory());
    }
    m_navShapes.reset();
    if (services.navigation != nullptr) {
        m_navShapes = std::make_unique<NavRepShapes>(services.navigation);
    }
    m_navShapeSlot = m_navShapes.get();
    // A null m_navigation tells the entity builder that the setting has no navigation, and it is
    // also what CreateEntityManager tests for its log line.
    m_navigation = m_navShapes != nullptr ? &m_registrar : nullptr;
}

// The answer is never null: m_attachments is the null object used until SetConstructionServices
// supplies an attachment service. CreateEntityManager recognizes it by its address.
IAttachmentSettings* SettingWorldFactory::GetAttachmentSettings() {
    if (m_attachmentSettings != nullptr) {
        return m_attachmentSettings.get();
    }
    return &m_attachments;
}

std::unique_ptr<IEntityDeletionService>
SettingWorldFactory::CreateEntityDeletion(const SettingWorldContext& context) {
    if (m_services.controllers == nullptr) {
        // Cleared so that the next entity builder does not get the controller manager of an
        // earlier setting, which may be gone by then.
        m_controllers = nullptr;
        return Rest().CreateEntityDeletion(context);
    }
    auto controllers = std::make_unique<ControllerManager>(
        m_services.messages, m_services.controllers, m_services.platformClock);
    // The caller owns the manager, and the factory keeps a plain pointer to it for
    // CreateEntityBuilder. The deletion service therefore has to be made before the builder of the
    // same setting and must outlive it.
    m_controllers = controllers.get();
    return controllers;
}

std::unique_ptr<IEntityBuilder>
SettingWorldFactory::CreateEntityBuilder(const SettingWorldContext& context) {
    // The body source is asked anew for each builder. Without a source the bodies are null, and
    // CompositePhysicsMaker turns to its null body service.
    return std::make_unique<EntityBuilderMember>(*this, m_controllers, context.physicsWater,
                                                 m_bodySource ? m_bodySource() : nullptr);
}

// Gathers the manager's neighbours, putting a null object where a real one is absent, then makes
// the manager and publishes it. The builder is read from its slot at this point, so
// CreateEntityBuilder has to run first for the same setting.
std::unique_ptr<IEntityManager>
SettingWorldFactory::CreateEntityManager(const SettingWorldContext& context) {
    EntityManagerServices services;
    services.messages = m_services.messages;
    services.builder = m_builder;
    services.attachments = GetAttachmentSettings();
    // The static_cast gives both branches a common pointer type, which the conditional operator
    // needs because the two classes differ.
    services.attachmentTypes = m_attachmentSettings != nullptr
                                   ? static_cast<IAttachmentTypeSource*>(m_attachmentSettings.get())
                                   : &m_attachmentTypes;
    // The setting's store takes the saves once it implements the manager's view of it.
    auto* store = dynamic_cast<IEntityInstanceStore*>(context.instanceStore);
    services.store = store != nullptr ? store : &m_nullStore;
    services.recordWriter = &m_recordWriter;
    services.settingName = context.instanceName;
    // The address of the pointer is passed, not its value, so the manager can see a navigation
    // service that is set or removed later.
    services.navigation = &m_navigation;
    // The setting's water volumes are its trigger volumes, each owned by an entity id.
    m_waterVolumes.SetWater(dynamic_cast<WaterVolumeSet*>(context.physicsWater));
    services.volumes =
        m_waterVolumes.HasWater() ? static_cast<IPhysicsVolumeSet*>(&m_waterVolumes) : &m_volumes;
    services.clock = m_services.platformClock;
    services.log = &m_log;
    if (!m_standInsLogged) {
        // Once: which of the entities' neighbours are still named null objects.
        m_standInsLogged = true;
        // The first four entries depend on what was chosen above and the last two are logged
        // regardless. With a store, attachments, navigation and water in place two lines are
        // written; with none of them, six.
        const struct {
            bool standIn;
            const char* line;
        } parts[] = {
            {services.store == &m_nullStore, "entity world: instance store (stand-in)"},
            {services.attachments == &m_attachments, "entity world: attachments (stand-in)"},
            {m_navigation == nullptr, "entity world: navigation (stand-in)"},
            {services.volumes == &m_volumes, "entity world: trigger volumes (stand-in)"},
            // Named values and curves of models, and sounds.
            {true, "entity world: model values and curves (stand-in)"},
            {true, "entity world: sound attachments and effect sounds (stand-in)"},
        };
        for (const auto& part : parts) {
            if (part.standIn) {
                m_log.Line(part.line);
            }
        }
    }
    auto manager = std::make_unique<EntityManager>(services);
    // From here on the forwarder given to toys and the entity query of the controllers reach this
    // manager. Both were usable before, but answered nothing or spoke to an earlier manager.
    m_current.Set(manager.get());
    m_entityQuery.Set(manager.get());
    // Character proxies name their owners through the setting's entities.
    if (ProxyBodyMaker* proxies = GetKindObjectMaker()) {
        proxies->SetRegistry(manager.get());
        // m_waterVolumes was pointed at this setting's water further up, so the proxies ask the
        // right volumes. The object itself belongs to the factory and stays the same from setting
        // to setting.
        proxies->SetWaterFinder(&m_waterVolumes);
    }
    return manager;
}

// Needs the entity manager in the context. The build services are part of the factory and are
// reused, so they are aimed at the new manager before the pool can call them. If the context holds
// no EntityManager, Build leaves its root handle empty and FindEntity answers null.
std::unique_ptr<IInstanceCapPool>
SettingWorldFactory::CreateInstanceCapPool(const SettingWorldContext& context) {
    // The pool goes before the setting's entities; the next setting's pool names its own.
    m_buildServices.SetManager(dynamic_cast<EntityManager*>(context.entities));
    return MakeInstanceCapPool(m_services.messages, &m_buildServices, m_services.gameClock,
                               m_services.log);
}

std::unique_ptr<IWaterOcclusionSettings>
SettingWorldFactory::CreateWaterOcclusion(const SettingWorldContext& context) {
    // Both parts are required; with one alone the wrapped factory decides.
    if (m_blockIds == nullptr || m_sceneParameters == nullptr) {
        return Rest().CreateWaterOcclusion(context);
    }
    return std::make_unique<WaterOcclusionSettings>(m_blockIds, m_sceneParameters);
}

// Cases that return make the member here. Cases that break, because a service or a context entry
// they need is null, end at the last line together with unknown kinds, and the wrapped factory
// answers for them.
std::unique_ptr<ISettingMember>
SettingWorldFactory::CreateMember(SettingMemberKind kind, const SettingWorldContext& context) {
    switch (kind) {
    case SettingMemberKind::EntityAssets:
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
            // m_spawnWorld and m_effects belong to the factory and serve one setting after
            // another, so they are aimed at this setting's entities before the registry receives
            // them. The entity manager must already be in the context.
            m_spawnWorld.SetManager(dynamic_cast<EntityManager*>(context.entities));
            m_effects.entities = &m_spawnWorld;
            services.effects = &m_effects;
            if (!m_effectStandInsLogged) {
                m_effectStandInsLogged = true;
                m_log.Line("controllers: dirt maps and texture service (stand-in)");
                m_log.Line("controllers: random interval timers and drop tracker (stand-in)");
                m_log.Line("controllers: sound emitter registry (stand-in)");
            }
            services.behavior = &BehaviorComponentStepper::Shared();
            services.resources = m_construction.database;
            services.dataSources = m_construction.dataSources;
            services.antiGravity = m_construction.antiGravity;
            // The slot is handed over, not the list in it. Controllers thus find whichever list is
            // current, and none once the AnimalListMember has withdrawn it.
            services.animals = &m_animals;
            // The registry keeps a copy, so this need not outlive the call.
            const SettingControllerServices setting = MakeSettingControllerServices();
            services.setting = &setting;
            return std::make_unique<ControllerFactoryRegistry>(services);
        }
        break;
    case SettingMemberKind::Foliage:
        return std::make_unique<SettingGroupsMember>(*this, m_services.messages, &m_noRoster);
    case SettingMemberKind::BehaviorMap:
        return std::make_unique<SettingBehaviorMapMember>(m_services.resources,
                                                          context.behaviorKey);
    case SettingMemberKind::PlayModes:
        // SettingPlayModesMember takes the map by reference, so it cannot be made without one.
        if (context.settingMap != nullptr) {
            return std::make_unique<SettingPlayModesMember>(m_services.messages,
                                                            *context.settingMap);
        }
        break;
    case SettingMemberKind::UpdatableList:
        return std::make_unique<SettingUpdatablesMember>(m_noUpdatables, m_services.messages,
                                                         context.settingMap);
    case SettingMemberKind::WaterVolumes:
        // WaterVolumes works on the manager's own entity collection, which the IEntityManager
        // interface in the context does not give here. Hence the cast, and the wrapped factory
        // when it fails.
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
    case SettingMemberKind::AnimalFlagOperators:
        return std::make_unique<AnimalListMember>(m_animals, m_services.messages);
    case SettingMemberKind::OperateOnEntities:
    case SettingMemberKind::DirectedMessages:
    case SettingMemberKind::EntityTeleporter: {
        std::unique_ptr<ISettingMember> member;
        if (kind == SettingMemberKind::OperateOnEntities) {
            member = std::make_unique<OperateOnEntitiesService>(m_services.messages, nullptr);
        } else if (kind == SettingMemberKind::DirectedMessages) {
            member = std::make_unique<DirectedMessageByName>(m_services.messages, nullptr,
                                                             m_construction.messageFactory);
        } else {
            // A configuration that does not load names no player-proxy point.
            member = std::make_unique<EntityTeleporter>(
                m_services.messages, nullptr,
                EntityTeleporter::LoadConfiguration(m_construction.database).Get());
        }
        // A shared last step for the three kinds. It uses the context's entities, so the entity
        // manager has to be made before them.
        member->SetEntityManager(context.entities);
        return member;
    }
    default:
        break;
    }
    return DelegatingSettingWorldFactory::CreateMember(kind, context);
}

// An entity is its own property container, so the pointer is merely converted. A handle that leads
// to no entity gives null.
IKRPropertyContainer* CurrentSettingEntities::GetProperties(const EntityHandle& handle) {
    return handle.Get();
}

IKRPropertyContainer* CurrentSettingEntities::GetEntityProperties(Entity* entity) {
    return entity;
}

bool CurrentSettingEntities::GetWorldTransform(const EntityHandle& handle, Matrix44& out) {
    Entity* entity = handle.Get();
    // On failure out is not written, so the caller must test the answer before using the matrix.
    if (entity == nullptr) {
        return false;
    }
    out.Copy(entity->GetWorldMatrix());
    return true;
}

// Walks from the settings manager to its content and on to the entities at each call, so the
// answer follows a change of setting. m_settings is the place where the settings manager is kept,
// which may still be empty. A break at one of these steps gives null.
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

// Depth is the height of the water top above the point: with the point at y = 2 and the surface at
// y = 5 it is 3. Without water, or when the projection fails, surface is the point itself and
// depth is 0, so both outputs are set in either case.
bool WaterTriggerVolumes::FindWaterSurface(const Vector3& point, Vector3& surface, float& depth) {
    if (m_water == nullptr || !m_water->ProjectToWaterTop(point, surface)) {
        surface = point;
        depth = 0.0f;
        return false;
    }
    depth = surface.y - point.y;
    return true;
}

void ManagerBuildServices::Build(EntityHandle& root, IKRPropertyContainer& map,
                                 const StringToken& name, IEntityCollection& target,
                                 uint32_t /*flags*/) {
    // Cleared first, so that a call without a manager leaves an empty handle and not the entity of
    // an earlier build.
    root.Clear();
    if (m_manager != nullptr) {
        // An empty name is passed as null, which tells the manager that no name was given.
        m_manager->CreateEntityInCollection(root, map, name.IsEmpty() ? nullptr : &name, target,
                                            nullptr);
    }
}

KRIntrusivePointer<IKRPropertyContainer>
ManagerBuildServices::GetDescription(const UnicodeStringToken& name) {
    KRIntrusivePointer<IKRPropertyContainer> description;
    if (m_resources != nullptr) {
        m_resources->GetDatabase().GetEntityDescriptionRegistry().Get(description, name);
    }
    return description;
}

// The entity is not deleted on the spot; it goes to the manager's graveyard. Without a manager, or
// for a null entity, the call does nothing.
void ManagerBuildServices::DeleteEntity(Entity* entity) {
    if (m_manager != nullptr && entity != nullptr) {
        m_manager->PutInGraveyard(entity);
    }
}

Entity* ManagerBuildServices::FindEntity(uint32_t guid) {
    return m_manager != nullptr ? m_manager->GetEntities().FindByGUID(guid) : nullptr;
}

// A weak reference as in CurrentEntityManager, so a query made after the manager has gone finds
// null and leaves the output vector as it was.
void SettingEntityQuery::Set(EntityManager* manager) {
    m_manager.AssignFrom(manager != nullptr ? &manager->GetWeakRefTarget() : nullptr);
}

void SettingEntityQuery::CollectEntities(IPredicate& predicate, std::vector<Entity*>& out) {
    if (auto* manager = dynamic_cast<EntityManager*>(m_manager.Get<IEntityResolver>())) {
        manager->CollectEntities(predicate, out);
    }
}

// Takes the groups, database, timers and caster as they are at this moment. It is called while the
// ControllerFactories member is made, so the Foliage member with the tracked groups has to exist
// by then.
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
    // The magic-moment sub-factories and the proximity finders are the registry's own.
    if (!m_settingServicesLogged) {
        // Once: which of the controllers' neighbours are still named null objects.
        m_settingServicesLogged = true;
        // Four entries are logged regardless and the ray casts only without a caster: four lines
        // with a caster, five without. The flag is set once for the factory, so later settings
        // write none of them.
        const struct {
            bool standIn;
            const char* line;
        } parts[] = {
            {true, "setting services: entity-group records (stand-in)"},
            {true, "setting services: challenge and playset objects (stand-in)"},
            {setting.caster == nullptr, "controllers: ray casts (stand-in)"},
            {true, "controllers: camera, cursor contacts (stand-in)"},
            {true, "controllers: game tasks and transient-entity actions (stand-in)"},
        };
        for (const auto& part : parts) {
            if (part.standIn) {
                m_log.Line(part.line);
            }
        }
    }
    return setting;
}
