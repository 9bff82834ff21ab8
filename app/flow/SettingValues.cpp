/*
 * Reads typed values out of a property map and falls back when a key holds nothing usable. Each
 * read looks its key up through one shared helper, which turns both a missing key and a holder
 * without a value into null. The text reads then try concrete value types in turn, while the
 * number and flag reads ask the map for a typed value. Results are returned by value and no state
 * is kept.
 */
#include "app/flow/SettingValues.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

namespace setting_values {

namespace {

// The key's value, or null; asking about a type never counts as a fault here.
const KRPropertyValue* Held(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Get(key);
    return holder != nullptr ? holder->GetValue() : nullptr;
}

} // namespace

UnicodeStringToken ReadPath(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValue* value = Held(map, key);
    // Null needs no check of its own: dynamic_cast of null gives null, so an absent key falls
    // through to the empty token.
    if (const auto* token = dynamic_cast<const UnicodeStringTokenPropertyValue*>(value)) {
        return token->Payload();
    }
    if (const auto* text = dynamic_cast<const UnicodeStringValue*>(value)) {
        return UnicodeStringToken(text->Payload());
    }
    if (const auto* narrow = dynamic_cast<const StringPropertyValue*>(value)) {
        KRUnicodeString wide;
        wide.AssignNarrow(narrow->Payload().CStr());
        return UnicodeStringToken(wide);
    }
    return UnicodeStringToken();
}

StringToken ReadToken(const IKRPropertyContainer& map, const StringToken& key,
                      const StringToken& fallback) {
    const KRPropertyValue* value = Held(map, key);
    if (const auto* token = dynamic_cast<const StringTokenValue*>(value)) {
        return token->Payload();
    }
    if (const auto* text = dynamic_cast<const StringPropertyValue*>(value)) {
        return StringToken(text->Payload());
    }
    // Reached for an absent key and also for a value of neither text type.
    return fallback;
}

int32_t ReadInt(const IKRPropertyContainer& map, const StringToken& key, int32_t fallback) {
    if (Held(map, key) == nullptr) {
        return fallback;
    }
    if (const auto* value = map.GetValueOrDefault<int32_t>(key, nullptr)) {
        return *value;
    }
    if (const auto* value = map.GetValueOrDefault<uint32_t>(key, nullptr)) {
        // Values above 2147483647 turn negative: 4294967295 reads as -1.
        return static_cast<int32_t>(*value);
    }
    return fallback;
}

bool ReadBool(const IKRPropertyContainer& map, const StringToken& key, bool fallback) {
    if (Held(map, key) == nullptr) {
        return fallback;
    }
    const bool* value = map.GetValueOrDefault<bool>(key, nullptr);
    // A held value that the map does not give as a bool also yields the fallback.
    return value != nullptr ? *value : fallback;
}

} // namespace setting_values
