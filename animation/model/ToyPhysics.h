#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "physics/PhysicsRagdoll.h"
#include "physics/PhysicsSystemComponent.h"
#include "properties/TypedPropertyValue.h"
#include "world/EntityCollection.h"

#include <cstdint>
#include <memory>
#include <vector>

class Entity;
class IEntityGraveyard;
class IEntityResolver;

// A system group shared by the bodies of the entities that carry it under "CollisionGroupPtr".
class PhysicsCollisionGroup final : public KRURefCounted, public IPhysicsSystemGroupSource {
public:
    uint32_t GetSystemGroup() override { return m_group; }

private:
    uint32_t m_group = NewPhysicsSystemGroup();
};

class CollisionGroupValue final
    : public TypedPropertyValue<CollisionGroupValue, KRIntrusivePointer<PhysicsCollisionGroup>,
                                KRValueFamily::Distinct, true> {
public:
    explicit CollisionGroupValue(PhysicsCollisionGroup* group = nullptr)
        : TypedPropertyValue(PayloadType(group)) {}
    PhysicsCollisionGroup* Get() const { return m_payload.Get(); }
};

// The multi-body component of toys and food: its placement clones the model's ragdoll or
// system for the entity, and every tenth synchronisation a toy stuck in the terrain breaks.
class ToyPhysicsComponent final : public PhysicsSystemComponent {
public:
    static constexpr int32_t kBreakCheckInterval = 10;
    static constexpr float kBreakEffectRaise = 0.2f;

    // The entity manager gives the registry and the graveyard that broken toys go to.
    ToyPhysicsComponent(KRMessageManager* messages, IEntityManager* entities,
                        IEntityResolver* registry, IEntityGraveyard* graveyard);
    ~ToyPhysicsComponent() override;

    // True when a body sank into the terrain: its owner goes to the graveyard and the break
    // effect starts above the body.
    bool CheckTerrainBreak();

protected:
    void PlaceBodies() override;
    bool PerFrameHook() override;

private:
    class Follower;
    class EntityFollowsBody;
    class PoseFollowsRagdoll;

    IEntityResolver* m_registry;
    IEntityGraveyard* m_graveyard;
    std::unique_ptr<Follower> m_follower;
};

// The entities whose physics touches a box: build mode's query.
class EntityBoxOverlapQuery {
public:
    EntityBoxOverlapQuery(IPhysicsWorldAccess& physics, IEntityResolver* registry)
        : m_physics(physics), m_registry(registry) {}

    // The box of the entity's model (its largest half extents) at the entity's place; nothing
    // without a physics component or for a box of no size.
    void Run(const EntityHandle& entity, std::vector<Entity*>& out, uint32_t filterInfo) const;
    void QueryBox(const Vector3& centre, const Vector3& halfExtents, std::vector<Entity*>& out,
                  uint32_t filterInfo) const;

private:
    IPhysicsWorldAccess& m_physics;
    IEntityResolver* m_registry;
};

// The box round the origin and an entity's model bodies, in the world; false without a physics
// component or bodies.
bool GetEntityBounds(const Entity& entity, Vector3& lower, Vector3& upper);

// Collects the portable entities ("PortableForNewConstruction") standing on a construction's
// footprint: their bounds meet the reference entity's in x and z, edges included.
class PortableFootprintOperator final : public EntityVisitor {
public:
    PortableFootprintOperator(IEntityCollection& out, Entity* reference, uint32_t resolverValue);
    bool Visit(Entity* entity) override;
    Entity* GetReference() const { return m_reference; }
    uint32_t GetResolverValue() const { return m_resolverValue; }

private:
    IEntityCollection& m_out;
    Entity* m_reference;
    uint32_t m_resolverValue;
    Vector3 m_lower;
    Vector3 m_upper;
    bool m_found = false;
};
