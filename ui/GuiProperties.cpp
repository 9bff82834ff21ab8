/*
 * Reads typed values out of property containers, by key or straight from a value holder. Scalar
 * reads go through FindValue, whose null result leads on to the next accepted type or to the
 * fallback. Keyed text reads look up the holder and pass it to WideOf or NarrowOf, so map entries
 * and single elements follow the same conversion rules. No state is kept between calls.
 */
#include "ui/GuiProperties.h"

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "platform/flash/FlashTypes.h"
#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyMap.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/KRPropertyVector.h"
#include "properties/ObjectPropertyValues.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

namespace gui_props {

bool GetBool(const IKRPropertyContainer& map, const char* key, bool fallback) {
    const bool* value = KRPropertyMap::FindValue<bool>(map, StringToken(key));
    return value != nullptr ? *value : fallback;
}

int32_t GetInt(const IKRPropertyContainer& map, const char* key, int32_t fallback) {
    const StringToken token(key);
    if (const int32_t* value = KRPropertyMap::FindValue<int32_t>(map, token)) {
        return *value;
    }
    // Unsigned entries are accepted too, with their bits kept: a stored 4294967295 comes back as
    // -1.
    if (const uint32_t* value = KRPropertyMap::FindValue<uint32_t>(map, token)) {
        return static_cast<int32_t>(*value);
    }
    return fallback;
}

float GetFloat(const IKRPropertyContainer& map, const char* key, float fallback) {
    const StringToken token(key);
    if (const float* value = KRPropertyMap::FindValue<float>(map, token)) {
        return *value;
    }
    // A whole number is accepted where a float is expected, so 3 reads as 3.0f. Unsigned entries
    // are not tried and give the fallback. Above 16777216 the conversion can round.
    if (const int32_t* value = KRPropertyMap::FindValue<int32_t>(map, token)) {
        return static_cast<float>(*value);
    }
    return fallback;
}

StringToken GetToken(const IKRPropertyContainer& map, const char* key) {
    const StringToken* value = KRPropertyMap::FindValue<StringToken>(map, StringToken(key));
    return value != nullptr ? *value : StringToken();
}

// Asks only for presence, whatever the type: a key whose holder carries no value counts as absent.
bool HasKey(const IKRPropertyContainer& map, const StringToken& key) {
    const KRPropertyValueRef* holder = map.Find(key);
    return holder != nullptr && holder->HasValue();
}

// On false, out keeps its earlier content, so a caller can fill in a default first.
bool GetWide(const IKRPropertyContainer& map, const char* key, std::u16string& out) {
    return WideOf(map.Find(StringToken(key)), out);
}

bool GetNarrow(const IKRPropertyContainer& map, const char* key, std::string& out) {
    return NarrowOf(map.Find(StringToken(key)), out);
}

KRIntrusivePointer<IKRPropertyContainer> GetMap(const IKRPropertyContainer& map, const char* key) {
    KRIntrusivePointer<IKRPropertyContainer> out;
    map.GetMapOr(out, StringToken(key), KRIntrusivePointer<IKRPropertyContainer>());
    return out;
}

KRIntrusivePointer<KRPropertyVector> GetVector(const IKRPropertyContainer& map, const char* key) {
    KRIntrusivePointer<KRPropertyVector> out;
    map.GetVectorOr(out, StringToken(key), KRIntrusivePointer<KRPropertyVector>());
    return out;
}

// The raw pointer brings no reference with it; the caller must keep the holder's value alive while
// using the map.
IKRPropertyContainer* MapOf(const KRPropertyValueRef* holder) {
    if (holder == nullptr || !holder->HasValue()) {
        return nullptr;
    }
    auto* value = dynamic_cast<MapPropertyValue*>(holder->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}

bool WideOf(const KRPropertyValueRef* holder, std::u16string& out) {
    if (holder == nullptr || !holder->HasValue()) {
        return false;
    }
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(holder->GetValue())) {
        // The explicit length keeps zero characters inside the text; the token branch below stops
        // at the first one.
        out.assign(text->CStr(), text->GetLength());
        return true;
    }
    if (const UnicodeStringToken* token =
            PayloadAs<UnicodeStringTokenPropertyValue>(holder->GetValue())) {
        // Assigning a null pointer to a string is undefined, so a token without text becomes an
        // empty string, and the read still succeeds.
        out = token->CStr() != nullptr ? token->CStr() : u"";
        return true;
    }
    return false;
}

bool NarrowOf(const KRPropertyValueRef* holder, std::string& out) {
    if (holder == nullptr || !holder->HasValue()) {
        return false;
    }
    if (const KRString* text = PayloadAs<StringPropertyValue>(holder->GetValue())) {
        out = text->CStr();
        return true;
    }
    if (const StringToken* token = PayloadAs<StringTokenValue>(holder->GetValue())) {
        out = token->CStr();
        return true;
    }
    return false;
}

// Turns each byte into one character without decoding multi-byte sequences; null gives empty text.
// The cast through unsigned char prevents sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
std::u16string Widen(const char* text) {
    std::u16string out;
    for (const char* c = text; c != nullptr && *c != 0; ++c) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*c)));
    }
    return out;
}

std::string Narrow(const std::u16string& text) {
    return amv::flash::WideToUtf8(text);
}

} // namespace gui_props
