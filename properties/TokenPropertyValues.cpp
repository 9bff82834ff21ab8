/*
 * Builds holders around token values: each maker allocates one value class with the given token
 * and passes it to KRPropertyValueRef::Make. The Create functions only forward to a maker.
 */
#include "properties/TokenPropertyValues.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"

KRPropertyValueRef* MakeTokenValue(const StringToken& token) {
    return KRPropertyValueRef::Make(new (std::nothrow) StringTokenValue(token));
}

KRPropertyValueRef* MakeStringTokenValue(const StringToken& token) {
    // Both this class and StringTokenValue belong to the Token family, so
    // PayloadAs<StringTokenValue> reads either, while a check for the exact class tells them
    // apart.
    return KRPropertyValueRef::Make(new (std::nothrow) IdentifierPropertyValue(token));
}

KRPropertyValueRef* MakePropertyKeyValue(const StringToken& token) {
    return KRPropertyValueRef::Make(new (std::nothrow) PropertyKeyPropertyValue(token));
}

KRPropertyValueRef* MakeSharedObjectValue(const UnicodeStringToken& token) {
    // The token is stored unchanged, so a name in mixed case stays that way.
    return KRPropertyValueRef::Make(new (std::nothrow) ResourcePropertyValue(token));
}

KRPropertyValueRef* MakeHeldObjectValue(const UnicodeStringToken& token) {
    return KRPropertyValueRef::Make(new (std::nothrow) UnicodeStringTokenPropertyValue(token));
}

KRPropertyValueRef* StringTokenValue::Create(const StringToken& token) {
    return MakeTokenValue(token);
}

KRPropertyValueRef* TokenValue::Create(const StringToken& token) {
    return MakeTokenValue(token);
}

KRPropertyValueRef* StringTokenValueSlot::Create(const StringToken& token) {
    return MakeStringTokenValue(token);
}
