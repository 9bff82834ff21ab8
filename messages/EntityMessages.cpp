/*
 * Implements copying, reading and payload access for the entity messages. GuidMessage keeps its
 * number only in the property map, so its accessors go through the payload, while
 * EntityNameMessage keeps its name in a field beside it.
 */
#include "messages/EntityMessages.h"

#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyMap.h"

#include <new>

namespace {

const StringToken kKeyGUID("GUID");
const StringToken kKeyEntityName("EntityName");

} // namespace

KRMessage* EntityHandleMessage::Clone() const {
    return new (std::nothrow) EntityHandleMessage(*this);
}

GuidMessage::GuidMessage(int32_t typeId, int32_t guid) : KRPropertyMapMessage(typeId) {
    SetGUID(guid);
}

KRMessage* GuidMessage::Clone() const {
    // Held while the clone is made, so that a failed allocation does not leak it.
    const KRIntrusivePointer<KRPropertyMap> payload(CopyPayload());
    if (!payload) {
        return nullptr;
    }
    // The tag picks the private constructor that takes a map. The clone uses the copy just made,
    // so a later SetGUID on either message does not reach the other.
    return new (std::nothrow) GuidMessage(SharedPayload{}, GetTypeId(), payload.Get());
}

void GuidMessage::SetGUID(int32_t guid) {
    // The payload is only missing when the map pool and the heap were both exhausted.
    if (KRPropertyMap* payload = GetPayload()) {
        KRPropertyMap::SetInt(*payload, kKeyGUID, guid);
    }
}

int32_t GuidMessage::GetGUID() const {
    const KRPropertyMap* payload = GetPayload();
    if (payload == nullptr) {
        return 0;
    }
    const int32_t* guid = payload->GetValueOrDefault<int32_t>(kKeyGUID, nullptr);
    return guid != nullptr ? *guid : 0;
}

// A stored 0 counts as present, because the pointer is tested and not the number.
bool GuidMessage::HasGUID() const {
    const KRPropertyMap* payload = GetPayload();
    return payload != nullptr && payload->GetValueOrDefault<int32_t>(kKeyGUID, nullptr) != nullptr;
}

KRMessage* EntityNameMessage::Clone() const {
    // With one map behind both messages, a payload change made through the clone also shows in the
    // original.
    return new (std::nothrow) EntityNameMessage(GetTypeId(), m_entityName, GetPayload());
}

void EntityNameMessage::ReadFromXML(const KRUXMLElement& element) {
    KRPropertyMapMessage::ReadFromXML(element);
    // The current name is the fallback, so a prototype's name survives an element without the
    // attribute.
    m_entityName = element.TokenAttribute(kKeyEntityName, m_entityName);
}

void EntityNameMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRPropertyMapMessage::ReadFromPropertyMap(map);
    if (const StringToken* name = map.GetValueOrDefault<StringToken>(kKeyEntityName, nullptr)) {
        m_entityName = *name;
    }
}
