/*
 * Turns raw collision messages into messages about one entity and lets controllers react to them.
 * The manager listens for raw contacts while at least one message id is registered, picks out
 * those touching its entity, and re-sends each under the registered ids with its own entity as the
 * second body. Reaction controllers subscribe to one such id and rely on that order to tell their
 * entity from the other. The manager is found through a link stored in the entity's properties,
 * which it empties on destruction.
 */
#include "ai/contacts/CollisionCallbackManager.h"

#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/PerceptionInfo.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

namespace {

// Built on first use, so the key is ready even if a lookup runs before this file's other constants
// are initialised.
const StringToken& ManagerKey() {
    static const StringToken key("CollisionCallbackManagerPtr");
    return key;
}

const StringToken kContactKeyMessageTypeId("MessageTypeId");
const StringToken kContactKeyEventName("EventName");
const StringToken kContactKeyVariableToSet("VariableToSet");

} // namespace

KRPropertyValueRef* CollisionCallbackLinkValue::MakeHandle(CollisionCallbackLink* link) {
    // Holds a reference for the length of the call, so a link that has no other owner is released,
    // not leaked, when the value cannot be allocated.
    KRIntrusivePointer<CollisionCallbackLink> keep(link);
    return KRPropertyValueRef::Make(new (std::nothrow) CollisionCallbackLinkValue(link));
}

// Returns null when the property holds no link, and also when the link has outlived its manager.
// The result is not owned and should be looked up again rather than kept.
CollisionCallbackManager* FindCollisionCallbackManager(const IKRPropertyContainer* properties) {
    if (properties == nullptr) {
        return nullptr;
    }
    auto* value = PayloadAs<CollisionCallbackLinkValue>(properties->Get(ManagerKey())->GetValue());
    CollisionCallbackLink* link = value != nullptr ? value->Get() : nullptr;
    return link != nullptr ? link->Get() : nullptr;
}

CollisionCallbackManager::CollisionCallbackManager(KRMessageManager* messages, uint32_t owner,
                                                   const EntityHandle& entity)
    : KRController(messages, owner), m_entity(entity),
      m_link(new (std::nothrow) CollisionCallbackLink()) {
    // The entity stores the shared link and not the manager itself, because the property can
    // outlive this controller. Without a link the manager still forwards contacts but cannot be
    // found through the entity.
    if (m_link != nullptr) {
        m_link->m_manager = this;
        if (Entity* resolved = m_entity.Get()) {
            resolved->Set(ManagerKey(), CollisionCallbackLinkValue::MakeHandle(m_link.Get()));
        }
    }
    // This registration is the manager's own, so it starts listening at once and contacts go out
    // as ObjectCollision without anyone asking.
    Register(MsgType::ObjectCollision);
}

CollisionCallbackManager::~CollisionCallbackManager() {
    // Whoever still holds the entity's link finds no manager from now on.
    if (m_link != nullptr) {
        m_link->m_manager = nullptr;
    }
}

// The flag keeps the subscription single however often this is called; Detach relies on it in the
// same way.
void CollisionCallbackManager::Attach() {
    if (!m_attached && Messages() != nullptr) {
        Messages()->Subscribe(MsgType::CollisionDetected, Listener());
        m_attached = true;
    }
}

void CollisionCallbackManager::Detach() {
    if (m_attached && Messages() != nullptr) {
        Messages()->Unsubscribe(MsgType::CollisionDetected, Listener());
    }
    m_attached = false;
}

// Registrations are counted per id and kept sorted by id for the binary search. Registering one id
// twice gives a single entry with count 2 and raises the total by 2, yet a contact is sent under
// that id once. Each call needs its own Unregister.
void CollisionCallbackManager::Register(int32_t messageTypeId) {
    if (m_total == 0) {
        Attach();
    }
    auto it = std::lower_bound(
        m_registrations.begin(), m_registrations.end(), messageTypeId,
        [](const Registration& registration, int32_t id) { return registration.first < id; });
    if (it == m_registrations.end() || it->first != messageTypeId) {
        it = m_registrations.insert(it, Registration(messageTypeId, 0));
    }
    ++it->second;
    ++m_total;
}

