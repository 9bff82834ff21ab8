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

// The rules' ray casts, through the world's closest-hit record.
class RulePhysicsCaster final : public IRulePhysics {
public:
    // The world may be null: every cast then misses.
    explicit RulePhysicsCaster(PhysicsWorld* world)
        : m_world(world), m_service(world, nullptr, nullptr) {}
    // Owners of touching bodies resolve once the world has an entity registry.
    IContactQuery* OpenContactQuery(SettingContent*) override;
    void CloseContactQuery(IContactQuery* query) override;
    bool CastRay(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                 RayHit& hit) override;

private:
    PhysicsWorld* m_world;
    RayCastService m_service;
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
