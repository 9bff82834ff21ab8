/*
 * Turns trigger hits and cursor contacts into operator calls and sound messages. Two controllers
 * subscribe to trigger hits addressed to their owner's GUID, filter them by body id, then by
 * timing and tag or by speed, and pass a property map to an operator. The other two poll the
 * shared cursor contacts in their update, pick those on their owner and send sound messages. The
 * factories at the end read the settings from a description; where a required key is missing they
 * log it and return null instead of a controller.
 */
#include "world/controllers/TriggerControllers.h"

#include "core/math/Matrix44.h"
#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/RuleObjectValues.h"
#include "world/Entity.h"
#include "world/EntityWorldServices.h"
#include "world/WorldKeys.h"
#include "world/controllers/OwnerReads.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Keys shared by the payloads read here, the maps filled here and the controller descriptions. The
// spelling is the contract with whoever writes or reads those maps, so a renamed string makes
// lookups miss without any error.
struct TriggerKeys {
    StringToken entity{"Entity"};
    StringToken guid{"GUID"};
    StringToken rigidBodyName{"RigidBodyName"};
    StringToken velocity{"Velocity"};
    StringToken window{"MinimumBlockingTime"};
    StringToken op{"Operator"};
    StringToken swipeMagnitude{"SwipeMagnitude"};
    StringToken clickTransform{"ClickTransform"};
    StringToken soundSurfaceType{"SoundSurfaceType"};
};

// The tokens are built on the first call rather than during static initialisation, so they do not
// depend on the initialisation order of other source files.
const TriggerKeys& TriggerKey() {
    static const TriggerKeys keys;
    return keys;
}

// A trigger body's id in a "TriggerHit": an integer, or a name that spells one.
bool TriggerBodyIs(const IKRPropertyContainer& payload, int32_t id) {
    const KRPropertyValueRef* holder = payload.Get(TriggerKey().rigidBodyName);
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    // An integer value settles the match on its own; the name is tried only when the value is not
    // an integer.
    if (const int32_t* number = PayloadAs<IntPropertyValue>(value)) {
        return *number == id;
    }
    const StringToken* name = PayloadAs<StringTokenValue>(value);
    // Empty names must be dropped here: strtol would parse nothing, return 0 and leave the end
    // pointer on the terminator, which would match body 0.
    if (name == nullptr || name->CStr() == nullptr || name->CStr()[0] == '\0') {
        return false;
    }
    char* end = nullptr;
    const long parsed = std::strtol(name->CStr(), &end, 10);
    // The whole name has to be a number: "12" matches body 12, while "12a" stops at the "a" and
    // matches nothing.
    return end != nullptr && *end == '\0' && parsed == id;
}

// The payload stores a pointer to an entity, so the accessor yields a pointer to that pointer. A
// missing key, a value of another type and a stored null all come back as null.
Entity* TriggerPayloadEntity(const IKRPropertyContainer& payload) {
    const KRPropertyValueRef* holder = payload.Get(TriggerKey().entity);
    Entity* const* entity =
        PayloadAs<EntityPointerPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return entity != nullptr ? *entity : nullptr;
}

// Both the class and the type id must fit, since other message types can carry a property map too.
// A null message fails the cast and returns before its type id is read. The result can also be
// null when the message has no payload.
const IKRPropertyContainer* TriggerPayload(KRMessage* message) {
    const auto* carried = dynamic_cast<const KRPropertyMapMessage*>(message);
    if (carried == nullptr || message->GetTypeId() != MsgType::TriggerHit) {
        return nullptr;
    }
    return carried->GetPayload();
}

// Returns null when the key is absent, holds something other than an operator, or holds an empty
// one, so the factories treat all three as a missing key.
IPropertyMapOperator* TriggerOperator(const IKRPropertyContainer& description,
                                      const StringToken& key) {
    const KRPropertyValueRef* holder = description.Get(key);
    const auto* op =
        PayloadAs<OperatorObjectValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return op != nullptr ? op->Get() : nullptr;
}

void TriggerSubscribe(KRMessageManager* messages, uint32_t guid, KRUListener* listener) {
    if (messages != nullptr) {
        messages->SubscribeTarget(static_cast<int32_t>(guid), MsgType::TriggerHit, listener);
    }
}

} // namespace

