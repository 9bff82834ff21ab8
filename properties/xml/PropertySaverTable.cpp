/*
 * Turns property values into XML nodes, finding the writer for a type code in a vector kept sorted
 * by code. WriteProperty picks one of three forms: a reference to another file, a CDATA section or
 * a "Property" element. The table can itself be registered as the saver of maps, so a nested map
 * runs from WriteProperty through Save and SaveEntries and back to WriteProperty for its entries.
 * Maps meant for other files gather in m_referencedFiles along the way. A saver has to be
 * registered before values of its code are written, since a code without one yields null.
 */
#include "properties/xml/PropertySaverTable.h"

#include "core/strings/KRString.h"
#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLCData.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyVisitors.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/CoreValueLoaders.h"
#include "properties/xml/IPropertyTypeLookup.h"

#include <algorithm>
#include <cstring>

namespace {

const StringToken& PropertyElementName() {
    static const StringToken token("Property");
    return token;
}

const StringToken& NameAttribute() {
    static const StringToken token("name");
    return token;
}

const StringToken& TypeAttribute() {
    static const StringToken token("type");
    return token;
}

// Keeps borrowed holder pointers, so the container must stay alive and unchanged until the list
// has been used. The visited type code is ignored because the schema decides the type.
struct EntryCollector final : IKRPropertyVisitor {
    std::vector<std::pair<StringToken, KRPropertyValueRef*>> entries;
    void Visit(const StringToken& key, int32_t /*typeCode*/, KRPropertyValueRef* holder) override {
        entries.emplace_back(key, holder);
    }
};

} // namespace

PropertySaverTable::PropertySaverTable(const IPropertyTypeLookup* schema) : m_schema(schema) {}

PropertySaverTable::~PropertySaverTable() {
    // Deletion goes entry by entry, so one saver object must not be registered under two codes.
    // The owned flag keeps the table from deleting itself.
    for (Entry& entry : m_savers) {
        if (entry.owned) {
            delete entry.saver;
        }
    }
}

void PropertySaverTable::RegisterSaver(int32_t code, IPropertyValueSaver* saver) {
    m_order.push_back(code);
    // The search gives the first entry not below code, which is either the one to replace or the
    // place to insert. With 3 and 8 present, 5 lands on 8 and goes in before it, giving 3, 5, 8.
    auto it = std::lower_bound(m_savers.begin(), m_savers.end(), code,
                               [](const Entry& entry, int32_t c) { return entry.code < c; });
    if (it != m_savers.end() && it->code == code) {
        if (it->owned) {
            delete it->saver;
        }
        it->saver = saver;
        it->owned = saver != this;
        return;
    }
    m_savers.insert(it, Entry{code, saver, saver != this});
}

void PropertySaverTable::RegisterMapSaver(int32_t code) {
    RegisterSaver(code, this);
}

IPropertyValueSaver* PropertySaverTable::FindSaver(int32_t code) const {
    auto it = std::lower_bound(m_savers.begin(), m_savers.end(), code,
                               [](const Entry& entry, int32_t c) { return entry.code < c; });
    return it != m_savers.end() && it->code == code ? it->saver : nullptr;
}

KRUXMLNode* PropertySaverTable::WriteProperty(const StringToken& name, int32_t typeCode,
                                              const KRPropertyValue& value,
                                              const KRUnicodeString& fileName) {
    // A file name settles the form before typeCode is looked at, so this branch needs no saver for
    // the type.
    if (!fileName.IsEmpty()) {
        const auto* mapValue = dynamic_cast<const MapPropertyValue*>(&value);
        KRUXMLElement* element = KRUXMLElement::Create(PropertyElementName());
        if (element == nullptr) {
            return nullptr;
        }
        element->SetTokenAttribute(NameAttribute(), name);
        element->SetAttribute(TypeAttribute(), PropertyTypeName(KRPropertyType::XMLRef));
        KRString narrow;
        narrow.AssignWide(fileName.CStr());
        element->SetStringAttribute(ValAttribute(), narrow);
        // The intrusive pointer keeps the map alive for the later file writing. A value that is no
        // map, or holds none, still gives the element but adds no file.
        if (mapValue != nullptr && mapValue->Get() != nullptr) {
            m_referencedFiles.push_back(ReferencedFile{
                fileName, KRIntrusivePointer<IKRPropertyContainer>(mapValue->Get())});
        }
        return element;
    }
    IPropertyValueSaver* saver = FindSaver(typeCode);
    if (saver == nullptr) {
        return nullptr;
    }
    if (saver->WritesCData()) {
        // The key (the type's name for an empty key), its zero byte, then the value's bytes.
        const char* key = name.IsEmpty() ? PropertyTypeName(typeCode) : name.CStr();
        // The extra 1 copies the terminating zero: the key "size" gives five bytes, so the value's
        // data starts at index 5. Everything is gathered here first because SetSize needs the full
        // length.
        std::vector<uint8_t> bytes(key, key + std::strlen(key) + 1);
        saver->SaveBytes(value, bytes);
        KRUXMLCData* section = KRUXMLCData::Create();
        if (section == nullptr) {
            return nullptr;
        }
        uint8_t* data = section->SetSize(static_cast<uint32_t>(bytes.size()));
        if (data == nullptr) {
            // Nothing else refers to the section yet, so it has to be freed here.
            delete section;
            return nullptr;
        }
        std::memcpy(data, bytes.data(), bytes.size());
        return section;
    }
    KRUXMLElement* element = KRUXMLElement::Create(PropertyElementName());
    if (element == nullptr) {
        return nullptr;
    }
    element->SetTokenAttribute(NameAttribute(), name);
    element->SetAttribute(TypeAttribute(), PropertyTypeName(typeCode));
    saver->Save(value, *element);
    return element;
}

void PropertySaverTable::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const auto* mapValue = dynamic_cast<const MapPropertyValue*>(&value);
    if (mapValue != nullptr && mapValue->Get() != nullptr) {
        SaveEntries(*mapValue->Get(), element);
    }
}

void PropertySaverTable::SaveEntries(IKRPropertyContainer& container, KRUXMLElement& element) {
    auto* visitable = dynamic_cast<IKRPropertyVisitable*>(&container);
    if (visitable == nullptr || m_schema == nullptr) {
        return;
    }
    EntryCollector collector;
    visitable->VisitEntries(collector);
    // Sorting makes the output independent of the order in which the container visits its entries.
    std::sort(collector.entries.begin(), collector.entries.end(),
              [](const auto& a, const auto& b) { return a.first.LessText(b.first); });
    const KRUnicodeString noFile;
    for (const auto& [key, holder] : collector.entries) {
        int32_t code = 0;
        if (holder == nullptr || !holder->HasValue() || !m_schema->FindTypeCode(key, code)) {
            continue;
        }
        element.LinkEndChild(WriteProperty(key, code, *holder->GetValue(), noFile));
    }
}
