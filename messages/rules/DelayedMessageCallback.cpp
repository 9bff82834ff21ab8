/*
 * Lets a message wait for its time by holding a reference to it, and hands it to the message
 * manager when fired.
 */
#include "messages/rules/DelayedMessageCallback.h"

#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"

DelayedMessageCallback::DelayedMessageCallback(KRMessageManager* messages, KRMessage* message)
    : m_messages(messages), m_message(message) {}

// Defined here, where KRMessage is a complete type, because destroying the pointer member releases
// the message.
DelayedMessageCallback::~DelayedMessageCallback() = default;

void DelayedMessageCallback::Fire(uint32_t /*now*/) {
    if (m_messages != nullptr && m_message) {
        m_messages->Send(m_message.Get());
    }
}