void CollisionCallbackManager::Unregister(int32_t messageTypeId) {
    auto it = std::lower_bound(
        m_registrations.begin(), m_registrations.end(), messageTypeId,
        [](const Registration& registration, int32_t id) { return registration.first < id; });
    // An unknown id must leave the total alone, or the manager could stop listening while other
    // ids are still registered.
    if (it == m_registrations.end() || it->first != messageTypeId) {
        return;
    }
    if (--it->second <= 0) {
        m_registrations.erase(it);
    }
    // The total is the sum of all counts, so reaching zero means no id is left and raw contacts
    // are no longer needed.
    if (--m_total <= 0) {
        m_total = 0;
        Detach();
    }
}

void CollisionCallbackManager::HandleMessage(KRMessage* message) {
    if (message != nullptr && message->GetTypeId() == MsgType::CollisionDetected) {
        OnCollision(*message);
    }
}

void CollisionCallbackManager::OnCollision(const KRMessage& contact) {
    const auto* source = dynamic_cast<const TwoEntityMessage*>(&contact);
    const uintptr_t own = m_entity.GetId();
    if (source == nullptr || own == 0 || Messages() == nullptr) {
        return;
    }
    // The entity may be either body of the raw contact; contacts between two others are dropped.
    const bool ownFirst = source->GetFirstBody().entity.GetId() == own;
    if (!ownFirst && source->GetSecondBody().entity.GetId() != own) {
        return;
    }
    // The received message is left as it is, since other listeners get it too. The copy has the
    // other entity first and this one second: for entity 7, a contact (7, 9) goes out as (9, 7),
    // and (9, 7) stays as it is.
    TwoEntityMessage copy(contact.GetTypeId());
    copy.GetFirstBody() = ownFirst ? source->GetSecondBody() : source->GetFirstBody();
    copy.GetSecondBody() = ownFirst ? source->GetFirstBody() : source->GetSecondBody();
    copy.SetContactVectors(source->GetContactVector(0), source->GetContactVector(1));
    for (int32_t i = 0; i < TwoEntityMessage::kExtraWordCount; ++i) {
        copy.SetExtraWord(i, source->GetExtraWord(i));
    }
    copy.SetFlags(source->GetFlags());
    // A receiver may register or unregister meanwhile; this contact goes out under the ids
    // of the moment it arrived. A local list, as a receiver may raise another contact.
    std::vector<int32_t> ids;
    ids.reserve(m_registrations.size());
    for (const Registration& registration : m_registrations) {
        // Re-sent as a raw contact it would come back to this manager, and every other, as a
        // new contact, without end.
        if (registration.first != MsgType::CollisionDetected) {
            ids.push_back(registration.first);
        }
    }
    KRMessageManager* messages = Messages();
    for (const int32_t id : ids) {
        copy.SetTypeId(id);
        messages->Send(&copy);
    }
}

CollisionReactionController::CollisionReactionController(KRMessageManager* messages, uint32_t owner,
                                                         const EntityHandle& entity,
                                                         int32_t messageTypeId)
    : KRController(messages, owner), m_entity(entity), m_messageTypeId(messageTypeId) {
    // Subscribing does not register the id with a CollisionCallbackManager, which re-sends
    // contacts only under ids registered with it.
    if (messages != nullptr) {
        messages->Subscribe(m_messageTypeId, Listener());
    }
}

CollisionReactionController::~CollisionReactionController() {
    if (Messages() != nullptr) {
        Messages()->Unsubscribe(m_messageTypeId, Listener());
    }
}

// Subscribers to an id receive the contacts of every entity sent under it, so the second body is
// compared with this controller's own. The cast also yields null for a null message, which is why
// it is tested before the type is read.
void CollisionReactionController::HandleMessage(KRMessage* message) {
    auto* contact = dynamic_cast<TwoEntityMessage*>(message);
    if (contact == nullptr || message->GetTypeId() != m_messageTypeId || m_entity.GetId() == 0 ||
        contact->GetSecondBody().entity.GetId() != m_entity.GetId()) {
        return;
    }
    if (Entity* entity = m_entity.Get()) {
        OnContact(*entity, *contact);
    }
}

