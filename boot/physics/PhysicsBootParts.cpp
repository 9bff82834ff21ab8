/*
 * Makes the physics parts of a setting's world: its water, and the members for the physics step,
 * attachments, body infos, ray casts, anti-gravity and collisions. Without a physics world, and
 * for other member kinds, the request goes on to the base factory. Two members share their state
 * through the factory: the tracked bodies and the body-info store are published when their owner
 * is made and withdrawn when it is destroyed. Members that borrow them take what is current at
 * their own creation, so the order in which members are made matters.
 */
#include "boot/physics/PhysicsBootParts.h"

#include "animation/scene/MeshInstance.h"
#include "physics/CollisionManager.h"
#include "physics/ComponentContactQuery.h"
#include "physics/PhysicsAttachmentTracker.h"
#include "physics/PhysicsWorld.h"
#include "physics/TrackedBodySet.h"
#include "physics/scene/AntiGravityAction.h"
#include "physics/water/WaterVolumeSet.h"
#include "render/entity/EntityView.h"
#include "render/particles/ParticleEmitter.h"
#include "world/Entity.h"
#include "world/EntityCollection.h"

IContactQuery* RulePhysicsCaster::OpenContactQuery(SettingContent*) {
    // The caller owns the query until it hands it back to CloseContactQuery, which deletes it. The
    // setting content is not used.
    return new ComponentContactQuery(m_world, m_entities);
}

void RulePhysicsCaster::CloseContactQuery(IContactQuery* query) {
    delete query;
}

bool RulePhysicsCaster::CastRay(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                                RayHit& hit) {
    RayHitRecord record;
    // On a miss hit keeps its old values, so callers must test the result before reading it.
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
        // The constructor's body runs after store is built, so the address published here is that
        // of a finished object.
        m_factory.SetCurrentStore(&store);
    }
    ~BodyInfoMember() override {
        // Withdraws the store only if it is still the current one. When a newer member has already
        // published its own, the older one can go later without taking that away.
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

// The setting's physics step, first in its frame: the tracked bodies and slides.
class PhysicsStepMember final : public ISettingMember {
public:
    PhysicsStepMember(PhysicsSettingWorldFactory& factory, PhysicsWorld* world,
                      KRMessageManager* messages)
        : bodies(world->GetHavokWorld(), messages), m_factory(factory) {
        // Published so that an attachment member made after this one can pass the entity manager
        // on to these bodies.
        m_factory.SetCurrentBodies(&bodies);
    }
    ~PhysicsStepMember() override {
        // As with the body-info store, bodies published by a newer member stay in place.
        if (m_factory.GetCurrentBodies() == &bodies) {
            m_factory.SetCurrentBodies(nullptr);
        }
    }
    void Update() override { bodies.Update(); }
    void SetEntityManager(IEntityManager* entities) override { bodies.SetEntityManager(entities); }
    TrackedBodySet bodies;

private:
    PhysicsSettingWorldFactory& m_factory;
};

// The setting's attachments. The setting's entity manager, which it is given once it exists,
// also resolves the tracked bodies' entities, made before the manager was.
class AttachmentMember final : public ISettingMember {
public:
    AttachmentMember(PhysicsWorld* world, KRMessageManager* messages, TrackedBodySet* bodies)
        : tracker(world->GetHavokWorld(), messages, std::make_unique<BehaviorAttachmentManager>()),
          m_bodies(bodies) {}
    void Update() override { tracker.Update(); }
    void SetEntityManager(IEntityManager* entities) override {
        tracker.SetEntityManager(entities);
        // The bodies belong to the physics step member, so that member must still be alive when
        // the entity manager is set or cleared here.
        if (m_bodies != nullptr) {
            m_bodies->SetEntityManager(entities);
        }
    }
    PhysicsAttachmentTracker tracker;

private:
    TrackedBodySet* m_bodies;
};

class CollisionMember final : public ISettingMember {
public:
    CollisionMember(KRMessageManager* messages, PhysicsWorld* world, IEntityManager* entities,
                    const IKRPropertyContainer* layers)
        : manager(messages, dynamic_cast<IEntityResolver*>(entities),
                  dynamic_cast<IEntityGraveyard*>(entities), world->GetHavokWorld(), layers) {}
    KRHavokCollisionManager manager;
};

} // namespace

