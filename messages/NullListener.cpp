/*
 * Subscribes to one message on construction, if there is a manager, and ignores whatever is
 * delivered to it.
 */
#include "messages/NullListener.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

NullListener::NullListener(KRMessageManager* manager) : KRUListener(manager) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::CleanStringTokenLimbo, this);
    }
}

NullListener::~NullListener() = default;

void NullListener::OnMessage(KRMessage* /*message*/) {}
