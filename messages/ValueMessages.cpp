/*
 * Copies messages that carry a value and fills them from XML attributes or property-map entries.
 * Each read first lets KRMessage read its part, then replaces the value. Most reads hand the
 * current value in as the default, so a clone of a prototype keeps the prototype's value where the
 * data is silent. Integers may also be given by name through a converter, which takes precedence
 * over the number.
 */
#include "messages/ValueMessages.h"

#include "core/strings/KRUnicodeString.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyMap.h"
#include "properties/enums/StringToEnumConverter.h"

#include <new>

namespace {

const StringToken kAttrVal("val");
const StringToken kAttrEnum("enum");
const StringToken kKeyBoolValue("BoolValue");
const StringToken kKeyIntValue("IntValue");
const StringToken kKeyEnumVal("EnumVal");
const StringToken kKeyFloatValue("FloatValue");
const StringToken kKeyStringTokenValue("StringTokenValue");
const StringToken kKeyIdentifierValue("IdentifierValue");
const StringToken kKeyUnicodeStringTokenValue("UnicodeStringTokenValue");

// Copies the entry's payload into value when the key holds one of T's family; otherwise the
// value stays as it was.
template <class T>
void KeepOrRead(const KRPropertyMap& map, const StringToken& key, T& value) {
    // The null default is how a missing entry shows itself, which leaves a stored false or 0 free
    // to count as real data.
    if (const T* stored = map.GetValueOrDefault<T>(key, nullptr)) {
        value = *stored;
    }
}

} // namespace

KRMessage* BoolMessage::Clone() const {
    return new (std::nothrow) BoolMessage(*this);
}

void BoolMessage::ReadFromXML(const KRUXMLElement& element) {
    KRMessage::ReadFromXML(element);
    m_value = element.BoolAttribute(kAttrVal, m_value);
}

void BoolMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRMessage::ReadFromPropertyMap(map);
    KeepOrRead(map, kKeyBoolValue, m_value);
}

KRMessage* IntMessage::Clone() const {
    // The clone shares the converter pointer, so names in its data resolve as they do for the
    // prototype.
    return new (std::nothrow) IntMessage(*this);
}

void IntMessage::ReadFromXML(const KRUXMLElement& element) {
    KRMessage::ReadFromXML(element);
    if (m_converter != nullptr) {
        const StringToken name = element.TokenAttribute(kAttrEnum, StringToken());
        // The empty token stands for a missing attribute, so an element with only val="3" falls
        // through to the number and gives 3.
        if (!name.IsEmpty()) {
            m_value = m_converter->GetValue(name);
            // Leaving here keeps "val" from overwriting the named value when an element has both.
            return;
        }
    }
    m_value = element.IntAttribute(kAttrVal, m_value);
}

void IntMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRMessage::ReadFromPropertyMap(map);
    if (m_converter != nullptr) {
        // Presence alone decides here: unlike the XML read, an entry holding an empty token still
        // goes to the converter, and "IntValue" is not consulted.
        if (const StringToken* name = map.GetValueOrDefault<StringToken>(kKeyEnumVal, nullptr)) {
            m_value = m_converter->GetValue(*name);
            return;
        }
    }
    KeepOrRead(map, kKeyIntValue, m_value);
}

KRMessage* FloatMessage::Clone() const {
    return new (std::nothrow) FloatMessage(*this);
}

void FloatMessage::ReadFromXML(const KRUXMLElement& element) {
    KRMessage::ReadFromXML(element);
    m_value = element.FloatAttribute(kAttrVal, m_value);
}

void FloatMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRMessage::ReadFromPropertyMap(map);
    KeepOrRead(map, kKeyFloatValue, m_value);
}

KRMessage* StringTokenMessage::Clone() const {
    return new (std::nothrow) StringTokenMessage(*this);
}

void StringTokenMessage::ReadFromXML(const KRUXMLElement& element) {
    KRMessage::ReadFromXML(element);
    m_value = element.TokenAttribute(kAttrVal, m_value);
}

void StringTokenMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRMessage::ReadFromPropertyMap(map);
    KeepOrRead(map, kKeyStringTokenValue, m_value);
}

KRMessage* NameFlagMessage::Clone() const {
    return new (std::nothrow) NameFlagMessage(*this);
}

KRMessage* IdentifierMessage::Clone() const {
    return new (std::nothrow) IdentifierMessage(*this);
}

void IdentifierMessage::ReadFromXML(const KRUXMLElement& element) {
    KRMessage::ReadFromXML(element);
    // The default is an empty token rather than m_value, which is what clears an earlier value.
    m_value = element.TokenAttribute(kAttrVal, StringToken());
}

void IdentifierMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRMessage::ReadFromPropertyMap(map);
    KeepOrRead(map, kKeyIdentifierValue, m_value);
}

KRMessage* UnicodeStringTokenMessage::Clone() const {
    return new (std::nothrow) UnicodeStringTokenMessage(*this);
}

void UnicodeStringTokenMessage::ReadFromXML(const KRUXMLElement& element) {
    KRMessage::ReadFromXML(element);
    // Tested separately because the read below defaults to empty text, which would wipe the
    // current value when the attribute is missing.
    if (element.Attribute(kAttrVal, nullptr) == nullptr) {
        return;
    }
    KRUnicodeString text;
    element.UnicodeAttribute(kAttrVal, text, KRUnicodeString());
    m_value.AssignString(text);
}

void UnicodeStringTokenMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRMessage::ReadFromPropertyMap(map);
    const UnicodeStringToken* stored =
        map.GetValueOrDefault<UnicodeStringToken>(kKeyUnicodeStringTokenValue, nullptr);
    // Assigned in both cases, so a name copied from a prototype cannot pass for one given by the
    // data.
    m_value = stored != nullptr ? *stored : UnicodeStringToken();
}
