#include "messages/SoundMessages.h"

#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"
#include "properties/KRPropertyMap.h"

#include <new>

namespace {

const StringToken kKeySoundName("SoundName");

} // namespace

PlaySoundFromEntityMessage::PlaySoundFromEntityMessage()
    : KRPropertyMapMessage(MsgType::PlaySoundFromEntity) {}

PlaySoundFromEntityMessage::PlaySoundFromEntityMessage(KRPropertyMap* payload)
    : KRPropertyMapMessage(MsgType::PlaySoundFromEntity, payload) {}

PlaySoundFromEntityMessage::PlaySoundFromEntityMessage(int32_t typeId, KRPropertyMap* payload)
    : KRPropertyMapMessage(typeId, payload) {}

PlaySoundFromEntityMessage::PlaySoundFromEntityMessage(const StringToken& soundName,
                                                       int32_t targetKey)
    : KRPropertyMapMessage(MsgType::PlaySoundFromEntity), m_soundName(soundName),
      m_targetKey(targetKey), m_hasTargetKey(true) {}

KRMessage* PlaySoundFromEntityMessage::Clone() const {
    // Held while the clone is made, so that a failed allocation does not leak it.
    const KRIntrusivePointer<KRPropertyMap> payload(CopyPayload());
    if (!payload) {
        return nullptr;
    }
    auto* copy = new (std::nothrow) PlaySoundFromEntityMessage(GetTypeId(), payload.Get());
    if (copy != nullptr) {
        copy->m_option = m_option;
        copy->m_soundName = m_soundName;
        copy->m_secondName = m_secondName;
    }
    return copy;
}

StringToken PlaySoundFromEntityMessage::FindSoundName() const {
    if (!m_soundName.IsEmpty()) {
        return m_soundName;
    }
    if (const KRPropertyMap* payload = GetPayload()) {
        if (const StringToken* name =
                payload->GetValueOrDefault<StringToken>(kKeySoundName, nullptr)) {
            return *name;
        }
    }
    return StringToken();
}

bool PlaySoundFromEntityMessage::SendTo(KRMessageManager& manager) {
    // Only the pair's form has an entity to play on; without one there is no receiver.
    if (!m_hasTargetKey || FindSoundName().IsEmpty()) {
        return false;
    }
    return manager.SendToTarget(m_targetKey, this);
}

EntitySoundPair::EntitySoundPair(KRMessageManager* manager, const StringToken& startSound,
                                 const StringToken& stopSound, int32_t targetKey)
    : m_manager(manager),
      m_start(new (std::nothrow) PlaySoundFromEntityMessage(startSound, targetKey)),
      m_stop(new (std::nothrow) PlaySoundFromEntityMessage(stopSound, targetKey)) {}

EntitySoundPair::~EntitySoundPair() = default;

// The state changes before the message goes out: its receiver may start or stop the pair
// again before the send returns, and must find it as this call leaves it.
void EntitySoundPair::Start() {
    if (m_started) {
        return;
    }
    m_started = true;
    if (m_start && m_manager != nullptr) {
        m_start->SendTo(*m_manager);
    }
}

void EntitySoundPair::Stop() {
    if (!m_started) {
        return;
    }
    m_started = false;
    if (m_stop && m_manager != nullptr) {
        m_stop->SendTo(*m_manager);
    }
}
