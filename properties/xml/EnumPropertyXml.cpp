/*
 * Converts enum values to and from the names kept in their tables, with one loader and one saver
 * class per type code. Loading takes the "val" attribute through EnumValueByName into a new value
 * object; saving takes the number through EnumNameByValue back into "val". EnumTableList.inc is
 * included again for the instantiations and for each factory, with AMV_ENUM_TABLE redefined each
 * time, so all of them cover the same codes. Two codes are written by hand beside each inclusion.
 */
#include "properties/xml/EnumPropertyXml.h"

#include "core/strings/StringToken.h"
#include "core/xml/KRUXMLElement.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/xml/CoreValueLoaders.h"
#include "properties/xml/CoreValueSavers.h"

#include <cstring>
#include <new>

namespace {

// The static belongs to one instantiation, so each code looks its table up on first use and then
// keeps the reference. The lookup result is dereferenced unchecked, so a code may be instantiated
// only if the catalogue has its table.
template <int32_t kCode>
const EnumNameTable& TableOf() {
    // Every code instantiated below has a table (the catalogue answers for each).
    static const EnumNameTable& table = *GetEnumTableForTypeCode(kCode);
    return table;
}

} // namespace

int32_t EnumValueByName(const StringToken& text, const EnumNameTable& table) {
    const char* name = text.CStr();
    if (name == nullptr) {
        name = "";
    }
    int32_t result = 0;
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        const EnumNameRow& row = table.GetRow(i);
        // Assigned before the comparison, so that running off the end leaves the last row's value.
        // With rows A=0, B=5, C=2, the text "B" stops at 5, while "X" matches nothing and gives 2.
        result = row.value;
        if (row.name != nullptr && std::strcmp(row.name, name) == 0) {
            break;
        }
    }
    return result;
}

// When rows share a value the first one names it: with A=1 and B=1, a property loaded from "B" is
// saved as "A".
StringToken EnumNameByValue(int32_t value, const EnumNameTable& table) {
    for (int32_t i = 0; i < table.GetCount(); ++i) {
        const EnumNameRow& row = table.GetRow(i);
        if (row.value == value) {
            return StringToken(row.name != nullptr ? row.name : "");
        }
    }
    return StringToken();
}

template <int32_t kCode>
KRPropertyValueRef* EnumPropertyLoader<kCode>::Load(const KRUXMLNode& node, void* /*context*/) {
    const KRUXMLElement* element = node.ToElement();
    if (element == nullptr) {
        return nullptr;
    }
    const StringToken name = element->TokenAttribute(ValAttribute(), StringToken(""));
    return KRPropertyValueRef::Make(
        new (std::nothrow) EnumPropertyValue<kCode>(EnumValueByName(name, TableOf<kCode>())));
}

template <int32_t kCode>
void EnumPropertySaver<kCode>::Save(const KRPropertyValue& value, KRUXMLElement& element) {
    const int32_t* number = PayloadAs<EnumPropertyValue<kCode>>(&value);
    if (number == nullptr) {
        return;
    }
    const StringToken name = EnumNameByValue(*number, TableOf<kCode>());
    // The attribute is set even when no row holds the number; a null CStr() becomes "" first.
    element.SetAttribute(ValAttribute(), name.CStr() != nullptr ? name.CStr() : "");
}

// Applies the same payload test as Save and does not consult the table, so a number without a row
// is still accepted.
template <int32_t kCode>
bool EnumPropertySaver<kCode>::CanSave(const KRPropertyValue& value) const {
    return PayloadAs<EnumPropertyValue<kCode>>(&value) != nullptr;
}

// The member bodies are visible only in this source file, so every code used elsewhere must be
// instantiated here. A code entered twice would also give the factories duplicate case labels.
#define AMV_ENUM_TABLE(table, getter, typeName, code)                                              \
    template class EnumPropertyLoader<code>;                                                       \
    template class EnumPropertySaver<code>;
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE
template class EnumPropertyLoader<KRPropertyType::ePropertyType>;
template class EnumPropertySaver<KRPropertyType::ePropertyType>;
template class EnumPropertyLoader<KRPropertyType::ResourceType>;
template class EnumPropertySaver<KRPropertyType::ResourceType>;

// Turns a runtime code into the matching template instance. Null can mean an unknown code or a
// failed allocation.
IPropertyValueLoader* NewEnumPropertyLoader(int32_t typeCode) {
    switch (typeCode) {
    case KRPropertyType::ePropertyType:
        return new (std::nothrow) EnumPropertyLoader<KRPropertyType::ePropertyType>();
    case KRPropertyType::ResourceType:
        return new (std::nothrow) EnumPropertyLoader<KRPropertyType::ResourceType>();
#define AMV_ENUM_TABLE(table, getter, typeName, code)                                              \
    case code:                                                                                     \
        return new (std::nothrow) EnumPropertyLoader<code>();
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE
    default:
        return nullptr;
    }
}

IPropertyValueSaver* NewEnumPropertySaver(int32_t typeCode) {
    switch (typeCode) {
    case KRPropertyType::ePropertyType:
        return new (std::nothrow) EnumPropertySaver<KRPropertyType::ePropertyType>();
    case KRPropertyType::ResourceType:
        return new (std::nothrow) EnumPropertySaver<KRPropertyType::ResourceType>();
#define AMV_ENUM_TABLE(table, getter, typeName, code)                                              \
    case code:                                                                                     \
        return new (std::nothrow) EnumPropertySaver<code>();
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE
    default:
        return nullptr;
    }
}
