#pragma once

#include "app/flow/SettingServices.h"
#include "app/flow/SettingWorld.h"
#include "boot/world/DelegatingSettingWorldFactory.h"
#include "physics/RayQuery.h"
#include "physics/scene/SurfaceNodeCollector.h"
#include "properties/rules/RuleWorldServices.h"

#include <memory>

class BodyInfoStore;
class EntityView;
class KRMessageManager;
class PhysicsWorld;
class TrackedBodySet;

// The rules' ray casts, through the world's closest-hit record, and their contact queries.
class RulePhysicsCaster final : public IRulePhysics {
public:
    // The world may be null: every cast then misses. Touching bodies' owners resolve through
    // entities (the current setting's); without it contacts find no entity.
    RulePhysicsCaster(PhysicsWorld* world, IEntityResolver* entities)
        : m_world(world), m_entities(entities), m_service(world, nullptr, nullptr) {}
    IContactQuery* OpenContactQuery(SettingContent*) override;
    void CloseContactQuery(IContactQuery* query) override;
    bool CastRay(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                 RayHit& hit) override;

private:
    PhysicsWorld* m_world;
    IEntityResolver* m_entities;
    RayCastService m_service;
};

// The rules' physics as the rule services are made, before the world exists: each call goes
// to the caster in the place, once it is filled; before that casts miss and contacts find
// nothing.
class RulePhysicsPlace final : public IRulePhysics {
public:
    explicit RulePhysicsPlace(IRulePhysics* const* place) : m_place(place) {}
    IContactQuery* OpenContactQuery(SettingContent* setting) override {
        IRulePhysics* physics = Get();
        return physics != nullptr ? physics->OpenContactQuery(setting) : nullptr;
    }
    void CloseContactQuery(IContactQuery* query) override {
        if (IRulePhysics* physics = Get()) {
            physics->CloseContactQuery(query);
        }
    }
    bool CastRay(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                 RayHit& hit) override {
        IRulePhysics* physics = Get();
        return physics != nullptr && physics->CastRay(collisionLayer, from, to, hit);
    }

private:
    IRulePhysics* Get() const { return m_place != nullptr ? *m_place : nullptr; }
    IRulePhysics* const* m_place;
};

// The physics kit keeps no pooled blocks between settings: there is nothing to hand back.
class PhysicsMemoryCleanup final : public IPhysicsMemory {
public:
    void CleanUp() override {}
};

// Draws claimed water-surface meshes as the model layer's mesh instances.
class MeshInstanceSurfaceSubmitter final : public ISurfaceMeshSubmitter {
public:
    void SubmitMesh(ModelMesh& mesh, StageList& stages, const RenderCamera* camera,
                    const Matrix44& placed) override;
};

// The entity view answers which entity shows a water-surface mesh.
class ViewSurfaceOwners final : public ISurfaceOwnerLookup {
public:
    explicit ViewSurfaceOwners(const EntityView* view) : m_view(view) {}
    Entity* FindEntityForMesh(ModelMesh& mesh) override;

private:
    const EntityView* m_view;
};

// The particle wakes follow the setting's water volumes while a setting exists.
class ParticleWaterWakes final : public ISettingWaterWakes {
public:
    void SetPhysicsWater(IPhysicsWaterService* water) override;
};

// The setting's world members that physics supplies: the water volumes (with the surface
// meshes collected while the setting's models loaded), the anti-gravity actions, the collision
// manager over the setting's collision layers, the body-info store (cleared each frame once its
// ray queries are done) and the two ray-cast services. The rest stay empty until their
// subsystems exist. Members made while no physics world is published are left out.
class PhysicsSettingWorldFactory final : public DelegatingSettingWorldFactory {
public:
    // What is not physics comes from rest.
    PhysicsSettingWorldFactory(KRMessageManager* messages, ISettingWorldFactory& rest)
        : DelegatingSettingWorldFactory(rest), m_messages(messages) {}

    std::unique_ptr<IPhysicsWaterService>
    CreatePhysicsWater(const SettingWorldContext& context) override;
    std::unique_ptr<ISettingMember> CreateMember(SettingMemberKind kind,
                                                 const SettingWorldContext& context) override;

    // Not owned; null leaves the water without surface meshes.
    void SetSurfaceNodes(SurfaceNodeCollector* nodes) { m_surfaceNodes = nodes; }
    // Which entity shows a surface mesh; not owned. Without it no surface mesh is drawn.
    void SetSurfaceOwners(ISurfaceOwnerLookup* owners) {
        m_surfaceOwners = owners != nullptr ? owners : &m_noSurfaceOwners;
    }
    SurfaceNodeCollector* GetSurfaceNodes() const { return m_surfaceNodes; }

    // The store of the setting being built or run; null without one.
    BodyInfoStore* GetCurrentStore() const { return m_store; }
    void SetCurrentStore(BodyInfoStore* store) { m_store = store; }
    // The tracked bodies of the setting being built or run (its entities' body service); null
    // without one.
    TrackedBodySet* GetCurrentBodies() const { return m_bodies; }
    void SetCurrentBodies(TrackedBodySet* bodies) { m_bodies = bodies; }

private:
    KRMessageManager* m_messages;
    BodyInfoStore* m_store = nullptr;
    TrackedBodySet* m_bodies = nullptr;
    SurfaceNodeCollector* m_surfaceNodes = nullptr;
    NullSurfaceOwnerLookup m_noSurfaceOwners;
    ISurfaceOwnerLookup* m_surfaceOwners = &m_noSurfaceOwners;
    MeshInstanceSurfaceSubmitter m_surfaceSubmitter;
};
