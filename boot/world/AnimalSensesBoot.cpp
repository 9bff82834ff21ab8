/*
 * Wires the animals' senses to one setting and routes the controllers' calls back through a link
 * that can be cut. While the link holds its pointer it forwards each call to AnimalSensesWorld;
 * afterwards it gives a neutral answer instead. The world passes the calls on to the AI world
 * services, the entity manager, the water volumes, the droppings pool and the performance points.
 * It also records the listeners added through it, so that its destructor can take them off the
 * manager.
 */
#include "boot/world/AnimalSensesBoot.h"

#include "ai/AIFactorySources.h"
#include "ai/PerformancePointRegistry.h"
#include "boot/world/SettingWorldFactory.h"
#include "properties/rules/PerceptionInfo.h"
#include "render/scene/ActiveCameraHolder.h"
#include "resources/system/ResourceSystem.h"
#include "world/EntityManager.h"

#include <algorithm>

// The order in the body matters: the pool and the link must exist before the services take their
// addresses, and the member factory comes last because it is built from the finished struct.
AnimalSensesWorld::AnimalSensesWorld(SettingWorldFactory& factory, AIWorldServices& world,
                                     EntityManager* manager, ISpawnerEntities* entities,
                                     WaterVolumeSet* water, PerformancePointRegistry* points)
    : m_settingFactory(factory), m_world(world), m_manager(manager), m_spawns(entities),
      m_attachments(factory.GetConstructionServices().attachments),
      m_water(std::make_unique<WaterTriggerVolumes>()), m_points(points) {
    m_water->SetWater(water);
    const SettingWorldFactory::ConstructionServices& construction =
        factory.GetConstructionServices();
    AnimalSensesServices services;
    AnimalAIController::Services& c = services.controller;
    c.messages = factory.GetServices().messages;
    // The stored services name this world directly. CreateSenses puts the link here in its own
    // copy, so the controllers it makes do not hold a bare pointer to the world.
    c.world = this;
    c.entities = entities;
    c.camera = construction.cameras;
    c.spawner = &m_spawns;
    c.caster = construction.caster;
    c.attachments = &m_attachments;
    m_poop = std::make_unique<PoopPool>(factory.GetServices().messages, factory.GetBuildServices(),
                                        factory.GetServices().gameClock,
                                        PoopPool::ReadCapacity(factory.GetServices().resources));
    m_link = std::make_shared<SensesWorldLink>(this);
    // These raw pointers do not keep the link alive. The shared pointer captured by pointTest
    // below does, for as long as a copy of that function exists.
    c.poop = m_link.get();
    c.water = m_link.get();
    c.navigation = construction.navigation;
    c.guids = manager != nullptr ? &manager->GetEntityCollection() : nullptr;
    c.clock = factory.GetServices().gameClock;
    c.random = factory.GetServices().random;
    c.log = factory.GetLog();
    // The attention controllers may outlive this world; the link answers for it once cut.
    services.pointTest = [link = m_link](const EntityHandle& point, const EntityHandle& parent) {
        return link->IsPointAvailable(point, parent);
    };
    m_factory = std::make_unique<AnimalSensesFactory>(services);
}

AnimalSensesWorld::~AnimalSensesWorld() {
    // Cutting comes first, so a call that arrives through the link during the rest of the
    // teardown, destruction of the members included, already finds no world.
    m_link->Cut();
    if (m_manager != nullptr) {
        for (IEntityAddedListener* listener : m_listeners) {
            // The manager is called directly, because this class's own RemoveEntityAddedListener
            // erases from m_listeners and would invalidate the loop's iterator.
            m_manager->RemoveEntityAddedListener(listener);
        }
    }
}

Entity* SensesWorldLink::Spawn(const StringToken& description, IKRPropertyContainer& payload) {
    return m_world != nullptr ? m_world->GetPoop().Spawn(description, payload) : nullptr;
}

bool SensesWorldLink::FindWaterSurface(const Vector3& start, Vector3& surface) {
    if (m_world == nullptr) {
        // The start is still written on failure, so the caller has a defined point even when it
        // ignores the result. The surface is then the same as the point it asked about.
        surface = start;
        return false;
    }
    return m_world->FindWaterSurface(start, surface);
}

bool AnimalSensesWorld::FindWaterSurface(const Vector3& start, Vector3& surface) {
    // The volumes also report a depth; it is needed for the call and dropped here.
    float depth = 0.0f;
    return m_water->FindWaterSurface(start, surface, depth);
}

void SensesWorldLink::LinkPerformancePoint(PerceptionInfo& point, const EntityHandle& parent) {
    if (m_world != nullptr) {
        m_world->LinkPerformancePoint(point, parent);
    }
}

bool SensesWorldLink::IsPointAvailable(const EntityHandle& point, const EntityHandle& parent) {
    return m_world == nullptr || m_world->IsPointAvailable(point, parent);
}

void AnimalSensesWorld::LinkPerformancePoint(const PerceptionInfo& point,
                                             const EntityHandle& parent) {
    if (m_points != nullptr) {
        // Just the point's entity is registered under the parent; the rest of the perception info
        // is not passed on.
        m_points->Add(point.entity, parent);
    }
}

bool AnimalSensesWorld::IsPointAvailable(const EntityHandle& point, const EntityHandle& parent) {
    return m_points == nullptr || m_points->IsPointAvailable(point, parent);
}

Entity* SensesWorldLink::FindEntityByGUID(uint32_t guid) {
    return m_world != nullptr ? m_world->FindEntityByGUID(guid) : nullptr;
}

IKRPropertyContainer* SensesWorldLink::GetSettingMap() {
    return m_world != nullptr ? m_world->GetSettingMap() : nullptr;
}

void SensesWorldLink::AddEntityAddedListener(IEntityAddedListener* listener) {
    if (m_world != nullptr) {
        m_world->AddEntityAddedListener(listener);
    }
}

void SensesWorldLink::RemoveEntityAddedListener(IEntityAddedListener* listener) {
    if (m_world != nullptr) {
        m_world->RemoveEntityAddedListener(listener);
    }
}

Entity* AnimalSensesWorld::FindEntityByGUID(uint32_t guid) {
    return m_world.FindEntityByGUID(guid);
}

IKRPropertyContainer* AnimalSensesWorld::GetSettingMap() {
    return m_world.GetSettingMap();
}

void AnimalSensesWorld::AddEntityAddedListener(IEntityAddedListener* listener) {
    if (m_manager != nullptr && listener != nullptr) {
        m_manager->AddEntityAddedListener(listener);
        // The list keeps each listener once, even if it is added repeatedly, so the destructor
        // makes one removal call for it.
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end()) {
            m_listeners.push_back(listener);
        }
    }
}

void AnimalSensesWorld::RemoveEntityAddedListener(IEntityAddedListener* listener) {
    if (m_manager != nullptr) {
        m_manager->RemoveEntityAddedListener(listener);
    }
    // The list is cleaned with or without a manager. A listener that was never added leaves it
    // unchanged.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener),
                      m_listeners.end());
}

std::unique_ptr<AnimalAIController>
AnimalSensesWorld::CreateSenses(const EntityHandle& animal, IPerformancePointLinks* movement) {
    // The setting's interactions are made after the AI world; they are looked up at each use.
    AnimalSensesServices services = m_factory->GetServices();
    services.interactions = m_settingFactory.GetCurrentInteractions();
    services.controller.world = m_link.get();
    // The temporary factory exists for this one call, because m_factory was built before the
    // current interactions could be filled in.
    return AnimalSensesFactory(services).Create(animal,
                                                movement != nullptr ? movement : m_link.get());
}
