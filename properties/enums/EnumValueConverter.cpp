/*
 * Converts names in string values to enum values, with one converter class per enum type code.
 * Convert takes the text out of the source, looks it up in the table the catalogue gives for the
 * code, and wraps the number in a value of that enum's type. A source that is not a string gives
 * null, while an unknown name still gives a value, that of the table's first row.
 * RegisterEnumValueConverters fills a registry with these converters and adds the one for blend
 * space lists.
 */
#include "properties/enums/EnumValueConverter.h"

#include "core/strings/KRString.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"
#include "properties/enums/EnumCatalogue.h"
#include "properties/enums/EnumListConverter.h"
#include "properties/enums/EnumNameTable.h"
#include "properties/enums/KRPropertyType.h"
#include "properties/enums/ValueConverterRegistry.h"

#include <cstring>
#include <new>
#include <typeinfo>

namespace {

// The text of a string value, or null for anything else: a key may be given any type in a
// file, and only a name can be looked up.
const KRString* SourceName(const KRPropertyValueRef* source) {
    if (source == nullptr || source->GetValue() == nullptr) {
        return nullptr;
    }
    const KRPropertyValue& value = *source->GetValue();
    // typeid matches the exact class, so a class derived from the string value would be refused
    // too; the static_cast below relies on this test.
    if (typeid(value) != typeid(StringPropertyValue)) {
        return nullptr;
    }
    return &static_cast<const StringPropertyValue&>(value).Payload();
}

// Passing null to FindByName selects the first row. For the interaction types, "None" followed by
// a NUL and an "x" has length 6 but strlen 4, so it gives the value of "Eat", the first row, and
// not the 6 of "None".
int32_t ValueOfName(const EnumNameTable& table, const KRString& name) {
    const char* text = name.GetData();
    // A text with a NUL inside is not the row name that happens to end there.
    if (text != nullptr && std::strlen(text) != name.GetLength()) {
        text = nullptr;
    }
    return table.FindByName(text).value;
}

} // namespace

template <int32_t kCode>
KRPropertyValueRef* EnumValueConverter<kCode>::Convert(int32_t /*sourceKind*/,
                                                       const KRPropertyValueRef* source) {
    const KRString* name = SourceName(source);
    if (name == nullptr) {
        return nullptr;
    }
    return KRPropertyValueRef::Make(new (std::nothrow)
                                        EnumPropertyValue<kCode>(ValueOfName(GetTable(), *name)));
}

template <int32_t kCode>
const EnumNameTable& EnumValueConverter<kCode>::GetTable() {
    // Every code instantiated below has a table, which the catalogue test checks.
    static const EnumNameTable& table = *GetEnumTableForTypeCode(kCode);
    return table;
}

// The member bodies are defined only in this source file, so every code used elsewhere needs an
// explicit instantiation here to link.
#define AMV_ENUM_TABLE(table, getter, typeName, code) template class EnumValueConverter<code>;
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE
template class EnumValueConverter<KRPropertyType::ePropertyType>;
template class EnumValueConverter<KRPropertyType::ResourceType>;

IPropertyValueConverter* NewEnumValueConverter(int32_t typeCode) {
    switch (typeCode) {
    case KRPropertyType::ePropertyType:
        return new (std::nothrow) EnumValueConverter<KRPropertyType::ePropertyType>();
    case KRPropertyType::ResourceType:
        return new (std::nothrow) EnumValueConverter<KRPropertyType::ResourceType>();
#define AMV_ENUM_TABLE(table, getter, typeName, code)                                              \
    case code:                                                                                     \
        return new (std::nothrow) EnumValueConverter<code>();
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE
    default:
        return nullptr;
    }
}

namespace {

// The registry owns a converter only once Register has accepted it; a refused one is still ours
// and is deleted here. Deleting null, when none could be made, does nothing.
bool RegisterOwned(ValueConverterRegistry& registry, int32_t code,
                   IPropertyValueConverter* converter) {
    if (registry.Register(code, converter)) {
        return true;
    }
    delete converter;
    return false;
}

} // namespace

bool RegisterEnumValueConverters(ValueConverterRegistry& registry) {
    // The results are joined with &=, which does not short-circuit, so one failure leaves the
    // remaining converters to be registered all the same.
    bool complete = RegisterOwned(registry, KRPropertyType::ePropertyType,
                                  NewEnumValueConverter(KRPropertyType::ePropertyType));
    complete &= RegisterOwned(registry, KRPropertyType::ResourceType,
                              NewEnumValueConverter(KRPropertyType::ResourceType));
#define AMV_ENUM_TABLE(table, getter, typeName, code)                                              \
    complete &= RegisterOwned(registry, code, NewEnumValueConverter(code));
#include "properties/enums/EnumTableList.inc"
#undef AMV_ENUM_TABLE

    // The list converter deletes its element converter, so it gets one made for it alone. Lending
    // it one that the registry owns would delete that object twice.
    IPropertyValueConverter* element = NewEnumValueConverter(KRPropertyType::eBlendSpaceID);
    if (element == nullptr) {
        return false;
    }
    auto* list = new (std::nothrow) EnumListConverter(element);
    if (list == nullptr) {
        // With no list converter made, nothing has taken over the element converter yet.
        delete element;
        return false;
    }
    // RegisterOwned stands before the && so that the list converter is registered, or deleted,
    // even when an earlier registration failed.
    return RegisterOwned(registry, KRPropertyType::eBlendSpaceIDList, list) && complete;
}
