#pragma once

#include "core/strings/StringToken.h"
#include "properties/TypedPropertyValue.h"

class KRPropertyValueRef;

// Token payloads compare by interned entry; assigning the same entry again costs nothing.

// 5 "stringtoken".
class StringTokenValue final
    : public TypedPropertyValue<StringTokenValue, StringToken, KRValueFamily::Token, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    // A new holder of a new value referring to token.
    static KRPropertyValueRef* Create(const StringToken& token);
};

// 40044 "Identifier".
class IdentifierPropertyValue final
    : public TypedPropertyValue<IdentifierPropertyValue, StringToken, KRValueFamily::Token, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 15 "PropertyKey": names another key.
class PropertyKeyPropertyValue final
    : public TypedPropertyValue<PropertyKeyPropertyValue, StringToken, KRValueFamily::Token, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 10 "unicodestringtoken".
class UnicodeStringTokenPropertyValue final
    : public TypedPropertyValue<UnicodeStringTokenPropertyValue, UnicodeStringToken,
                                KRValueFamily::UnicodeToken, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// 50003 "Resource": a resource name, lower case.
class ResourcePropertyValue final
    : public TypedPropertyValue<ResourcePropertyValue, UnicodeStringToken,
                                KRValueFamily::UnicodeToken, true> {
public:
    using TypedPropertyValue::TypedPropertyValue;
};

// Older names of two token makers, kept for their callers.
struct TokenValue {
    // A new holder of a StringTokenValue.
    static KRPropertyValueRef* Create(const StringToken& token);
};
struct StringTokenValueSlot {
    // A new holder of an IdentifierPropertyValue.
    static KRPropertyValueRef* Create(const StringToken& token);
};
