/*
 * Keeps the navigation service pointed at the active setting's content. The binder builds a zone
 * over the content when a setting is activated and takes it away when the simulation stops. The
 * service is given bare pointers to the zone and the registry, so Unbind clears both before it
 * frees the zone.
 */
#include "boot/physics/NavigationBoot.h"

#include "app/flow/SettingContent.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "physics/water/WaterVolumeSet.h"

bool SettingWaterQuery::IsPointInWater(const Vector3& point) {
    return m_water != nullptr && m_water->IsPointInWater(point);
}

SettingNavZone::SettingNavZone(SettingContent* content, PhysicsWorld* world,
                               IEntityResolver* registry, INavWaterQuery* water)
    : m_content(content), m_water(water != nullptr ? water : &m_dry),
      m_rays(world, registry, nullptr) {}

IKRPropertyContainer* SettingNavZone::GetPropertyMap() {
    return m_content != nullptr ? m_content->GetSettingMap() : nullptr;
}

NavigationZoneBinder::NavigationZoneBinder(KRMessageManager* messages, NavRepService* service)
    : KRUListener(messages), m_service(service) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::SettingActivated, this);
        messages->Subscribe(MsgType::StopGameSimulation, this);
    }
}

NavigationZoneBinder::~NavigationZoneBinder() {
    Unbind();
}

void NavigationZoneBinder::SetContentSource(std::function<SettingContent*()> source,
                                            PhysicsWorld* world) {
    m_source = std::move(source);
    m_world = world;
}

void NavigationZoneBinder::OnMessage(KRMessage* message) {
    if (message->GetTypeId() == MsgType::SettingActivated) {
        // With no source set, or one that gives null, this only unbinds the previous setting.
        Bind(m_source ? m_source() : nullptr);
    } else if (message->GetTypeId() == MsgType::StopGameSimulation) {
        Unbind();
    }
}

void NavigationZoneBinder::Bind(SettingContent* content) {
    // The old zone is detached before the new one is made, so binding the same content twice
    // simply rebuilds its zone.
    Unbind();
    if (content == nullptr) {
        return;
    }
    // The setting's entity manager resolves the entities its ray hits name.
    auto* registry = dynamic_cast<IEntityResolver*>(content->GetEntityManager());
    // Water of another class than WaterVolumeSet becomes null here, and every point then tests
    // dry.
    m_water.SetWater(dynamic_cast<const WaterVolumeSet*>(content->GetPhysicsWater()));
    m_zone = std::make_unique<SettingNavZone>(content, m_world, registry, &m_water);
    m_service->SetZone(m_zone.get());
    m_service->SetEntityRegistry(registry);
}

void NavigationZoneBinder::Unbind() {
    if (m_service != nullptr) {
        m_service->SetZone(nullptr);
        m_service->SetEntityRegistry(nullptr);
    }
    m_zone.reset();
    m_water.SetWater(nullptr);
}

NavigationStep::NavigationStep(KRMessageManager* messages)
    : service(messages), binder(messages, &service) {}

NavigationStep::~NavigationStep() {
    // The service lets go of the zone before it shuts down. The binder, declared after the
    // service, is destroyed first, so the Unbind in its destructor still reaches a living service.
    binder.Unbind();
    service.Shutdown();
}