void CollisionReactionBehaviorEventSender::OnContact(Entity& entity, TwoEntityMessage&) {
    if (IBehaviorComponent* behavior = FindBehaviorComponent(&entity)) {
        behavior->SendEvent(m_event);
    }
}

// Returns 1 when the other position lies less than 90 degrees from the entity's forward direction,
// its local z axis, and 0 otherwise. Coinciding positions or a forward vector of zero length give
// 0, as neither has a direction to normalise.
float CollisionReactionBlendSpaceAngleSetter::FacingValue(const Matrix44& own,
                                                          const Vector3& other) {
    const Vector3 position(own.At(3, 0), own.At(3, 1), own.At(3, 2));
    Vector3 toOther = other - position;
    if (toOther.LengthSquared() == 0.0f) {
        return 0.0f;
    }
    toOther.Normalize();
    Vector3 forward;
    own.RotateVector(Vector3(0.0f, 0.0f, 1.0f), forward);
    if (forward.LengthSquared() == 0.0f) {
        return 0.0f;
    }
    forward.Normalize();
    // Rounding can carry the dot product of two unit vectors slightly past 1, where acos would
    // give NaN.
    const double cosine =
        std::clamp(static_cast<double>(Vector3::Dot(forward, toOther)), -1.0, 1.0);
    const double share = std::acos(cosine) / std::numbers::pi;
    // The share is the angle as a part of 180 degrees. At 60 degrees it is 0.33, leaving 0.67 and
    // the result 1; at 120 degrees 0.33 is left and the result is 0. Exactly 90 degrees leaves
    // 0.5, which is not above the limit.
    return 1.0 - std::fabs(share) > 0.5 ? 1.0f : 0.0f;
}

void CollisionReactionBlendSpaceAngleSetter::OnContact(Entity& entity, TwoEntityMessage& contact) {
    // The first body is the other entity, by the order the manager sends in. If it no longer
    // resolves, the variable keeps its former value.
    const Entity* other = contact.GetFirstBody().entity.Get();
    IBehaviorComponent* behavior = FindBehaviorComponent(&entity);
    if (other == nullptr || behavior == nullptr) {
        return;
    }
    Vector3 otherPosition;
    other->GetPosition(otherPosition.x, otherPosition.y, otherPosition.z);
    behavior->SetFloat(m_variable, FacingValue(entity.GetWorldMatrix(), otherPosition));
}

// The description is not read, as the manager takes no settings. Like the factories below, this
// returns null when allocation fails.
KRController* CollisionCallbackManagerFactory::Create(KRMessageManager* messages,
                                                      const EntityHandle& entity,
                                                      IKRPropertyContainer&) {
    return new (std::nothrow) CollisionCallbackManager(messages, m_owner, entity);
}

// A description without an event name gives an empty token, and one without a message type gives
// id 0.
KRController* CollisionReactionBehaviorEventSenderFactory::Create(
    KRMessageManager* messages, const EntityHandle& entity, IKRPropertyContainer& description) {
    return new (std::nothrow) CollisionReactionBehaviorEventSender(
        messages, m_owner, entity,
        rule_description::ReadToken(description, kContactKeyEventName, StringToken()),
        rule_description::ReadInt(description, kContactKeyMessageTypeId, 0));
}

KRController* CollisionReactionBlendSpaceAngleSetterFactory::Create(
    KRMessageManager* messages, const EntityHandle& entity, IKRPropertyContainer& description) {
    return new (std::nothrow) CollisionReactionBlendSpaceAngleSetter(
        messages, m_owner, entity,
        rule_description::ReadToken(description, kContactKeyVariableToSet, StringToken()),
        rule_description::ReadInt(description, kContactKeyMessageTypeId, 0));
}
