#pragma once

#include "core/refs/KRIntrusivePointer.h"

#include <cstdint>

class KRMessage;
class KRMessageManager;

// Something the delay timer runs once its delay is over. now is the timer clock's running
// time in milliseconds.
class IDelayCallback {
public:
    virtual ~IDelayCallback() = default;
    virtual void Fire(uint32_t now) = 0;
};

// A message to send later: the delay timer makes one per delayed request and owns it until it
// fires.
class DelayedMessageCallback final : public IDelayCallback {
public:
    // Holds one reference to the message.
    DelayedMessageCallback(KRMessageManager* messages, KRMessage* message);
    ~DelayedMessageCallback() override;
    DelayedMessageCallback(const DelayedMessageCallback&) = delete;
    DelayedMessageCallback& operator=(const DelayedMessageCallback&) = delete;

    // Sends the message at once.
    void Fire(uint32_t now) override;
    KRMessage* GetMessage() const { return m_message.Get(); }

private:
    KRMessageManager* m_messages;
    KRIntrusivePointer<KRMessage> m_message;
};
