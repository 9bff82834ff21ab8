/*
 * Looks a string property's text up in the global message type registry and wraps the id in a new
 * property value. The lookup happens once, during the conversion, so the name must be registered
 * beforehand.
 */
#include "messages/MessageTypeIdConverter.h"

#include "core/strings/StringToken.h"
#include "messages/KRMessageTypeRegistry.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/ScalarPropertyValues.h"
#include "properties/StringPropertyValues.h"

#include <new>
#include <typeinfo>

KRPropertyValueRef* ConvertToMessageTypeId(int32_t /*sourceKind*/,
                                           const KRPropertyValueRef* source) {
    if (source == nullptr || source->GetValue() == nullptr) {
        return nullptr;
    }
    // Data files may give the key any type; only a text names a message.
    const KRPropertyValue& value = *source->GetValue();
    // The typeid comparison demands the exact class, so even a type derived from
    // StringPropertyValue is turned away.
    if (typeid(value) != typeid(StringPropertyValue)) {
        return nullptr;
    }
    const StringToken name(static_cast<const StringPropertyValue&>(value).Payload());
    const int32_t id = KRMessageTypeRegistry::Instance().FindIdByName(name);
    return KRPropertyValueRef::Make(new (std::nothrow)
                                        UnsignedIntPropertyValue(static_cast<uint32_t>(id)));
}
