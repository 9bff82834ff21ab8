#pragma once

#include "app/flow/SettingWorld.h"
#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"

#include <cstdint>
#include <memory>

class Entity;
class IGroundRayService;
class IKRPropertyContainer;
class KRMessage;
class KRMessageManager;
class KRPropertyMap;
class StringToken;

// What the world asks of InteractableTest, the player tools' interaction dispatch: start the
// entity's interaction for the touch type when the entity is interactable. Player input
// supplies the class.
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
    // Neither is owned; the rays may be null (nothing is met). The rays must name the owner
    // of the body they meet.
    WorldTouchService(KRMessageManager* messages, IGroundRayService* rays,
                      IInteractableTest* interactable);
    ~WorldTouchService() override;

    void OnMessage(KRMessage* message) override;
    void Touch(const KRPropertyMap& touch);
    // The map the interactions are given.
    KRPropertyMap* GetPayload() const { return m_payload.Get(); }

private:
    KRMessageManager* m_messages;
    IGroundRayService* m_rays;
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
