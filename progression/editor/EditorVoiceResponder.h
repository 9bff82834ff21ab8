#pragma once

#include "core/refs/EntityHandle.h"
#include "core/strings/StringToken.h"

#include <cstdint>
#include <deque>
#include <memory>

class FrameClock;
class KRMessageManager;
class KRPropertyMapMessage;

// Plays an animal's voice in the editor: sets the sound system's voice switch, plays the
// interface sound, waits the delay in game time and then has the animal act it out through a
// behaviour event. Updated once a frame after the GUI manager.
class EditorVoiceResponder {
public:
    // Neither the manager nor the clock is owned; the clock stands still while paused.
    EditorVoiceResponder(KRMessageManager* messages, const FrameClock* clock, int32_t capacity);
    ~EditorVoiceResponder();
    EditorVoiceResponder(const EditorVoiceResponder&) = delete;
    EditorVoiceResponder& operator=(const EditorVoiceResponder&) = delete;

    // Drops whatever is still queued.
    void SetAnimal(const EntityHandle& animal);
    // Ignored, switch and all, while the queue is full. A non-finite or negative delay is 0.
    void QueueResponse(const StringToken& uiSound, const StringToken& switchValue,
                       const StringToken& behaviourEvent, float delay);
    void QueueBehaviour(const StringToken& behaviourEvent);
    void Update();

    size_t QueuedCount() const { return m_queue.size(); }

private:
    struct Response {
        StringToken uiSound;
        StringToken behaviourEvent;
        float delay = 0.0f;
        bool played = false;
    };

    KRMessageManager* m_messages;
    const FrameClock* m_clock;
    EntityHandle m_animal;
    std::deque<Response> m_queue;
    KRPropertyMapMessage* m_voiceSwitch;
    int32_t m_capacity;
    float m_waited = 0.0f;
};
