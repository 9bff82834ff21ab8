/*
 * Two small relays that turn one message into others. PhotoFreezeRelay answers PhotoTaken with a
 * pause and a timer, and its Fire ends the pause when the timer runs out. AutoTrackingRelay looks
 * up the entity behind a GUID and sends it on in a request it reuses.
 */
#include "ui/screens/PhotoRelays.h"

#include "core/strings/StringToken.h"
#include "input/pointer/PointerInteractionTarget.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "messages/rules/DelayTimer.h"
#include "properties/KRPropertyMap.h"

PhotoFreezeRelay::PhotoFreezeRelay(KRMessageManager* messages, DelayCallbackList* delays)
    : KRUListener(messages), m_messages(messages), m_delays(delays) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::PhotoTaken, this);
    }
}

PhotoFreezeRelay::~PhotoFreezeRelay() {
    if (m_delays != nullptr) {
        // The delay list holds a plain pointer to this relay, so a timer still running must go
        // before the relay does.
        m_delays->Remove(this);
    }
}

void PhotoFreezeRelay::SendPlain(int32_t type) {
    if (m_messages != nullptr) {
        KRIntrusivePointer<KRMessage> message(new KRMessage(type));
        m_messages->Send(message.Get());
    }
}

void PhotoFreezeRelay::OnMessage(KRMessage* message) {
    if (message == nullptr || message->GetTypeId() != MsgType::PhotoTaken) {
        return;
    }
    // A photograph within the freeze starts the second again.
    if (m_frozen && m_delays != nullptr) {
        m_delays->Remove(this);
    }
    if (m_delays != nullptr) {
        m_delays->Add(this, kFreezeMilliseconds, false);
    }
    if (!m_frozen) {
        m_frozen = true;
        SendPlain(MsgType::Pause);
        SendPlain(MsgType::HideExhibitPlay);
    }
}

void PhotoFreezeRelay::Fire(uint32_t) {
    SendPlain(MsgType::UnPause);
    SendPlain(MsgType::PhotoFreezeEnded);
    SendPlain(MsgType::ShowExhibitPlay);
    m_frozen = false;
}

AutoTrackingRelay::AutoTrackingRelay(KRMessageManager* messages, IPointerEntityLookup* entities)
    : KRUListener(messages), m_messages(messages), m_entities(entities),
      m_request(new KRPropertyMapMessage(MsgType::StartAutoTracking)) {
    if (messages != nullptr) {
        messages->Subscribe(MsgType::StartAutoTrackingFromGUID, this);
    }
}

AutoTrackingRelay::~AutoTrackingRelay() = default;

void AutoTrackingRelay::OnMessage(KRMessage* message) {
    // The cast yields null for a null message too, so the type test after it never touches one.
    const auto* request = dynamic_cast<IntMessage*>(message);
    if (request == nullptr || message->GetTypeId() != MsgType::StartAutoTrackingFromGUID ||
        m_entities == nullptr || m_messages == nullptr) {
        return;
    }
    // The GUID travels as a signed value; the cast restores its upper half, so -1 looks up
    // 4294967295.
    Entity* entity = m_entities->FindByGUID(static_cast<uint32_t>(request->GetValue()));
    if (entity == nullptr) {
        return;
    }
    static const StringToken entityKey("Entity");
    KRPropertyMap::SetEntityValue(*m_request->GetPayload(), entityKey, entity);
    m_messages->Send(m_request.Get());
}