uint32_t ControllerOwnerGuid(const EntityHandle& owner) {
    const Entity* entity = owner.Get();
    return entity != nullptr ? entity->GetGUID() : 0;
}

void ReportMissingControllerKey(IEntityLog* log, const char* type, const char* key) {
    if (log == nullptr) {
        return;
    }
    // A longer line is cut to 199 characters plus the terminator; snprintf does not write past the
    // buffer.
    char line[200];
    std::snprintf(line, sizeof(line), "%s: required key %s missing; no controller", type, key);
    log->Line(line);
}

GoalController::GoalController(KRMessageManager* messages, uint32_t context, uint32_t ownerGuid,
                               const FrameClock* clock, IPropertyMapOperator* op, int32_t firstBody,
                               int32_t secondBody, float window, const StringToken& goalTag)
    : KRController(messages, context), m_operator(op), m_firstBody(firstBody),
      m_secondBody(secondBody), m_guid(ownerGuid), m_result(new KRPropertyMap()), m_clock(clock),
      m_goalTag(goalTag), m_window(window) {
    TriggerSubscribe(messages, ownerGuid, Listener());
}

// A hit on the first body stores the time, and a later one restarts the window. A hit on the
// second body counts only while the elapsed time is strictly below the window: with a window of 2
// and a first hit at 10, a second hit at 11.5 is tested and one at 12 is not. The tag test uses
// the entity from the second hit. Without a clock every time reads as 0.
void GoalController::HandleMessage(KRMessage* message) {
    const IKRPropertyContainer* payload = TriggerPayload(message);
    if (payload == nullptr) {
        return;
    }
    const float now = m_clock != nullptr ? m_clock->GetTime() : 0.0f;
    if (TriggerBodyIs(*payload, m_firstBody)) {
        m_firstHit = now;
    } else if (TriggerBodyIs(*payload, m_secondBody)) {
        // Without a first hit the window is measured from the clock's start.
        if (m_window > now - m_firstHit) {
            TestGoal(TriggerPayloadEntity(*payload));
        }
        // Cleared whether or not the goal counted, so an earlier first hit is not used for another
        // second hit.
        m_firstHit = 0.0f;
    }
}

void GoalController::TestGoal(Entity* entity) {
    if (entity == nullptr) {
        return;
    }
    const StringToken* tag = entity->GetValueOrDefault<StringToken>(kWorldKeyGoalTag, nullptr);
    // An entity without a goal tag is compared as a default token, so it fails against any goal
    // tag that differs from that.
    if ((tag != nullptr ? *tag : StringToken()) != m_goalTag) {
        return;
    }
    // The map is created once and overwritten for every goal. "GUID" is the goal owner's here,
    // whereas CollisionTrigger stores the hitting entity's under the same key.
    KRPropertyMap::SetEntityValue(*m_result, TriggerKey().entity, entity);
    KRPropertyMap::SetUnsignedIntValue(*m_result, TriggerKey().guid, m_guid);
    if (m_operator.Get() != nullptr) {
        m_operator->Apply(*m_result);
    }
}

// The minimum is kept squared so that hits can be compared without a square root; a minimum of 3
// is stored as 9.
CollisionTrigger::CollisionTrigger(KRMessageManager* messages, uint32_t context, uint32_t ownerGuid,
                                   IPropertyMapOperator* operators, int32_t triggerBody,
                                   float minSpeed)
    : KRController(messages, context), m_operators(operators), m_triggerBody(triggerBody),
      m_guid(ownerGuid), m_result(new KRPropertyMap()), m_minSpeedSquared(minSpeed * minSpeed) {
    TriggerSubscribe(messages, ownerGuid, Listener());
}

// The GUID, message type and listener must be the same as in the constructor's subscription, or
// the manager would keep a listener that no longer exists.
CollisionTrigger::~CollisionTrigger() {
    if (KRMessageManager* messages = Messages()) {
        messages->UnsubscribeTarget(static_cast<int32_t>(m_guid), MsgType::TriggerHit, Listener());
    }
}

