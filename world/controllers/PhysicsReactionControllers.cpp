/*
 * Reacts to physics events on behalf of single entities: contacts are passed to a response set,
 * and bodies are put into and taken out of a shared anti-gravity action. Both controllers
 * subscribe in their constructors and do their work in HandleMessage. The factories read the
 * description, fall back to defaults and return null when a needed part is absent. The
 * anti-gravity factory keeps a sorted cache, so that entities with nearly equal amounts share one
 * reference-counted action.
 */
#include "world/controllers/PhysicsReactionControllers.h"

#include "messages/EntityMessages.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "messages/TwoEntityMessage.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/rules/RuleObjectValues.h"
#include "properties/xml/PropCopier.h"
#include "world/Entity.h"
#include "world/IPhysicsComponent.h"
#include "world/PointerBox.h"
#include "world/controllers/BehaviorControllerServices.h"
#include "world/controllers/DescriptionReads.h"
#include "world/controllers/OwnerReads.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

const StringToken& ResponderKeyResponses() {
    static const StringToken key("CollisionResponses");
    return key;
}

// Each step tolerates a missing piece: an absent key gives a null holder, and the cast of a null
// or differently typed value gives null. A description without the key thus passes a null copier
// on to the response set.
PropCopier* ResponderCopier(const IKRPropertyContainer& map, const char* key) {
    const KRPropertyValueRef* held = map.Get(StringToken(key));
    const auto* value =
        dynamic_cast<const PropCopierPropertyValue*>(held != nullptr ? held->GetValue() : nullptr);
    return value != nullptr ? value->Get<PropCopier>() : nullptr;
}

int32_t ResponderOwnerTarget(const EntityHandle& owner) {
    const Entity* entity = owner.Get();
    return entity != nullptr ? static_cast<int32_t>(entity->GetGUID()) : 0;
}

} // namespace

CollisionResponder::CollisionResponder(KRMessageManager* messages, uint32_t context,
                                       const FrameClock* clock, const EntityHandle& owner,
                                       IPropertyMapOperator* responses, float impactThreshold,
                                       float minimumInterval, PropCopier* ownCopier,
                                       PropCopier* otherCopier, int32_t switchMessage)
    : KRController(messages, context), m_responses(clock, owner, responses, impactThreshold,
                                                   minimumInterval, ownCopier, otherCopier),
      m_switchMessage(switchMessage) {
    if (messages == nullptr) {
        return;
    }
    const int32_t target = ResponderOwnerTarget(owner);
    // Without a switch message contacts are wanted from the start, so m_subscribed is set along
    // with the subscription. With one, only the switch is subscribed, and m_subscribed stays false
    // until the switch arrives as true.
    if (m_switchMessage == 0) {
        messages->Subscribe(MsgType::CollisionDetected, Listener());
        m_subscribed = true;
        messages->SubscribeTarget(target, MsgType::EntityBeingHeld, Listener());
    } else {
        messages->SubscribeTarget(target, m_switchMessage, Listener());
    }
}

void CollisionResponder::HandleMessage(KRMessage* message) {
    if (message == nullptr) {
        return;
    }
    const int32_t type = message->GetTypeId();
    if (type == MsgType::CollisionDetected) {
        if (const auto* contact = dynamic_cast<const TwoEntityMessage*>(message)) {
            m_responses.OnContact(*contact);
        }
        return;
    }
    const auto* flag = dynamic_cast<const BoolMessage*>(message);
    if (flag == nullptr) {
        return;
    }
    // Being held is a reason to stop, so here false is the value that listens; a switch message
    // works the other way round, and EntityBeingHeld has no say while one is configured.
    if (m_switchMessage == 0 && type == MsgType::EntityBeingHeld) {
        SetListening(flag->GetValue(), false);
    } else if (m_switchMessage != 0 && type == m_switchMessage) {
        SetListening(flag->GetValue(), true);
    }
}

// Listens when flag equals expected and stops otherwise. The check of m_subscribed keeps repeats
// from doubling up: a second EntityBeingHeld with false finds the subscription in place and adds
// no other.
void CollisionResponder::SetListening(bool flag, bool expected) {
    KRMessageManager* messages = Messages();
    if (messages == nullptr) {
        return;
    }
    if (flag == expected && !m_subscribed) {
        messages->Subscribe(MsgType::CollisionDetected, Listener());
        m_subscribed = true;
    } else if (flag != expected && m_subscribed) {
        messages->Unsubscribe(MsgType::CollisionDetected, Listener());
        m_subscribed = false;
    }
}

// The action goes with its box, so this runs when the last intrusive pointer to the wrapper lets
// go.
SharedAntiGravityAction::~SharedAntiGravityAction() {
    if (m_box != nullptr) {
        m_box->Destroy();
    }
}

IPhysicsAntiGravityAction* SharedAntiGravityAction::Get() const {
    return m_box != nullptr ? m_box->Get<IPhysicsAntiGravityAction>() : nullptr;
}

AntiGravityController::AntiGravityController(KRMessageManager* messages, uint32_t context,
                                             const EntityHandle& owner,
                                             SharedAntiGravityAction* action)
    : KRController(messages, context), m_owner(owner), m_action(action) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::EntityAddedToWorld, Listener());
        messages->Subscribe(MsgType::EntityRemovedFromWorld, Listener());
    }
}