void MeshInstanceSurfaceSubmitter::SubmitMesh(ModelMesh& mesh, StageList& stages,
                                              const RenderCamera* camera, const Matrix44& placed) {
    // A mesh of any other class is skipped and adds nothing to the stages.
    if (auto* instance = dynamic_cast<MeshInstance*>(&mesh)) {
        instance->Submit(stages, camera, placed, 0, nullptr);
    }
}

void ParticleWaterWakes::SetPhysicsWater(IPhysicsWaterService* water) {
    // Null, or water that is not a WaterSurface, reaches the emitter as null.
    WaterWakeEmitter::SetWater(dynamic_cast<WaterSurface*>(water));
}

std::unique_ptr<IPhysicsWaterService>
PhysicsSettingWorldFactory::CreatePhysicsWater(const SettingWorldContext& context) {
    PhysicsWorld* world = GetPhysicsWorld();
    if (world == nullptr) {
        return DelegatingSettingWorldFactory::CreatePhysicsWater(context);
    }
    // The empty list used when no surface node collector is set. Being static, it is built once
    // and lasts beyond this call.
    static const std::vector<SurfaceNodeEntry> kNoNodes;
    auto water = std::make_unique<WaterVolumeSet>(
        world->GetHavokWorld(), m_messages,
        m_surfaceNodes != nullptr ? m_surfaceNodes->GetEntries() : kNoNodes, true, m_surfaceOwners,
        &m_surfaceSubmitter);
    // The constructor was given the collector's entries as they stand now; the collector itself is
    // handed over here, and may be null.
    water->FollowCollector(m_surfaceNodes);
    return water;
}

std::unique_ptr<ISettingMember>
PhysicsSettingWorldFactory::CreateMember(SettingMemberKind kind,
                                         const SettingWorldContext& context) {
    PhysicsWorld* world = GetPhysicsWorld();
    // Tested before the switch, because the members below use the physics world without a null
    // test of their own.
    if (world == nullptr) {
        return DelegatingSettingWorldFactory::CreateMember(kind, context);
    }
    switch (kind) {
    case SettingMemberKind::PhysicsStep:
        return std::make_unique<PhysicsStepMember>(*this, world, m_messages);
    case SettingMemberKind::AttachmentCleanup:
        // Takes the bodies that are current at this moment, so the PhysicsStep member has to be
        // made first. Otherwise the setting's own bodies would not get the entity manager through
        // this member.
        return std::make_unique<AttachmentMember>(world, m_messages, m_bodies);
    case SettingMemberKind::PhysicsSupport:
        return std::make_unique<BodyInfoMember>(*this);
    case SettingMemberKind::PhysicsUpdaterA:
        // Here the entity manager is taken from the context at creation, unlike the physics step,
        // which is given it later through SetEntityManager.
        return std::make_unique<RayCastMember>(
            world, dynamic_cast<IEntityResolver*>(context.entities), nullptr);
    case SettingMemberKind::PhysicsUpdaterB:
        // The store is the one current now, so the PhysicsSupport member must be made before this
        // one and must outlive its ray casts.
        return std::make_unique<RayCastMember>(
            world, dynamic_cast<IEntityResolver*>(context.entities), m_store);
    case SettingMemberKind::AntiGravity:
        return std::make_unique<AntiGravityActionFactory>(world->GetHavokWorld());
    case SettingMemberKind::CollisionManager:
        return std::make_unique<CollisionMember>(m_messages, world, context.entities,
                                                 context.collisionLayers);
    default:
        return DelegatingSettingWorldFactory::CreateMember(kind, context);
    }
}

Entity* ViewSurfaceOwners::FindEntityForMesh(ModelMesh& mesh) {
    // Null without a view, and also when what the view finds for the mesh is not an Entity.
    return m_view != nullptr ? dynamic_cast<Entity*>(m_view->FindEntityForMesh(mesh)) : nullptr;
}
