/*
 * Converts typed game values to and from the "val" attribute of a property element, with a loader
 * and a saver for most kinds. A loader answers null for a node that is not an element; otherwise
 * it reads "val" and hands the caller a new holder. A saver first checks the class of the value
 * and leaves the element untouched when it does not match. The CanSave methods make the same class
 * check, so the map writer can ask before it calls Save.
 */
#include "properties/xml/GameValueLoaders.h"

#include "core/refs/EntityHandle.h"
#include "core/refs/KRUResource.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyValueMakers.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/StringToEnumConverter.h"
#include "properties/xml/CoreValueLoaders.h"
#include "properties/xml/CoreValueSavers.h"
#include "properties/xml/IMessageTypeNames.h"

#include <new>

namespace {

// Names are held as UTF-16 while the string attribute is set from 8-bit text, so both name savers
// pass through here.
KRString NarrowName(const char16_t* text) {
    KRString out;
    out.AssignWide(text);
    return out;
}

} // namespace

KRPropertyValueRef* EntityHandleLoader::Load(const KRUXMLNode& node, void* /*context*/) {
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr) {
        return nullptr;
    }
    EntityHandle handle;
    // An element without "val" gives id 0. Only the id and the resolver go into the handle, so the
    // entity need not exist yet while the map loads.
    handle.Assign(element->UnsignedAttribute(ValAttribute(), 0), m_resolver);
    return MakeEntityHandleValue(handle);
}

KRPropertyValueRef* NameTableEnumLoader::Load(const KRUXMLNode& node, void* /*context*/) {
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr) {
        return nullptr;
    }
    // The button enum has a value class of its own; any other code given to this loader ends up as
    // a plain int value.
    if (m_code == KRPropertyType::IALButtonEnum) {
        const int32_t value =
            m_names.GetValue(element->TokenAttribute(ValAttribute(), StringToken()));
        return KRPropertyValueRef::Make(
            new (std::nothrow) EnumPropertyValue<KRPropertyType::IALButtonEnum>(value));
    }
    const StringToken name(element->Attribute(ValAttribute(), nullptr));
    return KRPropertyValueRef::Make(new (std::nothrow) IntPropertyValue(m_names.GetValue(name)));
}

void NameTableEnumSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    // Matches the integer payload and not one exact class, so this one saver serves both value
    // classes that the loader makes.
    if (const int32_t* number = PayloadAs<IntPropertyValue>(&value)) {
        element.SetTokenAttribute(ValAttribute(), m_names.GetName(*number));
    }
}

bool NameTableEnumSaver::CanSave(const KRPropertyValue& value) const {
    return PayloadAs<IntPropertyValue>(&value) != nullptr;
}

KRPropertyValueRef* TextureValueLoader::Load(const KRUXMLNode& node, void* /*context*/) {
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr) {
        return nullptr;
    }
    KRUnicodeString name;
    element->UnicodeAttribute(ValAttribute(), name, KRUnicodeString());
    KRIntrusivePointer<KRUResource> texture;
    // Without a requester the pointer stays null and the value is made all the same, just as for a
    // name that finds no texture.
    if (m_requester != nullptr) {
        texture = m_requester->RequestTexture(UnicodeStringToken(name));
    }
    return MakeTextureRefValue(texture.Get());
}

void TextureValueSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* texture = dynamic_cast<const TexturePropertyValue*>(&value);
    if (texture == nullptr) {
        return;
    }
    // The value holds what the texture loader put in it: a texture resource.
    const auto* resource = dynamic_cast<const KRUResource*>(texture->Get<KRURefCounted>());
    // A value without a texture, or one holding some other counted object, leaves the element
    // without "val".
    if (resource == nullptr) {
        return;
    }
    KRUnicodeString name(resource->GetName().CStr());
    // The extension goes only when the name's one dot starts it: a name that keeps a dot
    // ("v1.2/coat", "coat.v2") is looked up exactly as written, so without its extension it
    // would name a texture that is not there.
    const int32_t dot = name.ReverseFind(u'.');
    // In "textures/coat.dds" the first and last dot are both at 13 and the last slash is at 8, so
    // the name is cut to "textures/coat". In "v1.2/coat" the dot at 2 lies before the slash at 4,
    // and in "coat.v2.dds" the dots at 4 and 7 differ, so both stay whole.
    if (dot >= 0 && name.Find(u'.') == dot && dot > name.ReverseFindAny(u"/\\")) {
        name.Truncate(static_cast<uint32_t>(dot));
    }
    element.SetStringAttribute(ValAttribute(), NarrowName(name.CStr()));
}

KRPropertyValueRef* ResourceNameLoader::Load(const KRUXMLNode& node, void* /*context*/) {
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr) {
        return nullptr;
    }
    KRUnicodeString name;
    element->UnicodeAttribute(ValAttribute(), name, KRUnicodeString());
    // Lower-casing before interning makes spellings that differ only in case the same token. The
    // original case is lost: "Props/Crate" is saved back as "props/crate".
    name.ToLower();
    return MakeSharedObjectValue(UnicodeStringToken(name));
}

void ResourceNameSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    if (const auto* resource = dynamic_cast<const ResourcePropertyValue*>(&value)) {
        element.SetStringAttribute(ValAttribute(), NarrowName(resource->Payload().CStr()));
    }
}

KRPropertyValueRef* MessageTypeIdLoader::Load(const KRUXMLNode& node, void* /*context*/) {
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr) {
        return nullptr;
    }
    const StringToken name = element->TokenAttribute(ValAttribute(), StringToken());
    const int32_t id = m_names != nullptr ? m_names->FindIdByName(name) : 0;
    return KRPropertyValueRef::Make(new (std::nothrow)
                                        UnsignedIntPropertyValue(static_cast<uint32_t>(id)));
}

void MessageTypeIdSaver::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const uint32_t* id = PayloadAs<UnsignedIntPropertyValue>(&value);
    if (id == nullptr) {
        return;
    }
    // The cast back to signed undoes the loader's cast to unsigned, so the registry sees the id it
    // gave out. An id without a name still writes "val", with the empty token.
    element.SetTokenAttribute(ValAttribute(), m_names != nullptr
                                                  ? m_names->FindNameById(static_cast<int32_t>(*id))
                                                  : StringToken::Empty());
}

bool MessageTypeIdSaver::CanSave(const KRPropertyValue& value) const {
    return PayloadAs<UnsignedIntPropertyValue>(&value) != nullptr;
}

// Asks for the class only, so an entry whose texture was not found still stays in the saved map.
bool TextureValueSaver::CanSave(const KRPropertyValue& value) const {
    return dynamic_cast<const TexturePropertyValue*>(&value) != nullptr;
}

bool ResourceNameSaver::CanSave(const KRPropertyValue& value) const {
    return dynamic_cast<const ResourcePropertyValue*>(&value) != nullptr;
}
