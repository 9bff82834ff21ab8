#pragma once

#include "physics/CharacterProxyServices.h"
#include "physics/PhysicsComponentServices.h"

class IEntityResolver;
class KRMessageManager;

// Kinds 3 and 5 of the physics component: the animal proxy and the fixed proxy, made from the
// model's proxy and bump bodies.
class ProxyBodyMaker final : public IPhysicsKindObjectMaker {
public:
    // Nothing is owned; null sources stand for "none".
    ProxyBodyMaker(KRMessageManager* messages, IEntityResolver* registry,
                   IPhysicsWorldAccess* world, IProxyBehaviorSource* behaviors,
                   IProxyWaterFinder* water)
        : m_messages(messages), m_registry(registry), m_world(world), m_behaviors(behaviors),
          m_water(water) {}

    std::unique_ptr<PhysicsObject> MakeKindObject(int32_t kind, const EntityHandle& entity,
                                                  PhysicsBody* proxy, PhysicsBody* bump) override;

    // The setting's entities, through which bodies name their owners; null resolves none.
    void SetRegistry(IEntityResolver* registry) { m_registry = registry; }
    // For bodies made from now on; neither is owned, and the water finder must outlive them.
    void SetBehaviorSource(IProxyBehaviorSource* behaviors) { m_behaviors = behaviors; }
    void SetWaterFinder(IProxyWaterFinder* water) { m_water = water; }

private:
    KRMessageManager* m_messages;
    IEntityResolver* m_registry;
    IPhysicsWorldAccess* m_world;
    IProxyBehaviorSource* m_behaviors;
    IProxyWaterFinder* m_water;
};

// The running game's maker: the published world, and no behaviour or water to ask until the
// behaviour component and the water volumes give theirs. Published while it lives.
class GameProxyBodyMaker {
public:
    explicit GameProxyBodyMaker(KRMessageManager* messages);
    ~GameProxyBodyMaker();
    GameProxyBodyMaker(const GameProxyBodyMaker&) = delete;
    GameProxyBodyMaker& operator=(const GameProxyBodyMaker&) = delete;

    ProxyBodyMaker& GetMaker() { return m_maker; }

private:
    PublishedPhysicsWorldAccess m_world;
    NullProxyBehaviorSource m_behaviors;
    ProxyBodyMaker m_maker;
};

// The maker the entities' physics components take for their character kinds (a setting's
// entity manager gives it its registry); null before start-up publishes one and after
// teardown clears it.
void SetKindObjectMaker(ProxyBodyMaker* maker);
ProxyBodyMaker* GetKindObjectMaker();
