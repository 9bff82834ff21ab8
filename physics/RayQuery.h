#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "physics/PhysicsBodies.h"
#include "platform/physics/PhysRef.h"
#include "platform/physics/World.h"
#include "world/IPhysicsComponent.h"

#include <cstdint>
#include <deque>
#include <vector>

class PhysicsWorld;

// A hit body, kept for the frame: the store that made it is cleared every frame.
class BodyInfo {
public:
    explicit BodyInfo(PhysicsBody* body) : m_body(body) {}
    virtual ~BodyInfo() = default;
    virtual Vector3 GetPosition() const;
    // A capsule's end points' vertical distance plus its two radii; -1 for other shapes.
    virtual float GetStandingHeight() const;
    PhysicsBody* GetBody() const { return m_body.Get(); }

private:
    amv::physics::PhysRef<PhysicsBody> m_body;
};

// The frame's body infos. Entries never move while the store grows, so records may point at
// them until the next Clear.
class BodyInfoStore {
public:
    virtual ~BodyInfoStore() = default;
    BodyInfo* Add(PhysicsBody* body);
    virtual void Clear() { m_entries.clear(); }
    size_t Count() const { return m_entries.size(); }

private:
    std::deque<BodyInfo> m_entries;
};

struct RayHitRecord {
    EntityHandle owner;
    float fraction = 0.0f;
    Vector3 position;
    Vector3 normal;
    int32_t surfaceType = 0;
    int32_t surfaceSound = 0;
    // 2 fixed (671), 1 moving (672), else 0.
    int32_t bodyKind = 0;
    BodyInfo* bodyInfo = nullptr;
    // The hit body, without a reference: read it before the world changes.
    const PhysicsBody* body = nullptr;
};

// Puts records in the order the game reads them: hits on moving bodies first, nearest first;
// then the hits on fixed bodies as one block, placed by its nearest hit among the other hits
// by fraction, and ordered inside by how squarely they face the ray, then by fraction.
void SortRayHitRecords(std::vector<RayHitRecord>& records, const Vector3& direction);

// The ray casts of the game and of the animation side, turning the kit's hits into records
// naming the owner entity and the body's game properties.
class RayQuery : public IPhysicsCaster {
public:
    RayQuery(amv::physics::World* world, IEntityResolver* registry, BodyInfoStore* store);

    // With an output list set, collects records; otherwise the nearest hit's fraction and
    // normal.
    bool Cast(uint32_t filterInfo, const Vector3& from, const Vector3& to, float& fraction,
              Vector3& normal);
    // IPhysicsCaster: the nearest hit's fraction on a layer.
    bool Cast(int32_t collisionLayer, const Vector3& from, const Vector3& to,
              float& hitFraction) override;

    bool CastAll(int32_t layer, const Vector3& from, const Vector3& to,
                 std::vector<RayHitRecord>& out);
    bool CastClosestRecord(int32_t layer, const Vector3& from, const Vector3& to,
                           RayHitRecord& out);
    bool CastClosest(int32_t layer, const Vector3& from, const Vector3& to, float& fraction,
                     Vector3& normal);

private:
    bool MakeRecord(const amv::physics::RayHit& hit, const Vector3& from, const Vector3& to,
                    RayHitRecord& out);

    amv::physics::World* m_world;
    IEntityResolver* m_registry;
    BodyInfoStore* m_store;
    std::vector<RayHitRecord>* m_output = nullptr;
};

// One ray query over the world, offered to the rest of the game.
class RayCastService {
public:
    // A null world answers every cast with no hit.
    RayCastService(PhysicsWorld* world, IEntityResolver* registry, BodyInfoStore* store);
    virtual ~RayCastService() = default;
    virtual bool CastClosestRecord(int32_t layer, const Vector3& from, const Vector3& to,
                                   RayHitRecord& out);
    virtual bool CastAll(int32_t layer, const Vector3& from, const Vector3& to,
                         std::vector<RayHitRecord>& out);
    virtual bool CastClosest(int32_t layer, const Vector3& from, const Vector3& to, float& fraction,
                             Vector3& normal);
    RayQuery& GetQuery() { return m_query; }

private:
    RayQuery m_query;
};

// The navigation graph's feelers: ground under a probe point, past build previews.
class NavFeelerCaster {
public:
    static constexpr float kFeelerDepth = 10.0f;

    // Made again over the current world and registry at every graph rebuild.
    void Rebuild(amv::physics::World* world, IEntityResolver* registry);
    bool CastFeeler(const Vector3& probe, Vector3& ground, int32_t& surfaceType);

private:
    std::unique_ptr<RayQuery> m_query;
};