void CollisionTrigger::HandleMessage(KRMessage* message) {
    const IKRPropertyContainer* payload = TriggerPayload(message);
    if (payload == nullptr || !TriggerBodyIs(*payload, m_triggerBody)) {
        return;
    }
    const Vector3* velocity = payload->GetValueOrDefault<Vector3>(TriggerKey().velocity, nullptr);
    const Vector3 v = velocity != nullptr ? *velocity : Vector3();
    const float speedSquared = Vector3::Dot(v, v);
    // Equality passes: velocity (2, 2, 1) gives 9 and meets a minimum speed of 3. The negated form
    // also turns away a NaN speed, which a plain "less than" test would let through.
    if (!(m_minSpeedSquared <= speedSquared)) {
        return;
    }
    Entity* entity = TriggerPayloadEntity(*payload);
    KRPropertyMap::SetEntityValue(*m_result, TriggerKey().entity, entity);
    // A hit without an entity still reaches the operators, with a null entity and GUID 0. The
    // trigger's own GUID goes under a separate key.
    KRPropertyMap::SetUnsignedIntValue(*m_result, TriggerKey().guid,
                                       entity != nullptr ? entity->GetGUID() : 0);
    KRPropertyMap::SetUnsignedIntValue(*m_result, kWorldKeyTriggerGUID, m_guid);
    KRPropertyMap::SetFloat(*m_result, kWorldKeyVelocitySqr, speedSquared);
    if (m_operators.Get() != nullptr) {
        m_operators->Apply(*m_result);
    }
}

HarpController::HarpController(KRMessageManager* messages, uint32_t context, uint32_t ownerGuid,
                               const CursorContacts* cursor)
    : KRController(messages, context), m_result(new KRPropertyMap()), m_guid(ownerGuid),
      m_cursor(cursor) {
    // The owner's GUID stays the same for the controller's lifetime, so it is set once; the update
    // rewrites only the values that vary by swipe.
    KRPropertyMap::SetUnsignedIntValue(*m_result, TriggerKey().guid, ownerGuid);
}

void HarpController::Update() {
    KRMessageManager* messages = Messages();
    if (m_cursor == nullptr || messages == nullptr) {
        return;
    }
    // The two lists may differ in length; only pairs count.
    const size_t count = std::min(m_cursor->contacts.size(), m_cursor->swipes.size());
    for (size_t i = 0; i < count; ++i) {
        const CursorContact& contact = m_cursor->contacts[i];
        const CursorSwipe& swipe = m_cursor->swipes[i];
        // The absolute value lets negative swipes through, and their sign is kept in the message.
        // The negated comparison also skips a NaN magnitude.
        if (!(std::fabs(swipe.magnitude) > kMinimumMagnitude) || contact.entityId != m_guid) {
            continue;
        }
        // A swipe without a direction has no orientation to play along.
        if (Vector3::Dot(swipe.direction, swipe.direction) <= 0.0f) {
            continue;
        }
        Matrix44 click;
        click.Translation(contact.hit.x, contact.hit.y, contact.hit.z);
        click.LookDirection(swipe.direction);
        KRPropertyMap::SetFloat(*m_result, TriggerKey().swipeMagnitude, swipe.magnitude);
        KRPropertyMap::SetTransform(*m_result, TriggerKey().clickTransform, click);
        KRPropertyMap::SetSoundSurfaceType(*m_result, TriggerKey().soundSurfaceType,
                                           contact.surfaceType);
        // The map must be complete before this point, because the message is built on it. The next
        // matching pair refills the same map, so one update can send several impacts.
        KRPropertyMapMessage impact(MsgType::SoundImpact, m_result.Get());
        messages->Send(&impact);
    }
}

HeightSpecificMouseoverController::HeightSpecificMouseoverController(
    KRMessageManager* messages, uint32_t context, uint32_t ownerGuid, const CursorContacts* cursor,
    const StringToken& soundProperty)
    : KRController(messages, context), m_cursor(cursor), m_guid(ownerGuid),
      m_message(soundProperty, 0.0f) {}

