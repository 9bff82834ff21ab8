/*
 * Implements a message that carries a reference-counted property map. Every payload goes in
 * through SetPayload, which substitutes an empty map for null. Clone builds its own map through
 * CopyPayload, while reading from a property map shares the one it finds. XML reading depends on a
 * reader installed beforehand through SetPropertyMapXmlReader.
 */
#include "messages/KRPropertyMapMessage.h"

#include "core/strings/GlobalTokens.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"

#include <new>

namespace {

IPropertyMapXmlReader* g_xmlReader = nullptr;

KRPropertyMap* NewEmptyMap() {
    return new KRPropertyMap();
}

} // namespace

IPropertyMapXmlReader* GetPropertyMapXmlReader() {
    return g_xmlReader;
}

void SetPropertyMapXmlReader(IPropertyMapXmlReader* reader) {
    g_xmlReader = reader;
}

KRPropertyMapMessage::KRPropertyMapMessage(int32_t typeId, KRPropertyMap* payload)
    : KRMessage(typeId) {
    SetPayload(payload);
}

KRPropertyMapMessage::~KRPropertyMapMessage() = default;

void KRPropertyMapMessage::SetPayload(KRPropertyMap* payload) {
    if (payload == nullptr) {
        // Null only when both the map storage and the heap are exhausted; readers check.
        payload = NewEmptyMap();
    }
    m_payload.AssignFrom(payload);
}

KRPropertyMap* KRPropertyMapMessage::CopyPayload() const {
    KRPropertyMap* copy = NewEmptyMap();
    if (copy == nullptr || m_payload.Get() == nullptr) {
        return copy;
    }
    const KRPropertyMap& source = *m_payload;
    // Room for all entries is requested up front, before the inserts begin.
    copy->Reserve(source.Count());
    const KRPropertyMapEntry* entries = source.Entries();
    for (int32_t i = 0; i < source.Count(); ++i) {
        // An entry without a value stays without one; a holder that cannot be made leaves
        // the key out rather than failing the whole copy.
        KRPropertyValueRef* holder = KRPropertyValueRef::Clone(entries[i].holder);
        if (holder != nullptr) {
            copy->Insert(entries[i].key, holder);
        }
    }
    return copy;
}

KRMessage* KRPropertyMapMessage::Clone() const {
    KRPropertyMap* copy = CopyPayload();
    if (copy == nullptr) {
        return nullptr;
    }
    // The constructor shares the fresh copy, so the new message holds its first reference.
    auto* message = new (std::nothrow) KRPropertyMapMessage(GetTypeId(), copy);
    if (message == nullptr) {
        // Never shared: the one reference taken here deletes it.
        copy->AddRef();
        copy->Release();
    }
    return message;
}

void KRPropertyMapMessage::ReadFromXML(const KRUXMLElement& element) {
    KRMessage::ReadFromXML(element);
    IPropertyMapXmlReader* reader = g_xmlReader;
    // With no reader or no child elements, the payload the message already has stays in place.
    if (reader == nullptr || element.FirstChild() == nullptr) {
        return;
    }
    KRPropertyMap* map = reader->ReadPropertyMap(element);
    if (map == nullptr) {
        return;
    }
    // The reader's map arrives with count 0, and the payload pointer becomes its first owner.
    SetPayload(map);
}

void KRPropertyMapMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRMessage::ReadFromPropertyMap(map);
    KRIntrusivePointer<IKRPropertyContainer> value;
    if (!map.GetMapOr(value, kTokenVal, KRIntrusivePointer<IKRPropertyContainer>())) {
        return;
    }
    // The value may be another kind of container or null; the cast then gives null and the old
    // payload stays.
    if (auto* payload = dynamic_cast<KRPropertyMap*>(value.Get())) {
        SetPayload(payload);
    }
}
