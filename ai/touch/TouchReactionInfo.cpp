/*
 * Wraps an animal's touch settings as a property value and finds them again, handing out a plain
 * pointer that carries no reference.
 */
#include "ai/touch/TouchReactionInfo.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"

#include <new>

KRPropertyValueRef* TouchReactionInfoValue::MakeHandle(TouchReactionInfo* info) {
    // Holds the new info during the allocation, so a failure frees it.
    KRIntrusivePointer<TouchReactionInfo> keep(info);
    return KRPropertyValueRef::Make(new (std::nothrow) TouchReactionInfoValue(info));
}

TouchReactionInfo* FindTouchReactionInfo(const IKRPropertyContainer* properties) {
    static const StringToken key("TouchReactionInfo");
    if (properties == nullptr) {
        return nullptr;
    }
    auto* value = PayloadAs<TouchReactionInfoValue>(properties->Get(key)->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}
