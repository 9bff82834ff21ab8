/*
 * Builds a setting's animal AI and connects it to the rest of the world. The AI world member
 * creates shared services first, then the controller sources, the senses, the care world and the
 * makers of each animal's AI set, and registers itself with the setting factory once these exist.
 * Controller requests go through a switch on the type id, which answers a few types itself and
 * passes the others to the AI source. The makers either forward to factories prepared once per
 * setting or to the senses and care worlds, so the objects they refer to must outlive them.
 * Services are passed mostly as raw pointers, which makes construction and teardown order matter.
 */
#include "boot/world/AnimalAIBoot.h"

#include "ai/AnimalVariableTable.h"
#include "ai/contacts/CollisionCallbackManager.h"
#include "ai/movement/BehaviorLinks.h"
#include "ai/movement/HeadlookController.h"
#include "ai/movement/MovementController.h"
#include "ai/reactions/AttentionEventReactionController.h"
#include "ai/responses/BehaviorResponse.h"
#include "ai/states/BehaviorStateController.h"
#include "ai/states/BehaviorStateFactories.h"
#include "ai/touch/TouchReactionController.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/world/SettingWorldFactory.h"
#include "physics/PhysicsWorld.h"
#include "physics/water/WaterVolumeSet.h"
#include "properties/IResourceRequester.h"
#include "properties/rules/AnimalScaleRanges.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "resources/system/ResourceSystem.h"
#include "world/Entity.h"
#include "world/EntityManager.h"

#include <cstdio>

namespace {

// Wraps the context's entities for the spawner interface. The cast gives null both for a null
// pointer and for an entity collection that is not an EntityManager, and then no wrapper is made,
// so callers must accept a null result.
std::unique_ptr<ManagerSpawnerEntities> SpawnerEntitiesOf(const SettingWorldContext& context) {
    auto* manager = dynamic_cast<EntityManager*>(context.entities);
    return manager != nullptr ? std::make_unique<ManagerSpawnerEntities>(*manager) : nullptr;
}

// Gathers the raw pointers the AI controller source works with. Nothing is owned here: the world,
// the entities wrapper and the points belong to the AI world member, which therefore declares them
// before the source so that they are destroyed after it.
AIControllerSourceServices SourceServices(SettingWorldFactory& factory, AIWorldServices& world,
                                          ManagerSpawnerEntities* entities,
                                          PerformancePointRegistry& points) {
    const SettingWorldFactory::ConstructionServices& construction =
        factory.GetConstructionServices();
    AIControllerSourceServices services;
    services.messages = factory.GetServices().messages;
    services.world = &world;
    services.cameras = construction.cameras;
    services.spawner = entities;
    services.caster = construction.caster;
    services.attachments = construction.attachments;
    services.interactions = factory.GetCurrentInteractions();
    services.performancePoints = &points;
    services.clock = factory.GetServices().gameClock;
    services.random = factory.GetServices().random;
    return services;
}

// Collects the rule registries, clock, random source and resources that the behaviour factories
// need. These are pointers read from the factory at the moment of the call, so later changes to
// the factory's services are not picked up.
BehaviorFactoryServices BehaviorServices(SettingWorldFactory& factory) {
    const SettingWorldFactory::ConstructionServices& construction =
        factory.GetConstructionServices();
    BehaviorFactoryServices services;
    services.messages = factory.GetServices().messages;
    services.actions = construction.actions;
    services.comparisons = construction.comparisons;
    services.clock = factory.GetServices().gameClock;
    services.random = factory.GetServices().random;
    services.resources = factory.GetServices().resources;
    return services;
}

// Stateless, so the panels may outlive the setting's AI world.
RenderScreenProjection g_panelProjection;

// Keeps the address of the time-of-day source, not a copy, so the object passed in must live as
// long as the panels' factory does.
ToolWellPanelServices PanelServices(const ITimeOfDaySource& timeOfDay) {
    ToolWellPanelServices services;
    services.projection = &g_panelProjection;
    services.timeOfDay = &timeOfDay;
    return services;
}

} // namespace

