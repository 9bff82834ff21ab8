/*
 * Turns property maps into plain values for the economy and builds the maps and lists that it
 * saves. The number and bool readers look a value up with null as the default, so a stored 0 or
 * false stays distinct from a missing key, and only then use a fallback. Lists are taken whole
 * with ReadList and walked by index with ListMapAt or ListTokenAt. Nothing is kept between calls.
 */
#include "progression/economy/ProgressionData.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/IResourceRequester.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyErrorSink.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/PropertyTextForms.h"
#include "properties/PropertyValueMakers.h"
#include "properties/TokenPropertyValues.h"
#include "properties/enums/KRPropertyType.h"

#include <limits>

StringToken ReadToken(const IKRPropertyContainer& map, const StringToken& key) {
    return property_text::NameOrEmpty(map.Get(key));
}

bool ReadInteger(const IKRPropertyContainer& map, const StringToken& key, int32_t& out) {
    // The lookup goes by type, so an integer needs two tries: signed first, then unsigned.
    if (const int32_t* value = map.GetValueOrDefault<int32_t>(key, nullptr)) {
        out = *value;
        return true;
    }
    if (const uint32_t* value = map.GetValueOrDefault<uint32_t>(key, nullptr)) {
        // The limit is compared as unsigned, before the cast, so the result cannot turn negative:
        // a stored 3000000000 comes out as 2147483647.
        constexpr uint32_t kMax = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
        out = static_cast<int32_t>(*value > kMax ? kMax : *value);
        return true;
    }
    return false;
}

uint32_t ReadCount(const IKRPropertyContainer& map, const StringToken& key, uint32_t fallback) {
    // Signed and unsigned values share one payload: read as signed, a negative count (or one
    // beyond any real count) is 0.
    int32_t value = 0;
    if (!ReadInteger(map, key, value)) {
        return fallback;
    }
    // A stored negative gives 0 and not the fallback: with a fallback of 7, a stored -3 reads as 0
    // and only an absent key reads as 7.
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback) {
    const bool* value = map.GetValueOrDefault<bool>(key, nullptr);
    return value != nullptr ? *value : fallback;
}

KRIntrusivePointer<KRPropertyVector> ReadList(const IKRPropertyContainer& map,
                                              const StringToken& key) {
    KRIntrusivePointer<KRPropertyVector> list;
    map.GetVectorOr(list, key, nullptr);
    return list;
}

// The pointer carries no reference of its own, so the caller must keep the list alive while using
// the map.
IKRPropertyContainer* ListMapAt(const KRPropertyVector& list, int32_t index) {
    const KRPropertyValueRef* holder = list.HolderAt(index);
    const auto* value =
        holder != nullptr ? dynamic_cast<const MapPropertyValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Get() : nullptr;
}

StringToken ListTokenAt(const KRPropertyVector& list, int32_t index) {
    return property_text::NameOrEmpty(list.HolderAt(index));
}

void AppendListMap(KRPropertyVector& list, IKRPropertyContainer* map) {
    list.AppendValue(KRPropertyType::PropertyMap, MakeRefObjectValue(map));
}

// Written as an identifier, which is one of the forms ListTokenAt reads back; the saved unlock
// list depends on that pair.
void AppendListIdentifier(KRPropertyVector& list, const StringToken& id) {
    list.AppendValue(KRPropertyType::Identifier, MakeStringTokenValue(id));
}

KRIntrusivePointer<IKRPropertyContainer> NewDataMap() {
    return KRIntrusivePointer<IKRPropertyContainer>(new KRPropertyMap());
}

UnicodeStringToken ReadResourceName(const IKRPropertyContainer& map, const StringToken& key) {
    // The data names files with string tokens; the other string types are taken as they come,
    // and only a value that is no string at all is a fault worth a report.
    const KRPropertyValueRef* holder = map.Get(key);
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (value == nullptr) {
        return UnicodeStringToken();
    }
    KRUnicodeString text;
    if (const auto* token = PayloadAs<StringTokenValue>(value)) {
        text.AssignNarrow(token->CStr());
    } else if (const auto* name = PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        // Already the result type, so it skips the conversion through text below.
        return *name;
    } else if (const auto* wide = PayloadAs<UnicodeStringValue>(value)) {
        text = *wide;
    } else if (const auto* narrow = PayloadAs<StringPropertyValue>(value)) {
        text.AssignNarrow(narrow->CStr());
    } else {
        // After the report the text is still empty, so the caller gets a token made from empty
        // text.
        ReportPropertyError("Property \"%s\": stored value has another type", key.CStr());
    }
    return UnicodeStringToken(text);
}

KRIntrusivePointer<IKRPropertyContainer> RequestDataFile(IResourceRequester* resources,
                                                         const UnicodeStringToken& name) {
    // ReadResourceName can hand over a default token (key absent) or one made of empty text; both
    // are stopped here, before a request is made.
    if (resources == nullptr || name.IsNull() || name.IsEmpty()) {
        return nullptr;
    }
    return resources->RequestPropertyMap(name, kResourceLoadSynchronous);
}
