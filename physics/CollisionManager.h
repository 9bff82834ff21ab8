#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "physics/PhysicsBodies.h"
#include "platform/physics/World.h"
#include "properties/KRPropertyMap.h"

#include <cstdint>

class IEntityGraveyard;
class IEntityResolver;
class IKRPropertyContainer;
class KRMessageManager;
class StringToken;

// The number of layer pairs j <= k of layers 1 to 31 in a collision matrix.
inline constexpr int32_t kCollisionMatrixEntries = 496;
// Where pair (j, k), 1 <= j <= k <= 31, lies in the matrix list.
constexpr int32_t CollisionPairIndex(int32_t j, int32_t k) {
    if (j > k) {
        const int32_t t = j;
        j = k;
        k = t;
    }
    // Rows 1 to j-1 hold 31, 30, ... entries.
    return (j - 1) * 32 - (j - 1) * j / 2 + (k - j);
}

// "TriggerHit" to the trigger's owner: who entered it, the trigger's name, and the velocity
// of the one entering against the trigger.
class TriggerHitReporter {
public:
    explicit TriggerHitReporter(KRMessageManager* messages);
    void Report(uint32_t target, const EntityHandle& other, const StringToken& name,
                const Vector3& velocity);

private:
    KRMessageManager* m_messages;
    KRPropertyMapPointer m_payload;
};

// The world's contact listener while a setting is loaded: contacts become "CollisionDetected",
// triggers report "TriggerHit" and never push, and the kill plane takes what touches it.
class KRHavokCollisionManager final : public amv::physics::IContactListener {
public:
    // The layers' map is read for the filter and not kept.
    KRHavokCollisionManager(KRMessageManager* messages, IEntityResolver* registry,
                            IEntityGraveyard* graveyard, amv::physics::World* world,
                            const IKRPropertyContainer* collisionLayers);
    ~KRHavokCollisionManager() override;
    KRHavokCollisionManager(const KRHavokCollisionManager&) = delete;
    KRHavokCollisionManager& operator=(const KRHavokCollisionManager&) = delete;

    // A zero entry disables its pair; a missing map, list or entry leaves pairs colliding, with
    // an error.
    void BuildCollisionFilter(const IKRPropertyContainer* collisionLayers);

    void OnContactPointAdded(amv::physics::ContactPointEvent& event) override;
    void OnContactProcessed(const amv::physics::ContactPairEvent& event) override;

    void SendCollisionDetected(PhysicsBody& a, PhysicsBody& b, const Vector3& position,
                               const Vector3& normal, float speed, bool fromTrigger);
    static int32_t ComputeContactKind(const PhysicsBody& a, const PhysicsBody& b,
                                      const Vector3& position, float speed);
    void OnKillPlane(const PhysicsBody& body);

private:
    // True when one of the two is the kill plane; the other is then taken.
    bool HandleKillPlane(PhysicsBody& a, PhysicsBody& b);

    KRMessageManager* m_messages;
    IEntityResolver* m_registry;
    IEntityGraveyard* m_graveyard;
    amv::physics::World* m_world;
    TriggerHitReporter m_reporter;
};
