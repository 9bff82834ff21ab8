#pragma once

#include "core/strings/KRString.h"
#include "core/strings/KRUnicodeString.h"
#include "properties/TypedPropertyValue.h"

class KRPropertyValueRef;

// 6 "unicodestring": an owned UTF-16 text.
class UnicodeStringValue final : public TypedPropertyValue<UnicodeStringValue, KRUnicodeString,
                                                           KRValueFamily::Distinct, false> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    // Equal when the lengths and every code unit match.
    static bool PayloadsDiffer(const KRUnicodeString& a, const KRUnicodeString& b);
    // A new holder of a copy of text (the argument's buffer goes with it); see the makers.
    static KRPropertyValueRef* Create(KRUnicodeString text);
};

// 4 "string": an owned 8-bit text.
class StringPropertyValue final
    : public TypedPropertyValue<StringPropertyValue, KRString, KRValueFamily::Distinct, false> {
public:
    using TypedPropertyValue::TypedPropertyValue;
    // Equal when the lengths and every byte match.
    static bool PayloadsDiffer(const KRString& a, const KRString& b);
    // A new holder of a copy of text (the argument's buffer goes with it); see the makers.
    static KRPropertyValueRef* Create(KRString text);
};
