#include "boot/world/AnimalAIBoot.h"

#include "ai/AnimalVariableTable.h"
#include "ai/contacts/CollisionCallbackManager.h"
#include "ai/responses/BehaviorResponse.h"
#include "ai/touch/TouchReactionController.h"
#include "app/flow/SettingContent.h"
#include "app/flow/SettingManager.h"
#include "boot/world/SettingWorldFactory.h"
#include "properties/rules/EntityInteractionRegistry.h"
#include "world/EntityManager.h"

namespace {

std::unique_ptr<ManagerSpawnerEntities> SpawnerEntitiesOf(const SettingWorldContext& context) {
    auto* manager = dynamic_cast<EntityManager*>(context.entities);
    return manager != nullptr ? std::make_unique<ManagerSpawnerEntities>(*manager) : nullptr;
}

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

} // namespace

void AnimalBuildServices::AddInformationObjects(Entity& entity) {
    AnimalInfoFactories factories;
    factories.perception = &m_perception;
    factories.headlook = &m_headlook;
    factories.movement = &m_movement;
    factories.touch = &m_touch;
    AddAnimalInfoObjects(entity, factories);
}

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

KRIntrusivePointer<IKRPropertyContainer>
AnimalBuildServices::CreateVariableTable(const EntityHandle& entity) {
    return m_tables != nullptr ? m_tables->Create(entity) : nullptr;
}

AnimalAIWorldMember::AnimalAIWorldMember(SettingWorldFactory& factory,
                                         const SettingWorldContext& context)
    : m_factory(factory), m_entities(SpawnerEntitiesOf(context)),
      m_world(factory.GetServices().messages, m_entities.get(),
              [settings = factory.GetConstructionServices().settings]() -> IKRPropertyContainer* {
                  SettingManager* manager = settings != nullptr ? *settings : nullptr;
                  SettingContent* content =
                      manager != nullptr ? manager->GetSettingContent() : nullptr;
                  return content != nullptr ? content->GetSettingMap() : nullptr;
              }),
      m_points(factory.GetServices().messages, this),
      m_symptoms(factory.GetServices().messages, factory.GetEffectServices().timers,
                 factory.GetServices().gameClock, factory.GetLog()) {
    m_source = std::make_unique<AIControllerFactorySource>(
        SourceServices(factory, m_world, m_entities.get(), m_points));
    m_animalSource = std::make_unique<AnimalControllerSource>(
        *m_source, factory.GetServices().gameClock, m_symptoms.GetLink());
    m_senses = std::make_unique<AnimalSensesWorld>(
        factory, m_world, dynamic_cast<EntityManager*>(context.entities), m_entities.get());
    m_care = std::make_unique<AnimalCareWorld>(factory, m_world, m_senses->GetLink());
    m_factory.SetCurrentAIWorld(this);
    if (IEntityLog* log = m_factory.GetLog()) {
        log->Line("animal senses: perception, attention; poop pool and water surface (stand-in)");
        log->Line("animal AI world: performance points, AI controller factories");
        log->Line("controllers: touch reactions, contact messages, behaviour responses");
        log->Line("controllers: symptoms and scanner");
    }
}

AnimalAIWorldMember::~AnimalAIWorldMember() {
    if (m_factory.GetCurrentAIWorld() == this) {
        m_factory.SetCurrentAIWorld(nullptr);
    }
}

bool AnimalAIWorldMember::IsInInteraction(const EntityHandle& entity) {
    // The setting's interactions are made after this member; they are looked up at each use.
    EntityInteractionRegistry* interactions = m_factory.GetCurrentInteractions();
    return interactions != nullptr && (interactions->FindByInitiator(entity, -1) != nullptr ||
                                       interactions->FindByTarget(entity, -1) != nullptr);
}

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
