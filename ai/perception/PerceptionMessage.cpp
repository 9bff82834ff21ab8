/*
 * Turns one perception record into a property-map message. Send copies what the record knows into
 * the payload map, wraps that map and hands it to the manager, while NotifyPerformance just picks
 * the message type.
 */
#include "ai/perception/PerceptionMessage.h"

#include "core/strings/KRUnicodeString.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"
#include "properties/rules/RuleDescription.h"
#include "world/Entity.h"

// A null payload is replaced here, which lets Send dereference m_payload without a check.
PerceptionMessage::PerceptionMessage(KRMessageManager* messages, KRPropertyMap* payload)
    : m_messages(messages), m_payload(payload != nullptr ? payload : new KRPropertyMap()) {}

PerceptionMessage::~PerceptionMessage() = default;

void PerceptionMessage::Send(int32_t typeId, const PerceptionInfo& record) {
    static const StringToken guidKey("GUID");
    static const StringToken behaviorKey("BehaviorID");
    static const StringToken associatedKey("AssociatedEntityType");
    if (m_messages == nullptr) {
        return;
    }
    KRPropertyMap& map = *m_payload;
    // A handle that no longer resolves, or an empty event name, leaves its key in the map as it
    // was.
    if (Entity* entity = record.entity.Get()) {
        KRPropertyMap::SetUnsignedIntValue(map, guidKey, entity->GetGUID());
    }
    if (!record.performanceEventName.IsEmpty()) {
        KRPropertyMap::SetStringToken(map, behaviorKey, record.performanceEventName);
    }
    if (Entity* parent = record.ParentEntity.Get()) {
        KRPropertyMap::SetUnicodeString(map, associatedKey, parent->GetDescriptionName());
    }
    // The message ends with this call; the map outlives it through m_payload.
    KRPropertyMapMessage message(typeId, m_payload.Get());
    m_messages->Send(&message);
}

void PerceptionMessage::NotifyPerformance(bool start, const PerceptionInfo& info) {
    Send(start ? MsgType::StartPerformance : MsgType::EndPerformance, info);
}
