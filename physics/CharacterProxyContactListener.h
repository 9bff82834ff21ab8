/*
 * Connects a character mover's contact callbacks to the message bus and to extra receivers held
 * beside it. The mover calls the three overrides, which share one owner lookup and pass through
 * SendCollision.
 */
#pragma once

#include "core/math/Vector3.h"
#include "core/refs/EntityHandle.h"
#include "physics/PhysicsBodies.h"
#include "platform/physics/CharacterMover.h"

#include <cstdint>
#include <vector>

class IEntityResolver;
class KRMessage;
class KRMessageManager;

// Takes every message a proxy's contact listener sends, after the bus has.
class IProxyContactReceiver {
public:
    virtual ~IProxyContactReceiver() = default;
    // The message lives on SendCollision's stack, so a receiver must copy whatever it wants to
    // keep after returning.
    virtual void Receive(KRMessage& message) = 0;
};

// Reports a character proxy's contacts as "CollisionDetected" (flag bit 0), naming the owners
// of both parties; nothing when either owner is gone.
class CharacterProxyContactListener final : public amv::physics::ICharacterMoverListener {
public:
    // CharacterProxyBody::ReportBumps marks its messages with this bit too.
    static constexpr uint8_t kProxyFlag = 1u << 0;

    // Keeps bare pointers and takes no ownership, so the bus and the registry must outlive the
    // listener.
    CharacterProxyContactListener(const EntityHandle& owner, KRMessageManager* messages,
                                  IEntityResolver* registry)
        : m_owner(owner), m_messages(messages), m_registry(registry) {}

    void AddReceiver(IProxyContactReceiver* receiver);
    void RemoveReceiver(IProxyContactReceiver* receiver);

    void OnContactPointAdded(amv::physics::CharacterMover& mover,
                             const amv::physics::MoverContact& contact) override;
    void OnCharacterInteraction(amv::physics::CharacterMover& mover,
                                amv::physics::CharacterMover& other,
                                const amv::physics::MoverContact& contact) override;
    void OnObjectInteraction(amv::physics::CharacterMover& mover,
                             amv::physics::MoverObjectInteraction& interaction) override;

    void SendCollision(const EntityHandle& first, const Vector3& firstVelocity,
                       const EntityHandle& second, const Vector3& secondVelocity,
                       const Vector3& position, const Vector3& normal);

private:
    EntityHandle OwnerOf(const PhysicsBody* body) const;

    EntityHandle m_owner;
    // Null silences the receivers as well, since SendCollision returns before reaching them.
    KRMessageManager* m_messages;
    IEntityResolver* m_registry;
    // Not owned: remove a receiver before destroying it.
    std::vector<IProxyContactReceiver*> m_receivers;
};
