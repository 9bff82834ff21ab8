/*
 * Subscribes to a single message type when given a manager, and discards each message that is
 * delivered to it.
 */
#include "core/messages/NullListener.h"

#include "core/messages/KRMessageManager.h"
#include "core/messages/MessageTypeIds.h"

NullListener::NullListener(KRMessageManager* manager) : KRUListener(manager) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::CleanStringTokenLimbo, this);
    }
}

NullListener::~NullListener() = default;

void NullListener::OnMessage(KRMessage* /*message*/) {}
