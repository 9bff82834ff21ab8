#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessage.h"

// The message a handler sends again and again, made anew only while somebody still holds the
// last one, so that steady mode switches allocate nothing.
template <class Make>
KRMessage* ReuseMessage(KRIntrusivePointer<KRMessage>& slot, Make make) {
    if (slot == nullptr || slot->GetRefCount() > 1) {
        slot = KRIntrusivePointer<KRMessage>(make());
    }
    return slot.Get();
}
