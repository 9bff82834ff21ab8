/*
 * Keeps a movie's name inside the message's own payload, next to the movie's data, and formats
 * text id references. The constructors and both reads store the name through SetGUIName, and
 * GetGUIName looks it up again, so no separate field can disagree with the map.
 */
#include "messages/KRGUIMessage.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyMap.h"

#include <new>
#include <string>

namespace {

// A function-local static is built on first use, so the key is ready even for a message made
// during static initialisation.
const StringToken& GuiNameKey() {
    static const StringToken key("GUIName");
    return key;
}

} // namespace

KRGUIMessage::KRGUIMessage(int32_t typeId, const StringToken& name)
    : KRPropertyMapMessage(typeId, nullptr) {
    SetGUIName(name);
}

KRGUIMessage::KRGUIMessage(int32_t typeId, const StringToken& name, KRPropertyMap* payload)
    : KRPropertyMapMessage(typeId, payload) {
    // This writes into the caller's map: a name already there is replaced, and other holders of
    // the map see the change.
    SetGUIName(name);
}

KRGUIMessage::~KRGUIMessage() = default;

KRMessage* KRGUIMessage::Clone() const {
    KRPropertyMap* copy = CopyPayload();
    if (copy == nullptr) {
        return nullptr;
    }
    auto* message = new (std::nothrow) KRGUIMessage(GetTypeId(), GetGUIName(), copy);
    if (message == nullptr) {
        // The unused copy has no holder yet. Taking the count from 0 to 1 and back to 0 frees it.
        copy->AddRef();
        copy->Release();
    }
    return message;
}

void KRGUIMessage::ReadFromXML(const KRUXMLElement& element) {
    KRPropertyMapMessage::ReadFromXML(element);
    // The name is written after the base has read the payload. Without the attribute, the name
    // then in the payload is stored again, or an empty token if it has none.
    SetGUIName(element.TokenAttribute(GuiNameKey(), GetGUIName()));
}

void KRGUIMessage::ReadFromPropertyMap(const KRPropertyMap& map) {
    KRPropertyMapMessage::ReadFromPropertyMap(map);
    if (const StringToken* name = KRPropertyMap::FindValue<StringToken>(map, GuiNameKey())) {
        SetGUIName(*name);
    }
}

StringToken KRGUIMessage::GetGUIName() const {
    const KRPropertyMap* payload = GetPayload();
    if (payload == nullptr) {
        return StringToken();
    }
    const StringToken* name = KRPropertyMap::FindValue<StringToken>(*payload, GuiNameKey());
    return name != nullptr ? *name : StringToken();
}

void KRGUIMessage::SetGUIName(const StringToken& name) {
    if (KRPropertyMap* payload = GetPayload()) {
        KRPropertyMap::SetStringToken(*payload, GuiNameKey(), name);
    }
}

// The id "Ok" gives "{id:Ok}".
void FormatLocIdText(const StringToken& id, KRUnicodeString& out) {
    if (id.IsEmpty()) {
        return;
    }
    // Token text is UTF-8: a name with "é" must come out as one character, not two.
    const std::string text = std::string("{id:") + id.CStr() + "}";
    out.AssignNarrow(text.c_str());
}
