#pragma once

#include "input/helpers/RandomIntervalTimer.h"
#include "input/tools/DirtCleaner.h"
#include "physics/RayQuery.h"
#include "properties/xml/IErrorSink.h"
#include "world/EntityMeshIntersection.h"
#include "world/controllers/EffectControllerServices.h"

class EntityView;
class IRALDevice;
class IEntityBuildServices;
class PhysicsWorld;
class ResourceSystem;
class SurfaceTypeTable;

// A ray's nearest hit as the controllers and the world touch read it.
void ToGroundHit(const RayHitRecord& record, GroundHit& hit);

// Footsteps' rays into the physics world, on its own gravity.
class PhysicsGroundRays final : public IGroundRayService {
public:
    // The world may be null: every cast then misses.
    explicit PhysicsGroundRays(PhysicsWorld* world)
        : m_world(world), m_service(world, nullptr, nullptr) {}
    Vector3 GetGravity() const override;
    bool Cast(int32_t collisionLayer, const Vector3& from, const Vector3& to,
              GroundHit& hit) override;
    // The nearest hit's fraction on a layer, for the toys' ground probes.
    IPhysicsCaster* GetCaster() { return &m_service.GetQuery(); }

private:
    PhysicsWorld* m_world;
    RayCastService m_service;
};

// What the setting's dirt, spawner and motion-effect controllers are given at boot; the rest
// of their services stay named null objects until their subsystems land.
class EffectControllerBoot {
public:
    // Drops are built through the builder (not owned); dirty textures are made on the device
    // (may be null: animals then get no dirt maps).
    EffectControllerBoot(PhysicsWorld* world, const EntityView* view, ResourceSystem* resources,
                         const SurfaceTypeTable* surfaces, IEntityBuildServices* builder,
                         IRALDevice* device);
    const EffectControllerServices& GetServices() const { return m_services; }
    IPhysicsCaster* GetCaster() { return m_ground.GetCaster(); }

private:
    // Dirt texture faults go where every data fault goes.
    class DataErrors final : public IErrorSink {
    public:
        void Report(const char* text) override;
    };

    PhysicsGroundRays m_ground;
    EntityMeshIntersection m_meshes;
    RandomIntervalTimerMaker m_timers;
    RandomDropTrackerMaker m_drops;
    DataErrors m_errors;
    DirtCleanerMaker m_dirt;
    EffectControllerServices m_services;
};
