/*
 * Keeps a game time that stands still while at least one pause is in force. The listener hands
 * pause messages to OnMessage, which keeps the count, and Update lets the base clock advance and
 * then undoes the step if paused.
 */
#include "app/GameClock.h"

#include "core/refs/KRIntrusivePointer.h"
#include "messages/KRMessage.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

GameClock::GameClock(KRMessageManager* manager, IFrameTimeSource* clock, uint32_t startMilliseconds)
    : FrameClock(clock, startMilliseconds), m_listener(manager, *this) {
    if (manager != nullptr) {
        manager->Subscribe(MsgType::TogglePause, &m_listener);
        manager->Subscribe(MsgType::Pause, &m_listener);
        manager->Subscribe(MsgType::UnPause, &m_listener);
    }
    GameClock::Update();
}

GameClock::~GameClock() {
    KRMessageManager* manager = m_listener.GetManager();
    if (manager != nullptr) {
        manager->Unsubscribe(MsgType::TogglePause, &m_listener);
        manager->Unsubscribe(MsgType::Pause, &m_listener);
        manager->Unsubscribe(MsgType::UnPause, &m_listener);
    }
}

void GameClock::Update() {
    // The total must be read before the base update: if paused, a total of 5000 is put back to
    // 5000 whatever the base added.
    const uint32_t total = GetRunningMilliseconds();
    FrameClock::Update();
    if (m_paused) {
        SetRunningMilliseconds(total);
        SetDeltaTime(0.0f);
    }
}

void GameClock::PauseListener::OnMessage(KRMessage* message) {
    if (message != nullptr) {
        m_owner.OnMessage(*message);
    }
}

void GameClock::OnMessage(const KRMessage& message) {
    const int32_t type = message.GetTypeId();
    if (type == MsgType::TogglePause) {
        // The answer comes back through this listener and does the counting.
        KRMessageManager* manager = m_listener.GetManager();
        KRIntrusivePointer<KRMessage> answer(
            new KRMessage(m_paused ? MsgType::UnPause : MsgType::Pause));
        manager->Send(answer.Get());
        return;
    }
    // Pauses nest: two Pause messages need two UnPause messages. A surplus UnPause is dropped, so
    // it cannot cancel a later Pause.
    if (type == MsgType::Pause) {
        ++m_pauseCount;
    } else if (type == MsgType::UnPause) {
        if (m_pauseCount > 0) {
            --m_pauseCount;
        }
    } else {
        return;
    }
    m_paused = m_pauseCount > 0;
    // Code that reads the delta before the next Update already sees no time passing.
    if (m_paused) {
        SetDeltaTime(0.0f);
    }
}
