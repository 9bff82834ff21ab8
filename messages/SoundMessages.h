#pragma once

#include "core/refs/KRIntrusivePointer.h"
#include "core/strings/StringToken.h"
#include "messages/KRPropertyMapMessage.h"

#include <cstdint>

class KRMessageManager;

// "PlaySoundFromEntity": plays a sound on the entity that listens under the message's
// target key. Code names the sound directly; a message made from data names it in its
// payload under "SoundName". The option and the second name are the sound system's to
// interpret.
class PlaySoundFromEntityMessage : public KRPropertyMapMessage {
public:
    // An empty payload.
    PlaySoundFromEntityMessage();
    // The payload is shared; null gives an empty one.
    explicit PlaySoundFromEntityMessage(KRPropertyMap* payload);
    // The prototype's form: an explicit type id.
    PlaySoundFromEntityMessage(int32_t typeId, KRPropertyMap* payload);
    // The form that SendTo addresses: an entity's target key.
    PlaySoundFromEntityMessage(const StringToken& soundName, int32_t targetKey);

    // Same class with a copy of the payload, the option and both names. The target key stays
    // behind: a clone is addressed anew by whoever sends it.
    KRMessage* Clone() const override;

    // Sends to the target key when there is a sound to play: the sound name, or else the
    // payload's "SoundName". Without either, or without a target key, nothing is sent.
    // Answers whether a listener is still subscribed after the delivery.
    bool SendTo(KRMessageManager& manager);

    // The name SendTo would play: the sound name, or else the payload's "SoundName" (the
    // empty token when neither names one).
    StringToken FindSoundName() const;

    const StringToken& GetSoundName() const { return m_soundName; }
    void SetSoundName(const StringToken& name) { m_soundName = name; }
    const StringToken& GetSecondName() const { return m_secondName; }
    void SetSecondName(const StringToken& name) { m_secondName = name; }
    int32_t GetOption() const { return m_option; }
    void SetOption(int32_t option) { m_option = option; }

    bool HasTargetKey() const { return m_hasTargetKey; }
    int32_t GetTargetKey() const { return m_targetKey; }

private:
    int32_t m_option = 0;
    StringToken m_soundName;
    StringToken m_secondName;
    int32_t m_targetKey = 0;
    bool m_hasTargetKey = false;
};

// A looping sound with a start and a stop event on one entity, for controllers that switch
// an effect on and off: each event is sent once per change of state, however often Start
// and Stop are called.
class EntitySoundPair {
public:
    // The manager is not owned and must outlive the pair.
    EntitySoundPair(KRMessageManager* manager, const StringToken& startSound,
                    const StringToken& stopSound, int32_t targetKey);
    ~EntitySoundPair();

    EntitySoundPair(const EntitySoundPair&) = delete;
    EntitySoundPair& operator=(const EntitySoundPair&) = delete;

    // Sends the start event unless already started.
    void Start();
    // Sends the stop event when started.
    void Stop();

    bool IsStarted() const { return m_started; }
    // The two messages, for senders that set the option or the second name; null only when
    // memory ran out while the pair was built (the pair then sends nothing on that side).
    PlaySoundFromEntityMessage* GetStartMessage() const { return m_start.Get(); }
    PlaySoundFromEntityMessage* GetStopMessage() const { return m_stop.Get(); }

private:
    KRMessageManager* m_manager;
    // Counted, so that a listener that keeps a reference to a sent message keeps it alive.
    KRIntrusivePointer<PlaySoundFromEntityMessage> m_start;
    KRIntrusivePointer<PlaySoundFromEntityMessage> m_stop;
    bool m_started = false;
};
