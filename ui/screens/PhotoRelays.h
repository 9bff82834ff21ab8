#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRUListener.h"
#include "messages/rules/DelayedMessageCallback.h"

#include <cstdint>

class DelayCallbackList;
class IPointerEntityLookup;
class KRMessage;
class KRPropertyMapMessage;

// Holds play still for a second after each photograph: pauses the game and hides the exhibit
// interface, and lets both go once no photograph came for a full second.
class PhotoFreezeRelay final : public KRUListener, public IDelayCallback {
public:
    static constexpr int32_t kFreezeMilliseconds = 1000;

    // The callback list is not owned and outlives the relay.
    PhotoFreezeRelay(KRMessageManager* messages, DelayCallbackList* delays);
    ~PhotoFreezeRelay() override;

    void OnMessage(KRMessage* message) override;
    void Fire(uint32_t now) override;

    bool IsFrozen() const { return m_frozen; }

private:
    void SendPlain(int32_t type);

    KRMessageManager* m_messages;
    DelayCallbackList* m_delays;
    bool m_frozen = false;
};

// Turns a request to follow the animal of a GUID into the camera's request naming the entity.
class AutoTrackingRelay final : public KRUListener {
public:
    // The lookup is not owned and outlives the relay.
    AutoTrackingRelay(KRMessageManager* messages, IPointerEntityLookup* entities);
    ~AutoTrackingRelay() override;

    void OnMessage(KRMessage* message) override;

    // The request sent last; kept between requests.
    KRPropertyMapMessage* GetRequest() const { return m_request.Get(); }

private:
    KRMessageManager* m_messages;
    IPointerEntityLookup* m_entities;
    KRIntrusivePointer<KRPropertyMapMessage> m_request;
};
