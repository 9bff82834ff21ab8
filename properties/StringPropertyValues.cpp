/*
 * Compares text payloads and builds new holders for them. The Create functions forward to the
 * makers, which construct a value from the text and then clear their own parameter.
 */
#include "properties/StringPropertyValues.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"

#include <cstring>

bool UnicodeStringValue::PayloadsDiffer(const KRUnicodeString& a, const KRUnicodeString& b) {
    const uint32_t length = a.GetLength();
    if (length != b.GetLength()) {
        return true;
    }
    // The length counts code units, so 3 units compare 6 bytes. Two empty texts are equal without
    // their buffers being read.
    return length != 0 && std::memcmp(a.CStr(), b.CStr(), length * sizeof(char16_t)) != 0;
}

bool StringPropertyValue::PayloadsDiffer(const KRString& a, const KRString& b) {
    const uint32_t length = a.GetLength();
    if (length != b.GetLength()) {
        return true;
    }
    // Runs over the whole length, so a zero byte inside the text does not end the comparison.
    return length != 0 && std::memcmp(a.CStr(), b.CStr(), length) != 0;
}

KRPropertyValueRef* UnicodeStringValue::Create(KRUnicodeString text) {
    return NewUnicodeStringPropertyValue(text);
}

KRPropertyValueRef* StringPropertyValue::Create(KRString text) {
    return NewStringPropertyValue(text);
}

// The copies take buffers of the default allocator whatever allocator held the argument.
KRPropertyValueRef* NewUnicodeStringPropertyValue(KRUnicodeString text) {
    KRPropertyValueRef* holder =
        KRPropertyValueRef::Make(new (std::nothrow) UnicodeStringValue(text));
    // Cleared only after the value has been constructed from it.
    text.Clear();
    return holder;
}

KRPropertyValueRef* NewStringPropertyValue(KRString text) {
    KRPropertyValueRef* holder =
        KRPropertyValueRef::Make(new (std::nothrow) StringPropertyValue(text));
    text.Clear();
    return holder;
}
