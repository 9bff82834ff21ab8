/*
 * Turns loosely typed property data into values the audio code can use, reporting what is absent
 * as null, false or an empty token. TokenIn, MapIn and VectorIn take a single holder, as met when
 * walking a list; the other functions take a map and a key. A typical read fetches a list with
 * List, then passes each holder to one of the first group. Map and List return counted pointers,
 * while the raw pointers carry no reference.
 */
#pragma once

#include "core/math/Vector3.h"
#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

// Reads of the sound data's property maps: a key of another type counts as absent.
namespace sound_data {

// A null holder, an empty one and one of another type all give null, so a loop can skip unusable
// entries with one test.
inline const StringToken* TokenIn(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return nullptr;
    }
    return PayloadAs<StringTokenValue>(holder->GetValue());
}

// The result is not counted: keep the list or map it came from alive while using it.
inline IKRPropertyContainer* MapIn(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return nullptr;
    }
    const auto* held = PayloadAs<MapPropertyValue>(holder->GetValue());
    return held != nullptr ? held->Get() : nullptr;
}

inline const Vector3* VectorIn(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return nullptr;
    }
    return PayloadAs<Vector3PropertyValue>(holder->GetValue());
}

// A name that data may give as a text, a token or a unicode text (UTF-16, kept as UTF-8); false
// when the key holds none of them.
inline bool AnyText(const IKRPropertyContainer& map, const char* key, StringToken& out) {
    const KRPropertyValueRef* holder = map.Get(StringToken(key));
    // A missing key leaves this null, and the three tests below rely on PayloadAs giving null for
    // it.
    const KRPropertyValue* value = holder != nullptr ? holder->GetValue() : nullptr;
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        out = *token;
        return true;
    }
    if (const KRString* text = PayloadAs<StringPropertyValue>(value)) {
        out = StringToken(text->CStr());
        return true;
    }
    if (const KRUnicodeString* wide = PayloadAs<UnicodeStringValue>(value)) {
        KRString narrow;
        narrow.AssignWide(wide->CStr());
        out = StringToken(narrow.CStr());
        return true;
    }
    return false;
}

// A missing key and an empty token look the same to the caller, who tests IsEmpty.
inline StringToken Token(const IKRPropertyContainer& map, const char* key) {
    const StringToken* value = map.GetValueOrDefault<StringToken>(StringToken(key), nullptr);
    return value != nullptr ? *value : StringToken();
}

// A pointer rather than a value, so that a 0 in the data differs from a missing key and the caller
// can keep its default.
inline const float* Float(const IKRPropertyContainer& map, const char* key) {
    return map.GetValueOrDefault<float>(StringToken(key), nullptr);
}

inline const int32_t* Int(const IKRPropertyContainer& map, const char* key) {
    return map.GetValueOrDefault<int32_t>(StringToken(key), nullptr);
}

inline const bool* Bool(const IKRPropertyContainer& map, const char* key) {
    return map.GetValueOrDefault<bool>(StringToken(key), nullptr);
}

// A GUID as data writes it: unsigned, or a plain int.
inline bool Guid(const IKRPropertyContainer& map, uint32_t& out) {
    if (const uint32_t* value = map.GetValueOrDefault<uint32_t>(StringToken("GUID"), nullptr)) {
        out = *value;
        return true;
    }
    if (const int32_t* value = map.GetValueOrDefault<int32_t>(StringToken("GUID"), nullptr)) {
        // The bits are kept, so an int of -1 becomes 4294967295. When neither type is found, out
        // stays untouched.
        out = static_cast<uint32_t>(*value);
        return true;
    }
    return false;
}

inline const Vector3* Vector(const IKRPropertyContainer& map, const char* key) {
    return map.GetValueOrDefault<Vector3>(StringToken(key), nullptr);
}

// Through the layers, as the other reads: an entity's "SoundData" lies in its description.
inline KRIntrusivePointer<IKRPropertyContainer> Map(const IKRPropertyContainer& map,
                                                    const char* key) {
    KRIntrusivePointer<IKRPropertyContainer> out;
    // The default is a null pointer, so the caller must test the result before using it.
    map.GetMapOr(out, StringToken(key), KRIntrusivePointer<IKRPropertyContainer>());
    return out;
}

inline KRIntrusivePointer<KRPropertyVector> List(const IKRPropertyContainer& map, const char* key) {
    KRIntrusivePointer<KRPropertyVector> out;
    map.GetVectorOr(out, StringToken(key), KRIntrusivePointer<KRPropertyVector>());
    return out;
}

} // namespace sound_data
