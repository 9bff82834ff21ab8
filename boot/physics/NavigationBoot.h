#pragma once

#include "app/flow/SettingWorld.h"
#include "messages/KRUListener.h"
#include "physics/RayQuery.h"
#include "physics/navigation/NavRepService.h"
#include "physics/navigation/NavZone.h"

#include <functional>
#include <memory>

class KRMessageManager;
class PhysicsWorld;
class SettingContent;
class WaterVolumeSet;

// The setting's water volumes as the navigation's water test; without them every point is dry.
class SettingWaterQuery final : public INavWaterQuery {
public:
    void SetWater(const WaterVolumeSet* water) { m_water = water; }
    bool IsPointInWater(const Vector3& point) override;

private:
    const WaterVolumeSet* m_water = nullptr;
};

// A loaded setting's content as the navigation zone: the setting's map, its water, and ray
// casts over the physics world without a body-info store.
class SettingNavZone final : public INavZone {
public:
    // Nothing is owned; a null water query answers every point dry.
    SettingNavZone(SettingContent* content, PhysicsWorld* world, IEntityResolver* registry,
                   INavWaterQuery* water);
    IKRPropertyContainer* GetPropertyMap() override;
    bool IsPointInWater(const Vector3& point) override { return m_water->IsPointInWater(point); }
    RayCastService* GetRayCastService() override { return &m_rays; }

private:
    SettingContent* m_content;
    NoWaterVolumes m_dry;
    INavWaterQuery* m_water;
    RayCastService m_rays;
};

// Gives the navigation service the zone and entity registry of each setting as it becomes
// active ("SettingActivated"), and takes both away before the setting unloads
// ("StopGameSimulation").
class NavigationZoneBinder final : public KRUListener {
public:
    NavigationZoneBinder(KRMessageManager* messages, NavRepService* service);
    ~NavigationZoneBinder() override;
    NavigationZoneBinder(const NavigationZoneBinder&) = delete;
    NavigationZoneBinder& operator=(const NavigationZoneBinder&) = delete;

    // Where the active setting's content is found, and the world its ray casts go into.
    void SetContentSource(std::function<SettingContent*()> source, PhysicsWorld* world);
    void OnMessage(KRMessage* message) override;
    // A null content unbinds.
    void Bind(SettingContent* content);
    void Unbind();
    const SettingNavZone* GetZone() const { return m_zone.get(); }

private:
    NavRepService* m_service;
    std::function<SettingContent*()> m_source;
    PhysicsWorld* m_world = nullptr;
    SettingWaterQuery m_water;
    std::unique_ptr<SettingNavZone> m_zone;
};

// Bootstrap step "PhysicsDebugService": the navigation service and what binds it to the
// active setting. Shut down when the step goes, before the physics world.
struct NavigationStep {
    explicit NavigationStep(KRMessageManager* messages);
    ~NavigationStep();
    NavigationStep(const NavigationStep&) = delete;
    NavigationStep& operator=(const NavigationStep&) = delete;

    NavRepService service;
    NavigationZoneBinder binder;
};

// The navigation step of a setting's frame: rebuilds the graph when it was edited.
class NavigationFrameMember final : public ISettingMember {
public:
    explicit NavigationFrameMember(NavRepService* service) : m_service(service) {}
    void Update() override {
        if (m_service != nullptr) {
            m_service->Update();
        }
    }

private:
    NavRepService* m_service;
};