AntiGravityController::~AntiGravityController() {
    // The bodies come out while m_action still holds its reference, since members are destroyed
    // only after this body has run. An owner that is already gone is skipped.
    if (Entity* entity = m_owner.Get()) {
        Withdraw(*entity);
    }
}

void AntiGravityController::Withdraw(Entity& entity) {
    if (!m_applied) {
        return;
    }
    // Cleared before the physics component is looked up, so the flag is down even when the
    // component is gone, and a later call does nothing.
    m_applied = false;
    if (IPhysicsComponent* physics = entity.GetPhysicsComponent()) {
        physics->RemoveFromAntiGravity(m_action->Get());
    }
}

void AntiGravityController::HandleMessage(KRMessage* message) {
    const auto* named = dynamic_cast<const EntityHandleMessage*>(message);
    // The subscriptions have no target, so messages naming other entities are filtered out here.
    // An id of 0 on both sides would otherwise count as a match. A null message fails the cast and
    // ends here too.
    if (named == nullptr || named->GetEntityHandle().GetId() != m_owner.GetId() ||
        m_owner.GetId() == 0) {
        return;
    }
    Entity* entity = m_owner.Get();
    if (entity == nullptr) {
        return;
    }
    if (message->GetTypeId() == MsgType::EntityRemovedFromWorld) {
        Withdraw(*entity);
        return;
    }
    if (message->GetTypeId() != MsgType::EntityAddedToWorld) {
        return;
    }
    // Entering again without having left: the bodies listed before come out first.
    Withdraw(*entity);
    // m_applied is raised only when the action was handed to a physics component, so Withdraw
    // never removes what was not added.
    if (IPhysicsComponent* physics = entity->GetPhysicsComponent()) {
        physics->AddToAntiGravity(m_action->Get());
        m_applied = true;
    }
}

KRController* CollisionResponderFactory::Create(KRMessageManager* messages,
                                                const EntityHandle& owner,
                                                IKRPropertyContainer& description) {
    IPropertyMapOperator* responses = DescriptionOperator(description, ResponderKeyResponses());
    // The entity is looked up just for its name in the report, so a null one is tolerated and
    // gives an empty name.
    if (responses == nullptr) {
        Entity* entity = owner.Get();
        ReportPropertyError("CollisionResponder of '%s': no \"CollisionResponses\"; the entity "
                            "does not respond to collisions.",
                            entity != nullptr ? entity->GetName().CStr() : "");
        return nullptr;
    }
    const float threshold = owner_reads::Float(description, StringToken("ImpactThreshold"),
                                               CollisionResponder::kDefaultImpactThreshold);
    const float interval = owner_reads::Float(description, StringToken("MinimumBlockingTime"),
                                              CollisionResponder::kDefaultMinimumInterval);
    const int32_t switchMessage =
        owner_reads::Int(description, StringToken("SubscriptionSettingMessage"), 0);
    return new (std::nothrow)
        CollisionResponder(messages, m_services.context, m_services.clock, owner, responses,
                           threshold, interval, ResponderCopier(description, "OurPropCopier"),
                           ResponderCopier(description, "TheirPropCopier"), switchMessage);
}

SharedAntiGravityAction* AntiGravityFactory::FindOrMake(float amount,
                                                        const IKRPropertyContainer& description) {
    // Amounts within the tolerance count as equal: the first cached amount not below the
    // requested one under that order serves when it lies within the tolerance.
    auto at = std::lower_bound(
        m_cache.begin(), m_cache.end(), amount,
        [](const std::pair<float, KRIntrusivePointer<SharedAntiGravityAction>>& entry,
           float wanted) { return entry.first + kAmountTolerance < wanted; });
    // Example with 1.0 cached: 1.05 stops at that entry, differs by 0.05 and shares it; 1.2 passes
    // it, since 1.1 is below 1.2, and gets an entry after it; 0.8 stops at it but differs by 0.2,
    // and gets one in front. New entries thus keep the cache in order, which the search relies on.
    if (at != m_cache.end() && std::fabs(at->first - amount) <= kAmountTolerance) {
        return at->second.Get();
    }
    PointerBox* box = m_source != nullptr ? m_source->MakeAction(description) : nullptr;
    if (box == nullptr) {
        return nullptr;
    }
    KRIntrusivePointer<SharedAntiGravityAction> action(new (std::nothrow)
                                                           SharedAntiGravityAction(box));
    // No wrapper took the box, so it has to be destroyed here.
    if (!action) {
        box->Destroy();
        return nullptr;
    }
    // The insertion may move the vector's storage, so the returned iterator replaces the old one.
    // The cache keeps its own reference, which holds the action alive between controllers and
    // keeps the raw pointer returned here valid.
    at = m_cache.insert(at, {amount, action});
    return at->second.Get();
}

KRController* AntiGravityFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                         IKRPropertyContainer& description) {
    Entity* entity = owner.Get();
    if (entity == nullptr) {
        return nullptr;
    }
    if (entity->GetPhysicsComponent() == nullptr) {
        ReportPropertyError("AntiGravityController of '%s': the entity has no PhysicsComponent; "
                            "it does not float.",
                            entity->GetName().CStr());
        return nullptr;
    }
    const float amount =
        owner_reads::Float(description, StringToken("AntiGravityAmount"), kDefaultAmount);
    SharedAntiGravityAction* action = FindOrMake(amount, description);
    if (action == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) AntiGravityController(messages, m_services.context, owner, action);
}
