/*
 * Turns closest points from the physics world into a list of touching entities. The entity's first
 * body is the probe; each point that passes the distance and layer tests is mapped to its body's
 * owner.
 */
#include "physics/ComponentContactQuery.h"

#include "physics/PhysicsComponent.h"
#include "physics/PhysicsWorld.h"
#include "world/Entity.h"

#include <algorithm>

void ComponentContactQuery::CollectContacts(const EntityHandle& entity, std::vector<Entity*>& out,
                                            int32_t collisionLayer) {
    Entity* self = entity.Get();
    if (self == nullptr || m_world == nullptr || m_world->GetHavokWorld() == nullptr) {
        return;
    }
    // Only the composite holds bodies of its own; other components add nothing.
    auto* component = dynamic_cast<PhysicsComponent*>(self->GetPhysicsComponent());
    if (component == nullptr || component->GetObjectCount() == 0) {
        return;
    }
    // Only object 0 is probed, and a position that is not finite ends the query before it reaches
    // the world.
    const PhysicsBody* body = component->GetObject(0)->GetBody();
    if (body == nullptr || !body->GetPosition().IsFinite()) {
        return;
    }
    std::vector<amv::physics::ClosestPoint> points;
    m_world->GetHavokWorld()->GetClosestPoints(*body, kContactDistance, points);
    for (const amv::physics::ClosestPoint& point : points) {
        if (point.other == nullptr || point.distance > kContactDistance ||
            static_cast<int32_t>(amv::physics::LayerOf(point.other->GetCollisionFilterInfo())) !=
                collisionLayer) {
            continue;
        }
        Entity* owner = GetBodyOwnerHandle(point.other, m_registry).Get();
        // One owner can yield several points, so the search keeps it from being added twice, even
        // when the caller's list already held it.
        if (owner != nullptr && owner != self &&
            std::find(out.begin(), out.end(), owner) == out.end()) {
            out.push_back(owner);
        }
    }
}