// The behaviour factory set is created once and then shared by each animal built in this setting.
// It may come back null, which is why the makers of behaviour states and reactions test it before
// use.
AnimalAISetMembers::AnimalAISetMembers(SettingWorldFactory& factory, AnimalSensesWorld& senses,
                                       AnimalCareWorld& care, const ITimeOfDaySource& timeOfDay)
    : m_factory(factory), m_senses(senses), m_care(care),
      m_behaviors(BehaviorFactorySetFactory(BehaviorServices(factory)).Create()),
      m_panels(PanelServices(timeOfDay), 0), m_trust(factory.GetServices().gameClock, 0),
      m_energy(factory.GetServices().gameClock, 0) {}

AnimalAISetMembers::~AnimalAISetMembers() = default;

// The senses world makes the controller from the animal alone; the message manager and the table
// given by the caller are not used.
std::unique_ptr<KRController> AnimalAISetMembers::CreateSenses(KRMessageManager*,
                                                               const EntityHandle& animal,
                                                               IKRPropertyContainer*) {
    return m_senses.CreateSenses(animal, nullptr);
}

std::unique_ptr<KRController>
AnimalAISetMembers::CreateBehaviorStates(KRMessageManager* messages, const EntityHandle& animal,
                                         IKRPropertyContainer* table,
                                         IKRPropertyContainer& description) {
    // Null can arise at three points: no behaviour set, no state factory in the set, or a factory
    // that makes no controller for this animal. They all collapse into one null controller, tested
    // once below.
    BehaviorStateControllerFactory* states =
        m_behaviors != nullptr ? m_behaviors->GetBehaviorStateControllerFactory() : nullptr;
    std::unique_ptr<BehaviorStateController> controller =
        states != nullptr ? states->Create(animal, description, table) : nullptr;
    if (controller == nullptr) {
        return nullptr;
    }
    // The wrapper turns the state controller into an ordinary member of the AI set and takes over
    // its ownership. The null test above keeps an empty controller from being wrapped.
    return std::make_unique<BehaviorStateMember>(messages, 0, std::move(controller));
}

std::unique_ptr<KRController> AnimalAISetMembers::CreateToolWellPanel(KRMessageManager* messages,
                                                                      const EntityHandle& animal,
                                                                      IKRPropertyContainer* table) {
    return m_panels.Create(messages, animal, table);
}

// The factory received the game clock in the constructor, so only the per-animal arguments are
// passed here. Energy works the same way.
std::unique_ptr<KRController> AnimalAISetMembers::CreateTrust(KRMessageManager* messages,
                                                              const EntityHandle& animal,
                                                              IKRPropertyContainer* table) {
    return m_trust.Create(messages, animal, table);
}

std::unique_ptr<KRController> AnimalAISetMembers::CreateEnergy(KRMessageManager* messages,
                                                               const EntityHandle& animal,
                                                               IKRPropertyContainer* table) {
    return m_energy.Create(messages, animal, table);
}

// The setter factory belongs to the care world and is fetched at each call, so this class keeps no
// pointer of its own to it.
std::unique_ptr<KRController>
AnimalAISetMembers::CreateVariableSetter(KRMessageManager* messages, const EntityHandle& animal,
                                         IKRPropertyContainer* table) {
    return m_care.GetVariableSetters().Create(messages, animal, table);
}

std::unique_ptr<KRController> AnimalAISetMembers::CreatePerformance(KRMessageManager* messages,
                                                                    const EntityHandle& animal,
                                                                    IKRPropertyContainer* table) {
    return m_care.CreatePerformance(messages, animal, table);
}

std::unique_ptr<KRController>
AnimalAISetMembers::CreateReactions(KRMessageManager* messages, const EntityHandle& animal,
                                    IKRPropertyContainer* table,
                                    IKRPropertyContainer& description) {
    // A setting without a behaviour set, or a set without a reaction factory, gives the animal no
    // reactions: the result is null, as with the behaviour states.
    AttentionEventReactionControllerFactory* reactions =
        m_behaviors != nullptr ? m_behaviors->GetAttentionEventReactionControllerFactory()
                               : nullptr;
    return reactions != nullptr ? reactions->Create(messages, animal, description, table) : nullptr;
}

std::unique_ptr<KRController> AnimalAISetMembers::CreateHeadlook(KRMessageManager* messages,
                                                                 const EntityHandle& animal,
                                                                 IKRPropertyContainer*,
                                                                 IKRPropertyContainer&) {
    // The head-look only reads the clock.
    return CreateAnimalHeadlook(messages, 0, animal,
                                const_cast<FrameClock*>(m_factory.GetServices().gameClock));
}

