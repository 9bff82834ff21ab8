/*
 * Wraps an animal's perception records and an entity's behaviour graph as property values, and
 * finds them again under fixed keys. The MakeHandle functions put the object into a typed value
 * inside a holder; the Find functions unwrap it. The Find functions return a borrowed pointer, so
 * a caller that keeps it takes its own reference.
 */
#include "properties/rules/PerceptionInfo.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"

#include <new>

KRPropertyValueRef* PerceptionContainerValue::MakeHandle(IPerceptionInfoContainer* container) {
    // Holds a reference across both steps, so the container stays alive until the return even when
    // an allocation fails.
    KRIntrusivePointer<IPerceptionInfoContainer> keep(container);
    return KRPropertyValueRef::Make(new (std::nothrow) PerceptionContainerValue(container));
}

KRPropertyValueRef* BehaviorComponentValue::MakeHandle(IBehaviorComponent* component) {
    KRIntrusivePointer<IBehaviorComponent> keep(component);
    return KRPropertyValueRef::Make(new (std::nothrow) BehaviorComponentValue(component));
}

IPerceptionInfoContainer* FindPerceptionContainer(const IKRPropertyContainer* properties) {
    static const StringToken key("PerceptionInfoContainer");
    if (properties == nullptr) {
        return nullptr;
    }
    auto* value = PayloadAs<PerceptionContainerValue>(properties->Get(key)->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}

IBehaviorComponent* FindBehaviorComponent(const IKRPropertyContainer* properties) {
    static const StringToken key("BehaviorComponent");
    if (properties == nullptr) {
        return nullptr;
    }
    auto* value = PayloadAs<BehaviorComponentValue>(properties->Get(key)->GetValue());
    return value != nullptr ? value->Get() : nullptr;
}
