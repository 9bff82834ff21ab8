#pragma once

#include "app/flow/SettingWorld.h"
#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>

class Entity;
class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class StringToken;

// What a touch ray met: the owner entity, the point, and the surface types of the body.
struct TouchRayHit {
    EntityHandle entity;
    Vector3 position;
    int32_t surfaceType = 0;
    int32_t soundSurfaceType = 0;
};

// The physics a touch needs: the setting's closest-hit ray query and the world's gravity.
// Physics supplies it.
class ITouchPhysics {
public:
    virtual ~ITouchPhysics() = default;
    virtual bool CastClosest(int32_t collisionLayer, const Vector3& from, const Vector3& to,
                             TouchRayHit& hit) = 0;
    virtual Vector3 GetGravity() = 0;
};

// The player tools' interaction dispatch: starts the entity's interaction for the touch type
// when the entity is interactable. Player input supplies it.
class IInteractableTest {
public:
    virtual ~IInteractableTest() = default;
    virtual bool Evaluate(Entity& entity, const StringToken& touchType,
                          IKRPropertyContainer& parameters) = 0;
};

// Until player input exists nothing is interactable.
class NullInteractableTest final : public IInteractableTest {
public:
    bool Evaluate(Entity&, const StringToken&, IKRPropertyContainer&) override { return false; }
};

// "TouchWorld": the payload's "Position" is dropped along gravity onto the static world; the
// entity met there runs its interaction for the payload's "TouchTypeId", given one map, kept
// from touch to touch, that holds the touch's entries, the surface types met and
// "ClickTransform" at the point met.
class WorldTouchService final : public ISettingMember, public KRUListener {
public:
    // Neither is owned; the physics may be null (nothing is met).
    WorldTouchService(KRMessageManager* messages, ITouchPhysics* physics,
                      IInteractableTest* interactable);
    ~WorldTouchService() override;

    void OnMessage(KRMessage* message) override;
    void Touch(const KRPropertyMap& touch);
    // The map the interactions are given.
    KRPropertyMap* GetPayload() const { return m_payload.Get(); }

private:
    KRMessageManager* m_messages;
    ITouchPhysics* m_physics;
    IInteractableTest* m_interactable;
    int32_t m_touchWorldId = 0;
    KRIntrusivePointer<KRPropertyMap> m_payload;
};

// "ApplyImpulse" pushes the "CollidedEntity" by "Normal" times "ImpulseScale"; "LaunchObject"
// pushes the payload's own "PhysicsComponent" along the forward axis (third row) of
// "LaunchTransform" times "ImpulseScale".
class LaunchService final : public ISettingMember, public KRUListener {
public:
    explicit LaunchService(KRMessageManager* messages);
    ~LaunchService() override;

    void OnMessage(KRMessage* message) override;

private:
    KRMessageManager* m_messages;
};
