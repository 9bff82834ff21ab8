/*
 * Copies the message together with a payload map of the clone's own; when memory runs out the
 * result is null.
 */
#include "app/flow/BackdropLoadingMessage.h"

#include "core/refs/KRIntrusivePointer.h"
#include "properties/KRPropertyMap.h"

#include <new>

KRMessage* BackdropLoadingMessage::Clone() const {
    auto* copy = new (std::nothrow) BackdropLoadingMessage(*this);
    if (copy != nullptr) {
        const KRIntrusivePointer<KRPropertyMap> payload(CopyPayload());
        copy->SetPayload(payload.Get());
    }
    return copy;
}
