/*
 * Wraps an attachment component in a property value so a property container can hold it, and reads
 * it back from the container under one fixed key.
 */
#include "world/EntityWorldServices.h"

#include "properties/IKRPropertyContainer.h"
#include "properties/KRPropertyValueRef.h"
#include "properties/PropertyPayloadAccess.h"
#include "world/WorldKeys.h"

#include <new>

KRPropertyValueRef* AttachmentComponentValue::MakeHandle(IAttachmentComponent* component) {
    return KRPropertyValueRef::Make(new (std::nothrow) AttachmentComponentValue(component));
}

IAttachmentComponent* FindAttachmentComponent(const IKRPropertyContainer& properties) {
    auto* payload = PayloadAs<AttachmentComponentValue>(
        properties.Get(kWorldKeyAttachmentComponent)->GetValue());
    // The pointer is borrowed: the reference stays with the property value, so a caller that keeps
    // the component needs its own.
    return payload != nullptr ? payload->Get() : nullptr;
}
