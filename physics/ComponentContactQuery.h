#pragma once

#include "properties/rules/RuleWorldServices.h"

class IEntityResolver;
class PhysicsWorld;

// The entities whose bodies touch an entity's first body, for the rules. An entity without a
// physics component, or without bodies, adds nothing.
class ComponentContactQuery final : public IContactQuery {
public:
    // Bodies within this distance count as touching.
    static constexpr float kContactDistance = 0.01f;

    // Neither is owned; without a world nothing is found, without a registry no owner resolves.
    ComponentContactQuery(PhysicsWorld* world, IEntityResolver* registry)
        : m_world(world), m_registry(registry) {}
    // Only bodies on the layer count.
    void CollectContacts(const EntityHandle& entity, std::vector<Entity*>& out,
                         int32_t collisionLayer) override;

private:
    PhysicsWorld* m_world;
    IEntityResolver* m_registry;
};
