#include "app/flow/StoryDataReads.h"

#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPairValue.h"
#include "properties/PropertyPayloadAccess.h"

namespace story_data {

const StringToken* TokenOf(const KRPropertyValueRef* holder) {
    return holder != nullptr ? PayloadAs<StringTokenValue>(holder->GetValue()) : nullptr;
}

const int32_t* IntOf(const KRPropertyValueRef* holder) {
    return holder != nullptr ? PayloadAs<IntPropertyValue>(holder->GetValue()) : nullptr;
}

IKRPropertyContainer* MapOf(const KRPropertyValueRef* holder) {
    const auto* value =
        holder != nullptr ? dynamic_cast<const MapPropertyValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Get() : nullptr;
}

KRPropertyVector* VectorOf(const KRPropertyValueRef* holder) {
    const auto* value =
        holder != nullptr ? dynamic_cast<const VectorPropertyValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Get() : nullptr;
}

PropertyPairValue* PairOf(const KRPropertyValueRef* holder) {
    const auto* value =
        holder != nullptr ? dynamic_cast<const PairPropertyValue*>(holder->GetValue()) : nullptr;
    return value != nullptr ? value->Get() : nullptr;
}

bool WideTextOf(const KRPropertyValueRef* holder, KRUnicodeString& out) {
    if (holder == nullptr) {
        return false;
    }
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(holder->GetValue())) {
        out = *text;
        return true;
    }
    if (const UnicodeStringToken* token =
            PayloadAs<UnicodeStringTokenPropertyValue>(holder->GetValue())) {
        out = token->GetString();
        return true;
    }
    return false;
}

const StringToken* TokenAt(const IKRPropertyContainer& map, const StringToken& key) {
    return TokenOf(map.Get(key));
}

const int32_t* IntAt(const IKRPropertyContainer& map, const StringToken& key) {
    return IntOf(map.Get(key));
}

IKRPropertyContainer* MapAt(const IKRPropertyContainer& map, const StringToken& key) {
    return MapOf(map.Get(key));
}

KRPropertyVector* VectorAt(const IKRPropertyContainer& map, const StringToken& key) {
    return VectorOf(map.Get(key));
}

bool WideTextAt(const IKRPropertyContainer& map, const StringToken& key, KRUnicodeString& out) {
    return WideTextOf(map.Get(key), out);
}

} // namespace story_data
