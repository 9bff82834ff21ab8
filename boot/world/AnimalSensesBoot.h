#pragma once

#include "ai/controller/AnimalAIControllerFactory.h"
#include "ai/controller/AnimalAIServices.h"
#include "ai/set/PoopPool.h"

#include <memory>

class AIWorldServices;
class EntityManager;
class ISpawnerEntities;
class SettingWorldFactory;

class AnimalSensesWorld;

// The senses' world as each animal's AI set holds it. A set may outlive the setting member that
// owns the world, so the world cuts the link as it goes; from then on nothing is found and
// nothing is listened to.
class SensesWorldLink final : public IAnimalAIWorld, public IPoopPool {
public:
    explicit SensesWorldLink(AnimalSensesWorld* world) : m_world(world) {}
    void Cut() { m_world = nullptr; }

    // The setting's droppings; nothing once cut.
    Entity* Spawn(const StringToken& description, IKRPropertyContainer& payload) override;

    Entity* FindEntityByGUID(uint32_t guid) override;
    IKRPropertyContainer* GetSettingMap() override;
    void AddEntityAddedListener(IEntityAddedListener* listener) override;
    void RemoveEntityAddedListener(IEntityAddedListener* listener) override;

private:
    AnimalSensesWorld* m_world;
};

// The setting's services for the animals' senses: the world over the AI's GUID lookups and
// the entity manager's entity-added listeners, spawns into the setting, the attachments, and
// the member factory the AI set's assembly calls, and the setting's one droppings pool (its
// animals reach it through the link); without a water-surface finder a splash shows where the
// animal stands.
class AnimalSensesWorld final : public IAnimalAIWorld {
public:
    // None owned; all live as long as the setting's AI world member.
    AnimalSensesWorld(SettingWorldFactory& factory, AIWorldServices& world, EntityManager* manager,
                      ISpawnerEntities* entities);
    ~AnimalSensesWorld() override;
    AnimalSensesWorld(const AnimalSensesWorld&) = delete;
    AnimalSensesWorld& operator=(const AnimalSensesWorld&) = delete;

    Entity* FindEntityByGUID(uint32_t guid) override;
    IKRPropertyContainer* GetSettingMap() override;
    void AddEntityAddedListener(IEntityAddedListener* listener) override;
    void RemoveEntityAddedListener(IEntityAddedListener* listener) override;

    // An animal's attention controller and senses, over the setting's current interactions;
    // they reach this world through the link, which their set keeps.
    std::unique_ptr<AnimalAIController> CreateSenses(const EntityHandle& animal,
                                                     IPerformancePointLinks* movement);
    const AnimalSensesFactory& GetFactory() const { return *m_factory; }
    std::shared_ptr<SensesWorldLink> GetLink() const { return m_link; }
    PoopPool& GetPoop() { return *m_poop; }

private:
    SettingWorldFactory& m_settingFactory;
    AIWorldServices& m_world;
    EntityManager* m_manager;
    EntitiesSpawnService m_spawns;
    AttachmentManagerQuery m_attachments;
    std::unique_ptr<PoopPool> m_poop;
    std::unique_ptr<AnimalSensesFactory> m_factory;
    std::shared_ptr<SensesWorldLink> m_link;
};
