#pragma once

#include "core/refs/KRIntrusivePointer.h"

class KRMessage;
class KRMessageManager;

// A message to send later: the delay timer makes one per delayed request and owns it until it
// fires.
class DelayedMessageCallback {
public:
    // Holds one reference to the message.
    DelayedMessageCallback(KRMessageManager* messages, KRMessage* message);
    ~DelayedMessageCallback();
    DelayedMessageCallback(const DelayedMessageCallback&) = delete;
    DelayedMessageCallback& operator=(const DelayedMessageCallback&) = delete;

    // Sends the message at once.
    void Fire();
    KRMessage* GetMessage() const { return m_message.Get(); }

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRMessage> m_message;
};
