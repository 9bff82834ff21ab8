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

private:
    KRMessageManager* m_messages;
    IEntityResolver* m_registry;
    IPhysicsWorldAccess* m_world;
    IProxyBehaviorSource* m_behaviors;
    IProxyWaterFinder* m_water;
};
