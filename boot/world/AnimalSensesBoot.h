#pragma once

#include "ai/controller/AnimalAIControllerFactory.h"
#include "ai/controller/AnimalAIServices.h"
#include "ai/set/PoopPool.h"

#include <memory>
#include <vector>

class AIWorldServices;
class EntityManager;
class PerformancePointRegistry;
class ISpawnerEntities;
class SettingWorldFactory;
class WaterTriggerVolumes;
class WaterVolumeSet;

class AnimalSensesWorld;

// The senses' world as each animal's AI set holds it. A set may outlive the setting member that
// owns the world, so the world cuts the link as it goes; from then on nothing is found and
// nothing is listened to.
class SensesWorldLink final : public IAnimalAIWorld,
                              public IPoopPool,
                              public IWaterSurfaceFinder,
                              public IPerformancePointLinks {
public:
    explicit SensesWorldLink(AnimalSensesWorld* world) : m_world(world) {}
    void Cut() { m_world = nullptr; }

    // The setting's droppings; nothing once cut.
    Entity* Spawn(const StringToken& description, IKRPropertyContainer& payload) override;
    // The setting's water surface over or under the start; none once cut.
    bool FindWaterSurface(const Vector3& start, Vector3& surface) override;

    Entity* FindEntityByGUID(uint32_t guid) override;
    IKRPropertyContainer* GetSettingMap() override;
    void AddEntityAddedListener(IEntityAddedListener* listener) override;
    void RemoveEntityAddedListener(IEntityAddedListener* listener) override;

    // The setting's performance points: a point joins its parent's list; once cut nothing is
    // added and every point is free.
    void LinkPerformancePoint(PerceptionInfo& point, const EntityHandle& parent) override;
    bool IsPointAvailable(const EntityHandle& point, const EntityHandle& parent);

private:
    AnimalSensesWorld* m_world;
};

// The setting's services for the animals' senses: the world over the AI's GUID lookups and
// the entity manager's entity-added listeners, spawns into the setting, the attachments, and
// the member factory the AI set's assembly calls, and the setting's one droppings pool and
// water volumes (its animals reach both through the link).
class AnimalSensesWorld final : public IAnimalAIWorld {
public:
    // None owned; all live as long as the setting's AI world member. Without water volumes no
    // surface is found and a splash shows where the animal stands; without performance points
    // every point is free.
    AnimalSensesWorld(SettingWorldFactory& factory, AIWorldServices& world, EntityManager* manager,
                      ISpawnerEntities* entities, WaterVolumeSet* water,
                      PerformancePointRegistry* points);
    ~AnimalSensesWorld() override;
    AnimalSensesWorld(const AnimalSensesWorld&) = delete;
    AnimalSensesWorld& operator=(const AnimalSensesWorld&) = delete;

    Entity* FindEntityByGUID(uint32_t guid) override;
    IKRPropertyContainer* GetSettingMap() override;
    void AddEntityAddedListener(IEntityAddedListener* listener) override;
    void RemoveEntityAddedListener(IEntityAddedListener* listener) override;

    // An animal's attention controller and senses, over the setting's current interactions;
    // they reach this world through the link, which their set keeps. Without a movement to
    // tell, the senses register the performance points they link with the setting's points.
    std::unique_ptr<AnimalAIController> CreateSenses(const EntityHandle& animal,
                                                     IPerformancePointLinks* movement);
    const AnimalSensesFactory& GetFactory() const { return *m_factory; }
    std::shared_ptr<SensesWorldLink> GetLink() const { return m_link; }
    PoopPool& GetPoop() { return *m_poop; }
    // The water's top over or under the start; the start itself, and false, beside the water.
    bool FindWaterSurface(const Vector3& start, Vector3& surface);
    void LinkPerformancePoint(const PerceptionInfo& point, const EntityHandle& parent);
    bool IsPointAvailable(const EntityHandle& point, const EntityHandle& parent);

private:
    SettingWorldFactory& m_settingFactory;
    AIWorldServices& m_world;
    EntityManager* m_manager;
    EntitiesSpawnService m_spawns;
    AttachmentManagerQuery m_attachments;
    std::unique_ptr<PoopPool> m_poop;
    std::unique_ptr<WaterTriggerVolumes> m_water;
    PerformancePointRegistry* m_points;
    std::unique_ptr<AnimalSensesFactory> m_factory;
    std::shared_ptr<SensesWorldLink> m_link;
    // Added through this world and not yet removed: they leave the manager with it, since the
    // animals' controllers, gone later, find the link cut and cannot remove themselves.
    std::vector<IEntityAddedListener*> m_listeners;
};
