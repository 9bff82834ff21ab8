/*
 * Turns the contacts a character mover meets into CollisionDetected messages between the two
 * owning entities. The three callbacks differ in the velocities they report, then meet in
 * SendCollision, which drops the contact when an owner can't be resolved. The message goes out on
 * the bus first and then to the added receivers in the order they were added.
 */
#include "physics/CharacterProxyContactListener.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "physics/PhysicsBodies.h"

#include <algorithm>

using amv::physics::CharacterMover;
using amv::physics::MotionType;

// A null or already added receiver is ignored, so one contact doesn't reach the same receiver
// twice.
void CharacterProxyContactListener::AddReceiver(IProxyContactReceiver* receiver) {
    if (receiver != nullptr &&
        std::find(m_receivers.begin(), m_receivers.end(), receiver) == m_receivers.end()) {
        m_receivers.push_back(receiver);
    }
}

void CharacterProxyContactListener::RemoveReceiver(IProxyContactReceiver* receiver) {
    std::erase(m_receivers, receiver);
}

EntityHandle CharacterProxyContactListener::OwnerOf(const PhysicsBody* body) const {
    return GetBodyOwnerHandle(body, m_registry);
}

// The mover's side goes out with zero velocity here, while the two interaction callbacks send its
// real one. A contact without a body leaves the other handle at its default.
void CharacterProxyContactListener::OnContactPointAdded(CharacterMover& mover,
                                                        const amv::physics::MoverContact& contact) {
    Vector3 otherVelocity;
    EntityHandle other;
    if (contact.body != nullptr) {
        other = OwnerOf(contact.body);
        // A phantom stands still as far as reports go.
        if (!contact.body->IsPhantom()) {
            otherVelocity = ToVector3(contact.body->GetLinearVelocity());
        }
    }
    SendCollision(OwnerOf(&mover.GetPhantom()), Vector3(), other, otherVelocity,
                  ToVector3(contact.position), ToVector3(contact.normal));
}

void CharacterProxyContactListener::OnCharacterInteraction(
    CharacterMover& mover, CharacterMover& other, const amv::physics::MoverContact& contact) {
    SendCollision(OwnerOf(&mover.GetPhantom()), ToVector3(mover.GetLinearVelocity()),
                  OwnerOf(&other.GetPhantom()), ToVector3(other.GetLinearVelocity()),
                  ToVector3(contact.position), ToVector3(contact.normal));
}

// interaction.body must not be null: its velocity is read before SendCollision can reject the
// contact.
void CharacterProxyContactListener::OnObjectInteraction(
    CharacterMover& mover, amv::physics::MoverObjectInteraction& interaction) {
    SendCollision(OwnerOf(&mover.GetPhantom()), ToVector3(mover.GetLinearVelocity()),
                  OwnerOf(interaction.body), ToVector3(interaction.body->GetLinearVelocity()),
                  ToVector3(interaction.position), ToVector3(interaction.normal));
}

void CharacterProxyContactListener::SendCollision(const EntityHandle& first,
                                                  const Vector3& firstVelocity,
                                                  const EntityHandle& second,
                                                  const Vector3& secondVelocity,
                                                  const Vector3& position, const Vector3& normal) {
    if (m_messages == nullptr || first.Get() == nullptr || second.Get() == nullptr) {
        return;
    }
    TwoEntityMessage message(MsgType::CollisionDetected);
    message.SetFlags(kProxyFlag);
    CollisionBodyRecord& a = message.GetFirstBody();
    CollisionBodyRecord& b = message.GetSecondBody();
    a.entity = first;
    b.entity = second;
    a.motion[0] = firstVelocity.x;
    a.motion[1] = firstVelocity.y;
    a.motion[2] = firstVelocity.z;
    b.motion[0] = secondVelocity.x;
    b.motion[1] = secondVelocity.y;
    b.motion[2] = secondVelocity.z;
    message.SetContactVectors(position, normal);
    m_messages->Send(&message);
    // The same message object goes round, so a change made by one receiver is seen by the next.
    // Receive must not add or remove receivers, because that would invalidate this loop's
    // iterators.
    for (IProxyContactReceiver* receiver : m_receivers) {
        receiver->Receive(message);
    }
}
