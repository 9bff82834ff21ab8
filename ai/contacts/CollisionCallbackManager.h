#pragma once

#include "ai/AIActionFactories.h"
#include "core/refs/EntityHandle.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/refs/KRURefCounted.h"
#include "properties/TypedPropertyValue.h"
#include "world/controllers/KRController.h"

#include <cstdint>
#include <utility>
#include <vector>

class CollisionCallbackManager;
class Entity;
class TwoEntityMessage;
class Matrix44;
struct Vector3;
class IKRPropertyContainer;
class KRPropertyValueRef;

// What an entity's "CollisionCallbackManagerPtr" holds: a counted link to its manager, cleared
// when the manager goes, so actions made before then reach nothing instead of freed memory.
class CollisionCallbackLink final : public KRURefCounted {
public:
    CollisionCallbackManager* Get() const { return m_manager; }

private:
    friend class CollisionCallbackManager;
    CollisionCallbackManager* m_manager = nullptr;
};

class CollisionCallbackLinkValue final
    : public TypedPropertyValue<CollisionCallbackLinkValue,
                                KRIntrusivePointer<CollisionCallbackLink>, KRValueFamily::Distinct,
                                true> {
public:
    explicit CollisionCallbackLinkValue(CollisionCallbackLink* link = nullptr)
        : TypedPropertyValue(PayloadType(link)) {}
    CollisionCallbackLink* Get() const { return m_payload.Get(); }
    static KRPropertyValueRef* MakeHandle(CollisionCallbackLink* link);
};

// The entity's live manager; null when it has none or it is gone.
CollisionCallbackManager* FindCollisionCallbackManager(const IKRPropertyContainer* properties);

// Re-sends an entity's contacts under every message type data registered with it (always
// "ObjectCollision" to begin with), the other entity first and its own second. It hears the
// physics' "CollisionDetected" while any registration is counted.
class CollisionCallbackManager final : public KRController, public IAICollisionCallbacks {
public:
    using Registration = std::pair<int32_t, int32_t>;

    // Stores its link in the entity's "CollisionCallbackManagerPtr".
    CollisionCallbackManager(KRMessageManager* messages, uint32_t owner,
                             const EntityHandle& entity);
    ~CollisionCallbackManager() override;

    void Register(int32_t messageTypeId);
    // An id not registered changes nothing.
    void Unregister(int32_t messageTypeId);
    // Re-sends one contact that names the entity on either side.
    void OnCollision(const KRMessage& contact);

    void Update() override {}
    void HandleMessage(KRMessage* message) override;

    void AddCollisionMessage(int32_t messageTypeId) override { Register(messageTypeId); }
    void RemoveCollisionMessage(int32_t messageTypeId) override { Unregister(messageTypeId); }

    // Sorted by id, ids unique; with how many asked for each.
    const std::vector<Registration>& GetRegistrations() const { return m_registrations; }
    int32_t GetTotal() const { return m_total; }
    bool IsAttached() const { return m_attached; }

private:
    void Attach();
    void Detach();

    EntityHandle m_entity;
    std::vector<Registration> m_registrations;
    int32_t m_total = 0;
    bool m_attached = false;
    KRIntrusivePointer<CollisionCallbackLink> m_link;
};

// Hears contact messages of one type ("MessageTypeId") from every sender and acts on those
// that name its entity second.
class CollisionReactionController : public KRController {
public:
    CollisionReactionController(KRMessageManager* messages, uint32_t owner,
                                const EntityHandle& entity, int32_t messageTypeId);
    ~CollisionReactionController() override;
    void Update() override {}
    void HandleMessage(KRMessage* message) override;

protected:
    // Only for a live entity named second.
    virtual void OnContact(Entity& entity, TwoEntityMessage& contact) = 0;

private:
    EntityHandle m_entity;
    int32_t m_messageTypeId;
};

// A behaviour event ("EventName") for the entity on each such contact.
class CollisionReactionBehaviorEventSender final : public CollisionReactionController {
public:
    CollisionReactionBehaviorEventSender(KRMessageManager* messages, uint32_t owner,
                                         const EntityHandle& entity, const StringToken& event,
                                         int32_t messageTypeId)
        : CollisionReactionController(messages, owner, entity, messageTypeId), m_event(event) {}

protected:
    void OnContact(Entity& entity, TwoEntityMessage& contact) override;

private:
    StringToken m_event;
};

// Sets the graph float "VariableToSet" to 1.0 when the other entity of such a contact lies
// less than 90 degrees off the entity's forward axis, else 0.0.
class CollisionReactionBlendSpaceAngleSetter final : public CollisionReactionController {
public:
    CollisionReactionBlendSpaceAngleSetter(KRMessageManager* messages, uint32_t owner,
                                           const EntityHandle& entity, const StringToken& variable,
                                           int32_t messageTypeId)
        : CollisionReactionController(messages, owner, entity, messageTypeId),
          m_variable(variable) {}

    // 1.0 or 0.0 for the other's position seen from a transform; 0.0 when they coincide.
    static float FacingValue(const Matrix44& own, const Vector3& other);

protected:
    void OnContact(Entity& entity, TwoEntityMessage& contact) override;

private:
    StringToken m_variable;
};

// Types 14, 12 and 13. Each controller's owner value is the context's.
class CollisionCallbackManagerFactory final : public KRControllerFactory {
public:
    explicit CollisionCallbackManagerFactory(uint32_t owner) : m_owner(owner) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& entity,
                         IKRPropertyContainer& description) override;

private:
    uint32_t m_owner;
};

class CollisionReactionBehaviorEventSenderFactory final : public KRControllerFactory {
public:
    explicit CollisionReactionBehaviorEventSenderFactory(uint32_t owner) : m_owner(owner) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& entity,
                         IKRPropertyContainer& description) override;

private:
    uint32_t m_owner;
};

class CollisionReactionBlendSpaceAngleSetterFactory final : public KRControllerFactory {
public:
    explicit CollisionReactionBlendSpaceAngleSetterFactory(uint32_t owner) : m_owner(owner) {}
    KRController* Create(KRMessageManager* messages, const EntityHandle& entity,
                         IKRPropertyContainer& description) override;

private:
    uint32_t m_owner;
};
