#pragma once

#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <cstdint>

// Reads of an owner's (or a description's) properties through every layer, the own map first
// and then the description's: a value is looked up at each use, never kept by address, since
// a replaced value would leave the address dangling.
namespace owner_reads {

inline const bool* FindBool(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    return PayloadAs<BoolPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
}

inline bool Bool(const IKRPropertyContainer& map, const StringToken& key, bool fallback) {
    const bool* value = FindBool(map, key);
    return value != nullptr ? *value : fallback;
}

// An integer or enum value.
inline const int32_t* FindInt(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    return PayloadAs<IntPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
}

inline int32_t Int(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback) {
    const int32_t* value = FindInt(map, key);
    return value != nullptr ? *value : fallback;
}

inline float Float(const IKRPropertyContainer& map, const StringToken& key, float fallback) {
    const KRPropertyValueRef* holder = map.Get(key);
    const float* value =
        PayloadAs<FloatPropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return value != nullptr ? *value : fallback;
}

// A wide name (a resource or particle-system name); the empty name when absent.
inline UnicodeStringToken WideName(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    const UnicodeStringToken* value =
        PayloadAs<ResourcePropertyValue>(holder != nullptr ? holder->GetValue() : nullptr);
    return value != nullptr ? *value : UnicodeStringToken();
}

} // namespace owner_reads
