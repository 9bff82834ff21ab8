#pragma once

#include "app/flow/SettingWorld.h"
#include "core/platform/PlatformClock.h"
#include "core/refs/EntityHandle.h"
#include "core/util/IFrameTimeSource.h"
#include "core/util/PlatformTimeSource.h"
#include "core/util/RandomGenerator.h"
#include "physics/PhysicsBodies.h"
#include "physics/PhysicsComponentServices.h"
#include "platform/physics/PhysRef.h"
#include "platform/physics/World.h"

#include <cstdint>
#include <deque>
#include <memory>

class IEntityResolver;
class KRMessageManager;

// A body or slide phantom that belongs to an entity outside its physics component.
struct TrackedBody {
    amv::physics::PhysRef<amv::physics::Phantom> phantom;
    amv::physics::PhysRef<PhysicsBody> body;
    uintptr_t value = 0;
    EntityHandle entity;
    uint32_t launchStamp = 0;
    bool launching = false;
    bool followsEntity = false;
};

// The setting's bodies and phantoms kept apart from the physics components: bodies that
// follow their entity, and slides shaped like a body that either launch what touches them
// (while their entity's "PhysicsSliding" is true) or report it with "IncomingObject". It is
// the setting's physics step, first in its frame.
class TrackedBodySet final : public IPhysicsBodyService, public ISettingMember {
public:
    static constexpr uint32_t kSlideFilterInfo = 10;
    // A launch window ends this long after its first launch.
    static constexpr uint32_t kLaunchMilliseconds = 99;

    // Nothing is owned. Without a generator the core's is used, without a clock the
    // platform's.
    TrackedBodySet(amv::physics::World* world, KRMessageManager* messages,
                   IRandomGenerator* random = nullptr, IFrameTimeSource* clock = nullptr);
    ~TrackedBodySet() override;
    TrackedBodySet(const TrackedBodySet&) = delete;
    TrackedBodySet& operator=(const TrackedBodySet&) = delete;

    // As a phantom the body only lends its shape; as a body it is simulated at the entity.
    void AddBodyOrPhantom(PhysicsBody& body, const EntityHandle& entity, bool asPhantom) override;
    // The object is the body to keep at the entity (null gives nothing); the value is the
    // caller's.
    void AddObjectBody(void* object, PhysicsBody* value, const EntityHandle& entity) override;
    void Update() override;
    void SetEntityManager(IEntityManager* entities) override;
    void SetEntityRegistry(IEntityResolver* registry) { m_registry = registry; }
    void RemoveAll();
    // The point, taken into the shape's frame, lies in the shape's box (bounds included).
    static bool PointInsideShapeAabb(const amv::physics::Vec3& point,
                                     const amv::physics::Shape& shape,
                                     const amv::physics::Transform& placement);

    size_t GetRecordCount() const { return m_records.size(); }
    const TrackedBody& GetRecord(size_t index) const { return *m_records[index]; }

private:
    void Launch(TrackedBody& record, PhysicsBody& body);
    void SendIncomingObject(const TrackedBody& record, const PhysicsBody& body);
    void Delete(TrackedBody* record);
    float RandomUnit();

    amv::physics::World* m_world;
    KRMessageManager* m_messages;
    IEntityResolver* m_registry = nullptr;
    RandomGenerator m_coreRandom;
    IRandomGenerator* m_random;
    PlatformClock m_platformClock;
    PlatformTimeSource m_platformTime{m_platformClock};
    IFrameTimeSource* m_clock;
    std::deque<TrackedBody*> m_records;
    // Records emptied out while the slides are walked, deleted when the walk ends.
    std::vector<TrackedBody*> m_retired;
    bool m_walking = false;
    std::vector<PhysicsBody*> m_overlaps;
};