void HeightSpecificMouseoverController::Update() {
    const CursorContact* lowest = nullptr;
    if (m_cursor != nullptr) {
        for (const CursorContact& contact : m_cursor->contacts) {
            // Of several contacts on the owner the one with the smallest y wins; on a tie the
            // earlier one stays.
            if (contact.entityId == m_guid &&
                (lowest == nullptr || contact.hit.y < lowest->hit.y)) {
                lowest = &contact;
            }
        }
    }
    float value = 0.0f;
    // The height is a divisor below, so nearly flat shapes report 0 instead of a huge value.
    if (lowest != nullptr && std::fabs(lowest->shapeHeight) > kMinimumHeight) {
        const float top = lowest->shapeLower.y + lowest->shapeHeight;
        // For a shape from y = 1 with height 2, the top is 3 and a hit at 2.5 gives 100 * 0.5 / 2
        // = 25. The top gives 0 and the bottom 100; the value is not clamped, so a hit outside the
        // shape falls outside that range.
        value = 100.0f * (top - lowest->hit.y) / lowest->shapeHeight;
    }
    // Sent in every update, also when untouched, so the sound property returns to 0 once the
    // cursor leaves.
    m_message.SetValue(value);
    if (KRMessageManager* messages = Messages()) {
        messages->SendToTarget(static_cast<int32_t>(m_guid), &m_message);
    }
}

KRController* GoalControllerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                            IKRPropertyContainer& description) {
    const int32_t* first = owner_reads::FindInt(description, kWorldKeyFirstRigidBodyId);
    const int32_t* second = owner_reads::FindInt(description, kWorldKeySecondRigidBodyId);
    const float* window = description.GetValueOrDefault<float>(TriggerKey().window, nullptr);
    IPropertyMapOperator* op = TriggerOperator(description, TriggerKey().op);
    const StringToken* tag = description.GetValueOrDefault<StringToken>(kWorldKeyGoalTag, nullptr);
    // Names only the first absent key, in this order. All five pointers must be non-null before
    // the constructor call dereferences them.
    const char* missing = first == nullptr    ? "FirstRigidBodyId"
                          : second == nullptr ? "SecondRigidBodyId"
                          : window == nullptr ? "MinimumBlockingTime"
                          : op == nullptr     ? "Operator"
                          : tag == nullptr    ? "GoalTag"
                                              : nullptr;
    if (missing != nullptr) {
        ReportMissingControllerKey(m_setting.log, "GoalController", missing);
        return nullptr;
    }
    // The non-throwing new makes a failed allocation return null, so callers see it the same way
    // as a missing key.
    return new (std::nothrow)
        GoalController(messages, m_services.context, ControllerOwnerGuid(owner), m_services.clock,
                       op, *first, *second, *window, *tag);
}

KRController* CollisionTriggerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                              IKRPropertyContainer& description) {
    IPropertyMapOperator* operators = TriggerOperator(description, kWorldKeyPropertyMapOperators);
    const int32_t* body = owner_reads::FindInt(description, kWorldKeyRigidBodyTrigger);
    const char* missing = operators == nullptr ? "PropertyMapOperators"
                          : body == nullptr    ? "RigidBodyTrigger"
                                               : nullptr;
    if (missing != nullptr) {
        ReportMissingControllerKey(m_setting.log, "CollisionTrigger", missing);
        return nullptr;
    }
    // The minimum speed is optional. Its default of 0 lets through hits of any speed, even at
    // rest.
    return new (std::nothrow)
        CollisionTrigger(messages, m_services.context, ControllerOwnerGuid(owner), operators, *body,
                         owner_reads::Float(description, kWorldKeyMinSpeed, 0.0f));
}

// Needs no description keys, so nothing is reported here. With a null cursor the controller is
// still created, but its update does nothing.
KRController* HarpControllerFactory::Create(KRMessageManager* messages, const EntityHandle& owner,
                                            IKRPropertyContainer&) {
    return new (std::nothrow)
        HarpController(messages, m_services.context, ControllerOwnerGuid(owner), m_setting.cursor);
}

KRController* HeightSpecificMouseoverFactory::Create(KRMessageManager* messages,
                                                     const EntityHandle& owner,
                                                     IKRPropertyContainer& description) {
    const StringToken* property =
        description.GetValueOrDefault<StringToken>(kWorldKeySoundPropertyName, nullptr);
    if (property == nullptr) {
        ReportMissingControllerKey(m_setting.log, "HeightSpecificMouseoverController",
                                   "SoundPropertyName");
        return nullptr;
    }
    return new (std::nothrow) HeightSpecificMouseoverController(
        messages, m_services.context, ControllerOwnerGuid(owner), m_setting.cursor, *property);
}