std::unique_ptr<KRController> AnimalAISetMembers::CreateMovement(KRMessageManager* messages,
                                                                 const EntityHandle& animal,
                                                                 IKRPropertyContainer*) {
    // The water step asks the setting's world, whichever it is when the animal swims.
    return CreateAnimalMovement(messages, 0, animal, m_factory.GetServices().gameClock,
                                m_factory.GetConstructionServices().navigation, m_factory.GetLog(),
                                [] {
                                    // The lambda captures nothing and looks the physics world up
                                    // at each call, so it never holds on to an old one. It yields
                                    // null while no physics world exists.
                                    PhysicsWorld* world = GetPhysicsWorld();
                                    return world != nullptr ? world->GetHavokWorld() : nullptr;
                                });
}

// Ownership of the finished members moves through here into the container, so the vector must not
// be relied on by the caller afterwards. The care world decides on the container; the message
// manager is not passed on.
std::unique_ptr<KRController>
AnimalAISetMembers::CreateContainer(KRMessageManager*, uint32_t owner, const EntityHandle& animal,
                                    std::vector<std::unique_ptr<KRController>> members,
                                    IKRPropertyContainer* table) {
    return m_care.CreateContainer(owner, animal, std::move(members), table);
}

// Called with the number of members once a set is built. It only writes to the log, and does
// nothing when there is no log or the handle no longer resolves to an entity.
void AnimalAISetMembers::OnSetBuilt(const EntityHandle& animal, size_t members) {
    IEntityLog* log = m_factory.GetLog();
    Entity* entity = animal.Get();
    if (log == nullptr || entity == nullptr) {
        return;
    }
    // A long entity name cannot overrun the buffer: snprintf cuts the text at 159 characters plus
    // the terminator. An entity named Zebra with GUID 12 and 9 members gives "AI set of Zebra
    // (12): 9 members".
    char line[160];
    std::snprintf(line, sizeof line, "AI set of %s (%u): %zu members", entity->GetName().CStr(),
                  entity->GetGUID(), members);
    log->Line(line);
}

// The struct is a local list of addresses; the four factories are fields of this object and serve
// each entity that is built.
void AnimalBuildServices::AddInformationObjects(Entity& entity) {
    AnimalInfoFactories factories;
    factories.perception = &m_perception;
    factories.headlook = &m_headlook;
    factories.movement = &m_movement;
    factories.touch = &m_touch;
    AddAnimalInfoObjects(entity, factories);
}

// Ids listed here are answered before the AI source is asked, so an id handled by both would be
// taken from this switch. For example, 13 makes the blend-space angle setter factory, while 15
// goes on to the AI source. Only the touch reactions need the clock and the shared symptom
// registry.
std::unique_ptr<KRControllerFactory> AnimalControllerSource::MakeFactory(int32_t id) {
    switch (id) {
    case 7:
        return std::make_unique<TouchReactionControllerFactory>(0, m_clock, m_symptoms);
    case 12:
        return std::make_unique<CollisionReactionBehaviorEventSenderFactory>(0);
    case 13:
        return std::make_unique<CollisionReactionBlendSpaceAngleSetterFactory>(0);
    case 14:
        return std::make_unique<CollisionCallbackManagerFactory>(0);
    case 38:
        return std::make_unique<BehaviorResponseFactory>(0);
    default:
        return m_ai.MakeFactory(id);
    }
}

// The range is written straight into the caller's two variables, and success is reported for each
// entity.
bool AnimalBuildServices::GetAdultScaleRange(Entity& entity, float& minimum, float& maximum) {
    GetAdultAnimalScaleRange(entity, minimum, maximum);
    return true;
}

// Without a table factory the animal gets a null variable table.
KRIntrusivePointer<IKRPropertyContainer>
AnimalBuildServices::CreateVariableTable(const EntityHandle& entity) {
    return m_tables != nullptr ? m_tables->Create(entity) : nullptr;
}

