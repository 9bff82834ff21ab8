/*
 * Holds an animal's voice responses in a queue and works them off one at a time, front first.
 * Queuing a response sends the voice switch at once; Update then plays the interface sound on one
 * call, counts the delay on later calls, and finally sends the behaviour event and drops the
 * entry. The switch is a single message kept for the object's life, whose value is rewritten for
 * each response.
 */
#include "progression/editor/EditorVoiceResponder.h"

#include "core/util/FrameClock.h"
#include "messages/KRMessageManager.h"
#include "messages/KRPropertyMapMessage.h"
#include "messages/MessageTypeIds.h"
#include "messages/ValueMessages.h"
#include "properties/KRPropertyMap.h"

#include <cmath>

namespace {

const StringToken& KeyEventName() {
    static const StringToken key("SoundGlobalEventName");
    return key;
}

const StringToken& KeyEventValue() {
    static const StringToken key("SoundGlobalEventValue");
    return key;
}

void SendToken(KRMessageManager* messages, int32_t type, const StringToken& value, int32_t target,
               bool targeted) {
    // The reference taken here keeps the message alive until the send has returned; the Release at
    // the end gives it up.
    auto* message = new StringTokenMessage(type, value);
    message->AddRef();
    if (targeted) {
        messages->SendToTarget(target, message);
    } else {
        messages->Send(message);
    }
    message->Release();
}

} // namespace

EditorVoiceResponder::EditorVoiceResponder(KRMessageManager* messages, const FrameClock* clock,
                                           int32_t capacity)
    : m_messages(messages), m_clock(clock),
      m_voiceSwitch(new KRPropertyMapMessage(MsgType::TriggerGlobalSoundEvent)),
      m_capacity(capacity) {
    m_voiceSwitch->AddRef();
    KRPropertyMap::SetStringToken(*m_voiceSwitch->GetPayload(), KeyEventName(),
                                  StringToken("AnimalEditor_Type"));
}

EditorVoiceResponder::~EditorVoiceResponder() {
    m_voiceSwitch->Release();
}

void EditorVoiceResponder::SetAnimal(const EntityHandle& animal) {
    m_animal = animal;
    m_queue.clear();
    m_waited = 0.0f;
}

void EditorVoiceResponder::QueueResponse(const StringToken& uiSound, const StringToken& switchValue,
                                         const StringToken& behaviourEvent, float delay) {
    // Checked before the switch is touched, so a refused response changes nothing. A capacity of
    // zero or less refuses everything.
    if (static_cast<int64_t>(m_queue.size()) >= m_capacity) {
        return;
    }
    KRPropertyMap::SetStringToken(*m_voiceSwitch->GetPayload(), KeyEventValue(), switchValue);
    if (m_messages != nullptr) {
        m_messages->Send(m_voiceSwitch);
    }
    // A NaN or infinite delay could never be exceeded by the waited time and would block the queue
    // for good.
    if (!std::isfinite(delay) || delay < 0.0f) {
        delay = 0.0f;
    }
    m_queue.push_back(Response{uiSound, behaviourEvent, delay, false});
}

void EditorVoiceResponder::QueueBehaviour(const StringToken& behaviourEvent) {
    if (static_cast<int64_t>(m_queue.size()) >= m_capacity) {
        return;
    }
    // Marked as played from the start, so Update skips the sound and goes straight to the wait.
    m_queue.push_back(Response{StringToken(), behaviourEvent, 0.0f, true});
}

void EditorVoiceResponder::Update() {
    if (m_queue.empty()) {
        return;
    }
    Response& response = m_queue.front();
    if (!response.played) {
        if (m_messages != nullptr) {
            SendToken(m_messages, MsgType::PlayUISound, response.uiSound, 0, false);
        }
        response.played = true;
        return;
    }
    m_waited += m_clock != nullptr ? m_clock->GetDeltaTime() : 0.0f;
    // The comparison is strict: with a delay of 0.5 and frames of 0.25 the event goes out on the
    // third waiting call, at 0.75. Even a delay of 0 needs a frame in which the clock moves.
    if (!(m_waited > response.delay)) {
        return;
    }
    // An animal gone within the delay has no one to act the event out: it is dropped.
    if (m_messages != nullptr && m_animal.GetId() != 0 && m_animal.Get() != nullptr) {
        SendToken(m_messages, MsgType::SendBehaviorEvent, response.behaviourEvent,
                  static_cast<int32_t>(m_animal.GetId()), true);
    }
    m_queue.pop_front();
    // The next entry must start its own wait from zero.
    m_waited = 0.0f;
}
