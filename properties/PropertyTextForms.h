#pragma once

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "core/strings/StringToken.h"
#include "properties/KRPropertyValue.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

// A name that data, saves, messages and stories may write in any text type: a token, an
// identifier, a property key, a text, a unicode text or a unicode token (wide text kept as
// UTF-8). False, with out untouched, for a value that holds none of them.
namespace property_text {

inline bool NameOf(const KRPropertyValue* value, StringToken& out) {
    if (const StringToken* token = PayloadAs<StringTokenValue>(value)) {
        out = *token;
        return true;
    }
    if (const KRString* text = PayloadAs<StringPropertyValue>(value)) {
        out = StringToken(text->CStr());
        return true;
    }
    const KRUnicodeString* wide = nullptr;
    if (const KRUnicodeString* text = PayloadAs<UnicodeStringValue>(value)) {
        wide = text;
    } else if (const UnicodeStringToken* token =
                   PayloadAs<UnicodeStringTokenPropertyValue>(value)) {
        wide = &token->GetString();
    }
    if (wide == nullptr) {
        return false;
    }
    KRString narrow;
    narrow.AssignWide(wide->CStr());
    out = StringToken(narrow.CStr());
    return true;
}

inline bool NameOf(const KRPropertyValueRef* holder, StringToken& out) {
    return NameOf(holder != nullptr ? holder->GetValue() : nullptr, out);
}

// The name, or the empty token.
inline StringToken NameOrEmpty(const KRPropertyValueRef* holder) {
    StringToken name;
    return NameOf(holder, name) ? name : StringToken();
}

} // namespace property_text
