/*
 * Passes the position and direction of an attach point to an emitter on each Update, and switches
 * that emitter on and off. The constructor subscribes the record to two messages for its entity's
 * GUID. The destructor undoes this in a fixed order: switch off, unsubscribe, drop the point,
 * leave the registry, release the emitter.
 */
#include "world/attach/SoundAttachment.h"

#include "core/math/Vector3.h"
#include "messages/KRMessageManager.h"
#include "messages/MessageTypeIds.h"

SoundAttachment::SoundAttachment(AttachmentUpdateList* list, KRMessageManager* messages,
                                 ISoundAttachmentEmitter* emitter,
                                 std::unique_ptr<AttachPoint> source,
                                 ISoundAttachmentRegistry* registry, uint32_t entityGuid,
                                 const StringToken& name, const StringToken& soundName,
                                 uint32_t key)
    : AttachmentRecord(list), KRUListener(messages), m_emitter(emitter),
      m_source(std::move(source)), m_registry(registry), m_guid(entityGuid), m_name(name),
      m_soundName(soundName), m_key(key) {
    // A GUID of 0 subscribes to nothing; the destructor repeats that test so that it undoes only
    // what was done here.
    if (messages != nullptr && m_guid != 0) {
        const auto target = static_cast<int32_t>(m_guid);
        messages->SubscribeTarget(target, MsgType::SetSoundPropertyForEntity, this);
        messages->SubscribeTarget(target, MsgType::PlaySoundFromEntity, this);
    }
}

SoundAttachment::~SoundAttachment() {
    // A sound the attachment started (a loop, say) gets its deactivate events before the
    // emitter goes; the emitter's game object would otherwise keep playing it.
    if (m_enabled) {
        Disable();
    }
    if (GetManager() != nullptr && m_guid != 0) {
        const auto target = static_cast<int32_t>(m_guid);
        GetManager()->UnsubscribeTarget(target, MsgType::SetSoundPropertyForEntity, this);
        GetManager()->UnsubscribeTarget(target, MsgType::PlaySoundFromEntity, this);
    }
    m_source.reset();
    if (m_registry != nullptr) {
        m_registry->Unregister(this);
    }
    if (m_emitter != nullptr) {
        m_emitter->Release();
        m_emitter = nullptr;
    }
    m_name = StringToken();
    m_soundName = StringToken();
}

// Runs whether or not the record is enabled, so an emitter switched on later already has the last
// position passed to it.
void SoundAttachment::Update() {
    if (m_source == nullptr || m_emitter == nullptr) {
        return;
    }
    Vector3 position;
    Vector3 direction;
    // A named point the entity lacks answers the entity's own position: still worth passing on.
    m_source->GetPoint(position, direction);
    m_emitter->SetPosition(position);
    m_emitter->SetDirection(direction);
}

void SoundAttachment::Enable() {
    // Set even without an emitter. The destructor reads it, so a record that was never enabled
    // sends no SetActive(0) on its way out.
    m_enabled = true;
    if (m_emitter != nullptr) {
        m_emitter->SetActive(1);
    }
}

void SoundAttachment::Disable() {
    m_enabled = false;
    if (m_emitter != nullptr) {
        m_emitter->SetActive(0);
    }
}
