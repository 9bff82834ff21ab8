/*
 * Keeps a list of message type ids and subscribes or unsubscribes them with the manager as one
 * step, guarded by a single flag.
 */
#include "messages/SwitchableListener.h"

#include "messages/KRMessageManager.h"

// Whatever is still subscribed goes with the KRUListener destructor.
SwitchableListener::~SwitchableListener() = default;

void SwitchableListener::SubscribeAll() {
    // Without a manager the flag stays false, so IsSubscribed does not report true.
    if (m_subscribed || GetManager() == nullptr) {
        return;
    }
    for (const int32_t typeId : m_messageIds) {
        GetManager()->Subscribe(typeId, this);
    }
    m_subscribed = true;
}

void SwitchableListener::UnsubscribeAll() {
    if (!m_subscribed || GetManager() == nullptr) {
        return;
    }
    for (const int32_t typeId : m_messageIds) {
        GetManager()->Unsubscribe(typeId, this);
    }
    m_subscribed = false;
}