// Fields are initialised in the order the header declares them, not the order written here. The
// entities wrapper must stay declared before the world, which takes its raw pointer. The points
// registry receives this object while it is still under construction.
AnimalAIWorldMember::AnimalAIWorldMember(SettingWorldFactory& factory,
                                         const SettingWorldContext& context)
    : m_factory(factory), m_entities(SpawnerEntitiesOf(context)),
      m_world(factory.GetServices().messages, m_entities.get(),
              [settings = factory.GetConstructionServices().settings]() -> IKRPropertyContainer* {
                  // The lambda captures the place where the manager pointer is stored, not the
                  // manager itself, so a manager set or replaced later is seen at the next call.
                  // Each missing link, from place to manager to content, gives a null map.
                  SettingManager* manager = settings != nullptr ? *settings : nullptr;
                  SettingContent* content =
                      manager != nullptr ? manager->GetSettingContent() : nullptr;
                  return content != nullptr ? content->GetSettingMap() : nullptr;
              }),
      m_points(factory.GetServices().messages, this), m_timeOfDay(factory.GetServices().messages),
      m_symptoms(factory.GetServices().messages, factory.GetEffectServices().timers,
                 factory.GetServices().gameClock, factory.GetLog()) {
    // The order of these steps follows their dependencies: the animal source refers to the AI
    // source, the care world takes a link from the senses, and the set makers hold references to
    // both senses and care.
    m_source = std::make_unique<AIControllerFactorySource>(
        SourceServices(factory, m_world, m_entities.get(), m_points));
    m_animalSource = std::make_unique<AnimalControllerSource>(
        *m_source, factory.GetServices().gameClock, m_symptoms.GetLink());
    m_senses = std::make_unique<AnimalSensesWorld>(
        factory, m_world, dynamic_cast<EntityManager*>(context.entities), m_entities.get(),
        dynamic_cast<WaterVolumeSet*>(context.physicsWater), &m_points);
    m_care = std::make_unique<AnimalCareWorld>(factory, m_world, m_senses->GetLink());
    m_setMembers = std::make_unique<AnimalAISetMembers>(factory, *m_senses, *m_care, m_timeOfDay);
    // The same object is given twice, once as the maker of set members and once as the observer
    // told of each finished set. The source can only receive it now because it was built before
    // the makers existed.
    m_source->SetMembers(m_setMembers.get(), m_setMembers.get());
    // Registration comes after all parts are built, so whoever finds this world through the
    // factory can use its sources, senses and care at once.
    m_factory.SetCurrentAIWorld(this);
    if (IEntityLog* log = m_factory.GetLog()) {
        log->Line("controllers: AI sets (AIController, SimpleAIController)");
        log->Line("controllers: day and night");
        log->Line("animal senses: perception, attention, droppings pool, water surface");
        log->Line("animal AI world: performance points, AI controller factories");
        log->Line("controllers: touch reactions, contact messages, behaviour responses");
        log->Line("controllers: symptoms and scanner");
    }
}

// The source is detached first because the set makers, declared last, are destroyed before it and
// would otherwise leave it with dangling pointers.
AnimalAIWorldMember::~AnimalAIWorldMember() {
    m_source->SetMembers(nullptr, nullptr);
    // If another AI world has already registered itself, its registration must survive, so the
    // factory's pointer is cleared only when it still names this object.
    if (m_factory.GetCurrentAIWorld() == this) {
        m_factory.SetCurrentAIWorld(nullptr);
    }
}

bool AnimalAIWorldMember::IsInInteraction(const EntityHandle& entity) {
    // The setting's interactions are made after this member; they are looked up at each use.
    EntityInteractionRegistry* interactions = m_factory.GetCurrentInteractions();
    // Taking part in either role is enough, and the target lookup runs only when the entity
    // initiates nothing. With no registry yet, the answer is false.
    return interactions != nullptr && (interactions->FindByInitiator(entity, -1) != nullptr ||
                                       interactions->FindByTarget(entity, -1) != nullptr);
}

// The tap manager is given raw pointers to the entities wrapper and the attachment points. Both
// are declared before it in the class, so they are destroyed after it; keep that order.
LocationProxiesMember::LocationProxiesMember(SettingWorldFactory& factory,
                                             const SettingWorldContext& context)
    : m_entities(SpawnerEntitiesOf(context)) {
    TapLocationManager::Services services;
    services.messages = factory.GetServices().messages;
    services.entities = m_entities.get();
    services.clock = factory.GetServices().gameClock;
    services.random = factory.GetServices().random;
    services.points = &m_points;
    services.log = factory.GetLog();
    m_taps = std::make_unique<TapLocationManager>(services);
}
