#pragma once

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"
#include "properties/rules/IPropertyMapOperator.h"
#include "properties/rules/RuleObjectValues.h"

// Reads of the object values controller descriptions hold: operators, nested maps and
// resource names. Each answers null (or the empty name) for an absent or mistyped value.

inline IKRPropertyContainer* DescriptionMapIn(const KRPropertyValueRef* holder) {
    const auto* map = PayloadAs<MapPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return map != nullptr ? map->Get() : nullptr;
}

inline IKRPropertyContainer* DescriptionMap(const IKRPropertyContainer& map,
                                            const StringToken& key) {
    return DescriptionMapIn(map.Get(key));
}

inline IPropertyMapOperator* DescriptionOperator(const IKRPropertyContainer& map,
                                                 const StringToken& key) {
    const KRPropertyValueRef* held = map.Get(key);
    const auto* op = PayloadAs<OperatorObjectValue>(held != nullptr ? held->GetValue() : nullptr);
    return op != nullptr ? op->Get() : nullptr;
}

// A resource name as a wide token, from a resource, wide-text or narrow-token value.
inline UnicodeStringToken DescriptionResourceNameIn(const KRPropertyValueRef* holder) {
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (const UnicodeStringToken* wide = PayloadAs<ResourcePropertyValue>(value)) {
        return *wide;
    }
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(value)) {
        return UnicodeStringToken(*text);
    }
    const StringToken* narrow = PayloadAs<StringTokenValue>(value);
    if (narrow == nullptr || narrow->IsEmpty()) {
        return {};
    }
    KRUnicodeString text;
    text.AssignNarrow(narrow->CStr());
    return UnicodeStringToken(text);
}
