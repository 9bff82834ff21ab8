#include "properties/PropertyValueConverters.h"

#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyValueMakers.h"
#include "properties/StringPropertyValues.h"
#include "properties/TokenPropertyValues.h"

#include <typeinfo>

namespace {

// The source's value when it is of class T; data files may give a key any type, so a
// converter checks before it reads.
template <class T>
const T* SourceValue(const KRPropertyValueRef* source) {
    if (source == nullptr || source->GetValue() == nullptr) {
        return nullptr;
    }
    const KRPropertyValue& value = *source->GetValue();
    return typeid(value) == typeid(T) ? static_cast<const T*>(&value) : nullptr;
}

} // namespace

KRPropertyValueRef* ConvertToPropertyKey(int32_t /*sourceKind*/, const KRPropertyValueRef* source) {
    const auto* text = SourceValue<StringPropertyValue>(source);
    if (text == nullptr) {
        return nullptr;
    }
    return MakePropertyKeyValue(StringToken(text->Payload()));
}

KRPropertyValueRef* ConvertToIdentifier(int32_t /*sourceKind*/, const KRPropertyValueRef* source) {
    const auto* text = SourceValue<StringPropertyValue>(source);
    if (text == nullptr) {
        return nullptr;
    }
    return MakeStringTokenValue(StringToken(text->Payload()));
}

KRPropertyValueRef* ConvertToResource(int32_t /*sourceKind*/, const KRPropertyValueRef* source) {
    const auto* text = SourceValue<UnicodeStringValue>(source);
    if (text == nullptr) {
        return nullptr;
    }
    // Resource names are looked up without regard to case, so they are kept in lower case.
    KRUnicodeString name(text->Payload());
    name.ToLower();
    return MakeSharedObjectValue(UnicodeStringToken(name));
}

KRPropertyValueRef* ConvertByClone(int32_t /*sourceKind*/, const KRPropertyValueRef* source) {
    return KRPropertyValueRef::Clone(source);
}
