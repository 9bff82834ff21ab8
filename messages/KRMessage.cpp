/*
 * Supplies the default clone and the type part of reading and writing. Data carries type names and
 * messages carry ids, so the registry translates in both directions.
 */
#include "messages/KRMessage.h"

#include "core/strings/GlobalTokens.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "messages/KRMessageTypeRegistry.h"
#include "properties/KRPropertyMap.h"

#include <new>

namespace {

// Written with a capital T, unlike the "type" the reads take: saved messages name their
// type under a key of their own.
const StringToken& WrittenTypeKey() {
    static const StringToken key("Type");
    return key;
}

} // namespace

KRMessage::~KRMessage() = default;

KRMessage* KRMessage::Clone() const {
    // Only the id is copied; a derived class whose fields must survive cloning has to override
    // this.
    return new (std::nothrow) KRMessage(m_typeId);
}

void KRMessage::ReadFromXML(const KRUXMLElement& element) {
    const StringToken name = element.TokenAttribute(kTokenType, StringToken());
    // The earlier id is overwritten even when the lookup fails, so a bad name leaves the message
    // with type 0.
    m_typeId = KRMessageTypeRegistry::Instance().FindIdByName(name);
}

void KRMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    const StringToken* name = map.GetValueOrDefault<StringToken>(kTokenType, nullptr);
    m_typeId =
        KRMessageTypeRegistry::Instance().FindIdByName(name != nullptr ? *name : StringToken());
}

void KRMessage::WriteToPropertyMap(KRPropertyMap& map) const {
    KRPropertyMap::SetStringToken(map, WrittenTypeKey(),
                                  KRMessageTypeRegistry::Instance().FindNameById(m_typeId));
}
