/*
 * Fills one services struct for the effect controllers with the subsystems passed in and with
 * pointers to the boot object's own adapters, so the struct is usable only while that object
 * lives. Ground rays go through the ray service, and ToGroundHit turns the closest record into the
 * form the controllers read.
 */
#include "boot/world/EffectControllerBoot.h"

#include "physics/PhysicsWorld.h"
#include "properties/PropertyErrorSink.h"
#include "resources/system/ResourceSystem.h"

Vector3 PhysicsGroundRays::GetGravity() const {
    if (m_world == nullptr) {
        // Without a physics world, gravity falls back to 9.8 downward along y.
        return {0.0f, -9.8f, 0.0f};
    }
    float gravity[3] = {0.0f, 0.0f, 0.0f};
    m_world->GetGravity(gravity);
    return {gravity[0], gravity[1], gravity[2]};
}

void ToGroundHit(const RayHitRecord& record, GroundHit& hit) {
    hit.entity = record.owner;
    hit.point = record.position;
    hit.normal = record.normal;
    hit.surfaceType = record.surfaceType;
    hit.soundSurfaceType = record.surfaceSound;
}

bool PhysicsGroundRays::Cast(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                             GroundHit& hit) {
    RayHitRecord record;
    // On a miss the hit is left untouched, so callers must test the result before reading it.
    if (!m_service.CastClosestRecord(collisionLayer, from, to, record)) {
        return false;
    }
    ToGroundHit(record, hit);
    return true;
}

// m_errors is declared before m_dirt, so it is already constructed when m_dirt receives its
// address.
EffectControllerBoot::EffectControllerBoot(PhysicsWorld* world, const EntityView* view,
                                           ResourceSystem* resources,
                                           const SurfaceTypeTable* surfaces,
                                           IEntityBuildServices* builder, IRALDevice* device)
    : m_ground(world), m_meshes(view), m_drops(builder),
      m_dirt(resources != nullptr ? &resources->GetDatabase() : nullptr, device, &m_errors) {
    m_services.particles = resources != nullptr ? &resources->GetDatabase() : nullptr;
    m_services.files = resources;
    m_services.meshes = &m_meshes;
    m_services.ground = &m_ground;
    m_services.surfaces = surfaces;
    m_services.timers = &m_timers;
    m_services.drops = &m_drops;
    m_services.dirt = &m_dirt;
}

void EffectControllerBoot::DataErrors::Report(const char* text) {
    // The text goes in as an argument and not as the format, so a percent sign in it is printed as
    // it stands.
    ReportPropertyError("%s", text);
}
