/*
 * Makes the physics members of a setting and answers ray casts and contact queries for the rules.
 * While a physics world exists, the factory builds the step, body-info, ray-cast and collision
 * members itself; without a world, and for other kinds, it passes the request to the factory it
 * wraps. The body-info member publishes its store in the factory when it is made, and the ray
 * casts of PhysicsUpdaterB take the store found there, so PhysicsSupport has to be made before
 * PhysicsUpdaterB.
 */
#include "app/boot/PhysicsBootParts.h"

#include "physics/CollisionManager.h"
#include "physics/ComponentContactQuery.h"
#include "physics/PhysicsWorld.h"
#include "world/EntityCollection.h"

// The caller owns the query until it gives it back through CloseContactQuery, which deletes it.
IContactQuery* RulePhysicsCaster::OpenContactQuery(SettingContent*) {
    return new ComponentContactQuery(m_world, nullptr);
}

void RulePhysicsCaster::CloseContactQuery(IContactQuery* query) {
    delete query;
}

bool RulePhysicsCaster::CastRay(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                                RayHit& hit) {
    RayHitRecord record;
    // On a miss, hit keeps what the caller had in it, so read it only after a true answer.
    if (!m_service.CastClosestRecord(collisionLayer, from, to, record)) {
        return false;
    }
    hit.entity = record.owner;
    hit.fraction = record.fraction;
    return true;
}

namespace {

// Ray-cast services A (without a store) and B (with the setting's store).
class RayCastMember final : public ISettingMember {
public:
    RayCastMember(PhysicsWorld* world, IEntityResolver* entities, BodyInfoStore* store)
        : service(world, entities, store) {}
    RayCastService service;
};

class BodyInfoMember final : public ISettingMember {
public:
    explicit BodyInfoMember(PhysicsSettingWorldFactory& factory) : m_factory(factory) {
        m_factory.SetCurrentStore(&store);
    }
    // Withdraws the store only if it is still the published one; a member made later may have put
    // its own there, and that one must stay.
    ~BodyInfoMember() override {
        if (m_factory.GetCurrentStore() == &store) {
            m_factory.SetCurrentStore(nullptr);
        }
    }
    // The frame's body infos end with the frame's ray queries, late in the setting's frame.
    void Update() override { store.Clear(); }
    BodyInfoStore store;

private:
    PhysicsSettingWorldFactory& m_factory;
};

// The setting's physics step, first in the setting's frame: it has no work until tracked
// bodies and attachments join it with their subsystem.
class PhysicsStepMember final : public ISettingMember {};

class CollisionMember final : public ISettingMember {
public:
    CollisionMember(KRMessageManager* messages, PhysicsWorld* world, IEntityManager* entities,
                    const IKRPropertyContainer* layers)
        : manager(messages, dynamic_cast<IEntityResolver*>(entities),
                  dynamic_cast<IEntityGraveyard*>(entities), world->GetHavokWorld(), layers) {}
    KRHavokCollisionManager manager;
};

} // namespace

std::unique_ptr<ISettingMember>
PhysicsSettingWorldFactory::CreateMember(SettingMemberKind kind,
                                         const SettingWorldContext& context) {
    PhysicsWorld* world = GetPhysicsWorld();
    // CollisionMember dereferences the world in its constructor, so the switch is reached only
    // with a world in place.
    if (world == nullptr) {
        return DelegatingSettingWorldFactory::CreateMember(kind, context);
    }
    switch (kind) {
    case SettingMemberKind::PhysicsStep:
        return std::make_unique<PhysicsStepMember>();
    case SettingMemberKind::PhysicsSupport:
        return std::make_unique<BodyInfoMember>(*this);
    case SettingMemberKind::PhysicsUpdaterA:
        return std::make_unique<RayCastMember>(
            world, dynamic_cast<IEntityResolver*>(context.entities), nullptr);
    case SettingMemberKind::PhysicsUpdaterB:
        return std::make_unique<RayCastMember>(
            world, dynamic_cast<IEntityResolver*>(context.entities), m_store);
    case SettingMemberKind::CollisionManager:
        return std::make_unique<CollisionMember>(m_messages, world, context.entities,
                                                 context.collisionLayers);
    default:
        return DelegatingSettingWorldFactory::CreateMember(kind, context);
    }
}
